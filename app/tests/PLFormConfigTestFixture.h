#pragma once

// What the tests of the settings dialog and of the wizard share: the
// settings of a temporary home with passwords in memory, the bytes of the
// registry files, and a way to act on a dialog while it runs modally.

#include "PLConsts.h"
#include "PLFormConfig.h"
#include "PLSecretStore.h"
#include "PLSettings.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "registry/Registry.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pltest {

class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override { startSettings(); }
    void TearDown() override
    {
        pl::FinalizeSettings();
        pl::SetProgramFolder(savedProgramFolder);
    }

    void startSettings()
    {
        pl::TSettingsOptions options;
        options.Secrets = secrets;
        pl::InitializeSettings(options);
    }
    // Starts the settings anew after the test wrote values of its own.
    void restartSettings()
    {
        pl::FinalizeSettings();
        startSettings();
    }

    // A dialog as the main window leaves it: language lists filled, loaded.
    std::unique_ptr<pl::app::TSettingsForm> makeForm()
    {
        auto form = std::make_unique<pl::app::TSettingsForm>();
        form->FillLanguageLists();
        form->LoadControls();
        form->SetQuestion([this](const QString& text) {
            questions.push_back(text.toStdString());
            return answer;
        });
        form->SetBrowserOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
        return form;
    }

    // Every file of the registry with its bytes.
    static std::map<std::string, std::string> registryFiles()
    {
        std::map<std::string, std::string> files;
        const auto root = pl::platform::registryHiveFolder(pl::platform::RegistryHive::CurrentUser);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                files[entry.path().string()] = readFile(entry.path());
        return files;
    }

    static pl::platform::RegistryKey settingsKey()
    {
        return pl::platform::RegistryKey::create(
            pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    }
    static std::optional<std::uint32_t> storedDWord(const std::string& name)
    {
        return settingsKey().readDWord(name);
    }

    static bool autostartExists() { return std::filesystem::exists(pl::StartUpEntryPath()); }

    TempHome home;
    std::string savedProgramFolder = pl::ProgramFolder();
    std::shared_ptr<pl::TMemorySecretStore> secrets = std::make_shared<pl::TMemorySecretStore>();
    std::vector<std::string> questions;
    bool answer = false;
    std::vector<std::string> opened;
};

// Acts on the next modal dialog of class T once it runs (from the event loop
// of its exec()); gives up after ten seconds.
template<class T> void whenModal(const std::function<void(T&)>& act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ticks] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr && ++*ticks < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog != nullptr)
            act(*dialog);
    });
    timer->start();
}

} // namespace pltest

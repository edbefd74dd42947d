/*
 * A gtest fixture builds the real main form with hooks that swap outside dependencies for lambdas
 * writing into the fixture's own fields, so a test drives the form and then reads back tray calls,
 * worker starts, questions asked, typed text, opened addresses and shown errors. SetUp snapshots
 * the shared product texts and loads settings before any form exists. Each test then calls Create.
 * TearDown undoes SetUp in reverse, destroying the form first. RecordingTray and RecordingWorkers
 * count calls, and the free helpers read log files and flatten menus into comparable text.
 */
#pragma once

// The real main window on the offscreen platform, with a recording tray,
// recording workers and fake probes, in a temporary home.

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFormMain.h"
#include "PLLogger.h"
#include "PLResultDeliveryForwarding.h"
#include "PLSettings.h"
#include "PLSpeechU.h"
#include "PLStageFiles.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "registry/Registry.h"
#include "speech/FakeSpeechBackend.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace pltest {

// Stands in for the system tray: calls are counted or stored instead of shown, Click raises
// Clicked as a user click would, and Geometry is a fixed 22 by 22 square at the origin.
struct RecordingTray : pl::app::TTrayPresenter {
    struct Message {
        QString Title;
        QString Text;
        pl::app::TBalloonIcon Icon;
        int Seconds;
    };

    void SetIcon(const QIcon&) override { ++icons; }
    void SetHint(const QString& text) override { hint = text; }
    void SetMenu(QMenu* m) override { menu = m; }
    void Show() override { ++shows; }
    void ShowMessage(const QString& title, const QString& text, pl::app::TBalloonIcon icon, int seconds) override
    {
        // Messages with empty text are stored too; Shown treats them as hides and filters them
        // out.
        messages.push_back({title, text, icon, seconds});
    }
    void Beep() override { ++beeps; }
    QRect Geometry() const override { return QRect(0, 0, 22, 22); }
    void Click() { Clicked(); }

    // The balloons shown, hides left out.
    std::vector<Message> Shown() const
    {
        std::vector<Message> shown;
        for (const auto& m : messages)
            if (!m.Text.isEmpty())
                shown.push_back(m);
        return shown;
    }
    // Gives an empty string when no balloon with text was shown.
    std::string LastText() const
    {
        const auto shown = Shown();
        return shown.empty() ? std::string() : shown.back().Text.toStdString();
    }

    std::vector<Message> messages;
    QString hint;
    QMenu* menu = nullptr;
    int icons = 0;
    int shows = 0;
    int beeps = 0;
};

struct RecordingWorkers : pl::app::TLinkedProcesses {
    // With plugged set, each start creates the status marker in the work folder, so the form finds
    // it as soon as the workers run.
    void Start() override
    {
        ++starts;
        if (plugged)
            pl::StageFolder(pl::WorkFolder()).CreateMarker(pl::kStatusMarker);
    }
    void Stop() override { ++stops; }
    bool plugged = false;
    int starts = 0;
    int stops = 0;
};

inline std::vector<std::string> FileLines(const std::string& file)
{
    std::vector<std::string> result;
    // A file that cannot be opened yields an empty vector; getline drops the line endings.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

inline bool AnyLineEndsWith(const std::vector<std::string>& lines, const std::string& end)
{
    for (const auto& line : lines)
        if (line.ends_with(end))
            return true;
    return false;
}

// A menu's entries in order: separators as "-", submenus with their entries
// indented by two blanks per level.
inline QStringList MenuOutline(const QMenu* menu, const QString& indent = QString())
{
    QStringList lines;
    for (const auto* action : menu->actions()) {
        // Hidden actions are skipped together with their submenus. Example: "Open", a separator
        // and a submenu "Help" holding "About" give "Open", "-", "Help", "  About".
        if (!action->isVisible())
            continue;
        lines << indent + (action->isSeparator() ? QString("-") : action->text());
        if (action->menu())
            lines << MenuOutline(action->menu(), indent + "  ");
    }
    return lines;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before settings load and before any form replaces these texts, so Restore brings
        // back the values the process had before this test.
        savedTexts_ = SharedTexts::Take();
        pl::InitializeSettings();
        pl::Settings().SetFirstTimeRun(false);
        // Without an application instance, errors are not recorded in errorsShown.
        if (auto* application = pl::app::TPLApplication::Instance())
            application->SetErrorPresenter([this](const QString& m) { errorsShown.push_back(m.toStdString()); });
    }
    void TearDown() override
    {
        // The form goes first because the hooks it holds capture this, and the tray it owns is
        // only pointed to here. Settings are still loaded and the presenter still set while it is
        // destroyed.
        form.reset();
        if (auto* application = pl::app::TPLApplication::Instance())
            application->SetErrorPresenter({});
        pl::FinalizeSettings();
        savedTexts_.Restore();
    }

    // The product's texts that the window replaces by localised ones; kept
    // for the tests that run after these in the same process.
    struct SharedTexts {
        // decltype keeps each copy the same type as its global, whatever container that is.
        decltype(pl::TConf_Scanmodes) scanModes;
        decltype(pl::TScanCorrections) corrections;
        // Order matters: Restore assigns by index 0 to 4 in this same order.
        std::array<std::string, 5> messages;

        static SharedTexts Take()
        {
            return {pl::TConf_Scanmodes,
                    pl::TScanCorrections,
                    {pl::MsgNothingRecognised, pl::MsgEngineObjectsMissing, pl::MsgPenConnected,
                     pl::MsgPenDisconnected, pl::MsgUnsavedChanges}};
        }
        void Restore() const
        {
            pl::TConf_Scanmodes = scanModes;
            pl::TScanCorrections = corrections;
            pl::MsgNothingRecognised = messages[0];
            pl::MsgEngineObjectsMissing = messages[1];
            pl::MsgPenConnected = messages[2];
            pl::MsgPenDisconnected = messages[3];
            pl::MsgUnsavedChanges = messages[4];
        }
    };
    SharedTexts savedTexts_;

    // Writes values of the settings key and loads the settings again.
    void WriteSettings(const std::function<void(pl::platform::RegistryKey&)>& write)
    {
        // Settings are unloaded before the key is written and loaded again after, so the next
        // Create reads the new values.
        pl::FinalizeSettings();
        auto key = pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
        write(key);
        pl::InitializeSettings();
    }

    pl::app::TPLFormHooks Hooks()
    {
        pl::app::TPLFormHooks hooks;
        hooks.AudioPresent = [this] { return audio; };
        hooks.InternetConnected = [this] { return internet; };
        hooks.WindowActive = [this] { return windowActive; };
        // tray stays null until the form calls MakeTray. The form owns the object; the raw pointer
        // is valid only until form is reset.
        hooks.MakeTray = [this] {
            auto recording = std::make_unique<RecordingTray>();
            tray = recording.get();
            return recording;
        };
        hooks.Processes = &workers;
        // Zero settle time lets tests run without waiting.
        hooks.Settle = std::chrono::milliseconds(0);
        hooks.FatalDialog = [this](const QString& text) { fatal.push_back(text.toStdString()); };
        hooks.Confirm = [this](const QString& q) {
            questions.push_back(q.toStdString());
            // Every question gets the same answer, confirm, and its text is kept in order.
            return confirm;
        };
        hooks.OpenUrl = [this](const std::string& a) {
            opened.push_back(a);
            return true;
        };
        // The wait form stays down while a test looks at the notifier.
        hooks.WaitDelay = std::chrono::seconds(60);
        hooks.MakeSpeech = [this] {
            auto backend = std::make_unique<pl::platform::FakeSpeechBackend>();
            // As with the tray, the form owns the backend and the fixture keeps a raw pointer.
            speech = backend.get();
            return std::make_unique<pl::app::TPL1Speech>(std::move(backend));
        };
        hooks.RunFirstRun = [this] { ++firstRuns; };
        // What is typed is recorded, never sent to the display.
        hooks.MakeDeliveryServices = [this](pl::app::TDeliveryComponents components) {
            struct Recording : deliverytest::ForwardingServices {
                Recording(std::unique_ptr<pl::app::TDeliveryServices> to, std::vector<std::string>& typed)
                    : ForwardingServices(std::move(to)), typed_(typed)
                {
                }
                void SendTextToApplication(const std::u16string& text) override
                {
                    typed_.push_back(pl::Utf16ToUtf8(text));
                }
                std::vector<std::string>& typed_;
            };
            // The real services are built and wrapped; only SendTextToApplication is overridden,
            // and the rest forwards. typed_ refers to the fixture's vector, which outlives the
            // form.
            return std::make_unique<Recording>(pl::app::MakeDeliveryServices(std::move(components)), typed);
        };
        hooks.IsAnalyzerAvailable = [this] { return analyser; };
        hooks.SetSrcFileName = [this](const std::string& file) { analyserFiles.push_back(file); };
        hooks.TerminateTrainer = [this] { ++trainerEnds; };
        // Fails only for the scan row equal to noDictionaryRow. Example: noDictionaryRow = 2 makes
        // row 2 report no dictionary. The default of -1 matches no row index.
        hooks.SetSpellLanguages = [this](int scan, int) { return scan != noDictionaryRow; };
        return hooks;
    }

    void Create(bool plugged = false)
    {
        // Set before the form is built, so any Start it triggers already sees the value.
        workers.plugged = plugged;
        form = std::make_unique<pl::app::TPLForm>(Hooks());
        // Pages are set up after construction, as the form needs, before a test touches actions.
        form->SetUpPages();
    }

    QAction* Action(const char* name) const { return form->Action(name); }
    // The log files are read again on each call, so the lines reflect everything written so far.
    std::vector<std::string> Alerts() const { return FileLines(pl::app::MainLogger().AlertsLogPath()); }
    std::vector<std::string> MainLog() const { return FileLines(pl::app::MainLogger().MainLogPath()); }

    // Declared first, so the temporary home is built before and destroyed after every other
    // member, the form included.
    TempHome home;
    RecordingWorkers workers;
    RecordingTray* tray = nullptr;
    std::unique_ptr<pl::app::TPLForm> form;
    bool audio = true;
    bool internet = true;
    // Defaults describe a machine with audio and internet whose window is not active and whose
    // user answers yes.
    bool windowActive = false;
    bool confirm = true;
    int noDictionaryRow = -1;
    pl::platform::FakeSpeechBackend* speech = nullptr;
    int firstRuns = 0;
    bool analyser = false;
    std::vector<std::string> analyserFiles;
    int trainerEnds = 0;
    std::vector<std::string> typed;
    std::vector<std::string> fatal;
    std::vector<std::string> questions;
    std::vector<std::string> opened;
    std::vector<std::string> errorsShown;
};

} // namespace pltest

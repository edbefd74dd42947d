#pragma once

// The deliveries at the end of the road, for the tests with the real
// workers: a window of the test that hands each result of the work-folder
// monitor to the delivery, and a fixture with the workers on the virtual pen
// in a temporary home, a loopback server for the web services and a folder
// for stand-in programs.

#include "LinkPLProcesses.h"
#include "LinkScanAnalyze.h"
#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFrameImageCollector.h"
#include "HomeProcesses.h"
#include "PLResultDelivery.h"
#include "PLScanDispatcher.h"
#include "PLSecretStore.h"
#include "PLSettings.h"
#include "PLSpellComponents.h"
#include "PLResultDeliveryTestWindow.h"

#include "LoopbackHttpServer.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"
#include "unicode/Unicode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace deliverytest {

using namespace pl;
using namespace pl::app;
using namespace std::chrono_literals;

class DeliveryWithWorkersBase : public ::testing::Test {
protected:
    // Starts the workers and plugs the pen; the window's services are made
    // by `make`.
    void Start(const ServicesMaker& make)
    {
        auto key = platform::RegistryKey::create(platform::RegistryHive::CurrentUser, SettingsKey);
        key.writeString("Translation service address", server.address());
        key.writeString("Status service address", server.address());
        key.writeString("Dictionary program", (tools.path() / "dictionary").string() + " %c %w");
        TSettingsOptions options;
        options.Secrets = std::make_shared<TMemorySecretStore>();
        InitializeSettings(options);
        SetProgramFolder(PL_BIN_DIR);
        TSettings& s = Settings();
        s.SetShowScanWarnings(true);
        s.SetShowWarningsAnimation(false);
        s.SetVoiceEnabled(false);
        s.SetEnableWhitespacePadding(true);
        s.SetPasteWhitespacePadding(4000);
        s.SetLanguage(0);
        s.SetTranslationLanguage(2);
        s.SetUser1("reader");
        s.SetPass1("secret");
        saved = TScanCorrections;
        TScanCorrections[0].Message = u"We suspect scan moved out of line.";
        TScanCorrections[1].Message = u"Scan was too slow";
        TScanCorrections[2].Message = u"Scan was not fluent";

        window = std::make_unique<DeliveryWindow>(make);
        dispatcher = std::make_unique<TScanDispatcher>(MainLogger(), *window, processes);
        window->dispatcher = dispatcher.get();
        if (IsAnalyzerAvailable())
            analyzer::SetSrcFileName((std::filesystem::path(WorkFolder()) / "raw.bmp").string());
        // The pen is plugged once every worker runs and the text manager has
        // its engine (it holds its class from then on).
        ASSERT_TRUE(pollUntil([] {
            return !pltest::homeProcesses(ScanManagerProgram).empty() && platform::instanceExists(ProcessorHostClass) &&
                   platform::instanceExists(TextManagerClass);
        }));
        pen.plug();
        ASSERT_TRUE(pollUntil([&] { return window->connected; }));
    }
    void TearDown() override
    {
        dispatcher.reset();
        window.reset();
        TScanCorrections = saved;
        FinalizeSettings();
    }

    // The monitor polled between the event loop's turns, as the main
    // window's timer polls it; generous, since CI runs on two loaded cores.
    bool pollUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 90s)
    {
        return pltest::waitUntil(
            [&] {
                dispatcher->Monitor()->Poll();
                return condition();
            },
            limit);
    }

    // Feeds one swipe and waits for its result to be delivered.
    void swipe(const std::string& text, std::uint64_t seed, std::vector<swipegen::Stall> stalls = {})
    {
        swipegen::SwipeOptions options;
        options.text = text;
        options.seed = seed;
        options.stalls = std::move(stalls);
        swipe(options);
    }
    void swipe(const swipegen::SwipeOptions& options)
    {
        const std::size_t before = window->results;
        pen.addSwipe("s" + std::to_string(++swipes_) + ".swipe", swipegen::generate(options).usbBytes);
        ASSERT_TRUE(pollUntil([&] { return window->results == before + 1; })) << options.text;
    }

    pltest::TempHome home;
    // Stand-ins for outside programs.
    pltest::TempDir tools;
    pltest::NoProxyEnvironment noProxy;
    pltest::LoopbackHttpServer server;
    pltest::VirtualPen pen;
    TWorkerProcesses processes;
    std::array<TScanCorrection, 3> saved;
    std::unique_ptr<DeliveryWindow> window;
    std::unique_ptr<TScanDispatcher> dispatcher;

private:
    int swipes_ = 0;
};

} // namespace deliverytest

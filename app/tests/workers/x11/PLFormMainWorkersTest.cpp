// The main window with the real workers from the program folder, the
// virtual pen and a tray host.
#include "../../PLFormMainFixture.h"

#include "HomeProcesses.h"
#include "LinkPLProcesses.h"
#include "PLConsts.h"
#include "VirtualPen.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "swipegen/SwipeGen.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace {

using namespace std::chrono_literals;

// The scan manager is looked up among this home's processes, and the other two workers by their
// instance classes.
bool NoWorkerRuns()
{
    return pltest::homeProcesses(pl::app::ScanManagerProgram).empty()
           && !pl::platform::instanceExists(pl::app::ProcessorHostClass)
           && !pl::platform::instanceExists(pl::app::TextManagerClass);
}

bool AllWorkersRun()
{
    return !pltest::homeProcesses(pl::app::ScanManagerProgram).empty()
           && pl::platform::instanceExists(pl::app::ProcessorHostClass)
           && pl::platform::instanceExists(pl::app::TextManagerClass);
}

// Finds Qt's tray balloon by its class name among the top-level widgets; only a visible one
// counts.
QWidget* VisibleBalloon()
{
    for (auto* widget : QApplication::topLevelWidgets())
        if (QString(widget->metaObject()->className()) == "QBalloonTip" && widget->isVisible())
            return widget;
    return nullptr;
}

class MainWindowWorkers : public pltest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Set after the base SetUp, so the workers are started from the build's program folder.
        pl::SetProgramFolder(PL_BIN_DIR);
    }

    pltest::VirtualPen pen;
};

TEST_F(MainWindowWorkers, ThePenPlugsInSwipesAndTheExitLeavesNoWorkerRunning)
{
    ASSERT_TRUE(pltest::TestDisplay::current().startTray());
    ASSERT_TRUE(pltest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    WriteSettings([](auto& key) { key.writeDWord("Log level flags", 31); });
    pl::Settings().SetFirstTimeRun(false);
    auto hooks = Hooks();
    // With no tray factory hook, the form makes the real presenter for the running tray host.
    hooks.MakeTray = nullptr;
    hooks.Processes = nullptr; // the real workers
    hooks.Settle = 300ms;
    form = std::make_unique<pl::app::TPLForm>(hooks);
    form->SetUpPages();
    // Before the pen is plugged, the icon index is 14. Plugging switches it to 12, which the test
    // then waits for.
    EXPECT_EQ(form->plTrayIconIndex(), 14);
    ASSERT_TRUE(pltest::waitUntil([&] { return !form->TrayPresenter().Geometry().isEmpty(); }));
    ASSERT_TRUE(pltest::waitUntil(AllWorkersRun, 60s));

    pen.plug();
    // The 60 s limit covers the workers noticing the plug.
    ASSERT_TRUE(pltest::waitUntil([&] { return form->plTrayIconIndex() == 12; }, 60s));
    EXPECT_TRUE(pltest::waitUntil([] { return VisibleBalloon() != nullptr; }));

    swipegen::SwipeOptions options;
    options.text = "The quick brown fox";
    options.seed = 3;
    pen.addSwipe("a.swipe", swipegen::generate(options).usbBytes);
    ASSERT_TRUE(pltest::waitUntil([&] { return !form->CurrentText().empty(); }, 60s));
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    // The swipe showed its icon from its start to its end.
    std::vector<std::string> swipeEvents;
    // Only the start and end lines of the main log are collected, in order. The expectation allows
    // exactly one of each, with start first.
    for (const auto& line : MainLog())
        for (const char* event : {"ScanEventScanStart accepted", "ScanEventScanEnd accepted"})
            if (line.ends_with(event))
                swipeEvents.push_back(event);
    EXPECT_EQ(swipeEvents, (std::vector<std::string>{"ScanEventScanStart accepted", "ScanEventScanEnd accepted"}));

    // Exit must set the terminate request. Destroying the form afterwards must leave no worker
    // running within 20 s.
    form->Action("ActionExit")->trigger();
    EXPECT_TRUE(form->TerminateRequested());
    form.reset();
    EXPECT_TRUE(pltest::waitUntil(NoWorkerRuns, 20s));
}

} // namespace

// The penlyn program as a user starts it, with a window manager and a tray
// host on an X server of the test's own, the virtual pen and the real
// workers: a line swiped into the scans collection is not lost when the
// user leaves the program without saving it. The test works penlyn as a
// user does, with the mouse and the keyboard, and reads the windows the X
// server has.
#include "../PenlynProgramRun.h"
#include "HomeProcesses.h"

#include "PLFrameImageCollectorFile.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

// Xlib last: its macros clash with names above.
#include "PenlynScreen.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using pltest::ChooseFromTrayMenu;
using pltest::ExitPenlyn;
using pltest::ImageCollector;
using pltest::Screen;
using pltest::Xdotool;

const std::string Penlyn = PL_BIN_DIR "/penlyn";

// penlyn with a window manager and a tray host, its collection in front, and
// one line swiped into it and not saved.
class PenlynWithAnUnsavedLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& display = pltest::TestDisplay::current();
        ASSERT_TRUE(display.startWindowManager());
        ASSERT_TRUE(display.startTray());
        log = pltest::PreparePenlynUser();
        penlyn = pltest::ChildProcess({ Penlyn }, { "QT_QPA_PLATFORM=xcb" });
        ASSERT_TRUE(pltest::waitUntil(pltest::AllPenlynWorkersRun, 90s));
        pen.plug();
        ASSERT_TRUE(pltest::waitUntil([&] { return pltest::PenlynLoopRuns(log); }, 60s));

        ASSERT_TRUE(pltest::waitUntil([&] { return screen.TrayIcon().has_value(); }, 30s));
        ASSERT_TRUE(ChooseFromTrayMenu(screen, ImageCollector));
        ASSERT_TRUE(
            pltest::waitUntil([&] { return (main = screen.MainWindow()).has_value(); }, 30s));
        ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*main) }));

        // With the collection in front, the swipe's picture lands in it.
        swipegen::SwipeOptions options;
        options.text = "Keep this line";
        options.seed = 53;
        pen.addSwipe("kept", swipegen::generate(options).usbBytes);
        ASSERT_TRUE(pltest::waitUntil(
            [&] {
                return pltest::readFile(log).find("ImageReady - image ready - Paste")
                    != std::string::npos;
            },
            90s))
            << pltest::readFile(log);
    }

    // Chooses Exit Penlyn and waits for the question; nothing when penlyn
    // ends without one.
    std::optional<Window> ExitAndQuestion()
    {
        std::optional<Window> question;
        if (!ChooseFromTrayMenu(screen, ExitPenlyn))
            return std::nullopt;
        pltest::waitUntil(
            [&] { return (question = screen.DialogOf(*main)).has_value() || !penlyn.running(); },
            30s);
        return question;
    }

    pltest::TempHome home;
    pltest::VirtualPen pen;
    fs::path log;
    pltest::ChildProcess penlyn;
    Screen screen;
    std::optional<Window> main;
};

TEST_F(PenlynWithAnUnsavedLine, ExitAnsweredNoKeepsTheLineWhichIsSavedBeforeTheNextExit)
{
    const std::optional<Window> question = ExitAndQuestion();
    ASSERT_TRUE(question.has_value())
        << "penlyn ended without a question, and the swiped line with it";
    EXPECT_EQ(screen.Name(*question).find("Penlyn"), 0u) << screen.Name(*question);
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*question), "key", "alt+n" }));
    ASSERT_TRUE(pltest::waitUntil([&] { return !screen.DialogOf(*main); }, 30s));
    ASSERT_TRUE(penlyn.running());

    // The line is still in the collection: saved, the file holds it.
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*main), "key", "ctrl+s" }));
    std::optional<Window> save;
    ASSERT_TRUE(pltest::waitUntil([&] { return (save = screen.DialogOf(*main)).has_value(); }, 30s))
        << "no save dialog";
    ASSERT_TRUE(Xdotool(
        { "windowactivate", "--sync", std::to_string(*save), "type", "--delay", "50", "kept" }));
    ASSERT_TRUE(Xdotool({ "key", "Return" }));
    const fs::path saved = home.path() / "Documents" / "kept.plscroll";
    ASSERT_TRUE(
        pltest::waitUntil([&] { return fs::exists(saved) && !screen.DialogOf(*main); }, 30s));
    pl::app::TPLScrollCollection kept;
    ASSERT_EQ(kept.LoadFromFile(saved, 0, {}), 1);
    const pl::TBitmap& line = kept.Image(0).bitmap;
    int ink = 0;
    for (int y = 0; y < line.Height(); ++y)
        for (int x = 0; x < line.Width(); ++x)
            ink += line.Palette()[line.PixelIndex(x, y)].Red < 128;
    EXPECT_GT(ink, 1000) << "the swiped letters";

    // Just saved: File, Exit ends penlyn without a question.
    ASSERT_TRUE(Xdotool({ "windowactivate", "--sync", std::to_string(*main), "key", "--delay",
        "100", "alt+f", "Up", "Return" }));
    EXPECT_EQ(penlyn.wait(30s), 0);
}

// The question waits for an answer that cannot come when the session ends.
TEST_F(PenlynWithAnUnsavedLine, TheEndOfTheSessionEndsPenlynWhileItAsks)
{
    ASSERT_TRUE(ExitAndQuestion().has_value());
    ::kill(penlyn.pid(), SIGTERM);
    EXPECT_EQ(penlyn.wait(30s), 0);
}

} // namespace

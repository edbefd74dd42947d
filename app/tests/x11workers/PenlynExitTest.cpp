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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Penlyn = PL_BIN_DIR "/penlyn";

// The windows of the test's X server, as the user sees them.
class Screen {
public:
    // penlyn's windows come and go while they are looked at: a window gone
    // is an error of the request, which is not the test's failure.
    Screen()
        : display_(XOpenDisplay(nullptr))
        , previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }))
    {
    }
    ~Screen()
    {
        if (display_)
            XCloseDisplay(display_);
        XSetErrorHandler(previous_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The centre of penlyn's icon in the tray host, in root coordinates.
    std::optional<std::pair<int, int>> TrayIcon() const
    {
        const auto icon = Find(DefaultRootWindow(display_), false);
        if (!icon)
            return std::nullopt;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, *icon, &attributes)
            || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display_, *icon, DefaultRootWindow(display_), attributes.width / 2,
            attributes.height / 2, &x, &y, &child);
        return std::make_pair(x, y);
    }

    // A menu of penlyn is open: a window that the window manager leaves
    // alone.
    bool MenuShown() const
    {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return false;
        bool shown = false;
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes;
            shown = XGetWindowAttributes(display_, children[i], &attributes)
                && attributes.override_redirect && attributes.map_state == IsViewable
                && Class(children[i]) == "penlyn";
        }
        if (children)
            XFree(children);
        return shown;
    }

    // The top-level windows of penlyn that the window manager manages and
    // that are shown.
    std::vector<Window> PenlynWindows() const
    {
        std::vector<Window> windows;
        for (const Window window : ClientList())
            if (Class(window) == "penlyn" && Viewable(window))
                windows.push_back(window);
        return windows;
    }

    // A shown window of penlyn that is transient for `owner`: its dialog.
    std::optional<Window> DialogOf(Window owner) const
    {
        for (const Window window : PenlynWindows()) {
            Window transientFor = None;
            if (XGetTransientForHint(display_, window, &transientFor) && transientFor == owner)
                return window;
        }
        return std::nullopt;
    }

    // The shown penlyn window that is transient for none: the main window.
    std::optional<Window> MainWindow() const
    {
        for (const Window window : PenlynWindows()) {
            Window transientFor = None;
            if (!XGetTransientForHint(display_, window, &transientFor)
                && Name(window).find("Penlyn") != std::string::npos)
                return window;
        }
        return std::nullopt;
    }

    std::string Name(Window window) const
    {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display_, window, &name) && name)
            text = name;
        if (name)
            XFree(name);
        return text;
    }

private:
    std::vector<Window> ClientList() const
    {
        std::vector<Window> windows;
        const Atom property = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 1024, False,
                XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            windows.assign(ids, ids + count);
        }
        if (data)
            XFree(data);
        return windows;
    }

    std::string Class(Window window) const
    {
        XClassHint hint {};
        std::string name;
        if (XGetClassHint(display_, window, &hint)) {
            if (hint.res_class)
                name = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
    }

    bool Viewable(Window window) const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display_, window, &attributes)
            && attributes.map_state == IsViewable;
    }

    // A penlyn window below a window of the tray host.
    std::optional<Window> Find(Window window, bool inTray) const
    {
        const std::string windowClass = Class(window);
        if (inTray && windowClass == "penlyn")
            return window;
        inTray = inTray || windowClass == "trayer";
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i)
            found = Find(children[i], inTray);
        if (children)
            XFree(children);
        return found;
    }

    Display* display_;
    XErrorHandler previous_;
};

// Runs xdotool with the arguments; true when it succeeded.
bool Xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    return pltest::runProgram(arguments) == 0;
}

// The tray menu's entry `fromTheEnd` places above its end (1: the last),
// chosen with the keyboard as a user may.
::testing::AssertionResult ChooseFromTrayMenu(const Screen& screen, int fromTheEnd)
{
    const auto icon = screen.TrayIcon();
    if (!icon)
        return ::testing::AssertionFailure() << "penlyn's icon is not in the tray";
    if (!Xdotool({ "mousemove", "--sync", std::to_string(icon->first), std::to_string(icon->second),
            "click", "1" }))
        return ::testing::AssertionFailure() << "no click";
    if (!pltest::waitUntil([&] { return screen.MenuShown(); }, 30s))
        return ::testing::AssertionFailure() << "no tray menu";
    // The menu opens under the mouse: it goes away from the menu, so that
    // the keys alone choose the entry.
    std::vector<std::string> keys { "mousemove", "--sync", "0", "0", "key", "--delay", "100" };
    for (int i = 0; i < fromTheEnd; ++i)
        keys.push_back("Up");
    keys.push_back("Return");
    if (!Xdotool(keys))
        return ::testing::AssertionFailure() << "no keys";
    return ::testing::AssertionSuccess();
}

// The tray menu ends with "Image Collector...", a separator, "Settings...",
// a separator, "Users manual", "Tutorial Video", "About Penlyn", a separator
// and "Exit Penlyn"; the keyboard passes over separators.
constexpr int ExitPenlyn = 1;
constexpr int ImageCollector = 6;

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
        ASSERT_TRUE(pltest::waitUntil(
            [&] {
                return pltest::readFile(log).find("[main execuatable] Run") != std::string::npos;
            },
            60s));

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

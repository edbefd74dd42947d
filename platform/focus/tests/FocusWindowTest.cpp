/*
 * Tests focus lookup and restoring against a live X display. The fixture maps two windows and
 * moves the input focus directly, which exercises the path without a manager. FakeManager, on a
 * second connection and thread, plays a manager that announces _NET_ACTIVE_WINDOW and answers
 * activation requests. With it present, the code reads the root property and sends a request, and
 * the request count shows the focus was asked for rather than set.
 */
#include "focus/FocusWindow.h"

// Xlib's macros (None, Bool, Status) must come after gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

namespace {

using namespace pl::platform;

// Two mapped windows on the test's own display, which runs no window
// manager.
class FocusWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        first = makeWindow();
        second = makeWindow();
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    Window makeWindow()
    {
        // A 50 by 50 window at the origin with no border; only its identity and mapped state
        // matter.
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        // Waits for MapNotify, since XSetInputFocus on a window that is not yet viewable fails.
        for (XEvent event;;) {
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.window == window)
                break;
        }
        return window;
    }
    void focus(Window window)
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        // XSync makes the server apply the focus before the code under test reads it on its own
        // connection.
        XSync(display, False);
    }

    Display* display = nullptr;
    Window first = 0;
    Window second = 0;
};

TEST_F(FocusWindowTest, TheFocusGoesBackToTheWindowThatHadIt)
{
    focus(first);
    const FocusWindowId had = CurrentFocusWindow();
    EXPECT_EQ(had, first);
    focus(second);
    EXPECT_EQ(CurrentFocusWindow(), second);
    EXPECT_TRUE(RestoreFocusWindow(had));
    EXPECT_EQ(CurrentFocusWindow(), first);
}

TEST_F(FocusWindowTest, NoWindowOrAWindowThatIsGoneIsRefused)
{
    focus(second);
    EXPECT_FALSE(RestoreFocusWindow(0));
    XDestroyWindow(display, first);
    XSync(display, False);
    // The destroyed window fails the attribute check in RestoreFocusWindow, so the focus stays on
    // second.
    EXPECT_FALSE(RestoreFocusWindow(first));
    EXPECT_EQ(CurrentFocusWindow(), second);
}

// A window manager as far as the active window goes: it announces
// _NET_ACTIVE_WINDOW and activates the window a client asks for, on a
// connection and a thread of its own.
class FakeManager {
public:
    FakeManager() : display_(XOpenDisplay(nullptr))
    {
        const Window root = DefaultRootWindow(display_);
        check_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        // The same window id goes on the root and on the check window itself, which is what
        // managerKeepsActiveWindow requires.
        XChangeProperty(display_, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check_), 1);
        XChangeProperty(display_, check_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check_), 1);
        active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        // _NET_SUPPORTED lists only _NET_ACTIVE_WINDOW, which is all the check looks for.
        XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&active_), 1);
        // Substructure redirection on the root makes client messages sent with that mask reach
        // this connection. Only one client on a display can select it.
        XSelectInput(display_, root, SubstructureRedirectMask);
        XSync(display_, False);
        // The thread starts only after XSync, so the properties are in place before any request
        // can arrive.
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeManager()
    {
        // Run checks stop_ between polls, so join returns after at most one pass plus a 2 ms
        // sleep.
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

    // What the manager does on a request, done on the caller's connection.
    static void Activate(Display* display, Window window)
    {
        // Sets both the property and the input focus, so the managed and unmanaged reads agree.
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&window), 1);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    std::atomic<int> requests{0};

private:
    void Run()
    {
        while (!stop_) {
            // XPending lets the loop look at stop_ between events; XNextEvent alone would block
            // with nothing queued.
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == active_) {
                    ++requests;
                    Activate(display_, event.xclient.window);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Display* display_;
    Window check_ = 0;
    Atom active_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(FocusWindowTest, WithAManagerTheActiveWindowIsAskedBack)
{
    FakeManager manager;
    FakeManager::Activate(display, first);
    const FocusWindowId had = CurrentFocusWindow();
    EXPECT_EQ(had, first);
    FakeManager::Activate(display, second);
    EXPECT_EQ(CurrentFocusWindow(), second);
    EXPECT_TRUE(RestoreFocusWindow(had, std::chrono::seconds(10)));
    // Exactly one request shows the focus came back through the manager and not by XSetInputFocus.
    EXPECT_EQ(manager.requests, 1);
    EXPECT_EQ(CurrentFocusWindow(), first);
}

} // namespace

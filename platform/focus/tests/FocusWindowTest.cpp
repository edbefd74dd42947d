#include "focus/FocusWindow.h"

// Xlib's macros (None, Bool, Status) must come after gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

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
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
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
    EXPECT_FALSE(RestoreFocusWindow(first));
    EXPECT_EQ(CurrentFocusWindow(), second);
}

} // namespace

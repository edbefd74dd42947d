#pragma once

// penlyn on the test's X server as the user sees it: its windows, its icon
// in the tray host and its menus, worked with the mouse and the keyboard
// through xdotool.

#include "QtTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pltest {

using namespace std::chrono_literals;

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

    // The whole screen as the user sees it, in grey levels, rows top down.
    struct Shot {
        int Width = 0;
        int Height = 0;
        std::vector<std::uint8_t> Grey;
        std::uint8_t At(int x, int y) const
        {
            return Grey[static_cast<std::size_t>(y) * Width + x];
        }
    };
    Shot Grab() const
    {
        Shot shot;
        const Window root = DefaultRootWindow(display_);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, root, &attributes))
            return shot;
        XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return shot;
        shot.Width = attributes.width;
        shot.Height = attributes.height;
        shot.Grey.resize(static_cast<std::size_t>(shot.Width) * shot.Height);
        for (int y = 0; y < shot.Height; ++y)
            for (int x = 0; x < shot.Width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const unsigned red = (pixel & image->red_mask) >> 16;
                const unsigned green = (pixel & image->green_mask) >> 8;
                const unsigned blue = pixel & image->blue_mask;
                shot.Grey[static_cast<std::size_t>(y) * shot.Width + x]
                    = static_cast<std::uint8_t>((red * 11 + green * 16 + blue * 5) / 32);
            }
        XDestroyImage(image);
        return shot;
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
inline bool Xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    return pltest::runProgram(arguments) == 0;
}

// The tray menu's entry `fromTheEnd` places above its end (1: the last),
// chosen with the keyboard as a user may.
inline ::testing::AssertionResult ChooseFromTrayMenu(const Screen& screen, int fromTheEnd)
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
inline constexpr int ExitPenlyn = 1;
inline constexpr int ImageCollector = 6;

} // namespace pltest

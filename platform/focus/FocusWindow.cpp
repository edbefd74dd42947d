/*
 * Finds the X window that has the focus and gives the focus back to it. Each call opens its own
 * display connection and ignores X errors while it works. When a window manager shows that it
 * keeps _NET_ACTIVE_WINDOW, the focus is read from that root property and asked back with a client
 * message to the root. Otherwise the input focus is read and set directly. RestoreFocusWindow then
 * polls the same source every 5 ms until it shows the window or the wait runs out.
 */
#include "focus/FocusWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <thread>

namespace pl::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Every call has a connection of its own: the calls are rare, and a
// connection shared with the toolkit's would mix their error handling.
DisplayPtr openDisplay()
{
    return DisplayPtr(XOpenDisplay(nullptr));
}

// Errors of requests about windows that went away are expected here.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

class ScopedErrorHandler {
public:
    // The error handler is process-wide, so the previous one is saved here and put back when the
    // scope ends.
    ScopedErrorHandler() : previous_(XSetErrorHandler(ignoreErrors)) {}
    ~ScopedErrorHandler() { XSetErrorHandler(previous_); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    XErrorHandler previous_;
};

// The window property of root, or 0.
Window windowProperty(Display* display, Window window, const char* name)
{
    // With True, an atom that was never made on the display gives None instead of being created,
    // and then no window can carry the property.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window result = 0;
    // Asks for one 32-bit item. A property of another type, format or count is treated as absent
    // and gives 0.
    if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == XA_WINDOW && format == 32 && count == 1)
            result = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return result;
}

// A window manager runs and keeps _NET_ACTIVE_WINDOW: its check window
// exists and names itself.
bool managerKeepsActiveWindow(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const Window check = windowProperty(display, root, "_NET_SUPPORTING_WM_CHECK");
    // The root property alone is not enough: the window it names must carry the same property
    // pointing to itself.
    if (check == 0 || windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") != check)
        return false;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (supported == None || active == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 4096 atoms of _NET_SUPPORTED and looks for _NET_ACTIVE_WINDOW among them.
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == active;
        XFree(data);
    }
    return found;
}

Window focusOf(Display* display, bool managed)
{
    if (managed)
        return windowProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot and None are no window to give the focus back to.
    return focus == PointerRoot || focus == None ? 0 : focus;
}

} // namespace

FocusWindowId CurrentFocusWindow()
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return 0;
    // The handler covers every request below until return, including ones about windows that have
    // gone away.
    ScopedErrorHandler errors;
    return focusOf(display.get(), managerKeepsActiveWindow(display.get()));
}

bool RestoreFocusWindow(FocusWindowId id, std::chrono::milliseconds wait)
{
    const DisplayPtr display = openDisplay();
    if (!display || id == 0)
        return false;
    Display* d = display.get();
    ScopedErrorHandler errors;
    const Window window = static_cast<Window>(id);
    XWindowAttributes attributes;
    // A window that is gone fails here, with its error swallowed by the handler, so no request is
    // sent for it.
    if (!XGetWindowAttributes(d, window, &attributes))
        return false;
    const bool managed = managerKeepsActiveWindow(d);
    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // the request comes from a tool acting for the user
        event.xclient.data.l[1] = CurrentTime;
        // Sent to the root with the substructure masks so that the manager, which selects
        // substructure redirection on the root, receives it.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
    }
    // XSync flushes the request and waits for the server, so the polling below starts after the
    // request has been handled.
    XSync(d, False);
    const auto until = std::chrono::steady_clock::now() + wait;
    // With the default wait of 1000 ms and 5 ms sleeps, this checks about 200 times before it
    // gives up.
    while (focusOf(d, managed) != window) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pl::platform

#pragma once

// The window of the X display that has the input focus, and giving the
// focus back to it after a window of ours took it. Where a window manager
// announces _NET_ACTIVE_WINDOW, the focus is the active window and is asked
// back from the manager; where none does, it is the input focus itself.

#include <chrono>
#include <cstdint>

namespace pl::platform {

// A window of the display; 0 is none.
using FocusWindowId = std::uint64_t;

// The window that has the focus now; 0 without a display or a focus window.
FocusWindowId CurrentFocusWindow();

// Gives the focus to window and waits up to `wait` for it to arrive. False
// without a display, for window 0, for a window that is gone, or when the
// focus did not arrive in time.
bool RestoreFocusWindow(FocusWindowId window, std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

} // namespace pl::platform

#pragma once

// Typing into the window that has the keyboard focus, as a keyboard would:
// the whole face of the key injector. Code above the platform layer includes
// only this header.

#include <memory>
#include <string_view>

namespace pl::platform {

class KeyInjectorBackend;

// In a run of typed characters these code points stand for keys rather than
// characters; every other C0 control and DEL is skipped.
inline constexpr char32_t KeyBackSpace = 0x08;
inline constexpr char32_t KeyTab = 0x09;
inline constexpr char32_t KeyReturn = 0x0D;

// Whether some window has the keyboard focus (false without a display).
bool HasFocusWindow();

// Types `run` into the focus window: each character as itself, whatever the
// keyboard layout, and KeyBackSpace, KeyTab and KeyReturn as those keys.
// False, with nothing typed, when there is no display or no focus window;
// also false when some character could not be typed at all.
bool TypeKeys(std::u32string_view run);

// Presses Ctrl+V into the focus window; false as for TypeKeys.
bool PressPasteChord();

// Makes `backend` the one the functions above use and answers the one used
// before. Null goes back to the default, the XTest injector on $DISPLAY,
// which is made on first use.
std::unique_ptr<KeyInjectorBackend> SetKeyInjectorBackend(std::unique_ptr<KeyInjectorBackend> backend);

} // namespace pl::platform

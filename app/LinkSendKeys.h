#pragma once

// Typing recognised text into the window that has the keyboard focus, in
// whatever program it belongs to.

#include <string>
#include <string_view>

namespace pl::app {

// The keys and characters a UTF-16 text is typed as: units 8, 9 and 13 are
// the BackSpace, Tab and Return keys; a LF right after a CR is dropped, any
// other LF is Return; a surrogate pair is one character, a lone surrogate
// U+FFFD; other C0 controls and DEL are not typed; every other unit is the
// character itself.
std::u32string WideCharsToKeys(std::u16string_view text);

// Types `text` into the focus window; false, with nothing typed, when no
// window has the keyboard focus.
bool SendTextWide(const std::u16string& text);

// Types `text` into the focus window; answers whether it was typed.
bool PostWideChars(const std::u16string& text);

// Types text for the main window's deliveries. Text is always typed as
// Unicode, whatever the language; a failure is not reported.
void SendTextToApplication(const std::u16string& text);

} // namespace pl::app

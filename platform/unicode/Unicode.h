// UTF-8 <-> UTF-16 for text that crosses from files and libraries (UTF-8)
// into the engine and the forms (UTF-16).
#pragma once

#include <string>
#include <string_view>

namespace pl::platform {

// Malformed UTF-8 and lone surrogates become U+FFFD, never an error, since
// recognised text must always reach the user.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace pl::platform

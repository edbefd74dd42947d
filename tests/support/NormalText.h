#pragma once

// Texts compared whatever their line breaks and compatibility forms, by ICU.

#include <string>

namespace pltest {

// NFKC, then every white-space character (and U+FEFF) removed.
std::u32string NormaliseText(const std::u32string& text);

std::u32string Utf8To32(const std::string& text);
std::string Utf32To8(const std::u32string& text);

} // namespace pltest

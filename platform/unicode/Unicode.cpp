/*
 * Converts text between UTF-8 and UTF-16 and turns undecodable input into U+FFFD instead of
 * failing. The UTF-8 decoder reads the lead byte to learn the sequence length, collects the
 * continuation bits, and rejects overlong forms, surrogates and values above U+10FFFF; code points
 * above U+FFFF become surrogate pairs. The UTF-16 encoder joins valid pairs and passes each code
 * point to a helper that writes one to four bytes.
 */
#include "unicode/Unicode.h"

#include <algorithm>

namespace pl::platform {

namespace {

// The byte count follows the code point's size: U+20AC is below 0x10000, so it is written as the
// three bytes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Each UTF-16 unit comes from at least one input byte, so the byte count is an upper bound.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest value that may use this length; C0 80 decodes to 0, which is below 0x80, so
        // this overlong form is rejected.
        char32_t least = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, c = b0 & 0x1F, least = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, least = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, least = 0x10000;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            // The loop stops at the end of the input or at a byte that is not 10xxxxxx; j then
            // counts the lead byte plus the good continuation bytes.
            if (i + j >= text.size() || (static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80)
                break;
            c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        }
        if (j <= static_cast<std::size_t>(extra) || c < least || c > 0x10FFFF
            || (c >= 0xD800 && c <= 0xDFFF)) {
            // A broken sequence costs one replacement character; decoding
            // resumes at the next byte that can start a character.
            out += u'\uFFFD';
            // E2 82 followed by 'A' gives j = 2, so 'A' is decoded next; an overlong E0 80 80
            // reads fully, so j = 3 and all three bytes are skipped.
            i += std::max<std::size_t>(j, 1);
            continue;
        }
        // U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the low unit
        // 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A pair forms only when a high surrogate is followed at once by a low one; a trailing
        // high surrogate or a lone low one becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace pl::platform

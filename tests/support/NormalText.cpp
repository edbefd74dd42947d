/*
 * Converts between UTF-8 and UTF-32 through ICU's UTF-16 strings, and normalises text for
 * comparison: NFKC first, then every white-space code point and U+FEFF dropped.
 */
#include "NormalText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pltest {

std::u32string NormaliseText(const std::u32string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF32(
        reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
    // When the NFKC instance cannot be had, the text goes on unnormalised rather than failing.
    icu::UnicodeString normal = U_SUCCESS(status) ? nfkc->normalize(source, status) : source;
    std::u32string out;
    for (int32_t at = 0; at < normal.length();) {
        const UChar32 c = normal.char32At(at);
        // char32At gives the whole code point at a lead surrogate, so stepping by U16_LENGTH
        // passes over both halves of a pair.
        at += U16_LENGTH(c);
        if (!u_isUWhiteSpace(c) && c != 0xFEFF)
            out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::u32string Utf8To32(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::u32string out;
    for (int32_t at = 0; at < unicode.length();) {
        const UChar32 c = unicode.char32At(at);
        at += U16_LENGTH(c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

std::string Utf32To8(const std::u32string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

} // namespace pltest

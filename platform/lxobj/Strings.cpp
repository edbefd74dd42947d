/*
 * Converts text between UTF-16 and 8-bit strings for the two accepted code pages, UTF-8 and
 * ISO-8859-1, with code page 0 standing for a process-wide setting that only the test setter
 * changes. Each conversion resolves its code page first, so an unknown one raises an internal
 * error before any text is touched. Paths always go through UTF-8, and decimal text is read in the
 * C locale.
 */
#include "lxobj/Strings.h"

#include "lxobj/Errors.h"
#include "unicode/Unicode.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace LxObj {

namespace detail {
void RaiseIndexError(const char* file, int line)
{
    RaiseInternalError(file, line);
}
} // namespace detail

namespace {

std::atomic<std::uint32_t> g_ansiCodePage { CP_UTF8 };

// CP_ACP is replaced by the current setting before the check, so 0 never comes back: after
// SetAnsiCodePageForTest(CP_LATIN1), resolve(0) gives 28591.
std::uint32_t resolve(std::uint32_t codePage)
{
    if (codePage == CP_ACP)
        codePage = g_ansiCodePage.load();
    if (codePage != CP_UTF8 && codePage != CP_LATIN1)
        LX_RAISE_INTERNAL_ERROR();
    return codePage;
}

} // namespace

CString UnicodeToMultiByte(const CUnicodeString& text, std::uint32_t codePage)
{
    if (resolve(codePage) == CP_UTF8) {
        // Lone surrogates cannot be stored: they come out as "?" so that the
        // round trip fails like any other character the code page lacks.
        std::u16string clean(text.view());
        for (std::size_t i = 0; i < clean.size(); ++i) {
            const char16_t c = clean[i];
            // A high surrogate followed by a low one is a valid pair, and both units are skipped;
            // a high surrogate at the end, or a low one with no high one before it, becomes '?'.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00
                && clean[i + 1] <= 0xDFFF) {
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                clean[i] = u'?';
            }
        }
        return CString(pl::platform::Utf16ToUtf8(clean));
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(text.GetLength()));
    // One byte per code unit: units up to 0xFF keep their value, so a surrogate pair gives two
    // '?'.
    for (char16_t c : text.view())
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    return CString(std::move(out));
}

CUnicodeString MultiByteToUnicode(const CString& text, std::uint32_t codePage)
{
    if (resolve(codePage) == CP_UTF8)
        return CUnicodeString(pl::platform::Utf8ToUtf16(text.view()));
    std::u16string out;
    out.reserve(static_cast<std::size_t>(text.GetLength()));
    for (char c : text.view())
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return CUnicodeString(std::move(out));
}

std::uint32_t GetAnsiCodePage()
{
    return g_ansiCodePage.load();
}

void SetAnsiCodePageForTest(std::uint32_t codePage)
{
    if (codePage == CP_ACP)
        codePage = CP_UTF8;
    if (codePage != CP_UTF8 && codePage != CP_LATIN1)
        LX_RAISE_INTERNAL_ERROR();
    g_ansiCodePage.store(codePage);
}

std::string ToFileSystemPath(const CUnicodeString& path)
{
    return pl::platform::Utf16ToUtf8(path.view());
}

CUnicodeString FromFileSystemPath(std::string_view path)
{
    return CUnicodeString(pl::platform::Utf8ToUtf16(path));
}

double TextToDouble(const CString& text, int* used)
{
    // strtod in the "C" locale reads the same text in every process locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (cLocale == locale_t(0))
        LX_RAISE_INTERNAL_ERROR();
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (used != nullptr)
        *used = static_cast<int>(end - text.c_str());
    return value;
}

} // namespace LxObj

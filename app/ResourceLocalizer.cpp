/*
 * Loads the program's interface strings from a compiled-in text resource of "<id>=<text>" lines
 * into an id-ordered map. The map is parsed once and kept; lookups cut texts to MaxStringLength
 * UTF-16 units. The languages are found by probing ids 1000, 2000, … until a block has no entry.
 */
#include "ResourceLocalizer.h"

#include "PLUtilFunctions.h"
#include "unicode/Unicode.h"

#include <QFile>

#include <charconv>

namespace pl::app {

namespace {

constexpr const char* kStringTableResource = ":/penlyn/strings/penlyn-strings.txt";
constexpr std::int64_t kLanguageBlock = 1000;

[[noreturn]] void failLine(std::size_t number, const std::string& what)
{
    throw EPLError("String table line " + std::to_string(number) + ": " + what);
}

// Cuts to at most MaxStringLength UTF-16 units without splitting a
// surrogate pair.
std::u16string limited(const std::u16string& text)
{
    // Example: with 256 units and a high surrogate at index 254, the result is 254 units; dropping
    // its low surrogate alone would leave half a pair.
    if (text.size() <= TResourceLocalizer::MaxStringLength)
        return text;
    std::size_t length = TResourceLocalizer::MaxStringLength;
    const char16_t last = text[length - 1];
    if (last >= 0xD800 && last <= 0xDBFF)
        --length;
    return text.substr(0, length);
}

} // namespace

TStringTable ParseStringTable(std::string_view utf8)
{
    TStringTable table;
    // Counts every line, including blank and comment lines, so a reported number matches the
    // file's 1-based line.
    std::size_t number = 0;
    while (!utf8.empty()) {
        ++number;
        const std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        // A last line without a trailing newline is still read.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;

        // Only the first "=" separates: the text keeps any later "=" and its leading blanks, and
        // "5=" gives id 5 an empty text.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            failLine(number, "no \"=\" after the id");
        const std::string_view idText = line.substr(0, equals);
        std::int64_t id = 0;
        const auto [rest, error]
            = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        // from_chars accepts a leading "-", which the id < 0 test rejects. It stops at a blank or
        // "+", so "12 = x" fails on the rest check, as does an empty id.
        if (idText.empty() || error != std::errc() || rest != idText.data() + idText.size()
            || id < 0 || id > INT32_MAX)
            failLine(number, "the id is no number from 0 to 2147483647");
        if (!table.emplace(id, platform::Utf8ToUtf16(line.substr(equals + 1))).second)
            failLine(number, "id " + std::to_string(id) + " given twice");
    }
    return table;
}

const TStringTable& ProgramStringTable()
{
    // Built on first use; if building throws, the next call tries again, as for any function-local
    // static.
    static const TStringTable table = [] {
        QFile file(kStringTableResource);
        if (!file.open(QIODevice::ReadOnly))
            throw EPLError("The program's string table is missing");
        const QByteArray bytes = file.readAll();
        return ParseStringTable(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }();
    return table;
}

std::u16string LookUpString(const TStringTable& table, std::int64_t id)
{
    const auto found = table.find(id);
    // A missing id and an id with empty text both answer empty.
    return found == table.end() ? std::u16string() : limited(found->second);
}

std::vector<TInterfaceLanguage> TResourceLocalizer::GetLanguages()
{
    const TStringTable& table = ProgramStringTable();
    std::vector<TInterfaceLanguage> languages;
    // Stops at the first block without a name: with 1000 and 2000 present but not 3000, two
    // languages are answered. The INT32_MAX bound keeps the cast below in range.
    for (std::int64_t id = kLanguageBlock; id <= INT32_MAX && table.count(id) != 0;
         id += kLanguageBlock)
        languages.push_back({ LookUpString(table, id), static_cast<std::int32_t>(id) });
    return languages;
}

std::u16string TResourceLocalizer::GetLocalizedString(std::int64_t base, std::int64_t offset)
{
    std::int64_t id = 0;
    // A sum that overflows int64 answers empty rather than wrapping around to some other id.
    if (__builtin_add_overflow(base, offset, &id))
        return {};
    return LookUpString(ProgramStringTable(), id);
}

} // namespace pl::app

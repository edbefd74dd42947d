/*
 * Maps glyph names to UTF-16 code units and fills translator tables from the built-in encodings.
 * Two name maps are built on first use from the static lists. LookupGlyphName tries them in a
 * fixed order, then the special names, then the "Gxx" hexadecimal names. ApplyEncodingTable copies
 * one of the seven 256-entry tables and marks which codes are defined.
 */
#include "EncodingTables.h"

#include "EncodingTablesData.h"
#include "lxobj/Errors.h"

#include <charconv>
#include <unordered_map>

namespace PdfIntake {

namespace {

using NameMap = std::unordered_map<std::string_view, char16_t>;

template<std::size_t N>
NameMap BuildNameMap(const std::array<EncodingData::GlyphNameValue, N>& list)
{
    NameMap map;
    // The map is sized for every entry up front; when a name repeats, emplace keeps the list's
    // first entry.
    map.reserve(N);
    for (const EncodingData::GlyphNameValue& entry : list)
        map.emplace(entry.name, entry.value);
    return map;
}

// Built on first use, kept until the module unloads. The keys point into the
// static lists.
const NameMap& GlyphList()
{
    static const NameMap map = BuildNameMap(EncodingData::kGlyphList);
    return map;
}

const NameMap& DingbatsList()
{
    static const NameMap map = BuildNameMap(EncodingData::kDingbats);
    return map;
}

// Windows-1252's punctuation in 0x80-0x9F, for the "Gxx" names.
constexpr std::array<char16_t, 256> kGTable = [] {
    std::array<char16_t, 256> table {};
    table[0x91] = u'\u2018';
    table[0x92] = u'\u2019';
    table[0x93] = u'\u201C';
    table[0x94] = u'\u201D';
    table[0x95] = u'\u2022';
    table[0x96] = u'\u2013';
    table[0x97] = u'\u2014';
    table[0x99] = u'\u2122';
    return table;
}();

constexpr char16_t kReplacement = u'\uFFFD';

} // namespace

GlyphUnicode LookupGlyphName(std::string_view name, bool useDingbats)
{
    const NameMap& glyphs = GlyphList();
    // When a name is in both lists, the glyph list's value wins; the two special names below are
    // reached only when neither list has them.
    if (auto found = glyphs.find(name); found != glyphs.end())
        return { found->second, true };
    if (useDingbats) {
        const NameMap& dingbats = DingbatsList();
        if (auto found = dingbats.find(name); found != dingbats.end())
            return { found->second, true };
    }
    if (name == "hyphenminus")
        return { u'\u002D', true };
    if (name == ".notdef")
        return { u'\u0020', true };
    if (name.size() == 3 && name[0] == 'G') {
        // Two hexadecimal digits of either case; an unsigned reading takes no
        // sign.
        unsigned value = 0;
        const char* end = name.data() + name.size();
        // This branch is taken only when both characters parse. "G41" gives 0x41, returned as is
        // because it is below 128. "G95" takes kGTable's entry. "G80" has a zero entry and "Gzz"
        // does not parse, so both end at U+FFFD.
        if (std::from_chars(name.data() + 1, end, value, 16).ptr == end) {
            if (value < 128)
                return { static_cast<char16_t>(value), false };
            if (kGTable[value] != 0)
                return { kGTable[value], false };
        }
    }
    return { kReplacement, false };
}

void ApplyEncodingTable(TranslatorTable& table, int number)
{
    if (number < 0 || number >= static_cast<int>(EncodingData::kEncodingTables.size())) {
        LX_INTERNAL_ERROR();
        return;
    }
    const std::array<char16_t, 256>& values
        = EncodingData::kEncodingTables[static_cast<std::size_t>(number)];
    for (std::size_t c = 0; c < table.size(); ++c) {
        // Codes 0 and 255 are marked defined with the table's value, even when that value is 0.
        if (values[c] != 0 || c == 0 || c == 255)
            table[c] = { values[c], 1, 0 };
        else
            table[c] = { kReplacement, 0, 0 };
    }
}

} // namespace PdfIntake

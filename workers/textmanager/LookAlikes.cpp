#include "LookAlikes.h"

#include <algorithm>
#include <array>
#include <span>

namespace pl {

namespace {

struct LookAlike {
    char16_t From;
    char16_t To;
};

// Greek is written monotonic: the engine's polytonic vowels (breathings,
// with or without an accent, and the old acute and grave accents) stand for
// the vowel with the tonos, which they resemble; the micro sign is mu.
// Latin capitals and o that have a Greek twin are the Greek letter.
constexpr LookAlike GreekTable[] = {
    {u'\u00B5', u'\u03BC'}, // micro sign -> mu
    // small alpha, epsilon, eta, iota, omicron, upsilon, omega with psili or
    // dasia, alone or with varia or oxia
    {u'\u1F00', u'\u03AC'}, {u'\u1F01', u'\u03AC'}, {u'\u1F02', u'\u03AC'}, {u'\u1F03', u'\u03AC'},
    {u'\u1F04', u'\u03AC'}, {u'\u1F05', u'\u03AC'},
    {u'\u1F10', u'\u03AD'}, {u'\u1F11', u'\u03AD'}, {u'\u1F12', u'\u03AD'}, {u'\u1F13', u'\u03AD'},
    {u'\u1F14', u'\u03AD'}, {u'\u1F15', u'\u03AD'},
    {u'\u1F20', u'\u03AE'}, {u'\u1F21', u'\u03AE'}, {u'\u1F22', u'\u03AE'}, {u'\u1F23', u'\u03AE'},
    {u'\u1F24', u'\u03AE'}, {u'\u1F25', u'\u03AE'},
    {u'\u1F30', u'\u03AF'}, {u'\u1F31', u'\u03AF'}, {u'\u1F32', u'\u03AF'}, {u'\u1F33', u'\u03AF'},
    {u'\u1F34', u'\u03AF'}, {u'\u1F35', u'\u03AF'},
    {u'\u1F40', u'\u03CC'}, {u'\u1F41', u'\u03CC'}, {u'\u1F42', u'\u03CC'}, {u'\u1F43', u'\u03CC'},
    {u'\u1F44', u'\u03CC'}, {u'\u1F45', u'\u03CC'},
    {u'\u1F50', u'\u03CD'}, {u'\u1F51', u'\u03CD'}, {u'\u1F52', u'\u03CD'}, {u'\u1F53', u'\u03CD'},
    {u'\u1F54', u'\u03CD'}, {u'\u1F55', u'\u03CD'},
    {u'\u1F60', u'\u03CE'}, {u'\u1F61', u'\u03CE'}, {u'\u1F62', u'\u03CE'}, {u'\u1F63', u'\u03CE'},
    {u'\u1F64', u'\u03CE'}, {u'\u1F65', u'\u03CE'},
    // capitals with psili or dasia, alone or with an accent
    {u'\u1F08', u'\u0386'}, {u'\u1F09', u'\u0386'}, {u'\u1F0A', u'\u0386'}, {u'\u1F0B', u'\u0386'},
    {u'\u1F0C', u'\u0386'}, {u'\u1F0D', u'\u0386'},
    {u'\u1F18', u'\u0388'}, {u'\u1F19', u'\u0388'}, {u'\u1F1A', u'\u0388'}, {u'\u1F1B', u'\u0388'},
    {u'\u1F1C', u'\u0388'}, {u'\u1F1D', u'\u0388'},
    {u'\u1F28', u'\u0389'}, {u'\u1F29', u'\u0389'}, {u'\u1F2A', u'\u0389'}, {u'\u1F2B', u'\u0389'},
    {u'\u1F2C', u'\u0389'}, {u'\u1F2D', u'\u0389'},
    {u'\u1F38', u'\u038A'}, {u'\u1F39', u'\u038A'}, {u'\u1F3A', u'\u038A'}, {u'\u1F3B', u'\u038A'},
    {u'\u1F3C', u'\u038A'}, {u'\u1F3D', u'\u038A'},
    {u'\u1F48', u'\u038C'}, {u'\u1F49', u'\u038C'}, {u'\u1F4A', u'\u038C'}, {u'\u1F4B', u'\u038C'},
    {u'\u1F4C', u'\u038C'}, {u'\u1F4D', u'\u038C'},
    {u'\u1F59', u'\u038E'}, {u'\u1F5B', u'\u038E'}, {u'\u1F5D', u'\u038E'},
    {u'\u1F68', u'\u038F'}, {u'\u1F69', u'\u038F'}, {u'\u1F6A', u'\u038F'}, {u'\u1F6B', u'\u038F'},
    {u'\u1F6C', u'\u038F'}, {u'\u1F6D', u'\u038F'},
    // varia and oxia alone
    {u'\u1F70', u'\u03AC'}, {u'\u1F71', u'\u03AC'}, {u'\u1F72', u'\u03AD'}, {u'\u1F73', u'\u03AD'},
    {u'\u1F74', u'\u03AE'}, {u'\u1F75', u'\u03AE'}, {u'\u1F76', u'\u03AF'}, {u'\u1F77', u'\u03AF'},
    {u'\u1F78', u'\u03CC'}, {u'\u1F79', u'\u03CC'}, {u'\u1F7A', u'\u03CD'}, {u'\u1F7B', u'\u03CD'},
    {u'\u1F7C', u'\u03CE'}, {u'\u1F7D', u'\u03CE'},
    {u'\u1FD3', u'\u0390'}, {u'\u1FE3', u'\u03B0'},
    // Latin twins
    {u'A', u'\u0391'}, {u'B', u'\u0392'}, {u'E', u'\u0395'}, {u'Z', u'\u0396'}, {u'H', u'\u0397'},
    {u'I', u'\u0399'}, {u'K', u'\u039A'}, {u'M', u'\u039C'}, {u'N', u'\u039D'}, {u'O', u'\u039F'},
    {u'P', u'\u03A1'}, {u'T', u'\u03A4'}, {u'Y', u'\u03A5'}, {u'X', u'\u03A7'}, {u'o', u'\u03BF'},
};

// Latin letters with a Cyrillic twin of the same shape in either case.
constexpr LookAlike CyrillicTable[] = {
    {u'A', u'\u0410'}, {u'B', u'\u0412'}, {u'C', u'\u0421'}, {u'E', u'\u0415'}, {u'H', u'\u041D'},
    {u'K', u'\u041A'}, {u'M', u'\u041C'}, {u'O', u'\u041E'}, {u'P', u'\u0420'}, {u'T', u'\u0422'},
    {u'X', u'\u0425'}, {u'a', u'\u0430'}, {u'c', u'\u0441'}, {u'e', u'\u0435'}, {u'o', u'\u043E'},
    {u'p', u'\u0440'}, {u'x', u'\u0445'}, {u'y', u'\u0443'},
};

// Ukrainian also writes the dotted i and the i with diaeresis.
constexpr LookAlike UkrainianTable[] = {
    {u'A', u'\u0410'}, {u'B', u'\u0412'}, {u'C', u'\u0421'}, {u'E', u'\u0415'}, {u'H', u'\u041D'},
    {u'K', u'\u041A'}, {u'M', u'\u041C'}, {u'O', u'\u041E'}, {u'P', u'\u0420'}, {u'T', u'\u0422'},
    {u'X', u'\u0425'}, {u'a', u'\u0430'}, {u'c', u'\u0441'}, {u'e', u'\u0435'}, {u'o', u'\u043E'},
    {u'p', u'\u0440'}, {u'x', u'\u0445'}, {u'y', u'\u0443'}, {u'I', u'\u0406'}, {u'i', u'\u0456'},
    {u'\u00CF', u'\u0407'}, {u'\u00EF', u'\u0457'},
};

struct Script {
    char16_t First; // the script's blocks
    char16_t Last;
    char16_t ExtendedFirst;
    char16_t ExtendedLast;
    std::span<const LookAlike> Table;
};

constexpr std::int32_t RowRussian = 10;
constexpr std::int32_t RowUkrainian = 12;
constexpr std::int32_t RowGreek = 13;

const Script* ScriptOfRow(std::int32_t row)
{
    static const Script greek{u'\u0370', u'\u03FF', u'\u1F00', u'\u1FFF', GreekTable};
    static const Script russian{u'\u0400', u'\u04FF', u'\u0500', u'\u052F', CyrillicTable};
    static const Script ukrainian{u'\u0400', u'\u04FF', u'\u0500', u'\u052F', UkrainianTable};
    switch (row) {
    case RowRussian:
        return &russian;
    case RowUkrainian:
        return &ukrainian;
    case RowGreek:
        return &greek;
    default:
        return nullptr;
    }
}

const LookAlike* Find(const Script& script, char16_t c)
{
    const auto found = std::find_if(script.Table.begin(), script.Table.end(),
                                    [c](const LookAlike& l) { return l.From == c; });
    return found == script.Table.end() ? nullptr : &*found;
}

bool OfScript(const Script& script, char16_t c)
{
    return (c >= script.First && c <= script.Last) || (c >= script.ExtendedFirst && c <= script.ExtendedLast);
}

// Letters and marks that make up words: ASCII and Latin-1 letters, the
// micro sign, and everything from Latin Extended up to the end of the
// Greek Extended block except spacing punctuation there is none of.
bool InWord(const Script& script, char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    if (c == u'\u00B5' || (c >= u'\u00C0' && c <= u'\u024F' && c != u'\u00D7' && c != u'\u00F7'))
        return true;
    if (c >= u'\u0300' && c <= u'\u036F') // combining marks
        return true;
    if (c >= u'\u1F00' && c <= u'\u1FFF')
        return true;
    return OfScript(script, c) || Find(script, c) != nullptr;
}

} // namespace

void MapLookAlikes(std::u16string& text, std::int32_t languageRow)
{
    const Script* script = ScriptOfRow(languageRow);
    if (!script)
        return;
    std::size_t start = 0;
    while (start < text.size()) {
        if (!InWord(*script, text[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        bool native = false;
        while (end < text.size() && InWord(*script, text[end])) {
            native = native || OfScript(*script, text[end]);
            ++end;
        }
        if (native) {
            for (std::size_t i = start; i < end; ++i) {
                if (const LookAlike* l = Find(*script, text[i]))
                    text[i] = l->To;
            }
        }
        start = end;
    }
}

} // namespace pl

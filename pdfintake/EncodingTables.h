// Glyph names to Unicode, and the built-in single-byte encodings that fill a
// text translator's table in one step.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace PdfIntake {

// One entry of a translator's single-byte table: a UTF-16 code unit and
// whether the font defines it (0 or 1), and a byte of no use.
struct TranslatorEntry {
    char16_t code = 0;
    std::uint8_t defined = 0;
    std::uint8_t spare = 0;
    friend bool operator==(const TranslatorEntry&, const TranslatorEntry&) = default;
};
using TranslatorTable = std::array<TranslatorEntry, 256>;

struct GlyphUnicode {
    char16_t code;
    bool defined;
    friend bool operator==(const GlyphUnicode&, const GlyphUnicode&) = default;
};

// The Unicode of a glyph name: the glyph list, then (with `useDingbats`) the
// dingbats names, then ".notdef" and "hyphenminus", then the "Gxx" names of
// hexadecimal codes (not defined); U+FFFD, not defined, for anything else.
GlyphUnicode LookupGlyphName(std::string_view name, bool useDingbats);

// The built-in encodings, by the number ApplyEncodingTable takes.
enum EncodingTableNumber {
    kMacRomanEncoding = 0,
    kMacExpertEncoding = 1,
    kWinAnsiEncoding = 2,
    kStandardEncoding = 3,
    kISOLatin1Encoding = 4,
    kExpertEncoding = 5,
    kZapfDingbatsEncoding = 6,
};

// Sets all 256 entries from built-in encoding `number` (0 to 6): the codes it
// gives a value, and codes 0 and 255, become defined; the others U+FFFD, not
// defined. Another number is an internal error and leaves the table alone.
void ApplyEncodingTable(TranslatorTable& table, int number);

} // namespace PdfIntake

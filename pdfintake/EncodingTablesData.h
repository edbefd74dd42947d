// The data behind the glyph-name lookup, the built-in encodings and the
// compact font parser. data/EncodingTablesData.cpp holds it; the script
// data/make-encoding-tables writes that file from the data of Debian
// packages, and a test checks that the two agree.
#pragma once

#include <array>
#include <cstdint>

namespace PdfIntake::EncodingData {

struct GlyphNameValue {
    const char* name;
    char16_t value;
};

// The glyph list's names that stand for one code point, sorted by name.
extern const std::array<GlyphNameValue, 4200> kGlyphList;
// The dingbats font's glyph names in the order of its built-in encoding.
extern const std::array<GlyphNameValue, 188> kDingbats;
// The built-in single-byte encodings by number (0 MacRoman, 1 MacExpert,
// 2 WinAnsi, 3 Standard, 4 ISOLatin1, 5 Expert, 6 ZapfDingbats); 0 where a
// code has no value.
extern const std::array<std::array<char16_t, 256>, 7> kEncodingTables;
// The compact font format's standard strings, string ids 0 to 390.
extern const std::array<const char*, 391> kStandardStrings;
// The predefined charsets: the string ids of glyphs 1, 2, 3 ...
extern const std::array<std::uint16_t, 228> kISOAdobeCharset;
extern const std::array<std::uint16_t, 165> kExpertCharset;
extern const std::array<std::uint16_t, 86> kExpertSubsetCharset;

} // namespace PdfIntake::EncodingData

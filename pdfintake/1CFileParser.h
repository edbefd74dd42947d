// Reads the encoding of a compact (Type 1C) font program: the header, the
// Name, Top DICT and String INDEXes, the charset, the encoding and the
// number of glyphs; nothing of the charstrings. Every malformed or truncated
// program raises the check error ERR_PDF_INVALID_COMPACT_FONT_FILE.
#pragma once

#include "EncodingTables.h"
#include "lxobj/Strings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace PdfIntake {

class C1CFileParser {
public:
    // `data` must stay valid while the parser is used. `symbolic` asks the
    // glyph-name lookups for the dingbats names too.
    C1CFileParser(const std::uint8_t* data, std::size_t size, bool symbolic);

    // Reads the header, the Name INDEX, the Top DICT and the String INDEX.
    void Parse();

    // Writes the program's encoding into `table` (after Parse): the Standard
    // or Expert table for the predefined encodings, else the glyph names of
    // the encoded codes, supplements first. Entries of codes the program does
    // not encode keep their values; after a failure the table may hold the
    // supplements already written.
    void FillEncoding(TranslatorTable& table);

    // The walk FillEncoding makes over a program's own encoding: `store` is
    // called for each supplement and then for each encoded code, in order,
    // with the code and its glyph's name. Not for the predefined encodings.
    using NameSink = std::function<void(std::uint8_t code, std::string_view name)>;
    void ReadEncodingNames(const NameSink& store);

    // The offsets the Top DICT gives; 0 when it gives none.
    std::int32_t GetEncodingOffset() const { return m_encodingOffset; }
    std::int32_t GetCharsetOffset() const { return m_charsetOffset; }
    std::int32_t GetCharStringsOffset() const { return m_charStringsOffset; }
    const std::vector<LxObj::CString>& GetStrings() const { return m_strings; }

private:
    struct IndexEntry {
        std::size_t start;
        std::size_t length;
    };

    [[noreturn]] static void Fail();
    std::uint8_t ReadByte();
    std::uint32_t ReadBigEndian(int bytes);
    void MoveTo(std::int64_t offset);
    std::vector<IndexEntry> ReadIndex();
    void ReadTopDict(std::size_t start, std::size_t end);
    std::vector<std::uint32_t> ReadCharset(std::int64_t glyphs);
    std::string_view StringById(std::uint32_t id) const;

    const std::uint8_t* m_data;
    std::size_t m_size;
    bool m_symbolic;
    std::size_t m_position = 0;
    std::vector<LxObj::CString> m_strings;
    std::int32_t m_encodingOffset = 0;
    std::int32_t m_charsetOffset = 0;
    std::int32_t m_charStringsOffset = 0;
};

} // namespace PdfIntake

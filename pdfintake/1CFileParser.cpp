/*
 * Reads just enough of a compact font program to name the glyph of each code in its encoding.
 * Parse walks the header and the Name, Top DICT and String INDEXes with one byte cursor,
 * m_position, and keeps three offsets from the Top DICT plus the program's strings. FillEncoding
 * and ReadEncodingNames then seek to those offsets: charstrings for the glyph count, encoding for
 * the codes, charset for each glyph's string id. They must follow a successful Parse. Every bounds
 * or format error goes through Fail, which never returns.
 */
#include "1CFileParser.h"

#include "EncodingTablesData.h"
#include "PdfIntakeStatics.h"
#include "lxobj/Errors.h"

#include <string>

namespace PdfIntake {

namespace {

// Top DICT operators whose operand is an offset.
constexpr std::uint8_t kCharsetOperator = 15;
constexpr std::uint8_t kEncodingOperator = 16;
constexpr std::uint8_t kCharStringsOperator = 17;

// The predefined charsets, by the offset that selects them.
struct PredefinedCharset {
    const std::uint16_t* ids;
    std::size_t count;
};
// Charset offsets 0, 1 and 2 select a predefined charset rather than a place in the data;
// ReadEncodingNames tests this range first, so the default case is reached only with offset 2.
constexpr std::int32_t kPredefinedCharsets = 3;
PredefinedCharset GetPredefinedCharset(std::int32_t offset)
{
    switch (offset) {
    case 0:
        return { EncodingData::kISOAdobeCharset.data(), EncodingData::kISOAdobeCharset.size() };
    case 1:
        return { EncodingData::kExpertCharset.data(), EncodingData::kExpertCharset.size() };
    default:
        return { EncodingData::kExpertSubsetCharset.data(),
            EncodingData::kExpertSubsetCharset.size() };
    }
}

constexpr char kRealNibbles[] = "0123456789.E";

} // namespace

// Null data is given size 0, so Parse fails at its first check and no read touches the null
// pointer.
C1CFileParser::C1CFileParser(const std::uint8_t* data, std::size_t size, bool symbolic)
    : m_data(data)
    , m_size(data != nullptr ? size : 0)
    , m_symbolic(symbolic)
{
}

// Declared [[noreturn]], so every reader and check below can rely on execution not continuing past
// a failure.
void C1CFileParser::Fail()
{
    LxObj::GenerateCheck(ERR_PDF_INVALID_COMPACT_FONT_FILE);
}

std::uint8_t C1CFileParser::ReadByte()
{
    // The cursor moves only after a successful bounds check, so a failed read leaves m_position
    // unchanged.
    if (m_position >= m_size)
        Fail();
    return m_data[m_position++];
}

// Bytes are taken most significant first: 0x01 0x02 gives 258. Up to 4 bytes fit the 32-bit
// result.
std::uint32_t C1CFileParser::ReadBigEndian(int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | ReadByte();
    return value;
}

void C1CFileParser::MoveTo(std::int64_t offset)
{
    // The offset must point at a byte inside the data, so an offset equal to the size fails even
    // for an empty table, and a negative DICT offset fails here.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= m_size)
        Fail();
    m_position = static_cast<std::size_t>(offset);
}

// Every offset is checked, not only the last: an entry never starts before
// the data that follows the offsets, never ends before it starts, and the
// last one ends within the program.
std::vector<C1CFileParser::IndexEntry> C1CFileParser::ReadIndex()
{
    // An empty INDEX is only its 2-byte count, with no offset-size byte, so the cursor stops just
    // after the count.
    const std::uint32_t count = ReadBigEndian(2);
    std::vector<IndexEntry> entries;
    if (count == 0)
        return entries;
    const int offsetSize = ReadByte();
    if (offsetSize < 1 || offsetSize > 4)
        Fail();
    std::vector<std::uint32_t> offsets;
    offsets.reserve(count + 1);
    for (std::uint32_t i = 0; i <= count; ++i) {
        const std::uint32_t offset = ReadBigEndian(offsetSize);
        // Offsets must start at 1 or more and never decrease: offsets 1, 4, 4, 9 give entries of
        // lengths 3, 0 and 5.
        if (offset < 1 || (!offsets.empty() && offset < offsets.back()))
            Fail();
        offsets.push_back(offset);
    }
    // The byte before the first entry: offsets count from 1.
    const std::uint64_t base = m_position - 1;
    // With the data starting at byte 20, base is 19, the first entry starts at 20, and a last
    // offset of 9 ends the INDEX at 28.
    const std::uint64_t end = base + offsets.back();
    if (end > m_size)
        Fail();
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back({ static_cast<std::size_t>(base + offsets[i]),
            static_cast<std::size_t>(offsets[i + 1] - offsets[i]) });
    // The cursor is left just past the INDEX, so the next ReadIndex in Parse starts at the
    // following structure.
    m_position = static_cast<std::size_t>(end);
    return entries;
}

// Uses its own cursor p and never touches m_position. Each operator consumes the integer operand
// just before it, and only operators 15, 16 and 17 store that integer as an offset.
void C1CFileParser::ReadTopDict(std::size_t start, std::size_t end)
{
    std::size_t p = start;
    auto next = [&]() -> std::uint8_t {
        if (p >= end)
            Fail();
        return m_data[p++];
    };
    bool haveInteger = false;
    std::int32_t integer = 0;
    while (p < end) {
        const std::uint8_t b = next();
        // One-byte operands: 139 gives 0, 32 gives -107, 246 gives 107.
        if (b >= 32 && b <= 246) {
            integer = b - 139;
            haveInteger = true;
        } else if (b >= 247 && b <= 250) {
            // 247 followed by 0 gives 108; 250 followed by 255 gives 3*256+255+108 = 1131.
            integer = (b - 247) * 256 + next() + 108;
            haveInteger = true;
        } else if (b >= 251 && b <= 254) {
            // 251 followed by 0 gives -108; 254 followed by 255 gives -1131.
            integer = -(b - 251) * 256 - next() - 108;
            haveInteger = true;
        } else if (b == 28) {
            // The high byte is read in its own statement because the order in which the two
            // operands of the | are evaluated is unspecified.
            const std::uint16_t high = next();
            // A signed 16-bit value: 0xFF 0xFE gives -2.
            integer = static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | next()));
            haveInteger = true;
        } else if (b == 29) {
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value = (value << 8) | next();
            integer = static_cast<std::int32_t>(value);
            haveInteger = true;
        } else if (b == 30) {
            // A real number: read to check it, never used.
            std::string text;
            bool negative = false;
            bool done = false;
            while (!done) {
                const std::uint8_t pair = next();
                // The high nibble comes first, and nibble 0xF ends the number: bytes 0x1A 0x5F
                // give "1.5". The break leaves only the nibble loop; done ends the byte loop.
                for (int nibble : { pair >> 4, pair & 0x0F }) {
                    if (nibble <= 0x0B)
                        text += kRealNibbles[nibble];
                    else if (nibble == 0x0C)
                        text += "E-";
                    else if (nibble == 0x0E)
                        negative = true;
                    else if (nibble == 0x0D)
                        Fail();
                    else {
                        done = true;
                        break;
                    }
                }
            }
            if (negative)
                text.insert(text.begin(), '-');
            int used = 0;
            // The whole text must convert, so "1.5E-" or an empty text (a lone 0xFF byte) fails.
            LxObj::TextToDouble(LxObj::CString(text), &used);
            if (text.empty() || used != static_cast<int>(text.size()))
                Fail();
            // A real is not an integer operand, so an offset operator right after a real fails.
            haveInteger = false;
        } else if (b == 255) {
            Fail();
        } else {
            // An operator: 0-27 and 31; 12 takes the byte after it.
            if (b == 12) {
                // Operator 12 is followed by a second byte, and these two-byte operators never set
                // an offset.
                next();
            } else if (b == kCharsetOperator || b == kEncodingOperator
                || b == kCharStringsOperator) {
                if (!haveInteger)
                    Fail();
                if (b == kCharsetOperator)
                    m_charsetOffset = integer;
                else if (b == kEncodingOperator)
                    m_encodingOffset = integer;
                else
                    m_charStringsOffset = integer;
            }
            // Any operator uses up the operand, so an offset operator needs an integer directly
            // before it.
            haveInteger = false;
        }
    }
}

// All state is reset first, so Parse can run again on the same parser.
void C1CFileParser::Parse()
{
    if (m_size == 0)
        Fail();
    m_position = 0;
    m_strings.clear();
    m_encodingOffset = 0;
    m_charsetOffset = 0;
    m_charStringsOffset = 0;

    const std::uint8_t major = ReadByte();
    // Reading the 3 bytes checks that the 4-byte header is present. Their values are not used: the
    // Name INDEX is always taken at byte 4.
    ReadBigEndian(3); // minor version, header size, offset size
    if (major != 1)
        Fail();
    m_position = 4;

    // The program must hold exactly one font, so both the Name and Top DICT INDEXes need exactly
    // one entry.
    if (ReadIndex().size() != 1) // Name INDEX
        Fail();
    const std::vector<IndexEntry> topDicts = ReadIndex();
    if (topDicts.size() != 1)
        Fail();
    ReadTopDict(topDicts[0].start, topDicts[0].start + topDicts[0].length);
    // Entry i of the String INDEX becomes m_strings[i], which StringById maps to id standard + i.
    for (const IndexEntry& entry : ReadIndex()) {
        m_strings.emplace_back(
            reinterpret_cast<const char*>(m_data + entry.start), static_cast<int>(entry.length));
    }
}

std::string_view C1CFileParser::StringById(std::uint32_t id) const
{
    constexpr std::uint32_t standard = EncodingData::kStandardStrings.size();
    // With N standard strings, id N+2 names m_strings[2].
    if (id < standard)
        return EncodingData::kStandardStrings[id];
    if (id - standard >= m_strings.size())
        Fail();
    return m_strings[id - standard].view();
}

std::vector<std::uint32_t> C1CFileParser::ReadCharset(std::int64_t glyphs)
{
    MoveTo(m_charsetOffset);
    const std::uint8_t format = ReadByte();
    if (format > 2)
        Fail();
    // Glyph 0 has no entry in the charset, so a program of 5 glyphs lists 4 ids. With 0 glyphs or
    // fewer nothing is read.
    const std::int64_t wanted = glyphs - 1;
    std::vector<std::uint32_t> ids;
    if (format == 0) {
        for (std::int64_t i = 0; i < wanted; ++i)
            ids.push_back(ReadBigEndian(2));
        return ids;
    }
    while (static_cast<std::int64_t>(ids.size()) < wanted) {
        const std::uint32_t first = ReadBigEndian(2);
        // A range covers its first id and count more: first 5 with count 2 gives 5, 6 and 7.
        const std::uint32_t count = ReadBigEndian(format == 1 ? 1 : 2);
        for (std::uint32_t i = 0; i <= count; ++i)
            ids.push_back(first + i);
    }
    // The last range must end with glyph N - 1.
    if (static_cast<std::int64_t>(ids.size()) != wanted)
        Fail();
    return ids;
}

void C1CFileParser::ReadEncodingNames(const NameSink& store)
{
    if (m_encodingOffset == 0 || m_encodingOffset == 1) {
        LX_INTERNAL_ERROR(); // a predefined encoding has no names to walk
        return;
    }
    if (m_charStringsOffset == 0)
        Fail();
    // The count field of the CharStrings INDEX is the number of glyphs.
    MoveTo(m_charStringsOffset);
    const std::int64_t glyphs = ReadBigEndian(2);

    MoveTo(m_encodingOffset);
    const std::uint8_t format = ReadByte();
    std::vector<std::uint8_t> codes;
    // The low 7 bits give the format; the high bit says supplements follow.
    if ((format & 0x7F) == 0) {
        const int count = ReadByte();
        for (int i = 0; i < count; ++i)
            codes.push_back(ReadByte());
    } else if ((format & 0x7F) == 1) {
        const int ranges = ReadByte();
        for (int r = 0; r < ranges; ++r) {
            const std::uint8_t first = ReadByte();
            const int left = ReadByte();
            // The code wraps in 8 bits: first 250 with 10 left gives 250 to 255, then 0 to 4.
            for (int i = 0; i <= left; ++i)
                codes.push_back(static_cast<std::uint8_t>(first + i));
        }
    } else {
        Fail();
    }
    if (format & 0x80) {
        const int supplements = ReadByte();
        for (int i = 0; i < supplements; ++i) {
            const std::uint8_t code = ReadByte();
            store(code, StringById(ReadBigEndian(2)));
        }
    }
    // Code i names glyph i+1, so there must be fewer codes than glyphs.
    if (static_cast<std::int64_t>(codes.size()) >= glyphs)
        Fail();

    std::vector<std::uint32_t> ids;
    // Only the first codes.size() ids are taken, and the predefined table must hold that many.
    if (m_charsetOffset >= 0 && m_charsetOffset < kPredefinedCharsets) {
        const PredefinedCharset charset = GetPredefinedCharset(m_charsetOffset);
        if (codes.size() > charset.count)
            Fail();
        ids.assign(charset.ids, charset.ids + codes.size());
    } else {
        ids = ReadCharset(glyphs);
    }
    // ids[i] is the string id of glyph i+1, the glyph that codes[i] encodes.
    for (std::size_t i = 0; i < codes.size(); ++i)
        store(codes[i], StringById(ids[i]));
}

void C1CFileParser::FillEncoding(TranslatorTable& table)
{
    if (m_encodingOffset == 0) {
        ApplyEncodingTable(table, kStandardEncoding);
        return;
    }
    if (m_encodingOffset == 1) {
        ApplyEncodingTable(table, kExpertEncoding);
        return;
    }
    ReadEncodingNames([&](std::uint8_t code, std::string_view name) {
        const GlyphUnicode value = LookupGlyphName(name, m_symbolic);
        // The second field is 1 when the lookup defined a value for the name, and 0 otherwise.
        table[code] = { value.code, static_cast<std::uint8_t>(value.defined ? 1 : 0), 0 };
    });
}

} // namespace PdfIntake

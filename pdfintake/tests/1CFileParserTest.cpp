// The compact font parser on programs made by a small assembler: INDEX and
// DICT writers and a layout that places the tables after the String INDEX.
#include "1CFileParser.h"
#include "LxHost.h"
#include "PdfIntakeStatics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using PdfIntake::C1CFileParser;
using PdfIntake::TranslatorEntry;
using PdfIntake::TranslatorTable;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends every byte of `bytes` to the end of `to`, leaving the bytes already in `to` in place.
void Append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Writes the low `size` bytes of `value`, most significant first, and drops any higher bytes. For
// example, BigEndian(0x0102, 2) gives {1, 2} and BigEndian(1, 4) gives {0, 0, 0, 1}.
Bytes BigEndian(std::uint32_t value, int size)
{
    Bytes bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// The string's characters as bytes, with no terminator.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// An INDEX of the entries, with the smallest offset size unless one is given.
Bytes Index(const std::vector<Bytes>& entries, int offsetSize = 0)
{
    // The count is always two bytes. An empty INDEX stops after it, with no offset size and no
    // offsets, which is the form the "no Top DICT" cases build.
    Bytes bytes = BigEndian(static_cast<std::uint32_t>(entries.size()), 2);
    if (entries.empty())
        return bytes;
    // Offsets count from 1, so the last offset is 1 plus the size of all the data. With entries of
    // 4 and 5 bytes, total is 10, which needs an offset size of 1.
    std::uint32_t total = 1;
    for (const Bytes& entry : entries)
        total += static_cast<std::uint32_t>(entry.size());
    if (offsetSize == 0)
        offsetSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    bytes.push_back(static_cast<std::uint8_t>(offsetSize));
    // Writes one offset more than there are entries, each one the previous plus its entry's size.
    // Entries of 4 and 5 bytes give the offsets 1, 5 and 10.
    std::uint32_t offset = 1;
    Append(bytes, BigEndian(offset, offsetSize));
    for (const Bytes& entry : entries) {
        offset += static_cast<std::uint32_t>(entry.size());
        Append(bytes, BigEndian(offset, offsetSize));
    }
    // The data follows the offsets, in the same order.
    for (const Bytes& entry : entries)
        Append(bytes, entry);
    return bytes;
}

// DICT tokens.
Bytes Int29(std::int32_t value)
{
    // Always five bytes, the 29 prefix then the value's four bytes big-endian, with negatives in
    // two's complement. Because the width never depends on the value, Assemble can measure the
    // header with zero offsets.
    Bytes bytes { 29 };
    Append(bytes, BigEndian(static_cast<std::uint32_t>(value), 4));
    return bytes;
}
Bytes Op(std::uint8_t op)
{
    return { op };
}
// Operator bytes of the Top DICT entries that Assemble writes after their Int29 operands.
constexpr std::uint8_t kCharset = 15;
constexpr std::uint8_t kEncoding = 16;
constexpr std::uint8_t kCharStrings = 17;

// A program: header, Name INDEX, Top DICT INDEX, String INDEX, then the
// CharStrings INDEX, the charset and the encoding. A table given as an
// offset is a predefined one (or, for tests, any number); nullopt leaves its
// operator out.
struct Layout {
    using Table = std::optional<std::variant<std::int32_t, Bytes>>;
    // Entries of the String INDEX.
    std::vector<std::string> strings;
    // The number of CharStrings entries. nullopt leaves out both the CharStrings operator and its
    // INDEX.
    std::optional<int> glyphs = 4;
    Table charset;
    Table encoding;
    Bytes dictPrefix; // tokens before the offsets
    // First byte of the header. The tests set it to 2 to get a program the parser rejects.
    std::uint8_t major = 1;
};

// Builds a Layout from positional arguments, so the case tables can state each program on one
// line; the major version stays at 1.
Layout MakeLayout(std::vector<std::string> strings, std::optional<int> glyphs = 4,
    Layout::Table charset = std::nullopt, Layout::Table encoding = std::nullopt,
    Bytes dictPrefix = {})
{
    Layout layout;
    layout.strings = std::move(strings);
    layout.glyphs = glyphs;
    layout.charset = std::move(charset);
    layout.encoding = std::move(encoding);
    layout.dictPrefix = std::move(dictPrefix);
    return layout;
}

Bytes Assemble(const Layout& layout)
{
    std::vector<Bytes> strings;
    for (const std::string& s : layout.strings)
        strings.push_back(Text(s));
    // Builds everything before the tables: the header, a Name INDEX of one name, then the Top DICT
    // and String INDEXes with 4-byte offsets. The operators come after dictPrefix, in the order
    // CharStrings, charset, encoding.
    auto build = [&](std::int32_t charStrings, std::int32_t charset, std::int32_t encoding) {
        Bytes dict = layout.dictPrefix;
        if (layout.glyphs) {
            Append(dict, Int29(charStrings));
            Append(dict, Op(kCharStrings));
        }
        if (layout.charset) {
            Append(dict, Int29(charset));
            Append(dict, Op(kCharset));
        }
        if (layout.encoding) {
            Append(dict, Int29(encoding));
            Append(dict, Op(kEncoding));
        }
        Bytes program { layout.major, 0, 4, 1 };
        Append(program, Index({ Text("Font") }));
        Append(program, Index({ dict }, 4));
        Append(program, Index(strings, 4));
        return program;
    };
    // Measures the header with zero offsets. This holds because Int29 and the fixed offset sizes
    // make its length the same for any offset values, so the tables can be placed right after it.
    const std::size_t headerSize = build(0, 0, 0).size();

    Bytes tables;
    std::int32_t charStrings = 0;
    if (layout.glyphs) {
        // The CharStrings INDEX comes first among the tables. It has one single-byte entry per
        // glyph, always the byte 14.
        charStrings = static_cast<std::int32_t>(headerSize + tables.size());
        Append(tables,
            Index(std::vector<Bytes>(static_cast<std::size_t>(*layout.glyphs), Bytes { 14 })));
    }
    // Returns the offset to write for one table. An absent table gives 0, though its operator is
    // left out anyway. An integer is written as it is and adds no bytes, which lets tests name a
    // predefined table or an offset out of range such as 100000 or -5. Bytes are appended and
    // placed at the header size plus the table bytes already placed.
    auto place = [&](const Layout::Table& table) -> std::int32_t {
        if (!table)
            return 0;
        if (const auto* offset = std::get_if<std::int32_t>(&*table))
            return *offset;
        const auto at = static_cast<std::int32_t>(headerSize + tables.size());
        Append(tables, std::get<Bytes>(*table));
        return at;
    };
    // The charset is placed before the encoding, so the encoding's offset includes the charset's
    // size. For example, with 4 glyphs the CharStrings INDEX takes 2 + 1 + 5 + 4 = 12 bytes, so a
    // charset given as bytes starts 12 bytes after the header.
    const std::int32_t charset = place(layout.charset);
    const std::int32_t encoding = place(layout.encoding);
    // Rebuilds the header with the real offsets. It has the same size as the one measured, so the
    // offsets point into the appended tables.
    Bytes program = build(charStrings, charset, encoding);
    Append(program, tables);
    return program;
}

// Runs `work`; it must raise the compact-font check error and nothing else.
void ExpectCompactFontError(const std::function<void()>& work, const std::string& what)
{
    // Collects internal error reports while `work` runs. A check error must come with none of
    // them.
    pltest::InternalErrorRecorder internalErrors;
    try {
        work();
        // Reached only when `work` returned normally.
        ADD_FAILURE() << what << ": no error";
    } catch (const LxObj::CCheckException& e) {
        // Compares the error by name against the compact font error, so any other check error
        // fails here.
        EXPECT_EQ(e.GetName(), PdfIntake::ERR_PDF_INVALID_COMPACT_FONT_FILE.GetName()) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
    EXPECT_TRUE(internalErrors.reports().empty()) << what;
}

// The table after FillEncoding, and the names that ReadEncodingNames reported, in the order they
// came, duplicates included.
struct Result {
    TranslatorTable table;
    std::vector<std::pair<int, std::string>> names;
};

// A value that no translation produces in these tests, so an entry still equal to it shows that
// the parser left that code alone.
const TranslatorEntry kUntouched { u'x', 7, 0 };

TranslatorTable Untouched()
{
    TranslatorTable table;
    table.fill(kUntouched);
    return table;
}

// Runs the parser in the order it needs: Parse, then FillEncoding on a table full of kUntouched.
// It asks for names only when the encoding offset is above 1, so the predefined encodings 0 and 1
// report no names.
Result ParseAndFill(const Bytes& program, bool symbolic = false)
{
    C1CFileParser parser(program.data(), program.size(), symbolic);
    parser.Parse();
    Result result { Untouched(), {} };
    parser.FillEncoding(result.table);
    if (parser.GetEncodingOffset() > 1) {
        parser.ReadEncodingNames([&](std::uint8_t code, std::string_view name) {
            result.names.emplace_back(code, std::string(name));
        });
    }
    return result;
}

// The table a predefined encoding gives when it is written over the untouched sentinel.
TranslatorTable Builtin(int number)
{
    TranslatorTable table = Untouched();
    PdfIntake::ApplyEncodingTable(table, number);
    return table;
}

TEST(CompactFontParser, PredefinedEncodingsFillTheWholeTable)
{
    Layout layout;
    // With no encoding operator the result equals the predefined encoding 0.
    EXPECT_EQ(
        ParseAndFill(Assemble(layout)).table, Builtin(PdfIntake::kStandardEncoding)); // no operator
    layout.encoding = 0;
    EXPECT_EQ(ParseAndFill(Assemble(layout)).table, Builtin(PdfIntake::kStandardEncoding));
    layout.encoding = 1;
    EXPECT_EQ(ParseAndFill(Assemble(layout)).table, Builtin(PdfIntake::kExpertEncoding));
    // Neither needs glyphs.
    layout.glyphs.reset();
    EXPECT_EQ(ParseAndFill(Assemble(layout)).table, Builtin(PdfIntake::kExpertEncoding));
}

TEST(CompactFontParser, OwnEncodingsNameTheCharsetsGlyphs)
{
    using Names = std::vector<std::pair<int, std::string>>;
    struct Case {
        const char* what;
        Layout layout;
        Names names;
    };
    const Case cases[] = {
        { "format 0 with ISOAdobe",
            MakeLayout({}, 4, std::nullopt, Bytes { 0, 3, 0x41, 0x42, 0x43 }),
            { { 0x41, "space" }, { 0x42, "exclam" }, { 0x43, "quotedbl" } } },
        { "Expert charset", MakeLayout({}, 4, 1, Bytes { 0, 2, 0x30, 0x31 }),
            { { 0x30, "space" }, { 0x31, "exclamsmall" } } },
        { "ExpertSubset charset", MakeLayout({}, 4, 2, Bytes { 0, 3, 1, 2, 3 }),
            { { 1, "space" }, { 2, "dollaroldstyle" }, { 3, "dollarsuperior" } } },
        { "format 1 ranges, wrapping at 256",
            MakeLayout({}, 5, std::nullopt, Bytes { 1, 2, 0x61, 1, 0xFF, 1 }),
            { { 0x61, "space" }, { 0x62, "exclam" }, { 0xFF, "quotedbl" },
                { 0x00, "numbersign" } } },
        { "format 0 charset with own strings",
            MakeLayout({ "alpha", "beta" }, 4, Bytes { 0, 0x01, 0x88, 0x01, 0x87, 0x00, 0x22 },
                Bytes { 0, 3, 10, 11, 12 }),
            { { 10, "beta" }, { 11, "alpha" }, { 12, "A" } } },
        { "format 1 charset",
            MakeLayout(
                { "alpha" }, 4, Bytes { 1, 0x01, 0x87, 0, 0x00, 0x22, 1 }, Bytes { 0, 2, 5, 6 }),
            { { 5, "alpha" }, { 6, "A" } } },
        { "format 2 charset",
            MakeLayout({}, 4, Bytes { 2, 0x00, 0x22, 0x00, 0x02 }, Bytes { 0, 3, 5, 6, 7 }),
            { { 5, "A" }, { 6, "B" }, { 7, "C" } } },
        { "fewer codes than glyphs",
            MakeLayout({}, 10, Bytes { 2, 0x00, 0x22, 0x00, 0x08 }, Bytes { 0, 1, 9 }),
            { { 9, "A" } } },
        { "supplements first, the code list wins",
            MakeLayout({ "alpha" }, 4, std::nullopt,
                Bytes { 0x80, 1, 0x41, 2, 0x41, 0x01, 0x87, 0x50, 0x00, 0x22 }),
            { { 0x41, "alpha" }, { 0x50, "A" }, { 0x41, "space" } } },
    };
    // Each case must report its names in exactly this order.
    for (const Case& c : cases) {
        const Result result = ParseAndFill(Assemble(c.layout));
        EXPECT_EQ(result.names, c.names) << c.what;
        // The table holds each code's last name; other codes are untouched.
        TranslatorTable expected = Untouched();
        // A later pair for the same code overwrites an earlier one, as in the last case where 0x41
        // ends as "space". The defined flag of the lookup goes into the second field, and the
        // third stays 0.
        for (const auto& [code, name] : c.names) {
            const PdfIntake::GlyphUnicode value = PdfIntake::LookupGlyphName(name, false);
            expected[static_cast<std::size_t>(code)]
                = { value.code, std::uint8_t(value.defined), 0 };
        }
        EXPECT_EQ(result.table, expected) << c.what;
    }
}

TEST(CompactFontParser, SymbolicFontsNameDingbats)
{
    const Layout layout = MakeLayout(
        { "a1", "a4" }, 3, Bytes { 0, 0x01, 0x87, 0x01, 0x88 }, Bytes { 0, 2, 0x21, 0x24 });
    // The same program parsed twice. Only the symbolic parse gives the two codes defined values,
    // while the plain parse marks the first one undefined with the replacement character.
    const Result plain = ParseAndFill(Assemble(layout), false);
    EXPECT_EQ(plain.table[0x21], (TranslatorEntry { u'\uFFFD', 0, 0 }));
    const Result symbolic = ParseAndFill(Assemble(layout), true);
    EXPECT_EQ(symbolic.table[0x21], (TranslatorEntry { u'\u2701', 1, 0 }));
    EXPECT_EQ(symbolic.table[0x24], (TranslatorEntry { u'\u260E', 1, 0 }));
}

TEST(CompactFontParser, DictOperandForms)
{
    struct Case {
        Bytes tokens;
        std::int32_t value;
    };
    // Each set of tokens is followed by the charset operator, so the last number read becomes the
    // charset offset. The cases ending in 150 expect 11, matching the single-byte form in which
    // 139 reads as 0. This shows that the tokens before it leave no value of their own.
    const Case cases[] = {
        { { 139 }, 0 }, { { 32 }, -107 }, { { 246 }, 107 }, { { 247, 0 }, 108 },
        { { 250, 255 }, 1131 }, { { 251, 0 }, -108 }, { { 254, 255 }, -1131 },
        { { 28, 0x80, 0x00 }, -32768 }, { { 28, 0x7F, 0xFF }, 32767 },
        { { 29, 0x80, 0, 0, 0 }, INT32_MIN }, { { 29, 0x00, 0x01, 0x02, 0x03 }, 0x010203 },
        // An escaped operator takes its second byte and is ignored.
        { { 139, 12, kCharset, 150 }, 11 },
        // Real operands are read and dropped.
        { { 30, 0x1A, 0x5F, 150 }, 11 }, { { 30, 0xE2, 0xA2, 0x5F, 150 }, 11 }, // -2.25
        { { 30, 0x1C, 0x3F, 150 }, 11 }, // 1E-3
        { { 30, 0x1B, 0x2F, 150 }, 11 }, // 1E2
    };
    for (const Case& c : cases) {
        Layout layout;
        layout.dictPrefix = c.tokens;
        layout.dictPrefix.push_back(kCharset);
        // No CharStrings operator is written, so only the charset operand is set.
        layout.glyphs.reset();
        const Bytes program = Assemble(layout);
        C1CFileParser parser(program.data(), program.size(), false);
        parser.Parse();
        // The expected value is streamed as the failure message to tell the cases apart.
        EXPECT_EQ(parser.GetCharsetOffset(), c.value) << c.value;
    }
}

TEST(CompactFontParser, MalformedProgramsRaiseTheCheckError)
{
    struct Case {
        const char* what;
        std::function<Bytes()> program;
    };
    // Puts `tokens` before the default operators, so the 4-glyph CharStrings operator follows
    // them.
    auto dict = [](Bytes tokens) {
        Layout layout;
        layout.dictPrefix = std::move(tokens);
        return Assemble(layout);
    };
    // Builds a program whose encoding, and optionally whose charset, are given as bytes.
    auto withEncoding
        = [](std::vector<std::string> strings, int glyphs, Layout::Table charset, Bytes encoding) {
              return Assemble(
                  MakeLayout(std::move(strings), glyphs, std::move(charset), std::move(encoding)));
          };
    const Case cases[] = {
        { "empty", [] { return Bytes {}; } },
        { "major version 2",
            [] {
                Layout layout;
                layout.major = 2;
                return Assemble(layout);
            } },
        { "two names",
            [] {
                Bytes program { 1, 0, 4, 1 };
                Append(program, Index({ Text("A"), Text("B") }));
                Append(program, Index({ Bytes {} }));
                Append(program, Index({}));
                return program;
            } },
        { "no Top DICT",
            [] {
                Bytes program { 1, 0, 4, 1 };
                Append(program, Index({ Text("A") }));
                Append(program, Index({}));
                Append(program, Index({}));
                return program;
            } },
        { "offset size 0",
            [] {
                // A Name INDEX whose offset size byte is 0.
                Bytes program { 1, 0, 4, 1, 0, 1, 0, 1, 2, 'A' };
                return program;
            } },
        { "offset size 5",
            [] {
                Bytes program { 1, 0, 4, 1, 0, 1, 5 };
                Append(program, BigEndian(1, 4));
                return program;
            } },
        { "INDEX offset decreasing",
            [] {
                Bytes program { 1, 0, 4, 1 };
                Append(program, Index({ Text("A") }));
                // Top DICT INDEX of two entries whose second offset falls back.
                Append(program, { 0, 2, 1, 1, 3, 2, 139, 139 });
                Append(program, Index({}));
                return program;
            } },
        { "INDEX first offset 0",
            [] {
                Bytes program { 1, 0, 4, 1 };
                Append(program, { 0, 1, 1, 0, 2, 'A', 'A' });
                return program;
            } },
        { "INDEX past the end",
            [] {
                Bytes program { 1, 0, 4, 1 };
                Append(program, { 0, 1, 1, 1, 9, 'A' });
                return program;
            } },
        { "String INDEX past the end",
            [] {
                // Dropping the last byte makes the String INDEX's last entry end past the buffer.
                Bytes program = Assemble(MakeLayout({ "alpha" }, std::nullopt));
                program.pop_back();
                return program;
            } },
        { "byte 255 in the DICT", [=] { return dict({ 255 }); } },
        { "two-byte integer cut by the DICT's end",
            [] {
                // With no tables the DICT ends right after the prefix, so the two-byte integer has
                // only one of its bytes.
                return Assemble(
                    MakeLayout({}, std::nullopt, std::nullopt, std::nullopt, { 28, 1 }));
            } },
        { "escape at the DICT's end",
            [=] {
                Bytes program
                    = Assemble(MakeLayout({}, std::nullopt, std::nullopt, std::nullopt, { 12 }));
                return program;
            } },
        { "real number with nibble D",
            [=] {
                return dict({ 30, 0x1D, 0xFF });
            } },
        { "real number without end",
            [=] {
                return Assemble(
                    MakeLayout({}, std::nullopt, std::nullopt, std::nullopt, { 30, 0x11 }));
            } },
        { "real number empty",
            [=] {
                return dict({ 30, 0xFF });
            } },
        { "real number not a number",
            [=] {
                return dict({ 30, 0xAF });
            } },
        { "real number with two points",
            [=] {
                return dict({ 30, 0x1A, 0x1A, 0x1F });
            } },
        { "CharStrings after a real operand",
            [=] {
                return dict({ 30, 0x1F, kCharStrings });
            } },
        { "CharStrings after an operator",
            [=] {
                return dict({ 139, 0, kCharStrings });
            } },
        { "charset without operand", [=] { return dict({ kCharset }); } },
        { "Top DICT offset past the end",
            [] {
                // The encoding offset points far beyond the end of the program.
                const Layout layout = MakeLayout({}, 4, std::nullopt, 100000);
                return Assemble(layout);
            } },
        { "Top DICT offset negative",
            [] {
                return Assemble(MakeLayout({}, 4, -5, Bytes { 0, 1, 0x41 }));
            } },
        { "own encoding without CharStrings",
            [] {
                return Assemble(MakeLayout({}, std::nullopt, std::nullopt, Bytes { 0, 1, 0x41 }));
            } },
        { "encoding format 2",
            [=] {
                return withEncoding({}, 4, std::nullopt, { 2, 1, 0x41 });
            } },
        { "encoding cut short",
            [=] {
                return withEncoding({}, 4, std::nullopt, { 0, 3, 0x41 });
            } },
        { "as many codes as glyphs",
            [=] {
                // Succeeds with fewer codes than glyphs ("fewer codes than glyphs" above) but
                // fails here, so the code count must stay below the glyph count.
                return withEncoding({}, 3, std::nullopt, { 0, 3, 1, 2, 3 });
            } },
        { "ISOAdobe beyond its 228 glyphs",
            [=] {
                // The predefined charsets cover only as many glyphs as the case names state, and a
                // range that goes past them fails.
                Bytes encoding { 1, 1, 0, 228 };
                return withEncoding({}, 300, std::nullopt, encoding);
            } },
        { "Expert beyond its 165 glyphs",
            [=] {
                return withEncoding({}, 300, 1, { 1, 1, 0, 165 });
            } },
        { "ExpertSubset beyond its 86 glyphs",
            [=] {
                return withEncoding({}, 300, 2, { 1, 1, 0, 86 });
            } },
        { "charset format 3",
            [=] {
                return withEncoding({}, 4, Bytes { 3, 0, 1 }, { 0, 1, 0x41 });
            } },
        { "format 1 charset range past N - 1",
            [=] {
                return withEncoding({}, 4, Bytes { 1, 0, 1, 3 }, { 0, 1, 0x41 });
            } },
        { "format 2 charset range past N - 1",
            [=] {
                return withEncoding({}, 4, Bytes { 2, 0, 1, 0, 1, 0, 5, 0, 1 }, { 0, 1, 0x41 });
            } },
        { "format 0 charset cut short",
            [=] {
                Bytes program = withEncoding({}, 4, Bytes { 0, 0, 1, 0, 2, 0, 3 }, {});
                return program;
            } },
        { "charset string id past the String INDEX",
            [=] {
                return withEncoding({ "alpha" }, 2, Bytes { 0, 0x01, 0x88 }, { 0, 1, 0x41 });
            } },
        { "supplement string id past the String INDEX",
            [=] {
                return withEncoding({ "alpha" }, 4, std::nullopt, { 0x80, 0, 1, 0x41, 0x01, 0x88 });
            } },
    };
    // Builds the program outside the lambda, so the buffer outlives the parser that reads it.
    for (const Case& c : cases) {
        const Bytes program = c.program();
        ExpectCompactFontError(
            [&] {
                C1CFileParser parser(program.data(), program.size(), false);
                parser.Parse();
                TranslatorTable table = Untouched();
                parser.FillEncoding(table);
            },
            c.what);
    }
}

// The supplement is written into the table before the code list fails, and the table is not put
// back as it was.
TEST(CompactFontParser, AFailedEncodingKeepsTheSupplementsWritten)
{
    // The supplement is stored, then the code list proves too long.
    const Bytes program = Assemble(
        MakeLayout({}, 2, std::nullopt, Bytes { 0x80, 2, 0x41, 0x42, 1, 0x61, 0x00, 0x22 }));
    C1CFileParser parser(program.data(), program.size(), false);
    parser.Parse();
    TranslatorTable table = Untouched();
    ExpectCompactFontError([&] { parser.FillEncoding(table); }, "too many codes");
    TranslatorTable expected = Untouched();
    // Only the supplement's code changed. The code list's own entries were never written.
    expected[0x61] = { u'A', 1, 0 };
    EXPECT_EQ(table, expected);
}

// Fixture directory under the source tree, whose path is set by the build through PL_SOURCE_DIR.
const std::filesystem::path kFixtures
    = std::filesystem::path(PL_SOURCE_DIR) / "pdfintake/tests/fixtures/manpage";

// Reads the whole file as bytes. A missing file gives an empty vector, which the size assertion in
// the prefix test catches.
Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Each prefix of a valid program, in a buffer of exactly its length, parses
// or fails with the check error; the sanitizer build sees every read.
TEST(CompactFontParser, EveryPrefixParsesOrFailsCleanly)
{
    const Bytes programs[] = {
        Assemble(MakeLayout({ "alpha", "beta" }, 6, Bytes { 1, 0x01, 0x87, 1, 0x00, 0x22, 2 },
            Bytes { 0x81, 2, 0x41, 1, 0x61, 0, 1, 0x30, 0x01, 0x88 },
            { 30, 0x1A, 0x5F, 247, 3, 12, 7 })),
        Assemble(MakeLayout({}, 4, Bytes { 2, 0x00, 0x22, 0x00, 0x02 }, Bytes { 0, 3, 5, 6, 7 })),
        ReadFile(kFixtures / "Times-Roman.cff"),
    };
    for (const Bytes& program : programs) {
        // Guards against a missing fixture, which would make the prefix loop test nothing.
        ASSERT_GT(program.size(), 0u);
        // The full program must parse and fill without any error before its prefixes are tried.
        ASSERT_NO_THROW(ParseAndFill(program));
        for (std::size_t length = 0; length <= program.size(); ++length) {
            // A heap copy of exactly `length` bytes, so a read one byte past the prefix leaves the
            // allocation and is seen by the sanitizer.
            auto copy = std::make_unique<std::uint8_t[]>(length);
            std::copy_n(program.begin(), length, copy.get());
            try {
                // A zero-length prefix passes a null pointer, not a pointer to an empty
                // allocation.
                C1CFileParser parser(length != 0 ? copy.get() : nullptr, length, false);
                parser.Parse();
                TranslatorTable table = Untouched();
                parser.FillEncoding(table);
            } catch (const LxObj::CCheckException& e) {
                EXPECT_EQ(e.GetName(), PdfIntake::ERR_PDF_INVALID_COMPACT_FONT_FILE.GetName());
            }
        }
    }
}

// The compact font programs that ps2pdf embedded in a PDF of a manual page,
// beside the names that an independent reader (fontTools) finds in each.
TEST(CompactFontParser, AgreesWithAnIndependentReaderOnEmbeddedPrograms)
{
    int programs = 0;
    // Each .cff file in the fixture directory is compared with the .names file beside it.
    for (const auto& file : std::filesystem::directory_iterator(kFixtures)) {
        if (file.path().extension() != ".cff")
            continue;
        ++programs;
        const std::string font = file.path().stem().string();
        const Bytes program = ReadFile(file.path());
        std::ifstream namesFile(std::filesystem::path(file.path()).replace_extension(".names"));
        ASSERT_TRUE(namesFile) << font;
        std::map<int, std::string> expected;
        std::string line;
        // Each line gives a code and a name. A line that does not start with a number leaves the
        // code at -1 and is stored under -1, which the parser's output can never match.
        while (std::getline(namesFile, line)) {
            std::istringstream fields(line);
            int code = -1;
            std::string name;
            fields >> code >> name;
            expected[code] = name;
        }
        ASSERT_FALSE(expected.empty()) << font;

        // Only this font is parsed as symbolic, so its names are looked up as dingbats.
        const bool symbolic = font == "ZapfDingbats";
        C1CFileParser parser(program.data(), program.size(), symbolic);
        parser.Parse();
        // Every fixture must carry its own encoding, or ReadEncodingNames would have nothing to
        // report.
        ASSERT_GT(parser.GetEncodingOffset(), 1) << font; // the subsets have their own encodings
        std::map<int, std::string> found;
        parser.ReadEncodingNames(
            [&](std::uint8_t code, std::string_view name) { found[code] = std::string(name); });
        EXPECT_EQ(found, expected) << font;

        TranslatorTable table = Untouched();
        parser.FillEncoding(table);
        // All 256 codes are checked. Codes that have a name must hold its lookup, and every other
        // code must still hold kUntouched.
        for (int code = 0; code < 256; ++code) {
            const auto name = expected.find(code);
            TranslatorEntry entry = kUntouched;
            if (name != expected.end()) {
                const PdfIntake::GlyphUnicode value
                    = PdfIntake::LookupGlyphName(name->second, symbolic);
                entry = { value.code, std::uint8_t(value.defined), 0 };
            }
            EXPECT_EQ(table[static_cast<std::size_t>(code)], entry) << font << " code " << code;
        }
        if (symbolic) {
            EXPECT_EQ(table[33], (TranslatorEntry { u'\u2701', 1, 0 }));
        }
    }
    // The fixture directory is expected to hold five programs, so a lost file fails the test and
    // is not skipped unnoticed.
    EXPECT_EQ(programs, 5);
}

} // namespace

// Fonts of a document of hand-written font dictionaries: types, attributes,
// widths and the translation of their codes into Unicode.
#include "APDFLClient.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PDFFontImpl.h"
#include "PdfIntakeStatics.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::CString;
using namespace PdfIntake;

// The fixture supplies m_bridge, whose log records bridge calls, and ExpectAllReleased, which each
// test calls after its document scope has closed.
class FontTest : public pltest::WrapperTest {
protected:
    // Walks Root, Pages and the first kid to its Resources, falling back to the Pages node's
    // inherited Resources when the page has none, then looks the key up in the Font dictionary. It
    // resolves the object to a bridge font handle and wraps it while the document's context is
    // current.
    CPtr<IPDFFont> Font(pltest::OpenPdf& pdf, const char* key)
    {
        CPtr<IPDFDictObject> pages = As<IPDFDictObject>(pdf.Root()->GetItem(CString("Pages")));
        CPtr<IPDFArrayObject> kids = As<IPDFArrayObject>(pages->GetItem(CString("Kids")));
        CPtr<IPDFDictObject> page = As<IPDFDictObject>(kids->GetItem(0));
        CPtr<IPDFDictObject> resources = As<IPDFDictObject>(page->GetItem(CString("Resources")));
        if (!resources)
            resources = As<IPDFDictObject>(pages->GetItem(CString("Resources")));
        CPtr<IPDFDictObject> fonts = As<IPDFDictObject>(resources->GetItem(CString("Font")));
        CPtr<IPDFObject> object = fonts->GetItem(CString(key));
        CDocContextScope scope(pdf.Context());
        const PdfBridge::BridgeHandle font
            = g_apdflClient.GetFontFromObject(pltest::HandleOf(object.get()));
        return g_objCreator.GetFontWrapper(font, pdf.Context());
    }

    // codes is taken by value so its buffer stays valid for the call; one code can yield zero, one
    // or several records.
    static std::vector<PDFCharRecord> Translate(IPDFFont& font, std::vector<std::uint8_t> codes)
    {
        std::vector<PDFCharRecord> records;
        font.Translate(codes.data(), static_cast<int>(codes.size()), records);
        return records;
    }

    // Errors are compared by name, not by object identity.
    static bool IsError(const LxObj::CCheckException& e, const LxObj::CError& error)
    {
        return e.GetName() == error.GetName();
    }
};

TEST_F(FontTest, TypesAndAttributesCarryTheDictionarysValues)
{
    {
        // The inner scope closes the document before ExpectAllReleased checks that every wrapper
        // was released.
        pltest::OpenPdf pdf(pltest::FixturePath("fonts.pdf"));
        struct Case {
            const char* key;
            int type;
            bool embedded;
            bool toUnicode;
        };
        // As pdffonts lists them.
        const Case cases[] = {
            { "Helv", kType1Font, false, false },
            { "T3Digits", kType3Font, false, false },
            { "TrueType", kTrueTypeFont, false, false },
            { "ToUnicode", kType1Font, false, true },
            { "Composite", kType0Font, true, false },
            { "Damaged", kType1Font, true, false },
            { "Odd", kOtherFont, false, false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            CPtr<IPDFFont> font = Font(pdf, c.key);
            EXPECT_EQ(font->GetFontType(), c.type);
            EXPECT_EQ(font->IsEmbedded(), c.embedded);
            EXPECT_EQ(font->HasToUnicode(), c.toUnicode);
            EXPECT_EQ(font->IsComposite(), c.type == kType0Font);
            // Asking twice for the same key returns the same wrapper object, so wrappers are
            // shared per font handle.
            EXPECT_EQ(Font(pdf, c.key).get(), font.get()) << "one font per handle";
        }
        const PDFFontAttributes wide = Font(pdf, "Composite")->GetAttributes();
        EXPECT_EQ(std::string(wide.name.c_str()), "Wide");
        EXPECT_EQ(wide.type, kType0Font);
        EXPECT_FALSE(wide.roman);
        EXPECT_EQ(wide.cidFontType, kCIDFontType2);
        EXPECT_EQ(wide.embedded, 1);
        EXPECT_EQ(wide.flags, 4u);
        // The bounding box keeps non-integer values exactly, here -401/2.
        EXPECT_EQ(wide.bbox[1], LxObj::rational::make(-401, 2));
        EXPECT_EQ(wide.metrics[6], -7);
        EXPECT_EQ(std::string(wide.registry.c_str()), "Adobe");
        EXPECT_EQ(std::string(wide.ordering.c_str()), "Identity");
        EXPECT_EQ(wide.supplement, 3);
        const PDFFontAttributes mac = Font(pdf, "MacQuote")->GetAttributes();
        EXPECT_TRUE(mac.roman);
        EXPECT_EQ(mac.encoding, 0);
        EXPECT_EQ(Font(pdf, "ToUnicode")->GetAttributes().encoding, 1);
        EXPECT_EQ(Font(pdf, "Helv")->GetAttributes().encoding, 2);
    }
    ExpectAllReleased();
}

TEST_F(FontTest, CodesTranslateThroughTheEncodings)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("fonts.pdf"));
        struct Case {
            const char* key;
            std::uint8_t code;
            char16_t unicode;
            int flags;
        };
        // A code with no mapping gives U+FFFD with flags 2; mapped codes give flags 0.
        const Case cases[] = {
            { "Helv", 0x27, u'\x2019', 0 }, // Standard: quoteright
            { "Helv", 0x41, u'A', 0 },
            { "SubsetZapf", 0x21, u'\x2701', 0 },
            { "ShortZapf", 0x21, u'!', 0 }, // too short for a subset of the dingbats
            { "T3Digits", 49, u'1', 0 },
            { "T3Digits", 50, u'2', 0 },
            { "T3Digits", 65, u'\xFFFD', 2 },
            { "T3Zero", 48, u'\xFFFD', 2 },
            { "MacQuote", 39, u'\x27', 0 },
            { "MacQuote", 0x80, u'\xC4', 0 },
            { "TrueType", 0x80, u'\x20AC', 0 },
            { "ToUnicode", 0x41, u'A', 0 },
            // The map's private-use answer is refused; the table answers.
            { "ToUnicode", 0x01, u'\xFFFD', 2 },
            { "ToUnicode", 0x80, u'\x20AC', 0 },
            // The programs decide: a Type 1 program's StandardEncoding and
            // its dup list, and a compact program's own encoding.
            { "NimbusType1", 0x27, u'\x2019', 0 },
            { "NimbusType1", 0x41, u'A', 0 },
            { "DingbatsType1", 0x21, u'\x2701', 0 },
            { "DingbatsType1", 0x41, u'\x2721', 0 },
            { "CompactAgain", 9, u'\x20AC', 0 },
            { "CompactAgain", 39, u'\x2019', 0 },
            { "CompactAgain", 65, u'A', 0 },
            { "CompactAgain", 66, u'\xFFFD', 2 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.code));
            CPtr<IPDFFont> font = Font(pdf, c.key);
            const std::vector<PDFCharRecord> records = Translate(*font, { c.code });
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].unicode, c.unicode);
            EXPECT_EQ(records[0].flags, c.flags);
            // Every single-code translation here reports code -1.
            EXPECT_EQ(records[0].code, -1);
        }
        // Code 0x02 maps to the two units "ab" and yields one record per unit.
        const std::vector<PDFCharRecord> ab = Translate(*Font(pdf, "ToUnicode"), { 0x02 });
        ASSERT_EQ(ab.size(), 2u);
        EXPECT_EQ(ab[0].unicode, u'a');
        EXPECT_EQ(ab[1].unicode, u'b');
        // The two bytes 0 and 1 given to the composite font yield no records at all.
        EXPECT_TRUE(Translate(*Font(pdf, "Composite"), { 0, 1 }).empty());
        EXPECT_EQ(Translate(*Font(pdf, "T3Digits"), { 49, 50 }).size(), 2u);
    }
    ExpectAllReleased();
}

TEST_F(FontTest, ToUnicodeAsksOnceWhenOneUnitFits_TwiceForMore)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("fonts.pdf"));
        CPtr<IPDFFont> font = Font(pdf, "ToUnicode");
        // Counts the FontCodesToUnicode entries in the bridge log after a reset. A one-unit answer
        // such as 'A' takes one call, the two-unit "ab" at 0x02 takes a second, and the refused
        // private-use answer at 0x01 still takes only one.
        const auto asks = [&](std::uint8_t code) {
            m_bridge.reset();
            Translate(*font, { code });
            const std::string log = m_bridge.log();
            int count = 0;
            // Stepping one past each match lets the search find the next occurrence instead of the
            // same one.
            for (std::size_t at = 0; (at = log.find("FontCodesToUnicode", at)) != std::string::npos;
                 ++at)
                ++count;
            return count;
        };
        EXPECT_EQ(asks(0x41), 1);
        EXPECT_EQ(asks(0x02), 2);
        EXPECT_EQ(asks(0x01), 1);
    }
    ExpectAllReleased();
}

TEST_F(FontTest, WidthsWithTheUnicodeOfTheirCodes)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("fonts.pdf"));
        const auto widths = [&](const char* key) {
            // The sentinel row shows what GetWidths did to the caller's table: normal fonts keep
            // it, so it is erased afterwards, while a damaged font clears it.
            std::vector<PDFWidthEntry> table { { 1, 2, 3 } };
            Font(pdf, key)->GetWidths(table);
            table.erase(table.begin());
            std::vector<std::array<std::int32_t, 3>> flat;
            for (const PDFWidthEntry& entry : table)
                flat.push_back({ entry.code, entry.unicode, entry.width });
            return flat;
        };
        using Rows = std::vector<std::array<std::int32_t, 3>>;
        // Each row holds the code, its Unicode value and its width.
        EXPECT_EQ(widths("TrueType"), (Rows { { 32, 0x20, 250 }, { 33, 0x21, 334 } }));
        // Standard leaves 255 at 0; 256 is past the single-byte codes.
        EXPECT_EQ(widths("Edges"), (Rows { { 255, 0, 0 }, { 256, -3, -1 } }));
        // Helv and BadFirst add no rows.
        EXPECT_TRUE(widths("Helv").empty());
        EXPECT_TRUE(widths("BadFirst").empty());

        // A damaged program empties the caller's table; translating raises.
        std::vector<PDFWidthEntry> table { { 1, 2, 3 } };
        CPtr<IPDFFont> damaged = Font(pdf, "Damaged");
        damaged->GetWidths(table);
        EXPECT_TRUE(table.empty());
        const auto translateError = [&](IPDFFont& font, const LxObj::CError& error) {
            try {
                Translate(font, { 0x41 });
                ADD_FAILURE() << "no error";
            } catch (const LxObj::CCheckException& e) {
                EXPECT_TRUE(IsError(e, error));
            }
        };
        // A damaged compact program and a font with two program files raise different errors.
        translateError(*damaged, ERR_PDF_INVALID_COMPACT_FONT_FILE);
        translateError(*Font(pdf, "TwoFiles"), ERR_PDF_UNKNOWN_ERROR);
        // A font handle of something that is no dictionary.
        try {
            // The root's Type entry is a name, and GetFontFromObject rejects it with
            // ERR_EN_BAD_PDF_OBJECT.
            CDocContextScope scope(pdf.Context());
            CPtr<IPDFObject> pages = pdf.Root()->GetItem(CString("Type"));
            g_apdflClient.GetFontFromObject(pltest::HandleOf(pages.get()));
            ADD_FAILURE() << "a name as a font";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_TRUE(IsError(e, ERR_EN_BAD_PDF_OBJECT));
        }
        try {
            // A width given as a string raises the same error.
            Font(pdf, "BadWidth")->GetWidths(table);
            ADD_FAILURE() << "a string width";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_TRUE(IsError(e, ERR_EN_BAD_PDF_OBJECT));
        }
    }
    ExpectAllReleased();
}

// The fonts of a document's first page, by their resource names.
std::vector<std::string> PageFontKeys(const std::string& path)
{
    // Walks qpdf's JSON dump of all objects. A string value is taken as a reference and looked up
    // under "obj:" plus that string, and resolving twice allows both Resources and its Font entry
    // to be references. The first object in the JSON's key order that has /Resources is used, and
    // an empty list is returned if none has.
    const nlohmann::json objects = pltest::QpdfObjects(path);
    const auto resolve = [&](const nlohmann::json& value) -> const nlohmann::json& {
        if (value.is_string())
            return objects.at("obj:" + value.get<std::string>()).at("value");
        return value;
    };
    for (const auto& [name, object] : objects.items()) {
        // An entry either wraps its dictionary under "value" or is the dictionary itself.
        const nlohmann::json& value = object.contains("value") ? object.at("value") : object;
        // The page's resources, or those it inherits.
        if (!value.is_object() || !value.contains("/Resources"))
            continue;
        std::vector<std::string> keys;
        for (const auto& [key, font] : resolve(resolve(value.at("/Resources")).at("/Font")).items())
            keys.push_back(key.substr(1));
        return keys;
    }
    return {};
}

TEST_F(FontTest, GroffsTablesAgreeWithItsToUnicodeMaps)
{
    {
        pltest::OpenPdf withMaps(pltest::FixturePath("manpage-groff.pdf"));
        pltest::OpenPdf withoutMaps(pltest::FixturePath("manpage-groff-nomap.pdf"));
        const std::vector<std::string> keys
            = PageFontKeys(pltest::FixturePath("manpage-groff.pdf"));
        // At least three fonts are needed for the later count of at least three map-given codes to
        // be reachable.
        ASSERT_GE(keys.size(), 3u);
        int compared = 0;
        for (const std::string& key : keys) {
            CPtr<IPDFFont> mapped = Font(withMaps, key.c_str());
            CPtr<IPDFFont> table = Font(withoutMaps, key.c_str());
            // Only fonts that carry a map in the mapped file are compared, and their copies in the
            // other file must lack one.
            if (!mapped->HasToUnicode())
                continue;
            EXPECT_FALSE(table->HasToUnicode());
            for (int code = 0; code < 256; ++code) {
                const std::vector<PDFCharRecord> byMap
                    = Translate(*mapped, { static_cast<std::uint8_t>(code) });
                // Codes whose map answer spans several units, or none, are skipped because a
                // single-byte table cannot reproduce them.
                if (byMap.size() != 1)
                    continue;
                const std::vector<PDFCharRecord> byTable
                    = Translate(*table, { static_cast<std::uint8_t>(code) });
                ASSERT_EQ(byTable.size(), 1u);
                // groff names glyph 173 "minus" in its Differences and maps
                // it to the hyphen-minus in its ToUnicode.
                const char16_t expected
                    = code == 173 && byMap[0].unicode == u'-' ? u'\x2212' : byMap[0].unicode;
                EXPECT_EQ(byTable[0].unicode, expected) << key << " " << code;
                // Counted when the map itself gave the text.
                CDocContextScope scope(withMaps.Context());
                const std::uint8_t byte = static_cast<std::uint8_t>(code);
                char16_t unit = 0;
                if (g_apdflClient.FontCodesToUnicode(
                        dynamic_cast<CPDFFontImpl&>(*mapped).Handle(), &byte, 1, &unit, 2)
                        == 0
                    && unit != 0)
                    ++compared;
            }
        }
        // groff's maps give the ligatures (two or three units, which no
        // single-byte table holds) and the soft hyphen of each font.
        EXPECT_GE(compared, 3);
    }
    ExpectAllReleased();
}

TEST_F(FontTest, CairosFontsTranslateTheTextsDrawn)
{
    {
        const std::string path = pltest::FixturePath("cairo.pdf");
        pltest::OpenPdf pdf(path);
        const std::vector<std::string> keys = PageFontKeys(path);
        // The page is expected to hold exactly three fonts: one composite, one TrueType and one
        // Type 1.
        ASSERT_EQ(keys.size(), 3u);
        int checked = 0;
        for (const std::string& key : keys) {
            CPtr<IPDFFont> font = Font(pdf, key.c_str());
            const PDFFontAttributes attributes = font->GetAttributes();
            const std::string name = attributes.name.c_str();
            SCOPED_TRACE(name);
            // As pdffonts lists them: embedded subsets with ToUnicode maps.
            EXPECT_TRUE(font->IsEmbedded());
            EXPECT_TRUE(font->HasToUnicode());
            if (font->IsComposite()) {
                EXPECT_EQ(font->GetFontType(), kType0Font);
                EXPECT_EQ(attributes.cidFontType, kCIDFontType0);
                std::u16string seen;
                // Each glyph number is sent as two bytes, high byte first, so 0 to 999 covers the
                // composite font's first thousand two-byte codes.
                for (int glyph = 0; glyph < 1000; ++glyph) {
                    const std::vector<PDFCharRecord> records = Translate(*font,
                        { static_cast<std::uint8_t>(glyph >> 8),
                            static_cast<std::uint8_t>(glyph) });
                    for (const PDFCharRecord& record : records)
                        seen += record.unicode;
                }
                // Each expected character must appear somewhere among all the units produced, in
                // any order.
                for (char16_t c : std::u16string(u"\u03a9\u03bc\u03ad\u03b3\u03b1\u015d"))
                    EXPECT_NE(seen.find(c), std::u16string::npos) << int(c);
                ++checked;
                continue;
            }
            // The subset name ending in +DejaVuSans separates the TrueType font from the Type 1
            // one.
            const bool dejaVu = name.ends_with("+DejaVuSans");
            EXPECT_EQ(font->GetFontType(), dejaVu ? kTrueTypeFont : kType1Font);
            // WinAnsi codes of the texts drawn.
            const std::vector<std::uint8_t> codes = dejaVu
                ? std::vector<std::uint8_t> { 'H', 'e', 'l', 'l', 'o', ' ', 0x80 }
                : std::vector<std::uint8_t> { 'R', 'o', 'm', 'a', 'n', ' ', 't', 'e', 'x', 't' };
            const std::u16string expected = dejaVu ? u"Hello \u20ac" : u"Roman text";
            // codes and expected have the same length, so index i pairs each byte with its
            // expected unit, with 0x80 giving the euro sign.
            for (std::size_t i = 0; i < codes.size(); ++i) {
                const std::vector<PDFCharRecord> records = Translate(*font, { codes[i] });
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].unicode, expected[i]);
                EXPECT_EQ(records[0].flags, 0);
            }
            ++checked;
        }
        EXPECT_EQ(checked, 3);
    }
    ExpectAllReleased();
}

TEST_F(FontTest, Type1AndCompactSubsetsOfOnePageAgree)
{
    {
        const std::string type1Path = pltest::FixturePath("manpage-ps2pdf11.pdf");
        // The compact-program copy comes from the PL_MANPAGE_DIR build directory, not the fixture
        // directory.
        const std::string compactPath = PL_MANPAGE_DIR "/manpage-ps2pdf.pdf";
        pltest::OpenPdf type1Pdf(type1Path);
        pltest::OpenPdf compactPdf(compactPath);
        // The fonts by their names without the subset tags.
        const auto byName = [&](pltest::OpenPdf& pdf, const std::string& path) {
            std::map<std::string, CPtr<IPDFFont>> fonts;
            for (const std::string& key : PageFontKeys(path)) {
                CPtr<IPDFFont> font = Font(pdf, key.c_str());
                const std::string name = font->GetAttributes().name.c_str();
                fonts[name.substr(name.find('+') + 1)] = font;
            }
            return fonts;
        };
        auto type1Fonts = byName(type1Pdf, type1Path);
        auto compactFonts = byName(compactPdf, compactPath);
        int compared = 0;
        for (const char* name : { "Times-Roman", "Times-Bold", "Times-Italic" }) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(type1Fonts.count(name) && compactFonts.count(name));
            IPDFFont& type1 = *type1Fonts[name];
            IPDFFont& compact = *compactFonts[name];
            EXPECT_TRUE(type1.IsEmbedded());
            EXPECT_TRUE(compact.IsEmbedded());
            for (int code = 0; code < 256; ++code) {
                const auto one = Translate(type1, { static_cast<std::uint8_t>(code) });
                const auto other = Translate(compact, { static_cast<std::uint8_t>(code) });
                ASSERT_EQ(one.size(), 1u);
                ASSERT_EQ(other.size(), 1u);
                // Codes that either font leaves unmapped are skipped; at least 60 mapped codes
                // across the three fonts must agree.
                if (one[0].flags != 0 || other[0].flags != 0)
                    continue;
                EXPECT_EQ(one[0].unicode, other[0].unicode) << code;
                ++compared;
            }
        }
        EXPECT_GE(compared, 60);
    }
    ExpectAllReleased();
}

TEST(FontText, DingbatsNamesAndTheClearTextReader)
{
    // A bare name or a subset-tagged name counts, while a short tag with a shortened name, a
    // truncated name or the empty string does not.
    EXPECT_TRUE(IsDingbatsName("ZapfDingbats"));
    EXPECT_TRUE(IsDingbatsName("ABCDEF+ZapfDingbats"));
    EXPECT_FALSE(IsDingbatsName("AB+Zapf"));
    EXPECT_FALSE(IsDingbatsName("ABCDEF+ZapfDingbat"));
    EXPECT_FALSE(IsDingbatsName(""));

    const auto read = [](const std::string& text, TranslatorTable& table) {
        return ReadType1Encoding(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false, table);
    };
    TranslatorTable table {};
    // A reference to StandardEncoding fills the whole table from the standard encoding and returns
    // true.
    EXPECT_TRUE(read("/FontName /X def\n/Encoding StandardEncoding def\n", table));
    EXPECT_EQ(table[0x27].code, u'\x2019');
    table = {};
    // Without /Encoding the reader returns false and leaves the table untouched.
    EXPECT_FALSE(read("/FontName /X def\n", table)) << "no /Encoding";
    EXPECT_EQ(table[0x41], TranslatorEntry {});
    table = {};
    // Entries are stored as read until dup 300 falls outside 0 to 255; reading stops there with
    // false, so the later valid entry for 67 is never set.
    EXPECT_FALSE(read("/Encoding 256 array\ndup 65 /A put\ndup 66 /B put\ndup 300 /C put\n"
                      "dup 67 /C put readonly def\n",
        table));
    EXPECT_EQ(table[65], (TranslatorEntry { u'A', 1, 0 }));
    EXPECT_EQ(table[66], (TranslatorEntry { u'B', 1, 0 }));
    EXPECT_EQ(table[67], TranslatorEntry {}) << "reading stops at the malformed entry";
    table = {};
    // A well-formed list returns true even when the text ends without a newline after def.
    EXPECT_TRUE(read("/Encoding 256 array\ndup 32 /space put\nreadonly def", table));
    EXPECT_EQ(table[32], (TranslatorEntry { u' ', 1, 0 }));
}

} // namespace

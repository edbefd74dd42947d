// The bridge's content table over the content interpreter, driven directly
// on the generated content documents: each page's element tree must equal
// the tree the generator wrote beside the document.
#include "BridgeContent.h"
#include "ContentInterpreter.h"
#include "MupdfCalls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace PdfBridge;
using nlohmann::json;

// 16.16 fixed point to double: 65536 gives 1.0 and 5 << 16 gives 5.0.
double Real(Fixed value)
{
    return value / 65536.0;
}

// Maps the family names the generator writes into the JSON to the family codes the table reports.
const std::map<std::string, std::int32_t> kFamilies = {
    { "DeviceCMYK", 0 }, { "DeviceGray", 1 }, { "DeviceN", 2 }, { "DeviceRGB", 3 },
    { "CalGray", 4 }, { "CalRGB", 5 }, { "Lab", 6 }, { "ICCBased", 7 }, { "Indexed", 8 },
    { "Pattern", 9 }, { "Separation", 10 },
};

// The first argument of each allocator function is ignored, and the C heap serves every block.
void* Alloc(void*, std::size_t size) { return std::malloc(size); }
void* Realloc(void*, void* block, std::size_t size) { return std::realloc(block, size); }
void Free(void*, void* block) { std::free(block); }

// One document opened in a MuPDF context of the test's own, with the
// content table the bridge would hold for it.
class ContentDocument {
public:
    explicit ContentDocument(const std::string& path)
    {
        // The context is built with the test's allocator, and the objects table is made for
        // document handle 1.
        m_context = plmu_new_context(&m_allocator);
        EXPECT_NE(m_context, nullptr);
        EXPECT_EQ(plmu_open_document(m_context, path.c_str(), &m_document), 0) << path;
        m_objects = std::make_unique<CDocumentObjects>(m_context, m_document, kDocument);
        // New handles come from m_next, starting at 2, and font handles come from the same
        // counter, so content and font handles never collide.
        table = std::make_unique<CContentTable>(
            m_context, [this] { return m_next++; },
            [this](PdfObj font, BridgeHandle* out) {
                // A handle per font object, as the bridge's font table gives.
                const auto key = std::make_pair(font.word1, font.word2);
                auto found = m_fonts.find(key);
                if (found == m_fonts.end())
                    found = m_fonts.emplace(key, m_next++).first;
                m_fontObjects[found->second] = font;
                *out = found->second;
                return std::int32_t { kOk };
            });
    }

    ~ContentDocument()
    {
        // The content table is built over the context and the objects table, so it goes first. The
        // context goes last because every drop before it takes the context.
        table.reset();
        for (pdf_obj* page : m_pages)
            plmu_drop_obj(m_context, page);
        m_objects.reset();
        if (m_document)
            plmu_drop_document(m_context, m_document);
        plmu_drop_context(m_context);
    }

    BridgeHandle Acquire(int index)
    {
        pdf_obj* page = nullptr;
        // Page objects stay loaded until destruction. 1000 + index stands as the page's handle,
        // and the test gives the same number back to ReleasePageContent.
        EXPECT_EQ(plci_load_page_object(m_context, m_document, index, &page), 0);
        m_pages.push_back(page);
        BridgeHandle content = 0;
        EXPECT_EQ(table->AcquirePageContent(1000 + index, *m_objects, page, &content), kOk);
        return content;
    }

    PdfObj PageObject(int index)
    {
        PdfObj handle;
        pdf_obj* page = nullptr;
        EXPECT_EQ(plci_load_page_object(m_context, m_document, index, &page), 0);
        // The pdf_obj is dropped right after interning; only its PdfObj handle is returned.
        EXPECT_EQ(m_objects->Intern(page, &handle), kOk);
        plmu_drop_obj(m_context, page);
        return handle;
    }

    int Number(PdfObj object) const
    {
        const InternedObject* found = m_objects->Find(object);
        // -1 for an object never interned, which no object number in the JSON can equal.
        return found ? found->num : -1;
    }

    // at throws for a font handle that the callback never issued.
    PdfObj FontObject(BridgeHandle font) { return m_fontObjects.at(font); }
    CDocumentObjects& Objects() { return *m_objects; }

    std::unique_ptr<CContentTable> table;

private:
    static constexpr BridgeHandle kDocument = 1;
    plmu_allocator m_allocator { nullptr, &Alloc, &Realloc, &Free };
    fz_context* m_context = nullptr;
    pdf_document* m_document = nullptr;
    std::unique_ptr<CDocumentObjects> m_objects;
    std::vector<pdf_obj*> m_pages;
    BridgeHandle m_next = 2;
    std::map<std::pair<std::uint32_t, std::uint32_t>, BridgeHandle> m_fonts;
    std::map<BridgeHandle, PdfObj> m_fontObjects;
};

json ReadJson(const std::string& name)
{
    std::ifstream file(std::string(PL_PDF_FIXTURES) + "/" + name);
    EXPECT_TRUE(file.good()) << name;
    // json::parse throws if the file could not be read, which ends the test.
    return json::parse(file);
}

std::string Fixture(const std::string& name)
{
    return std::string(PL_PDF_FIXTURES) + "/" + name;
}

void ExpectNear(const json& expected, std::initializer_list<Fixed> actual, const std::string& where)
{
    // The value count must match the JSON array. The tolerance of 0.01 is about 655 units of
    // 16.16.
    ASSERT_EQ(expected.size(), actual.size()) << where;
    std::size_t i = 0;
    for (Fixed value : actual) {
        EXPECT_NEAR(expected[i].get<double>(), Real(value), 0.01) << where << " value " << i;
        ++i;
    }
}

void ExpectRect(const json& expected, const FixedRect& r, const std::string& where)
{
    // The JSON box order is left, bottom, right, top.
    ExpectNear(expected, { r.left, r.bottom, r.right, r.top }, where + " box");
}

void ExpectMatrix(const json& expected, const FixedMatrix& m, const std::string& where)
{
    // The JSON matrix order is a, b, c, d, h, v.
    ExpectNear(expected, { m.a, m.b, m.c, m.d, m.h, m.v }, where + " matrix");
}

// Compares a content's tree with the generator's, element by element.
class TreeComparer {
public:
    // m_owners is a stack. The page object sits at the bottom and a form's object is pushed while
    // its content is walked. Marked-content lookups always use the innermost owner.
    TreeComparer(ContentDocument& document, PdfObj owner)
        : m_doc(document)
        , m_table(*document.table)
    {
        m_owners.push_back(owner);
    }

    void Content(BridgeHandle content, const json& expected, const std::string& where)
    {
        std::int32_t count = -1;
        ASSERT_EQ(m_table.GetContentElementCount(content, &count), kOk);
        ASSERT_EQ(static_cast<std::size_t>(count), expected.size()) << where;
        for (std::int32_t i = 0; i < count; ++i) {
            BridgeHandle element = 0;
            ASSERT_EQ(m_table.GetContentElement(content, i, &element), kOk);
            // where grows like "content-forms page 0/0/2", so a failure names its path in the
            // tree.
            Element(element, expected[static_cast<std::size_t>(i)],
                where + "/" + std::to_string(i));
        }
    }

    void Element(BridgeHandle element, const json& e, const std::string& where)
    {
        std::int32_t type = 0;
        ASSERT_EQ(m_table.GetElementType(element, &type), kOk);
        ASSERT_EQ(type, e["type"].get<int>()) << where;
        FixedRect box;
        FixedMatrix matrix;
        ASSERT_EQ(m_table.GetElementBBox(element, &box), kOk);
        ASSERT_EQ(m_table.GetElementMatrix(element, &matrix), kOk);
        ExpectMatrix(e["matrix"], matrix, where);
        ExpectRect(e["bbox"], box, where);
        // Each type's checks follow the shared matrix and box checks. Types without their own case
        // are checked on those two only.
        switch (type) {
        case kPathElement: Path(element, e, where); break;
        case kImageElement: Image(element, e, where); break;
        case kFormElement: Form(element, e, where); break;
        case kContainerElement: Container(element, e, where); break;
        case kPlaceElement: Place(element, e, where); break;
        case kTextElement: Text(element, e, where); break;
        default: break;
        }
    }

    // Each JSON colour is [family name, component count, components], and only the components the
    // JSON lists are compared. JSON dash is [array, phase].
    void Graphics(const BridgeGraphicsState& g, const json& e, const std::string& where)
    {
        const BridgeColor* colors[] = { &g.fill, &g.stroke };
        const char* names[] = { "fill", "stroke" };
        for (int i = 0; i < 2; ++i) {
            const json& c = e[names[i]];
            std::int32_t family = -1, count = -1;
            ASSERT_EQ(m_table.GetColorSpaceFamily(colors[i]->space, &family), kOk);
            ASSERT_EQ(m_table.GetColorSpaceComponentCount(colors[i]->space, &count), kOk);
            EXPECT_EQ(family, kFamilies.at(c[0].get<std::string>())) << where << " " << names[i];
            EXPECT_EQ(count, c[1].get<int>()) << where << " " << names[i];
            for (std::size_t k = 0; k < c[2].size(); ++k)
                EXPECT_NEAR(Real(colors[i]->components[k]), c[2][k].get<double>(), 0.01)
                    << where << " " << names[i] << " component " << k;
        }
        EXPECT_NEAR(Real(g.lineWidth), e["width"].get<double>(), 0.01) << where;
        const json& dash = e["dash"];
        ASSERT_EQ(g.dashCount, static_cast<int>(dash[0].size())) << where;
        for (int i = 0; i < g.dashCount; ++i)
            EXPECT_NEAR(Real(g.dash[i]), dash[0][static_cast<std::size_t>(i)].get<double>(), 0.01);
        EXPECT_NEAR(Real(g.dashPhase), dash[1].get<double>(), 0.01) << where;
        EXPECT_EQ(g.lineCap, e["cap"].get<int>()) << where;
        EXPECT_EQ(g.lineJoin, e["join"].get<int>()) << where;
    }

    void Path(BridgeHandle element, const json& e, const std::string& where)
    {
        std::uint32_t flags = 0;
        ASSERT_EQ(m_table.GetPathPaintFlags(element, &flags), kOk);
        EXPECT_EQ(flags, e["flags"].get<unsigned>()) << where;
        std::int32_t bytes = 0;
        // The first call has null buffers and learns the length; the second copies exactly that
        // many bytes.
        ASSERT_EQ(m_table.GetPathData(element, nullptr, nullptr, &bytes), kOk);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
        std::int32_t size = bytes;
        ASSERT_EQ(m_table.GetPathData(element, data.data(), &size, &bytes), kOk);
        std::vector<std::int32_t> words(data.size() / 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::int32_t>(data[4 * i] | data[4 * i + 1] << 8
                | data[4 * i + 2] << 16 | static_cast<std::uint32_t>(data[4 * i + 3]) << 24);
        std::size_t at = 0;
        // Each segment is [operator, coordinates...]. The operator word is compared exactly and
        // each coordinate as 16.16. A rectangle [5, 10, 20, 30, 40] is the five words the slots
        // test reads.
        for (const json& segment : e["data"]) {
            ASSERT_LT(at, words.size()) << where;
            EXPECT_EQ(words[at++], segment[0].get<int>()) << where;
            for (std::size_t k = 1; k < segment.size(); ++k) {
                ASSERT_LT(at, words.size()) << where;
                EXPECT_NEAR(Real(words[at++]), segment[k].get<double>(), 0.01) << where;
            }
        }
        // No words may be left over after the last segment.
        EXPECT_EQ(at, words.size()) << where;
        BridgeGraphicsState graphics;
        ASSERT_EQ(m_table.GetPathGraphicsState(element, &graphics), kOk);
        Graphics(graphics, e["graphics"], where);
    }

    void Image(BridgeHandle element, const json& e, const std::string& where)
    {
        BridgeImageAttributes attributes;
        ASSERT_EQ(m_table.GetImageAttributes(element, &attributes), kOk);
        EXPECT_EQ(attributes.width, e["width"].get<int>()) << where;
        EXPECT_EQ(attributes.height, e["height"].get<int>()) << where;
        EXPECT_EQ(attributes.bitsPerComponent, e["bpc"].get<int>()) << where;
        EXPECT_EQ(attributes.flags, e["flags"].get<unsigned>()) << where;
        BridgeHandle space = 0;
        std::int32_t family = -1, count = -1;
        ASSERT_EQ(m_table.GetImageColorSpace(element, &space), kOk);
        ASSERT_EQ(m_table.GetColorSpaceFamily(space, &family), kOk);
        ASSERT_EQ(m_table.GetColorSpaceComponentCount(space, &count), kOk);
        EXPECT_EQ(family, kFamilies.at(e["family"].get<std::string>())) << where;
        EXPECT_EQ(count, e["count"].get<int>()) << where;
        bool isXObject = false;
        ASSERT_EQ(m_table.IsImageXObject(element, &isXObject), kOk);
        // A null xobject in the JSON marks an inline image, which has no object and answers
        // kBadObject.
        EXPECT_EQ(isXObject, !e["xobject"].is_null()) << where;
        PdfObj object;
        if (isXObject) {
            ASSERT_EQ(m_table.GetImageObject(element, &object), kOk);
            EXPECT_EQ(m_doc.Number(object), e["xobject"].get<int>()) << where;
        } else {
            EXPECT_EQ(m_table.GetImageObject(element, &object), kBadObject) << where;
        }
        BridgeHandle linked = 0;
        // A null linked entry means no mask. Otherwise the mask is checked as a full element of
        // its own.
        if (e["linked"].is_null()) {
            EXPECT_EQ(m_table.GetImageLinkedElement(element, &linked), kBadObject) << where;
        } else {
            ASSERT_EQ(m_table.GetImageLinkedElement(element, &linked), kOk) << where;
            Element(linked, e["linked"], where + " mask");
        }
    }

    void Form(BridgeHandle element, const json& e, const std::string& where)
    {
        PdfObj object;
        ASSERT_EQ(m_table.GetFormObject(element, &object), kOk);
        EXPECT_EQ(m_doc.Number(object), e["form"]["object"].get<int>()) << where;
        BridgeHandle content = 0;
        ASSERT_EQ(m_table.AcquireFormContent(element, &content), kOk);
        BridgeContentAttributes attributes;
        ASSERT_EQ(m_table.GetContentAttributes(content, &attributes), kOk);
        ExpectRect(e["form"]["bbox"], attributes.bbox, where + " form");
        ExpectMatrix(e["form"]["matrix"], attributes.matrix, where + " form");
        // The form's object is the owner while its elements are compared, and it is popped before
        // the content is released.
        m_owners.push_back(object);
        Content(content, e["elements"], where);
        m_owners.pop_back();
        EXPECT_EQ(m_table.ReleaseElement(content), kOk);
    }

    void Marked(bool isDict, PdfObj dict, std::int32_t isInline, const json& e,
                const std::string& where)
    {
        EXPECT_EQ(isDict, e["dict"].get<bool>()) << where;
        // Inline flag and interning are checked only for a dictionary; a dictionary found through
        // the content must already be interned in the objects table.
        if (isDict) {
            EXPECT_EQ(isInline != 0, e["inline"].get<bool>()) << where;
            EXPECT_NE(m_doc.Objects().Find(dict), nullptr);
        }
    }

    void Container(BridgeHandle element, const json& e, const std::string& where)
    {
        const char* tag = nullptr;
        ASSERT_EQ(m_table.GetContainerTag(element, &tag), kOk);
        EXPECT_EQ(std::string(tag), e["tag"].get<std::string>()) << where;
        PdfObj dict;
        std::int32_t isInline = -1;
        bool isDict = false;
        ASSERT_EQ(m_table.GetContainerDict(element, &dict, &isInline, &isDict), kOk);
        Marked(isDict, dict, isInline, e, where);
        PdfObj structure;
        ASSERT_EQ(m_table.GetContainerStructElement(
                      m_doc.Objects(), m_owners.back(), element, &structure),
            kOk);
        const int mcid = e["mcid"].get<int>();
        // With no structure element, the answer's second word is zero. Otherwise the container's
        // MCID under the current owner must find this same element.
        if (e["struct"].is_null()) {
            EXPECT_EQ(structure.word2, 0u) << where;
        } else {
            EXPECT_EQ(m_doc.Number(structure), e["struct"].get<int>()) << where;
            EXPECT_EQ(m_table.FindMarkedContent(m_doc.Objects(), m_owners.back(), mcid), element)
                << where;
        }
        BridgeHandle content = 0;
        ASSERT_EQ(m_table.AcquireContainerContent(element, &content), kOk);
        Content(content, e["elements"], where);
        // Releasing each nested content here leaves the page's release as the last hold, which the
        // test's LiveTrees check relies on.
        EXPECT_EQ(m_table.ReleaseElement(content), kOk);
    }

    // Same tag and dictionary checks as a container, but a place has no content or structure
    // element.
    void Place(BridgeHandle element, const json& e, const std::string& where)
    {
        const char* tag = nullptr;
        ASSERT_EQ(m_table.GetPlaceTag(element, &tag), kOk);
        EXPECT_EQ(std::string(tag), e["tag"].get<std::string>()) << where;
        PdfObj dict;
        std::int32_t isInline = -1;
        bool isDict = false;
        ASSERT_EQ(m_table.GetPlaceDict(element, &dict, &isInline, &isDict), kOk);
        Marked(isDict, dict, isInline, e, where);
    }

    void Text(BridgeHandle element, const json& e, const std::string& where)
    {
        std::int32_t runs = 0;
        ASSERT_EQ(m_table.GetTextRunCount(element, &runs), kOk);
        const json& chars = e["chars"];
        std::int32_t total = 0;
        for (std::int32_t run = 0; run < runs; ++run) {
            std::int32_t first = -1, count = -1;
            ASSERT_EQ(m_table.GetTextRunChars(element, run, &first), kOk);
            ASSERT_EQ(m_table.GetTextRunCharCount(element, run, &count), kOk);
            // Runs must cover the characters contiguously: with counts 3 and 2, the runs start at
            // 0 and 3, for a total of 5.
            EXPECT_EQ(first, total) << where;
            total += count;
        }
        ASSERT_EQ(static_cast<std::size_t>(total), chars.size()) << where;
        for (std::int32_t i = 0; i < total; ++i) {
            const json& c = chars[static_cast<std::size_t>(i)];
            const std::string at = where + " char " + std::to_string(i);
            std::int32_t length = 0;
            ASSERT_EQ(m_table.GetTextRunBytes(element, i, 0, nullptr, &length), kOk);
            std::vector<std::uint8_t> code(static_cast<std::size_t>(length));
            ASSERT_EQ(m_table.GetTextRunBytes(element, i, 0, code.data(), &length), kOk);
            std::ostringstream hex;
            // Each byte is written as two lowercase hex digits, so bytes 00 02 become "0002".
            for (std::uint8_t byte : code)
                hex << std::hex << (byte >> 4) << (byte & 15);
            EXPECT_EQ(hex.str(), c["code"].get<std::string>()) << at;
            FixedMatrix matrix;
            FixedRect box;
            ASSERT_EQ(m_table.GetTextRunMatrix(element, i, 0, &matrix), kOk);
            ASSERT_EQ(m_table.GetTextRunBBox(element, i, 0, &box), kOk);
            ExpectMatrix(c["matrix"], matrix, at);
            ExpectRect(c["bbox"], box, at);
            BridgeHandle font = 0;
            ASSERT_EQ(m_table.GetTextRunFont(element, i, 0, &font), kOk);
            EXPECT_EQ(m_doc.Number(m_doc.FontObject(font)), c["font"].get<int>()) << at;
            BridgeTextState state;
            ASSERT_EQ(m_table.GetTextRunTextState(element, i, 0, &state), kOk);
            // The render mode is an integer, scaled into 16.16 so that Real gives it back: mode 2
            // becomes 131072, which reads as 2.0.
            ExpectNear(c["state"],
                { state.size, state.charSpacing, static_cast<Fixed>(state.renderMode * 65536),
                    state.wordSpacing, state.horizontalScaling, state.rise },
                at + " state");
        }
    }

private:
    ContentDocument& m_doc;
    CContentTable& m_table;
    std::vector<PdfObj> m_owners;
};

// Parameterised on a fixture's base name, with its .pdf and .json beside each other in the
// fixtures directory.
class BridgeContentTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BridgeContentTest, EveryPageGivesTheGeneratorsTree)
{
    const std::string name = GetParam();
    const json expected = ReadJson(name + ".json");
    ContentDocument document(Fixture(name + ".pdf"));
    const json& pages = expected["pages"];
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const BridgeHandle content = document.Acquire(static_cast<int>(index));
        ASSERT_NE(content, 0u);
        BridgeContentAttributes attributes;
        ASSERT_EQ(document.table->GetContentAttributes(content, &attributes), kOk);
        // Every page of the generated documents is 612 by 792 from the origin.
        ExpectRect(json::array({ 0, 0, 612, 792 }), attributes.bbox, "page");
        TreeComparer compare(document, document.PageObject(static_cast<int>(index)));
        compare.Content(content, pages[index]["elements"], name + " page " + std::to_string(index));
        EXPECT_EQ(document.table->ReleasePageContent(1000 + static_cast<BridgeHandle>(index)), kOk);
        EXPECT_EQ(document.table->LiveTrees(), 0u);
        EXPECT_FALSE(document.table->Knows(content));
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, BridgeContentTest,
    ::testing::Values("content-paths", "content-images", "content-forms", "content-marked",
        "content-text"));

} // namespace

// Page content through the loaded bridge's slots: acquiring and releasing,
// path data, fonts agreeing with the font slots, marked-content structure
// kids, colour-space objects and the code bytes of the earlier documents'
// fonts.
#include "LoadedBridgeTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace PdfBridge;

namespace {

std::string Fixture(const char* name)
{
    return std::string(PL_PDF_FIXTURES) + "/" + name;
}

class BridgeContentSlotsTest : public LoadedBridgeTest {
protected:
    // Every page handle recorded by Page is released here. Tests that close their document
    // themselves clear m_pages and zero m_document, so nothing is released twice.
    void TearDown() override
    {
        for (BridgeHandle page : m_pages)
            m_bridge->ReleasePage(page);
        if (m_document) {
            EXPECT_EQ(m_bridge->CloseDocument(m_document), kOk);
        }
        LoadedBridgeTest::TearDown();
    }

    void Open(const char* name)
    {
        ASSERT_EQ(m_bridge->OpenDocument(Fixture(name).c_str(), nullptr, "/nonexistent/unused.tmp",
                      &m_document),
            kOk);
    }

    // The handle is recorded even when acquisition fails, and TearDown will release it later.
    BridgeHandle Page(int index)
    {
        BridgeHandle page = 0;
        EXPECT_EQ(m_bridge->AcquirePage(m_document, index, &page), kOk);
        m_pages.push_back(page);
        return page;
    }

    // The content of page `index` of a test document, acquired; the page
    // handle is kept in `m_page`.
    BridgeHandle OpenContent(const char* name, int index)
    {
        Open(name);
        m_page = Page(index);
        BridgeHandle content = 0;
        EXPECT_EQ(m_bridge->AcquirePageContent(m_page, &content), kOk);
        return content;
    }

    // An entry of the page's resources.
    PdfObj Resource(const char* category, const char* name)
    {
        PdfObj pageObject;
        EXPECT_EQ(m_bridge->GetPageObject(m_page, &pageObject), kOk);
        // Page object, then Resources, then the category dictionary, then the named entry. A
        // missing key fails the expectation with that key printed.
        return Entry(Entry(Entry(pageObject, "Resources"), category), name);
    }

    // Element handles belong to the content's tree; they are not acquired or released one by one.
    std::vector<BridgeHandle> Elements(BridgeHandle content)
    {
        std::int32_t count = 0;
        EXPECT_EQ(m_bridge->GetContentElementCount(content, &count), kOk);
        std::vector<BridgeHandle> elements(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            EXPECT_EQ(m_bridge->GetContentElement(content, i, &elements[static_cast<std::size_t>(i)]),
                kOk);
        return elements;
    }

    std::int32_t Type(BridgeHandle element)
    {
        std::int32_t type = -1;
        EXPECT_EQ(m_bridge->GetElementType(element, &type), kOk);
        return type;
    }

    PdfObj Entry(PdfObj dict, const char* key)
    {
        PdfObj value;
        EXPECT_EQ(m_bridge->GetDictValue(dict, key, &value), kOk) << key;
        return value;
    }

    // Every element of a content and of what it nests, depth first.
    void Walk(BridgeHandle content, const std::function<void(BridgeHandle)>& visit)
    {
        for (BridgeHandle element : Elements(content)) {
            visit(element);
            BridgeHandle nested = 0;
            const std::int32_t type = Type(element);
            if (type == 4) {
                ASSERT_EQ(m_bridge->AcquireFormContent(element, &nested), kOk);
            } else if (type == 11) {
                ASSERT_EQ(m_bridge->AcquireContainerContent(element, &nested), kOk);
            } else {
                continue;
            }
            Walk(nested, visit);
            EXPECT_EQ(m_bridge->ReleaseElement(nested), kOk);
        }
    }

    // Zero when no document is open, so TearDown knows whether to close one.
    BridgeHandle m_document = 0;
    BridgeHandle m_page = 0;
    std::vector<BridgeHandle> m_pages;
};

// Acquisitions are counted per handle. The page holds two, and the form and its content each hold
// one. A release with nothing left to give back answers kBadArgument while the tree lives, and
// kBadObject once the last holder is gone.
TEST_F(BridgeContentSlotsTest, ContentLivesWhileAnyOfItsHandlesIsAcquired)
{
    Open("content-forms.pdf");
    const BridgeHandle page = Page(0);
    BridgeHandle content = 0, again = 0;
    ASSERT_EQ(m_bridge->AcquirePageContent(page, &content), kOk);
    ASSERT_EQ(m_bridge->AcquirePageContent(page, &again), kOk);
    // A second acquisition of the same page gives the same content handle, not a second tree.
    EXPECT_EQ(again, content);
    const std::vector<BridgeHandle> elements = Elements(content);
    ASSERT_EQ(elements.size(), 1u);
    const BridgeHandle form = elements[0];
    BridgeHandle formContent = 0;
    ASSERT_EQ(m_bridge->AcquireElement(form), kOk);
    ASSERT_EQ(m_bridge->AcquireFormContent(form, &formContent), kOk);
    EXPECT_EQ(m_bridge->ReleasePageContent(page), kOk);
    EXPECT_EQ(m_bridge->ReleasePageContent(page), kOk);
    // The page's acquisitions are given back; the form and its content
    // still hold the tree.
    EXPECT_EQ(m_bridge->ReleasePageContent(page), kBadArgument);
    EXPECT_EQ(Type(form), 4);
    EXPECT_EQ(m_bridge->ReleaseElement(form), kOk);
    EXPECT_EQ(m_bridge->ReleaseElement(form), kBadArgument);
    std::int32_t count = 0;
    EXPECT_EQ(m_bridge->GetContentElementCount(formContent, &count), kOk);
    EXPECT_EQ(m_bridge->ReleaseElement(formContent), kOk);
    // Nothing is held: every handle of the tree is forgotten.
    std::int32_t type = 0;
    EXPECT_EQ(m_bridge->GetElementType(form, &type), kBadObject);
    EXPECT_EQ(m_bridge->GetContentElementCount(content, &count), kBadObject);
    EXPECT_EQ(m_bridge->ReleaseElement(formContent), kBadObject);
    EXPECT_EQ(m_bridge->ReleasePageContent(page), kBadObject);
    // A page acquired again reads its content anew.
    BridgeHandle fresh = 0;
    ASSERT_EQ(m_bridge->AcquirePageContent(page, &fresh), kOk);
    // After the tree is forgotten, a new acquisition reads the page again under a new handle.
    EXPECT_NE(fresh, content);
    EXPECT_EQ(m_bridge->ReleasePageContent(page), kOk);
    // Handles of other kinds are no elements.
    EXPECT_EQ(m_bridge->GetElementType(page, &type), kBadObject);
    EXPECT_EQ(m_bridge->AcquirePageContent(m_document, &fresh), kBadObject);
}

// The first call has null buffers and only asks for the length. Twenty bytes is five 32-bit words:
// the word 5, then 10, 20, 30 and 40 in 16.16 fixed point, the rectangle's origin followed by its
// size. A 16-byte buffer is too small and is refused with kBadArgument, not truncated.
TEST_F(BridgeContentSlotsTest, RectanglePathDataIsOriginThenSize)
{
    const BridgeHandle content = OpenContent("content-paths.pdf", 0);
    const BridgeHandle path = Elements(content).at(0);
    ASSERT_EQ(Type(path), 2);
    std::int32_t bytes = 0;
    ASSERT_EQ(m_bridge->GetPathData(path, nullptr, nullptr, &bytes), kOk);
    ASSERT_EQ(bytes, 20);
    std::uint8_t small[16];
    std::int32_t size = sizeof small;
    EXPECT_EQ(m_bridge->GetPathData(path, small, &size, &bytes), kBadArgument);
    std::uint32_t words[5] = {};
    size = sizeof words;
    ASSERT_EQ(m_bridge->GetPathData(path, reinterpret_cast<std::uint8_t*>(words), &size, &bytes),
        kOk);
    EXPECT_EQ(size, 20);
    const std::uint32_t expected[5] = { 5, 10u << 16, 20u << 16, 30u << 16, 40u << 16 };
    EXPECT_EQ(std::memcmp(words, expected, sizeof words), 0);
    FixedMatrix matrix;
    ASSERT_EQ(m_bridge->GetElementMatrix(path, &matrix), kOk);
    // h is the horizontal translation, 5 in 16.16.
    EXPECT_EQ(matrix.h, 5 << 16);
    std::uint32_t flags = 0;
    ASSERT_EQ(m_bridge->GetPathPaintFlags(path, &flags), kOk);
    EXPECT_EQ(flags, 2u);
    // The second path's stroke is red, written with RG, its line as written.
    BridgeGraphicsState graphics;
    // All values are 16.16: line width 3, first dash 4, dash phase 1. Stroke component 1.0 is full
    // red.
    ASSERT_EQ(m_bridge->GetPathGraphicsState(Elements(content).at(1), &graphics), kOk);
    EXPECT_EQ(graphics.lineWidth, 3 << 16);
    EXPECT_EQ(graphics.dashCount, 2);
    EXPECT_EQ(graphics.dash[0], 4 << 16);
    EXPECT_EQ(graphics.dashPhase, 1 << 16);
    EXPECT_EQ(graphics.lineCap, 1);
    EXPECT_EQ(graphics.lineJoin, 2);
    EXPECT_EQ(graphics.stroke.components[0], 1 << 16);
    PdfObj space;
    ASSERT_EQ(m_bridge->GetColorSpaceObject(graphics.stroke.space, &space), kOk);
    const char* name = nullptr;
    ASSERT_EQ(m_bridge->GetNameText(space, &name), kOk);
    EXPECT_STREQ(name, "DeviceRGB");
    std::int32_t family = -1;
    // Family 1 is DeviceGray in the numbering that BridgeContentTest's kFamilies uses.
    ASSERT_EQ(m_bridge->GetColorSpaceFamily(graphics.fill.space, &family), kOk);
    EXPECT_EQ(family, 1);
    EXPECT_EQ(m_bridge->ReleasePageContent(m_page), kOk);
}

TEST_F(BridgeContentSlotsTest, NamedColourSpacesGiveTheResourcesObject)
{
    const BridgeHandle content = OpenContent("content-paths.pdf", 0);
    const PdfObj iccArray = Resource("ColorSpace", "CSICC");
    bool seen = false;
    // Only paths whose fill space is of family 7, ICCBased in kFamilies' numbering, are checked.
    // The seen flag makes sure at least one was found.
    for (BridgeHandle element : Elements(content)) {
        BridgeGraphicsState graphics;
        if (Type(element) != 2 || m_bridge->GetPathGraphicsState(element, &graphics) != kOk)
            continue;
        std::int32_t family = -1;
        ASSERT_EQ(m_bridge->GetColorSpaceFamily(graphics.fill.space, &family), kOk);
        if (family != 7)
            continue;
        PdfObj object;
        ASSERT_EQ(m_bridge->GetColorSpaceObject(graphics.fill.space, &object), kOk);
        bool equal = false;
        ASSERT_EQ(m_bridge->AreObjectsEqual(object, iccArray, &equal), kOk);
        EXPECT_TRUE(equal);
        std::int32_t count = 0;
        ASSERT_EQ(m_bridge->GetColorSpaceComponentCount(graphics.fill.space, &count), kOk);
        EXPECT_EQ(count, 3);
        seen = true;
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(m_bridge->ReleasePageContent(m_page), kOk);
}

TEST_F(BridgeContentSlotsTest, RunFontsAreTheFontSlotsHandles)
{
    const BridgeHandle content = OpenContent("content-text.pdf", 0);
    const std::vector<BridgeHandle> elements = Elements(content);
    // The first two elements use F1, so both runs must give the same font handle.
    const char* names[] = { "F1", "F1", "F2", "F3" };
    for (std::size_t i = 0; i < 4; ++i) {
        BridgeHandle fromRun = 0, fromObject = 0;
        // In the index-kind argument, 1 means the index counts runs and 0 means it counts
        // characters.
        ASSERT_EQ(m_bridge->GetTextRunFont(elements.at(i), 0, 1, &fromRun), kOk);
        ASSERT_EQ(m_bridge->GetFontFromObject(Resource("Font", names[i]), &fromObject), kOk);
        EXPECT_EQ(fromRun, fromObject) << i;
    }
    // Two-byte codes: three characters of two bytes each.
    std::int32_t count = 0, bytes = 0;
    ASSERT_EQ(m_bridge->GetTextRunCharCount(elements.at(3), 0, &count), kOk);
    EXPECT_EQ(count, 3);
    std::uint8_t code[4] = {};
    // The second character of element 3 is read by character index, with a null-free four-byte
    // buffer.
    ASSERT_EQ(m_bridge->GetTextRunBytes(elements.at(3), 1, 0, code, &bytes), kOk);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(code[0], 0);
    EXPECT_EQ(code[1], 2);
    BridgeTextState state;
    ASSERT_EQ(m_bridge->GetTextRunTextState(elements.at(0), 0, 1, &state), kOk);
    // Each value is in 16.16: size 12, character spacing 2, word spacing 5, horizontal scaling 80,
    // rise 3.
    EXPECT_EQ(state.size, 12 << 16);
    EXPECT_EQ(state.charSpacing, 2 << 16);
    EXPECT_EQ(state.wordSpacing, 5 << 16);
    EXPECT_EQ(state.horizontalScaling, 80 << 16);
    EXPECT_EQ(state.rise, 3 << 16);
    // Index kinds: run 0 and character 0 of a one-run element agree; a
    // character index beyond the element is refused.
    FixedMatrix run, first;
    ASSERT_EQ(m_bridge->GetTextRunMatrix(elements.at(0), 0, 1, &run), kOk);
    ASSERT_EQ(m_bridge->GetTextRunMatrix(elements.at(0), 0, 0, &first), kOk);
    EXPECT_EQ(std::memcmp(&run, &first, sizeof run), 0);
    EXPECT_EQ(m_bridge->GetTextRunMatrix(elements.at(0), 99, 0, &first), kBadArgument);
    // Element 0 has one run, so run index 1 is out of range even though character index 1 might
    // exist.
    EXPECT_EQ(m_bridge->GetTextRunMatrix(elements.at(0), 1, 1, &first), kBadArgument);
    EXPECT_EQ(m_bridge->ReleasePageContent(m_page), kOk);
}

TEST_F(BridgeContentSlotsTest, MarkedContentKidsGiveTheirContainers)
{
    OpenContent("content-marked.pdf", 0);
    BridgeHandle store = 0;
    ASSERT_EQ(m_bridge->GetCosDocument(m_document, &store), kOk);
    PdfObj root;
    ASSERT_EQ(m_bridge->GetRootObject(store, &root), kOk);
    // The structure tree root's K is the document element, whose own K array holds the P, Span and
    // Figure elements in that order.
    const PdfObj document = Entry(Entry(root, "StructTreeRoot"), "K");
    const char* tags[] = { "P", "Span", "Figure" };
    for (std::int32_t i = 0; i < 3; ++i) {
        PdfObj element;
        ASSERT_EQ(m_bridge->GetArrayItem(Entry(document, "K"), i, &element), kOk);
        BridgeHandle container = 0;
        PdfObj reference1, reference2;
        std::uint8_t flag = 0;
        std::int32_t kind = -1;
        ASSERT_EQ(m_bridge->GetStructKid(element, 0, &container, &reference1, &reference2, &flag,
                      &kind),
            kOk);
        EXPECT_EQ(kind, 1);
        // Only the Figure kid reports flag 1, and for that kid the owner passed back below is
        // reference2 rather than reference1.
        EXPECT_EQ(flag, i == 2 ? 1 : 0);
        ASSERT_NE(container, 0u) << tags[i];
        const char* tag = nullptr;
        ASSERT_EQ(m_bridge->GetContainerTag(container, &tag), kOk);
        EXPECT_STREQ(tag, tags[i]);
        // And back: the container's structure element is the kid's parent.
        const PdfObj owner = i == 2 ? reference2 : reference1;
        PdfObj structure;
        ASSERT_EQ(m_bridge->GetContainerStructElement(owner, container, &structure), kOk);
        bool equal = false;
        ASSERT_EQ(m_bridge->AreObjectsEqual(structure, element, &equal), kOk);
        EXPECT_TRUE(equal) << tags[i];
    }
    EXPECT_EQ(m_bridge->ReleasePageContent(m_page), kOk);
    // Without the page's content the kids name no container.
    PdfObj element;
    ASSERT_EQ(m_bridge->GetArrayItem(Entry(document, "K"), 0, &element), kOk);
    // Preset to 1 so that reading 0 proves the call wrote it.
    BridgeHandle container = 1;
    PdfObj reference1, reference2;
    std::uint8_t flag = 0;
    std::int32_t kind = -1;
    ASSERT_EQ(
        m_bridge->GetStructKid(element, 0, &container, &reference1, &reference2, &flag, &kind), kOk);
    EXPECT_EQ(container, 0u);
}

// The fonts of the earlier documents: composite fonts give two-byte codes,
// simple fonts one byte, and every character has a box of some width.
TEST_F(BridgeContentSlotsTest, CodesFollowEachFontsCodeSpace)
{
    struct Case {
        const char* file;
        int minimumCharacters;
    };
    for (const Case& c : { Case { "cairo.pdf", 20 }, Case { "manpage-groff.pdf", 200 },
             Case { "manpage-ps2pdf11.pdf", 200 } }) {
        Open(c.file);
        const BridgeHandle page = Page(0);
        BridgeHandle content = 0;
        ASSERT_EQ(m_bridge->AcquirePageContent(page, &content), kOk) << c.file;
        int characters = 0;
        int wide = 0;
        Walk(content, [&](BridgeHandle element) {
            if (Type(element) != 1)
                return;
            std::int32_t runs = 0;
            ASSERT_EQ(m_bridge->GetTextRunCount(element, &runs), kOk);
            for (std::int32_t run = 0; run < runs; ++run) {
                BridgeHandle font = 0;
                bool composite = false;
                ASSERT_EQ(m_bridge->GetTextRunFont(element, run, 1, &font), kOk);
                ASSERT_EQ(m_bridge->IsCompositeFont(font, &composite), kOk);
                std::int32_t first = 0, count = 0;
                ASSERT_EQ(m_bridge->GetTextRunChars(element, run, &first), kOk);
                ASSERT_EQ(m_bridge->GetTextRunCharCount(element, run, &count), kOk);
                // The range starts at the run's first index, which counts across the whole
                // element. Each character is addressed with index kind 0.
                for (std::int32_t i = first; i < first + count; ++i) {
                    std::int32_t bytes = 0;
                    // A null buffer only returns the code length: 2 bytes under a composite font,
                    // 1 under a simple one.
                    ASSERT_EQ(m_bridge->GetTextRunBytes(element, i, 0, nullptr, &bytes), kOk);
                    EXPECT_EQ(bytes, composite ? 2 : 1) << c.file;
                    FixedRect box;
                    ASSERT_EQ(m_bridge->GetTextRunBBox(element, i, 0, &box), kOk);
                    EXPECT_LT(box.bottom, box.top) << c.file;
                    ++characters;
                    wide += composite ? 1 : 0;
                }
            }
        });
        EXPECT_GE(characters, c.minimumCharacters) << c.file;
        if (std::string(c.file) == "cairo.pdf") {
            // cairo.pdf must contain at least one composite-font character.
            EXPECT_GT(wide, 0);
        }
        EXPECT_EQ(m_bridge->ReleasePageContent(page), kOk);
        // The pages are released and the handles forgotten, and m_document is zeroed, so TearDown
        // has nothing left to repeat.
        for (BridgeHandle p : m_pages)
            EXPECT_EQ(m_bridge->ReleasePage(p), kOk);
        m_pages.clear();
        EXPECT_EQ(m_bridge->CloseDocument(m_document), kOk);
        m_document = 0;
    }
}

// Every page of every test document reads, and every element of it
// answers its type's slots; released, nothing of it stays.
TEST_F(BridgeContentSlotsTest, EveryPageOfEveryDocumentReads)
{
    int pages = 0;
    // Every PDF in the fixtures directory is tried. Documents that fail to open are skipped and
    // m_document is reset so TearDown doesn't close them.
    for (const auto& entry : std::filesystem::directory_iterator(PL_PDF_FIXTURES)) {
        if (entry.path().extension() != ".pdf")
            continue;
        if (m_bridge->OpenDocument(entry.path().c_str(), nullptr, "/nonexistent/unused.tmp",
                &m_document)
            != kOk) {
            m_document = 0;
            continue;
        }
        std::int32_t count = 0;
        ASSERT_EQ(m_bridge->GetPageCount(m_document, &count), kOk);
        for (std::int32_t index = 0; index < count; ++index) {
            const BridgeHandle page = Page(index);
            BridgeHandle content = 0;
            ASSERT_EQ(m_bridge->AcquirePageContent(page, &content), kOk) << entry.path();
            BridgeHandle kept = 0;
            Walk(content, [&](BridgeHandle element) {
                FixedRect box;
                EXPECT_EQ(m_bridge->GetElementBBox(element, &box), kOk);
                EXPECT_LE(box.left, box.right);
                EXPECT_LE(box.bottom, box.top);
                // The first element visited is acquired so that it outlives the page content's
                // release. Its own release must then forget it.
                if (!kept) {
                    kept = element;
                    EXPECT_EQ(m_bridge->AcquireElement(kept), kOk);
                }
            });
            EXPECT_EQ(m_bridge->ReleasePageContent(page), kOk);
            if (kept) {
                EXPECT_EQ(m_bridge->ReleaseElement(kept), kOk);
                std::int32_t type = 0;
                EXPECT_EQ(m_bridge->GetElementType(kept, &type), kBadObject);
            }
            ++pages;
        }
        for (BridgeHandle page : m_pages)
            EXPECT_EQ(m_bridge->ReleasePage(page), kOk);
        m_pages.clear();
        EXPECT_EQ(m_bridge->CloseDocument(m_document), kOk);
        m_document = 0;
    }
    // More than 30 pages shows that the directory was found and that most documents read.
    EXPECT_GT(pages, 30);
}

// A document closed while its content is acquired takes the content along.
TEST_F(BridgeContentSlotsTest, ClosingTheDocumentForgetsItsContent)
{
    // The first element on page 8 is an image with a linked mask, and the mask has a colour space.
    const BridgeHandle content = OpenContent("content-images.pdf", 7);
    const BridgeHandle page = m_page;
    const BridgeHandle image = Elements(content).at(0);
    BridgeHandle mask = 0, space = 0;
    ASSERT_EQ(m_bridge->GetImageLinkedElement(image, &mask), kOk);
    ASSERT_EQ(m_bridge->GetImageColorSpace(mask, &space), kOk);
    // Cleared before closing so TearDown does not release pages of a document already closed.
    m_pages.clear();
    ASSERT_EQ(m_bridge->CloseDocument(m_document), kOk);
    m_document = 0;
    std::int32_t type = 0;
    EXPECT_EQ(m_bridge->GetElementType(image, &type), kBadObject);
    EXPECT_EQ(m_bridge->GetElementType(mask, &type), kBadObject);
    EXPECT_EQ(m_bridge->GetColorSpaceFamily(space, &type), kBadObject);
    // Closing the document dropped the page's content, so the page handle is unknown here as well.
    EXPECT_EQ(m_bridge->ReleasePageContent(page), kBadObject);
}

} // namespace

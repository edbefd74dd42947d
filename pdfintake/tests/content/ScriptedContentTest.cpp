// Contents and elements over answers the test bridge gives for made-up
// handles: the factory, the element tree's life, path segments, resolutions
// and the characters of text runs.
#include "APDFLClient.h"
#include "IPDEText.h"
#include "ObjCreator.h"
#include "ObjectTestSupport.h"
#include "PDETextImpl.h"
#include "PDFContentImpl.h"
#include "PdfIntakeImpl.h"
#include "PdfIntakeStatics.h"

#include "lxobj/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::rational;
using namespace PdfIntake;

// Slot numbers of the bridge calls the tests script, so each answer below is keyed by the call it
// stands in for and by the call's arguments.
enum Slot {
    kAcquireElement = 33,
    kReleaseElement = 34,
    kGetElementType = 35,
    kGetElementBBox = 36,
    kGetElementMatrix = 37,
    kGetImageAttributes = 39,
    kGetPathData = 48,
    kAcquireFormContent = 49,
    kGetFormObject = 50,
    kGetContentElementCount = 52,
    kGetContentElement = 53,
    kAcquireContainerContent = 56,
    kGetTextRunCount = 59,
    kGetTextRunBBox = 61,
    kGetTextRunFont = 62,
    kGetTextRunMatrix = 65,
    kGetTextRunChars = 66,
    kGetTextRunCharCount = 67,
    kGetTextRunBytes = 69,
};

// Turns a double into the bridge's 16.16 fixed form by scaling by 65536 and rounding to nearest,
// so 1.5 becomes 98304 and 2 becomes 131072.
PdfBridge::Fixed Fx(double value)
{
    return static_cast<PdfBridge::Fixed>(std::lround(value * 65536.0));
}

// Builds a fixed matrix in a, b, c, d, e, f order; FxMatrix(2, 0, 0, 2, 5, 5) maps the point (1,
// 2) to (7, 9).
PdfBridge::FixedMatrix FxMatrix(double a, double b, double c, double d, double e, double f)
{
    return { Fx(a), Fx(b), Fx(c), Fx(d), Fx(e), Fx(f) };
}

// Counts the log lines that are exactly `name`, so a line that only ends with `name` is not
// counted.
int Count(const std::string& log, const std::string& name)
{
    int count = 0;
    // Each search resumes one character after the last hit, so every occurrence is visited,
    // including one at the very start of the log.
    for (std::size_t at = log.find(name + "\n"); at != std::string::npos; at = log.find(name + "\n", at + 1)) {
        // Only a hit at the start of the log or right after a newline is a whole line: in
        // "XReleaseElement\nReleaseElement\n", counting "ReleaseElement" gives 1.
        if (at == 0 || log[at - 1] == '\n')
            ++count;
    }
    return count;
}

// Errors are matched by name alone, so any message text, such as the document name, does not
// affect the match.
bool IsError(const LxObj::CCheckException& e, const LxObj::CError& error)
{
    return e.GetName() == error.GetName();
}

// Fixture that scripts the bridge's answers for made-up handles, builds wrappers through
// g_objCreator, and checks at the end that every handle acquired was released.
class ScriptedContentTest : public pltest::WrapperTest {
protected:
    // The base SetUp runs first; the acquire and release answers set here hold for every test in
    // the fixture.
    void SetUp() override
    {
        WrapperTest::SetUp();
        // Handles live as long as the test says.
        m_bridge.answerCode(kAcquireElement, 0);
        m_bridge.answerCode(kReleaseElement, 0);
    }

    // A content of the given elements, each of a library type.
    void Content(PdfBridge::BridgeHandle content, const std::vector<std::pair<PdfBridge::BridgeHandle, std::int32_t>>& elements)
    {
        // The element count is keyed by the content handle, and each element by the content handle
        // and its index, so contents scripted this way do not clash.
        m_bridge.answerKeyed(kGetContentElementCount, { content }, static_cast<std::int32_t>(elements.size()));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            m_bridge.answerKeyed(kGetContentElement, { content, static_cast<std::int64_t>(i) }, elements[i].first);
            m_bridge.answerKeyed(kGetElementType, { elements[i].first }, elements[i].second);
            // Every element starts with zero text runs, so text elements wrap as empty; Text below
            // scripts a run count of its own for the same key.
            m_bridge.answerKeyed(kGetTextRunCount, { elements[i].first }, std::int32_t { 0 });
        }
    }

    // Only the sample counts and the placement matrix feed the resolution tests; bits per
    // component is fixed at 8.
    void Image(PdfBridge::BridgeHandle image, std::int32_t width, std::int32_t height, const PdfBridge::FixedMatrix& matrix)
    {
        PdfBridge::BridgeImageAttributes attributes;
        attributes.width = width;
        attributes.height = height;
        attributes.bitsPerComponent = 8;
        m_bridge.answerKeyed(kGetImageAttributes, { image }, attributes);
        m_bridge.answerKeyed(kGetElementMatrix, { image }, matrix);
    }

    // A form or container whose content is `content`.
    void Nested(PdfBridge::BridgeHandle element, PdfBridge::BridgeHandle content)
    {
        // Both the form and the container content calls answer with the same content, so the
        // nested element can be of either kind.
        m_bridge.answerKeyed(kAcquireFormContent, { element }, content);
        m_bridge.answerKeyed(kAcquireContainerContent, { element }, content);
        // An empty form object is enough, because no test reads anything from it.
        m_bridge.answerKeyed(kGetFormObject, { element }, PdfBridge::PdfObj {});
    }

    // The factory is called inside a document context scope; the wrapper is given the fixture's
    // context and an empty object.
    CPtr<IPDEContent> Wrap(PdfBridge::BridgeHandle content)
    {
        CDocContextScope scope(m_context.get());
        return g_objCreator.GetContentWrapper(content, m_context.get(), PdfBridge::PdfObj {});
    }

    // Call this only after every wrapper has been dropped, which is why each test keeps its
    // wrappers in an inner block.
    void ExpectBalanced()
    {
        const std::string log = m_bridge.log();
        // Nested contents come acquired from the library.
        EXPECT_EQ(Count(log, "AcquireElement") + Count(log, "AcquireFormContent")
                + Count(log, "AcquireContainerContent"),
            Count(log, "ReleaseElement"));
        // Besides balancing the log, every other tracked release must also have happened.
        ExpectAllReleased();
    }

    // The document name shows up in error messages, which the malformed path test checks for.
    LxObj::CPtr<CFakeDocContext> m_context { new CFakeDocContext(u"scripted.pdf") };
};

TEST_F(ScriptedContentTest, ElementsOfEachTypeAreWrappedInOrder_KindsWithoutAClassLeftOut)
{
    {
        // Eleven elements of assorted library types; by the expected list, types 5, 22, -1 and 40
        // are skipped, leaving seven in their original order.
        Content(100, { { 201, 3 }, { 202, 5 }, { 203, 2 }, { 204, 11 }, { 205, 15 }, { 206, 1 },
                         { 207, 4 }, { 208, 10 }, { 209, 22 }, { 210, -1 }, { 211, 40 } });
        CPtr<IPDEContent> content = Wrap(100);
        // Image 201, path 203, container 204, shading 205, text 206, form 207 and place 208, in
        // that order.
        const int expected[] = { kPDEImage, kPDEPath, kPDEContainer, kPDEShading, kPDEText, kPDEForm, kPDEPlace };
        ASSERT_EQ(content->GetSize(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(content->GetAt(i)->GetType(), expected[i]) << i;
        // The kinds are also checked through their interfaces, not only through GetType.
        EXPECT_NE(dynamic_cast<IPDEImage*>(content->GetAt(0)), nullptr);
        EXPECT_NE(dynamic_cast<IPDEText*>(content->GetAt(4)), nullptr);

        // One wrapper per handle while it lives, contents included.
        EXPECT_EQ(Wrap(100).get(), content.get());
        CDocContextScope scope(m_context.get());
        // Asking the factory again for a live handle returns the wrapper already held inside the
        // content.
        EXPECT_EQ(g_objCreator.GetElementWrapper(203, m_context.get(), {}).get(), content->GetAt(1));
        EXPECT_EQ(g_objCreator.GetImageElement(201, m_context.get(), {}).get(), content->GetAt(0));
        // Handle 203 is a path, so asking for it as an image has to raise a bad object error.
        try {
            g_objCreator.GetImageElement(203, m_context.get(), {});
            ADD_FAILURE() << "a path taken for an image";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_TRUE(IsError(e, ERR_EN_BAD_PDF_OBJECT));
        }
        // Every wrapper holds its handle acquired and one use of the client.
        EXPECT_EQ(g_apdflClient.GetUseCount(), m_uses + 8);
    }
    // The inner block has closed, so all eight wrappers are gone and every acquire must have been
    // released.
    ExpectBalanced();
}

TEST_F(ScriptedContentTest, AnUnexpectedKindIsAnInternalError_NothingStays)
{
    {
        // Type 6 is neither wrapped nor skipped, so wrapping raises, and the image wrapped before
        // it must still be released.
        Content(100, { { 201, 3 }, { 202, 6 } });
        // The failure is an internal error, not a bad document error.
        EXPECT_THROW(Wrap(100), LxObj::CInternalError);
    }
    ExpectBalanced();
}

TEST_F(ScriptedContentTest, PathSegmentsInPathAndPageSpace)
{
    struct Words {
        std::vector<std::int32_t> words;
        // Each operator is written as one word, followed by its operands in 16.16 fixed form.
        void Op(std::int32_t op, std::initializer_list<double> values)
        {
            words.push_back(op);
            for (double v : values)
                words.push_back(Fx(v));
        }
    };
    Words path;
    path.Op(kPathMoveTo, { 1, 2 });
    path.Op(kPathLineTo, { 3, 4 });
    path.Op(kPathCurveTo, { 5, 6, 7, 8, 9, 10 });
    path.Op(kPathCurveToV, { 11, 12, 13, 14 });
    path.Op(kPathCurveToY, { 15, 16, 17, 18 });
    path.Op(kPathRect, { 10, 20, 30, 40 });
    path.Op(kPathClose, {});
    {
        Content(100, { { 300, 2 } });
        // The words are four bytes each, so the data's length is four times the word count.
        m_bridge.answerKeyed(kGetPathData, { 300 }, 0, path.words.data(), path.words.size() * 4);
        // The element matrix doubles both axes and shifts by 5, which only the page space call
        // uses.
        m_bridge.answerKeyed(kGetElementMatrix, { 300 }, FxMatrix(2, 0, 0, 2, 5, 5));
        CPtr<IPDEContent> content = Wrap(100);
        auto* element = dynamic_cast<IPDEPath*>(content->GetAt(0));
        ASSERT_NE(element, nullptr);

        std::vector<PDFPathSegment> segments;
        element->GetSegments(segments, false);
        ASSERT_EQ(segments.size(), 7u);
        const int counts[] = { 1, 1, 3, 2, 2, 2, 0 };
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(segments[i].op, i);
            for (int p = counts[i]; p < 3; ++p)
                EXPECT_EQ(segments[i].points[p], (PDFPoint {})) << "unused points stay zero";
        }
        // The full curve keeps its last pair, (9, 10), as its third point.
        EXPECT_EQ(segments[2].points[2], (PDFPoint { 9, 10 }));
        EXPECT_EQ(segments[5].points[0], (PDFPoint { 10, 20 }));
        // A rect is stored as its corner and the corner plus its size: (10, 20) and (10 + 30, 20 +
        // 40) = (40, 60).
        EXPECT_EQ(segments[5].points[1], (PDFPoint { 40, 60 })) << "the opposite corner";

        // Appended, never cleared; in page space with the element's matrix.
        element->GetSegments(segments, true);
        ASSERT_EQ(segments.size(), 14u);
        // The second call adds seven more segments; the first point (1, 2) becomes (2*1 + 5, 2*2 +
        // 5) = (7, 9).
        EXPECT_EQ(segments[7].points[0], (PDFPoint { 7, 9 }));
        // The rect's corners go through the matrix too: (10, 20) becomes (25, 45) and (40, 60)
        // becomes (85, 125).
        EXPECT_EQ(segments[12].points[0], (PDFPoint { 25, 45 }));
        EXPECT_EQ(segments[12].points[1], (PDFPoint { 85, 125 }));
    }
    ExpectBalanced();
}

TEST_F(ScriptedContentTest, MalformedPathDataKeepsWhatCameBeforeAndRaises)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::size_t kept;
    };
    // `kept` is how many segments must already be in the vector when the error is raised.
    const std::vector<Case> cases = {
        { "a close and two bytes", { 6, 0, 0, 0, 0, 0 }, 1 },
        { "an unknown operator", { 6, 0, 0, 0, 7, 0, 0, 0 }, 1 },
        { "a point cut short", { 0, 0, 0, 0, 0, 0, 1, 0 }, 0 },
        { "a negative operator", { 0xFF, 0xFF, 0xFF, 0xFF }, 0 },
    };
    {
        Content(100, { { 300, 2 } });
        CPtr<IPDEContent> content = Wrap(100);
        auto* element = dynamic_cast<IPDEPath*>(content->GetAt(0));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case replaces the path data for the same element, so one wrapper is reused
            // across all the cases.
            m_bridge.answerKeyed(kGetPathData, { 300 }, 0, c.data.data(), c.data.size());
            std::vector<PDFPathSegment> segments;
            try {
                element->GetSegments(segments, false);
                ADD_FAILURE() << "no error";
            } catch (const LxObj::CCheckException& e) {
                EXPECT_TRUE(IsError(e, ERR_PDF_UNKNOWN_ERROR));
                // The error message has to name the document the path came from.
                EXPECT_NE(LxObj::ToFileSystemPath(e.GetMessage()).find("scripted.pdf"), std::string::npos);
            }
            // The segments parsed before the bad data stay in the caller's vector.
            EXPECT_EQ(segments.size(), c.kept);
        }
    }
    ExpectBalanced();
}

TEST_F(ScriptedContentTest, ImageResolutionByPlacement)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        PdfBridge::FixedMatrix matrix;
        rational expected;
    };
    // Resolution is samples over inches placed on each axis, and the larger of the two is kept.
    // For a turned image, (0, 72) is 1 inch, giving 100; (-144, 0) is 2 inches, giving 400/2 =
    // 200. For a sheared one, (72, 72) is 1.41 inches in hundredths, so 300*100/141. The half-inch
    // case expects 300, not 10000.
    const Case cases[] = {
        { "150 samples per inch", 300, 450, FxMatrix(144, 0, 0, 216, 10, 10), 150 },
        { "half an inch each way", 5000, 5000, FxMatrix(36, 0, 0, 36, 0, 0), 300 },
        { "0.5 x 2 inches, 1000 rows", 20, 1000, FxMatrix(36, 0, 0, 144, 0, 0), 500 },
        { "turned a quarter", 100, 400, FxMatrix(0, 72, -144, 0, 300, 0), 200 },
        { "mirrored", 600, 60, FxMatrix(-144, 0, 0, -72, 0, 0), 300 },
        { "sheared: the length in hundredths", 300, 10, FxMatrix(72, 72, 0, 144, 0, 0),
            rational::make(300 * 100, 141) },
    };
    {
        std::vector<std::pair<PdfBridge::BridgeHandle, std::int32_t>> images;
        // Each image gets its own handle starting at 400, so its index in the content matches its
        // case.
        for (std::size_t i = 0; i < std::size(cases); ++i)
            images.push_back({ 400 + static_cast<PdfBridge::BridgeHandle>(i), 3 });
        Content(100, images);
        for (std::size_t i = 0; i < std::size(cases); ++i)
            Image(400 + static_cast<PdfBridge::BridgeHandle>(i), cases[i].width, cases[i].height, cases[i].matrix);
        CPtr<IPDEContent> content = Wrap(100);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            auto* image = dynamic_cast<IPDEImage*>(content->GetAt(static_cast<int>(i)));
            // The size reported by GetAttributes is the scripted width and height, whatever the
            // matrix.
            EXPECT_EQ(image->GetResolution(), cases[i].expected);
            EXPECT_EQ(image->GetAttributes().size, (LxObj::CSize { cases[i].width, cases[i].height }));
        }
    }
    ExpectBalanced();
}

TEST_F(ScriptedContentTest, RecommendedResolutionByWhatTheContentHolds)
{
    // Image resolutions come from an inch-square placement.
    const auto inch = FxMatrix(72, 0, 0, 72, 0, 0);
    struct Case {
        const char* name;
        std::vector<std::int32_t> types; // library types; 3 are images
        std::vector<std::int32_t> samples; // per image
        rational resolution;
        std::uint32_t flags;
    };
    // Expected: 300 and flag 1 with no images; 0 for a path or shading and 2 for text. With text,
    // 250 and 199 rise to 300, 280 stays, and 667 and 700 fall to 600. With a path, 120 gives 300,
    // 140 gives 200 and 180 stays. With a shading, 650 stays and 667 becomes 600.
    const Case cases[] = {
        { "nothing", {}, {}, 300, 1 },
        { "places only", { 10, 10 }, {}, 300, 1 },
        { "a path only", { 2 }, {}, 300, 0 },
        { "one image of 150", { 3 }, { 150 }, 150, 1 },
        { "images and places", { 10, 3, 3 }, { 90, 2000 }, 2000, 1 },
        { "text and 250", { 1, 3 }, { 250 }, 300, 2 },
        { "text and 280", { 1, 3 }, { 280 }, 280, 2 },
        { "text and 700", { 3, 1 }, { 700 }, 600, 2 },
        { "text and 199", { 1, 3 }, { 199 }, 300, 2 },
        { "text and 667", { 1, 3 }, { 667 }, 600, 2 },
        { "a path and 120", { 2, 3 }, { 120 }, 300, 0 },
        { "a path and 140", { 2, 3 }, { 140 }, 200, 0 },
        { "a path and 180", { 2, 3 }, { 180 }, 180, 0 },
        { "a shading and 650", { 15, 3 }, { 650 }, 650, 0 },
        { "a shading and 667", { 15, 3 }, { 667 }, 600, 0 },
    };
    {
        PdfBridge::BridgeHandle next = 1000;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const PdfBridge::BridgeHandle contentHandle = next++;
            std::vector<std::pair<PdfBridge::BridgeHandle, std::int32_t>> elements;
            std::size_t image = 0;
            for (std::int32_t type : c.types) {
                const PdfBridge::BridgeHandle handle = next++;
                elements.push_back({ handle, type });
                if (type == 3) {
                    // A square image placed on an inch square has a resolution equal to its sample
                    // count.
                    Image(handle, c.samples[image], c.samples[image], inch);
                    ++image;
                }
            }
            Content(contentHandle, elements);
            CPtr<IPDEContent> content = Wrap(contentHandle);
            // A fresh content handle for each case, so no result can be carried over from an
            // earlier case.
            const PDFResolution result = content->GetRecommendedResolution();
            EXPECT_EQ(result.resolution, c.resolution);
            EXPECT_EQ(result.flags, c.flags);
        }
    }
    ExpectBalanced();
}

TEST_F(ScriptedContentTest, ResolutionWalksFormsAndContainers_ToABoundedDepth)
{
    const auto inch = FxMatrix(72, 0, 0, 72, 0, 0);
    {
        // page: form -> (container -> (image 280), place); text beside.
        Content(100, { { 201, 4 }, { 202, 1 } });
        // Form 201's content holds container 211, whose content holds the image of 280; the text
        // beside it sets flag 2, so 280 is kept as in the text and 280 case.
        Nested(201, 110);
        Content(110, { { 211, 11 }, { 212, 10 } });
        Nested(211, 120);
        Content(120, { { 221, 3 } });
        Image(221, 280, 280, inch);
        // A form whose content holds the form itself.
        Content(300, { { 301, 4 }, { 302, 3 } });
        // Form 301 opens content 300 again, so the walk can only end because its depth is bounded.
        Nested(301, 300);
        Image(302, 100, 100, inch);

        // Handles 110 and 120 are reached only through the page's form and container, and they are
        // released when the page wrapper goes.
        CPtr<IPDEContent> page = Wrap(100);
        const PDFResolution nested = page->GetRecommendedResolution();
        EXPECT_EQ(nested.resolution, 280);
        EXPECT_EQ(nested.flags, 2u);
        // Kept: asked again, the library is not asked again.
        const std::string before = m_bridge.log();
        EXPECT_EQ(page->GetRecommendedResolution().resolution, 280);
        // The second answer comes from the result stored on the first call, with no new bridge
        // calls in the log.
        EXPECT_EQ(m_bridge.log(), before);

        // Content 300 is wrapped on its own, apart from the page.
        CPtr<IPDEContent> loop = Wrap(300);
        const PDFResolution looped = loop->GetRecommendedResolution();
        // Going round the loop adds nothing but the 100 image already counted, with flag 1.
        EXPECT_EQ(looped.resolution, 100);
        EXPECT_EQ(looped.flags, 1u);
    }
    ExpectBalanced();
}

TEST(TextCharacters, CodesPackFirstByteLowest_LigaturesExpandInPlace)
{
    const std::uint8_t bytes[] = { 0x01, 0x02, 0x03, 0x04, 0x05 };
    // Bytes are packed with the first byte lowest, so the first two bytes make 0x0201.
    EXPECT_EQ(PackCode(bytes, 1), 0x01);
    EXPECT_EQ(PackCode(bytes, 2), 0x0201);
    EXPECT_EQ(PackCode(bytes, 4), 0x04030201);
    // Zero bytes or more than four give -1.
    EXPECT_EQ(PackCode(bytes, 0), -1);
    EXPECT_EQ(PackCode(bytes, 5), -1);
    const std::uint8_t high[] = { 0xFF, 0xFF, 0xFF, 0xFF };
    // Four 0xFF bytes pack to all ones, which reads as -1 and is distinct from the length error
    // only by its cause.
    EXPECT_EQ(PackCode(high, 4), -1) << "all four bytes kept";

    std::vector<PDFCharRecord> records(4);
    records[0].unicode = u'x';
    records[1].unicode = u'\uFB03';
    records[1].flags = 2;
    records[2].unicode = u'\uFB00';
    records[3].unicode = u'\uFB04';
    // Each ligature record becomes the records of its letters, in place, with the later records
    // moved along.
    ExpandLigatures(records, 1);
    std::u16string text;
    for (const PDFCharRecord& record : records)
        text += record.unicode;
    // x, then ffi as f f i, ff as f f, ffl as f f l.
    EXPECT_EQ(text, u"xffiffffl");
    EXPECT_EQ(records[2].flags, 2) << "copies carry every other field";
    EXPECT_EQ(records[3].flags, 2);
    // Record 4 is the first f of the ff ligature, whose flags were 0.
    EXPECT_EQ(records[4].flags, 0);
}

class ScriptedTextTest : public ScriptedContentTest {
protected:
    // A text element of one run whose characters have the given code bytes,
    // each at x = 10 * position, drawn with `font`.
    void Text(PdfBridge::BridgeHandle element, PdfBridge::BridgeHandle font, const std::vector<std::string>& codes)
    {
        // One run whose characters begin at position 5, so the i-th code is keyed by position 5 +
        // i.
        m_bridge.answerKeyed(kGetTextRunCount, { element }, std::int32_t { 1 });
        // Answered as the first position of the run's characters; the failing test keys its third
        // character as 7.
        m_bridge.answerKeyed(kGetTextRunChars, { element, 0 }, std::int32_t { 5 });
        m_bridge.answerKeyed(kGetTextRunCharCount, { element, 0 }, static_cast<std::int32_t>(codes.size()));
        // The font is keyed by the element, run 0 and 1.
        m_bridge.answerKeyed(kGetTextRunFont, { element, 0, 1 }, font);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::int64_t position = 5 + static_cast<std::int64_t>(i);
            m_bridge.answerKeyed(kGetTextRunBytes, { element, position }, 0, codes[i].data(), codes[i].size());
            // Each character has a scale of 12 at x = 10*i, y = 700, with a box from 10*i to 10*i
            // + 6 across and 697 to 709 up.
            m_bridge.answerKeyed(kGetTextRunMatrix, { element, position, 0 }, FxMatrix(12, 0, 0, 12, 10.0 * static_cast<double>(i), 700));
            PdfBridge::FixedRect box { Fx(10.0 * static_cast<double>(i)), Fx(697), Fx(10.0 * static_cast<double>(i) + 6), Fx(709) };
            m_bridge.answerKeyed(kGetTextRunBBox, { element, position, 0 }, box);
        }
    }

    // Walks from the root through Pages, the first page, its Resources and Font dictionary to
    // `key`, then asks the client for that font object's handle.
    PdfBridge::BridgeHandle FontHandle(pltest::OpenPdf& pdf, const char* key)
    {
        CPtr<IPDFDictObject> pages = As<IPDFDictObject>(pdf.Root()->GetItem(LxObj::CString("Pages")));
        CPtr<IPDFArrayObject> kids = As<IPDFArrayObject>(pages->GetItem(LxObj::CString("Kids")));
        CPtr<IPDFDictObject> page = As<IPDFDictObject>(kids->GetItem(0));
        CPtr<IPDFDictObject> resources = As<IPDFDictObject>(page->GetItem(LxObj::CString("Resources")));
        CPtr<IPDFDictObject> fonts = As<IPDFDictObject>(resources->GetItem(LxObj::CString("Font")));
        CPtr<IPDFObject> object = fonts->GetItem(LxObj::CString(key));
        CDocContextScope scope(pdf.Context());
        return g_apdflClient.GetFontFromObject(pltest::HandleOf(object.get()));
    }

    // Sized by GetCharCount, then filled one record at a time by index.
    static std::vector<PDFCharRecord> Chars(IPDETextRun& run)
    {
        std::vector<PDFCharRecord> records(static_cast<std::size_t>(run.GetCharCount()));
        for (std::size_t i = 0; i < records.size(); ++i)
            run.GetChar(static_cast<int>(i), records[i]);
        return records;
    }
};

TEST_F(ScriptedTextTest, RecordsPerCharacter_LigaturesAndPlaceholders)
{
    {
        // The fixture supplies real fonts: one with a standard encoding and one whose codes map
        // through a table.
        pltest::OpenPdf pdf(pltest::FixturePath("fonts.pdf"));
        // Helvetica in its standard encoding: 0xAE is the fi ligature.
        const PdfBridge::BridgeHandle helvetica = FontHandle(pdf, "Helv");
        const PdfBridge::BridgeHandle mapped = FontHandle(pdf, "ToUnicode");
        Content(100, { { 500, 1 }, { 501, 1 }, { 502, 1 } });
        // Four codes: one letter, a ligature code, no bytes at all, and a two-byte code.
        Text(500, helvetica, { "A", "\xAE", std::string(), "\x01\x02" });
        Text(501, mapped, { "\x02" });
        Text(502, helvetica, {});

        CPtr<IPDEContent> content = Wrap(100);
        auto* text = dynamic_cast<IPDEText*>(content->GetAt(0));
        ASSERT_EQ(text->GetSize(), 1);
        const std::vector<PDFCharRecord> chars = Chars(*text->GetAt(0));
        // The two-byte character can give one record or more, so only the first five are fixed.
        ASSERT_GE(chars.size(), 5u);
        EXPECT_EQ(chars[0].code, 0x41);
        EXPECT_EQ(chars[0].unicode, u'A');
        EXPECT_EQ(chars[0].flags, 0);
        EXPECT_EQ(chars[0].origin, (PDFPoint { 0, 700 }));
        EXPECT_EQ(chars[0].box, (PDFRect { 0, 697, 6, 709 }));
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(chars[i].code, 0xAE);
            EXPECT_EQ(chars[i].flags & kCharMultiple, kCharMultiple);
            EXPECT_EQ(chars[i].origin, (PDFPoint { 10, 700 }));
            EXPECT_EQ(chars[i].box, (PDFRect { 10, 697, 16, 709 }));
        }
        EXPECT_EQ(chars[1].unicode, u'f');
        EXPECT_EQ(chars[2].unicode, u'i');
        // No code bytes, nothing translated: the placeholder.
        EXPECT_EQ(chars[3].code, -1);
        EXPECT_EQ(chars[3].unicode, u'\uFFFD');
        EXPECT_EQ(chars[3].flags, kCharNotInFont);
        EXPECT_EQ(chars[3].origin, (PDFPoint { 20, 700 }));
        // Two code bytes, first byte lowest, in every record of the character.
        for (std::size_t i = 4; i < chars.size(); ++i)
            EXPECT_EQ(chars[i].code, 0x0201);

        // One code to two code units: both records marked.
        const std::vector<PDFCharRecord> ab = Chars(*dynamic_cast<IPDEText*>(content->GetAt(1))->GetAt(0));
        // Code 2 in the mapped font gives "ab", one record per code unit, both marked as part of a
        // multiple and both with code 2.
        ASSERT_EQ(ab.size(), 2u);
        EXPECT_EQ(ab[0].unicode, u'a');
        EXPECT_EQ(ab[1].unicode, u'b');
        EXPECT_EQ(ab[0].flags & kCharMultiple, kCharMultiple);
        EXPECT_EQ(ab[1].flags & kCharMultiple, kCharMultiple);
        // Only the first record's code is checked here; both records share the same character.
        EXPECT_EQ(ab[0].code, 2);

        // An empty run: no records and no font asked for.
        const std::string before = m_bridge.log();
        EXPECT_EQ(dynamic_cast<IPDEText*>(content->GetAt(2))->GetAt(0)->GetCharCount(), 0);
        // Only the part of the log written after `before` is searched.
        EXPECT_EQ(Count(m_bridge.log().substr(before.size()), "GetTextRunFont"), 0);

        // Runs are shared by element and index.
        CDocContextScope scope(pdf.Context());
        // The factory returns the same run wrapper for element 500, run 0.
        EXPECT_EQ(g_objCreator.GetTextRunWrapper(500, 0, pdf.Context()).get(), text->GetAt(0));
    }
    ExpectBalanced();
}

TEST_F(ScriptedTextTest, AComputationThatRaisesLeavesNoRecords)
{
    {
        pltest::OpenPdf pdf(pltest::FixturePath("fonts.pdf"));
        const PdfBridge::BridgeHandle helvetica = FontHandle(pdf, "Helv");
        Content(100, { { 500, 1 } });
        Text(500, helvetica, { "A", "B", "C" });
        // The third character's box fails once.
        m_bridge.answerKeyed(kGetTextRunBBox, { 500, 7, 0 }, 11, nullptr, 0);

        CPtr<IPDEContent> content = Wrap(100);
        IPDETextRun* run = dynamic_cast<IPDEText*>(content->GetAt(0))->GetAt(0);
        // Both attempts raise while the failing answer stands, so the failed attempt did not leave
        // partial records behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                run->GetCharCount();
                ADD_FAILURE() << "no error";
            } catch (const LxObj::CCheckException& e) {
                EXPECT_TRUE(IsError(e, ERR_PDF_UNKNOWN_ERROR));
            }
        }
        PdfBridge::FixedRect box { Fx(20), Fx(697), Fx(26), Fx(709) };
        // The box answer is replaced with a good one, and the next count runs the computation
        // again.
        m_bridge.answerKeyed(kGetTextRunBBox, { 500, 7, 0 }, box);
        // All three records come back, with the third one's box taken from the new answer.
        const std::vector<PDFCharRecord> chars = Chars(*run);
        ASSERT_EQ(chars.size(), 3u);
        EXPECT_EQ(chars[2].unicode, u'C');
        EXPECT_EQ(chars[2].box, (PDFRect { 20, 697, 26, 709 }));
    }
    ExpectBalanced();
}

} // namespace

// The element tree of each page of the generated content documents,
// through the plug-in's interfaces, against the tree the generator wrote
// beside the document as JSON.
#include "IPDEText.h"
#include "IPDFDocument.h"
#include "IPDFPage.h"
#include "IPDFSElement.h"
#include "ObjectTestSupport.h"
#include "PdfIntakeImpl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

namespace {

using LxObj::CPtr;
using nlohmann::json;
using namespace PdfIntake;

// Values are compared as doubles; 0.01 absorbs rounding in the rational values and in the numbers
// of the generator's JSON.
constexpr double kTolerance = 0.01;

// Turns the generator's type numbers into the engine's kPDE constants. A number missing from the
// map makes at throw std::out_of_range, so the test fails rather than comparing against a wrong
// type.
int EngineType(int bridgeType)
{
    static const std::map<int, int> types = { { 1, kPDEText }, { 2, kPDEPath }, { 3, kPDEImage }, { 4, kPDEForm },
        { 10, kPDEPlace }, { 11, kPDEContainer }, { 15, kPDEShading } };
    return types.at(bridgeType);
}

// Returns the position of a colour-space name in this list, and that position is compared directly
// with a colour's family. The order of the list is therefore what ties each name to a family
// value. A name not in the list gives kUnknownFamily.
int Family(const std::string& name)
{
    static const char* const names[] = { "DeviceCMYK", "DeviceGray", "DeviceN", "DeviceRGB", "CalGray", "CalRGB",
        "Lab", "ICCBased", "Indexed", "Pattern", "Separation" };
    for (int i = 0; i < 11; ++i) {
        if (name == names[i])
            return i;
    }
    return kUnknownFamily;
}

void ExpectNear(const LxObj::rational& value, const json& expected, const std::string& what)
{
    EXPECT_NEAR(value.toDouble(), expected.get<double>(), kTolerance) << what;
}

void ExpectRect(const PDFRect& rect, const json& expected, const std::string& what)
{
    // The order x1, y1, x2, y2 matches the four entries of a JSON box.
    const LxObj::rational values[] = { rect.x1, rect.y1, rect.x2, rect.y2 };
    for (int i = 0; i < 4; ++i)
        ExpectNear(values[i], expected.at(i), what + " box");
}

void ExpectMatrix(const PDFMatrix& m, const json& expected, const std::string& what)
{
    // a to f in order, matching the six entries of a JSON matrix.
    const LxObj::rational values[] = { m.a, m.b, m.c, m.d, m.e, m.f };
    for (int i = 0; i < 6; ++i)
        ExpectNear(values[i], expected.at(i), what + " matrix");
}

void ExpectColor(const PDFColor& color, const json& expected, const std::string& what)
{
    EXPECT_EQ(color.family, Family(expected.at(0).get<std::string>())) << what;
    EXPECT_EQ(color.count, expected.at(1).get<int>()) << what;
    // Only the components the JSON lists are compared, and never more than four.
    for (std::size_t i = 0; i < expected.at(2).size() && i < 4; ++i)
        ExpectNear(color.components[i], expected.at(2).at(i), what);
}

// Packs a hex string with its first byte lowest: "4142" gives 0x41 | 0x42 << 8 = 0x4241. Only
// strings of one to four bytes give a code; any other length gives -1.
std::int32_t PackedCode(const std::string& hex)
{
    std::uint32_t code = 0;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        code |= static_cast<std::uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16)) << (4 * i);
    return hex.size() / 2 >= 1 && hex.size() / 2 <= 4 ? static_cast<std::int32_t>(code) : -1;
}

class ElementTreeTest : public pltest::WrapperTest {
protected:
    void ExpectContent(IPDEContent& content, const json& elements, const std::string& where, int depth = 0)
    {
        // The depth bound stops a runaway nesting of forms and containers from recursing without
        // end.
        ASSERT_LT(depth, 100);
        // Asserting the count first means GetAt is never called past the end when the sizes
        // differ.
        ASSERT_EQ(content.GetSize(), static_cast<int>(elements.size())) << where;
        for (std::size_t i = 0; i < elements.size(); ++i)
            ExpectElement(*content.GetAt(static_cast<int>(i)), elements[i], where + "/" + std::to_string(i), depth);
    }

    void ExpectElement(IPDEElement& element, const json& e, const std::string& where, int depth)
    {
        // The type is asserted before any dynamic_cast to a reference below, so each cast matches
        // the element's real kind and cannot throw std::bad_cast.
        const int type = EngineType(e.at("type").get<int>());
        ASSERT_EQ(element.GetType(), type) << where;
        ExpectRect(element.GetBBox(), e.at("bbox"), where);
        ExpectMatrix(element.GetMatrix(), e.at("matrix"), where);
        switch (type) {
        case kPDEPath:
            ExpectPath(dynamic_cast<IPDEPath&>(element), e, where);
            break;
        case kPDEImage:
            ExpectImage(dynamic_cast<IPDEImage&>(element), e, where);
            break;
        case kPDEForm: {
            auto& form = dynamic_cast<IPDEForm&>(element);
            ExpectRect(form.GetFormBBox(), e.at("form").at("bbox"), where + " form");
            ExpectMatrix(form.GetFormMatrix(), e.at("form").at("matrix"), where + " form");
            EXPECT_NE(form.GetXObject().get(), nullptr) << where;
            CPtr<IPDEContent> nested = form.GetContent();
            // A form's content is compared one level deeper against the JSON's own element list
            // for that form.
            ExpectContent(*nested, e.at("elements"), where, depth + 1);
            break;
        }
        case kPDEPlace: {
            auto& place = dynamic_cast<IPDEPlace&>(element);
            EXPECT_EQ(std::string(place.GetTag().c_str()), e.at("tag").get<std::string>()) << where;
            // Only whether a property dictionary exists is compared, not what it holds.
            EXPECT_EQ(place.GetDict().get() != nullptr, e.at("dict").get<bool>()) << where;
            break;
        }
        case kPDEContainer:
            ExpectContainer(dynamic_cast<IPDEContainer&>(element), e, where, depth);
            break;
        case kPDEText:
            ExpectText(dynamic_cast<IPDEText&>(element), e, where);
            break;
        // Shading elements, and any other kind, are checked only by type, box and matrix.
        default:
            break;
        }
    }

    void ExpectPath(IPDEPath& path, const json& e, const std::string& where)
    {
        // Only the low three bits of the generator's flags count as paint flags.
        EXPECT_EQ(path.GetPaintFlags(), e.at("flags").get<std::uint32_t>() & 7u) << where;
        std::vector<PDFPathSegment> segments;
        // With false the points stay in the path's own space, before its matrix, as the generator
        // wrote them.
        path.GetSegments(segments, false);
        const json& data = e.at("data");
        ASSERT_EQ(segments.size(), data.size()) << where;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const json& words = data[i];
            EXPECT_EQ(segments[i].op, words.at(0).get<int>()) << where;
            std::vector<double> values;
            for (std::size_t k = 1; k < words.size(); ++k)
                values.push_back(words[k].get<double>());
            // The generator writes a rectangle as x, y, width, height, while the engine gives two
            // corners. So 10 20 30 40 becomes (10, 20) and (40, 60).
            if (segments[i].op == kPathRect && values.size() == 4) {
                values[2] += values[0];
                values[3] += values[1];
            }
            // At most three points are compared per segment, and only as many as the JSON has
            // coordinate pairs for.
            for (std::size_t k = 0; k < values.size() / 2 && k < 3; ++k) {
                EXPECT_NEAR(segments[i].points[k].x.toDouble(), values[2 * k], kTolerance) << where;
                EXPECT_NEAR(segments[i].points[k].y.toDouble(), values[2 * k + 1], kTolerance) << where;
            }
        }
        const json& graphics = e.at("graphics");
        CPtr<IPDEGraphicsState> state = path.GetGraphicsState();
        // ColorB is checked against the fill colour and ColorA against the stroke colour.
        ExpectColor(state->GetColorB(), graphics.at("fill"), where + " fill");
        ExpectColor(state->GetColorA(), graphics.at("stroke"), where + " stroke");
        ExpectNear(state->GetLineWidthValue(), graphics.at("width"), where + " width");
        const PDFDash dash = state->GetDash();
        // The JSON dash is [array, phase]. The count must equal the array's length before any
        // values are read.
        ASSERT_EQ(dash.count, static_cast<int>(graphics.at("dash").at(0).size())) << where;
        for (int i = 0; i < dash.count; ++i)
            ExpectNear(dash.values[i], graphics.at("dash").at(0).at(i), where + " dash");
        ExpectNear(dash.phase, graphics.at("dash").at(1), where + " phase");
        // IntAttribute1 is checked against the line cap and IntAttribute2 against the line join.
        EXPECT_EQ(state->GetIntAttribute1(), graphics.at("cap").get<int>()) << where;
        EXPECT_EQ(state->GetIntAttribute2(), graphics.at("join").get<int>()) << where;
    }

    void ExpectImage(IPDEImage& image, const json& e, const std::string& where)
    {
        const PDFImageAttributes attributes = image.GetAttributes();
        EXPECT_EQ(attributes.size.cx, e.at("width").get<int>()) << where;
        EXPECT_EQ(attributes.size.cy, e.at("height").get<int>()) << where;
        EXPECT_EQ(attributes.bitsPerComponent, e.at("bpc").get<int>()) << where;
        EXPECT_EQ(attributes.flags, e.at("flags").get<std::uint32_t>()) << where;
        EXPECT_EQ(image.GetColorFamily(), Family(e.at("family").get<std::string>())) << where;
        EXPECT_EQ(image.GetComponentCount(), e.at("count").get<int>()) << where;
        // Whether an XObject exists must agree with whether the JSON value is non-null.
        EXPECT_EQ(image.GetXObject().get() != nullptr, !e.at("xobject").is_null()) << where;
        if (!e.at("linked").is_null()) {
            CPtr<IPDEImage> linked = image.GetLinkedImage();
            ASSERT_NE(linked.get(), nullptr) << where;
            // Any non-null JSON value requires a linked image; its width is checked only when the
            // JSON gives one.
            if (e.at("linked").is_object() && e.at("linked").contains("width")) {
                EXPECT_EQ(linked->GetAttributes().size.cx, e.at("linked").at("width").get<int>()) << where;
            }
        }
    }

    void ExpectContainer(IPDEContainer& container, const json& e, const std::string& where, int depth)
    {
        EXPECT_EQ(std::string(container.GetTag().c_str()), e.at("tag").get<std::string>()) << where;
        EXPECT_EQ(container.GetDict().get() != nullptr, e.at("dict").get<bool>()) << where;
        if (!e.at("struct").is_null()) {
            CPtr<IPDFSElement> element = container.GetStructElement();
            ASSERT_NE(element.get(), nullptr) << where;
            // The structure element must list this very container among its content kids, compared
            // by pointer.
            IArray<IPDEElement>* kids = element->GetContentKids();
            bool found = false;
            for (int k = 0; k < kids->GetSize(); ++k)
                found |= kids->GetAt(k) == static_cast<IPDEElement*>(&container);
            EXPECT_TRUE(found) << where << ": the structure element's kid is this container";
        }
        CPtr<IPDEContent> nested = container.GetContent();
        ExpectContent(*nested, e.at("elements"), where, depth + 1);
    }

    void ExpectText(IPDEText& text, const json& e, const std::string& where)
    {
        std::vector<PDFCharRecord> records;
        std::vector<PDFTextState> states;
        // Flattens every run into one list of records, each paired with its run's text state, so
        // characters can be matched across run boundaries.
        for (int r = 0; r < text.GetSize(); ++r) {
            IPDETextRun& run = *text.GetAt(r);
            const PDFTextState state = run.GetTextState();
            for (int i = 0; i < run.GetCharCount(); ++i) {
                records.emplace_back();
                run.GetChar(i, records.back());
                states.push_back(state);
            }
        }
        std::size_t next = 0;
        for (const json& c : e.at("chars")) {
            ASSERT_LT(next, records.size()) << where;
            // Each JSON character is matched against the next record not yet used, and only that
            // first record is compared.
            const PDFCharRecord& first = records[next];
            const std::string at = where + " char " + std::to_string(next);
            // The placeholder of a character nothing translates has no code.
            const bool placeholder = first.code == -1 && first.unicode == u'\uFFFD' && first.flags == kCharNotInFont;
            if (!placeholder) {
                EXPECT_EQ(first.code, PackedCode(c.at("code").get<std::string>())) << at;
            }
            ExpectNear(first.origin.x, c.at("matrix").at(4), at + " origin");
            ExpectNear(first.origin.y, c.at("matrix").at(5), at + " origin");
            ExpectRect(first.box, c.at("bbox"), at);
            const PDFTextState& state = states[next];
            const json& s = c.at("state");
            EXPECT_EQ(state.renderMode, s.at(2).get<int>()) << at;
            // The JSON state holds the render mode at index 2. Entries 0, 1, 3, 4 and 5 correspond
            // in turn to the five values of the record's state.
            const int order[] = { 0, 1, 3, 4, 5 };
            for (int i = 0; i < 5; ++i)
                ExpectNear(state.values[i], s.at(order[i]), at + " state");
            // The further records of a character that gave several.
            ++next;
            // Skips further records only when they are flagged as multiple and repeat the first
            // record's origin, box and code. Several records from one code, each giving its own
            // Unicode character, thus count as one JSON character.
            while ((first.flags & kCharMultiple) != 0 && next < records.size()
                && (records[next].flags & kCharMultiple) != 0 && records[next].origin == first.origin
                && records[next].box == first.box && records[next].code == first.code)
                ++next;
        }
        // Every record must have been used by some JSON character, so extra records fail here.
        EXPECT_EQ(next, records.size()) << where;
    }
};

TEST_F(ElementTreeTest, EachPageGivesTheTreeItsGeneratorWrote)
{
    // Each fixture comes as a PDF and a JSON file of the same name.
    for (const char* name : { "content-paths", "content-images", "content-forms", "content-marked", "content-text" }) {
        SCOPED_TRACE(name);
        json expected;
        std::ifstream(pltest::FixturePath((std::string(name) + ".json").c_str())) >> expected;
        // The intake object and the document live only for one pass of the loop, so they are
        // released before ExpectAllReleased checks that nothing is still held.
        CPdfIntakeImpl intake;
        CPtr<IPDFDocument> document
            = intake.Open(LxObj::FromFileSystemPath(pltest::FixturePath((std::string(name) + ".pdf").c_str())), nullptr);
        const json& pages = expected.at("pages");
        ASSERT_EQ(document->GetPageCount(), static_cast<int>(pages.size()));
        for (std::size_t index = 0; index < pages.size(); ++index) {
            CPtr<IPDFPage> page = document->GetPage(static_cast<int>(index));
            CPtr<IPDEContent> content = page->GetContent();
            ExpectContent(*content, pages[index].at("elements"), "page " + std::to_string(index + 1));
        }
    }
    ExpectAllReleased();
}

} // namespace

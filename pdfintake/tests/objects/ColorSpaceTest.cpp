// Colour records and display colours over the colour spaces of colors.pdf,
// through the real bridge's colour management; the test bridge answers for
// a colour-space handle of its own with the family, count and object of a
// space of the document. And the graphics state made from a bridge record.
#include "APDFLClient.h"
#include "DocContext.h"
#include "ObjectTestSupport.h"
#include "PDEGraphicsState.h"
#include "PDFColorSpaces.h"
#include "PdfIntakeStatics.h"

#include "LxHost.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using LxObj::CPtr;
using LxObj::CString;
using LxObj::rational;
using namespace PdfIntake;

// The handle the test bridge answers colour-space questions for.
constexpr PdfBridge::BridgeHandle kSpaceHandle = 0x7777;

PdfBridge::Fixed F(double value)
{
    // Converts to 16.16 fixed point, rounding halves away from zero: 1.5 gives 98304, -0.25 gives
    // -16384 and 1 gives 65536.
    return static_cast<PdfBridge::Fixed>(value * 65536 + (value < 0 ? -0.5 : 0.5));
}

// A document's context as the document keeps it: retained spaces and
// conversions, and the cache of spaces, all released by ReleaseAll.
class RecordingContext final : public IDocContext {
public:
    explicit RecordingContext(LxObj::CUnicodeString path)
        : m_path(std::move(path))
    {
    }

    LxObj::CUnicodeString GetFileName() override { return m_path; }
    // Every retained handle is kept for ReleaseAll, so the test can compare it with the spaces the
    // bridge made.
    void RetainColorSpace(ColorSpaceHandle space) override { spaces.push_back(space); }
    void RetainColorConversion(ColorConversionHandle conversion) override
    {
        conversions.push_back(conversion);
    }
    // A second registration under the same key raises, so each key maps to one space. A registered
    // space is also added to `spaces`, so ReleaseAll releases it once.
    void RegisterColorSpace(std::uint32_t key, ColorSpaceHandle space) override
    {
        if (!cache.emplace(key, space).second)
            LX_RAISE_INTERNAL_ERROR();
        spaces.push_back(space);
    }
    // `space` is only written on a hit.
    bool FindColorSpace(std::uint32_t key, ColorSpaceHandle& space) override
    {
        auto found = cache.find(key);
        if (found == cache.end())
            return false;
        space = found->second;
        return true;
    }

    // Releases go through g_apdflClient; the tests call this inside a CDocContextScope. All three
    // lists are cleared, so a second call releases nothing.
    void ReleaseAll()
    {
        for (ColorConversionHandle conversion : conversions)
            g_apdflClient.ReleaseColorConversion(static_cast<PdfBridge::BridgeHandle>(conversion));
        for (ColorSpaceHandle space : spaces)
            g_apdflClient.ReleaseColorSpace(static_cast<PdfBridge::BridgeHandle>(space));
        conversions.clear();
        spaces.clear();
        cache.clear();
    }

    std::vector<ColorSpaceHandle> spaces;
    std::vector<ColorConversionHandle> conversions;
    std::map<std::uint32_t, ColorSpaceHandle> cache;

private:
    LxObj::CUnicodeString m_path;
};

// Counts whole lines equal to `line`. A match needs the line's newline after it and, before it,
// the start of the log or a newline, so for the log "A\nAB\nBA\nA\n" the count of "A" is 2.
int Count(const std::string& log, const std::string& line)
{
    int count = 0;
    for (std::size_t at = log.find(line + "\n"); at != std::string::npos;
         at = log.find(line + "\n", at + 1)) {
        if (at == 0 || log[at - 1] == '\n')
            ++count;
    }
    return count;
}

class ColorSpaceTest : public pltest::WrapperTest {
protected:
    // Walks Root, then Pages, the first of Kids, Resources and ColorSpace in colors.pdf, inside
    // the document's own context. Colours are made later under m_context, a separate
    // RecordingContext with the same file name, so the handles they retain can be inspected.
    void SetUp() override
    {
        pltest::WrapperTest::SetUp();
        m_pdf.emplace(pltest::FixturePath("colors.pdf"));
        m_context = CPtr<RecordingContext>(new RecordingContext(m_pdf->Context()->GetFileName()));
        CDocContextScope scope(m_pdf->Context());
        CPtr<IPDFObject> pages = m_pdf->Root()->GetItem(CString("Pages"));
        CPtr<IPDFObject> kids = dynamic_cast<IPDFDictObject&>(*pages).GetItem(CString("Kids"));
        CPtr<IPDFObject> page = dynamic_cast<IPDFArrayObject&>(*kids).GetItem(0);
        CPtr<IPDFObject> resources
            = dynamic_cast<IPDFDictObject&>(*page).GetItem(CString("Resources"));
        m_spaces = As<IPDFDictObject>(
            dynamic_cast<IPDFDictObject&>(*resources).GetItem(CString("ColorSpace")));
        ASSERT_TRUE(m_spaces);
    }

    // Recorded handles are released before the dictionary and the document go. This lets
    // ExpectAllReleased check that every bridge object was balanced.
    void TearDown() override
    {
        {
            CDocContextScope scope(m_context.get());
            m_context->ReleaseAll();
        }
        m_spaces = nullptr;
        m_pdf.reset();
        ExpectAllReleased();
    }

    // The test bridge answers for kSpaceHandle with the space `name`.
    void AnswerSpace(const char* name, std::int32_t family, std::int32_t count)
    {
        const CPtr<IPDFObject> space = m_spaces->GetItem(CString(name));
        ASSERT_TRUE(space) << name;
        // The object handle's two words are packed into one 64-bit answer, word1 low and word2
        // high.
        const PdfBridge::PdfObj handle = pltest::HandleOf(space.get());
        m_bridge.answerValue(41, family);
        m_bridge.answerValue(42, count);
        m_bridge.answerValue(43,
            static_cast<std::int64_t>(handle.word1)
                | static_cast<std::int64_t>(handle.word2) << 32);
    }

    // The colour names kSpaceHandle, which the answers just queued resolve to the named space.
    // Only the first components.size() entries are set, and MakeColorRecord runs under m_context
    // so the spaces it makes are recorded there.
    PDFColor Make(
        const char* name, std::int32_t family, std::int32_t count, std::vector<double> components)
    {
        AnswerSpace(name, family, count);
        PdfBridge::BridgeColor color;
        color.space = kSpaceHandle;
        for (std::size_t index = 0; index < components.size(); ++index)
            color.components[index] = F(components[index]);
        CDocContextScope scope(m_context.get());
        return MakeColorRecord(color);
    }

    std::optional<pltest::OpenPdf> m_pdf;
    CPtr<RecordingContext> m_context;
    CPtr<IPDFDictObject> m_spaces;
};

struct DisplayCase {
    const char* name;
    std::int32_t family;
    std::int32_t count;
    std::vector<double> components;
    // The display colour, with the tolerance per channel.
    std::int32_t expected;
    int tolerance;
    // Or the error it raises.
    const LxObj::CError* error;
};

TEST_F(ColorSpaceTest, DisplayColorsOfEveryFamily)
{
    const DisplayCase cases[] = {
        { "RGB", kDeviceRGB, 3, { 1, 0.5, 0 }, 0x0080FF, 0, nullptr },
        { "Gray", kDeviceGray, 1, { 0.5 }, 0x808080, 0, nullptr },
        // Clamped, not wrapped to the low byte.
        { "RGB", kDeviceRGB, 3, { 1.01, 0, 0 }, 0x0000FF, 0, nullptr },
        { "RGB", kDeviceRGB, 3, { -0.2, 2, 0 }, 0x00FF00, 0, nullptr },
        { "RGB", kDeviceRGB, 1, { 1 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "CMYK", kDeviceCMYK, 3, { 0, 0, 0 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "CalGrayNoWhite", kCalGray, 1, { 0.5 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "CalGrayNoDict", kCalGray, 1, { 0.5 }, 0, 0, &ERR_EN_BAD_PDF_OBJECT },
        { "RGB", kCalGray, 1, { 0.5 }, 0, 0, &ERR_EN_BAD_PDF_OBJECT },
        { "CalGray", kCalGray, 3, { 0.5, 0, 0 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        // Gamma 2: a quarter of the light, sRGB's 137.
        { "CalGray", kCalGray, 1, { 0.5 }, 0x898989, 4, nullptr },
        { "CalRGB", kCalRGB, 3, { 1, 0.5, 0 }, 0x0080FF, 8, nullptr },
        { "ICC", kICCBased, 3, { 1, 0.5, 0 }, 0x0080FF, 2, nullptr },
        { "ICC", kICCBased, 1, { 1 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "ICCDamaged", kICCBased, 3, { 1, 0.5, 0 }, -1, 0, nullptr },
        { "CMYK", kDeviceCMYK, 4, { 0, 0, 0, 0 }, 0xFFFFFF, 20, nullptr },
        { "SepSampled", kSeparation, 1, { 1 }, 0x0080FF, 0, nullptr },
        { "SepSampled", kSeparation, 2, { 1, 1 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "SepDeviceN", kSeparation, 1, { 1 }, -1, 0, nullptr },
        { "SepIndexed", kSeparation, 1, { 1 }, -1, 0, nullptr },
        { "SepPattern", kSeparation, 1, { 1 }, -1, 0, nullptr },
        { "SepType2", kSeparation, 1, { 1 }, -1, 0, nullptr },
        // An alternate space of no known family has no display colour.
        { "SepUnknownName", kSeparation, 1, { 1 }, -1, 0, nullptr },
        { "SepNumberInArray", kSeparation, 1, { 1 }, 0, 0, &ERR_EN_BAD_PDF_OBJECT },
        { "SepNumber", kSeparation, 1, { 1 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "SepLoop", kSeparation, 1, { 1 }, 0, 0, &ERR_PDF_INVALID_PDF_FILE },
        { "Indexed", kIndexed, 1, { 1 }, -1, 0, nullptr },
        { "Pattern", kPattern, 0, {}, -1, 0, nullptr },
        { "DeviceN", kDeviceN, 2, { 1, 1 }, -1, 0, nullptr },
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Any CCheckException counts as caught, but its name must match the case's error.
        if (c.error) {
            try {
                Make(c.name, c.family, c.count, c.components);
                ADD_FAILURE() << "no error";
            } catch (const LxObj::CCheckException& e) {
                EXPECT_EQ(e.GetName(), c.error->GetName());
            }
            continue;
        }
        const PDFColor color = Make(c.name, c.family, c.count, c.components);
        EXPECT_EQ(color.family, c.family);
        EXPECT_EQ(color.count, c.count);
        // Cases with no display colour or no tolerance are compared exactly.
        if (c.expected < 0 || c.tolerance == 0) {
            EXPECT_EQ(color.display, c.expected) << std::hex << color.display;
            continue;
        }
        ASSERT_GE(color.display, 0);
        // The display packs red in the low byte, then green, then blue: RGB 1, 0.5, 0 is 0x0080FF,
        // where 0.5 * 255 = 127.5 rounds up to 0x80.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR((color.display >> (8 * channel)) & 0xFF,
                (c.expected >> (8 * channel)) & 0xFF, c.tolerance)
                << std::hex << color.display;
    }
}

TEST_F(ColorSpaceTest, LabComponentsBecomeEightBitLab)
{
    const PDFColor white = Make("Lab", kLab, 3, { 100, 0, 0 });
    // White must come out near 255 in both the low and high channels.
    EXPECT_GE(white.display & 0xFF, 250) << std::hex << white.display;
    EXPECT_GE((white.display >> 16) & 0xFF, 250) << std::hex << white.display;
    // L 100, a -128 and b 127.6 are the bytes 255, 0 and 255: within the
    // range, no error, a colour.
    m_bridge.reset();
    const PDFColor edge = Make("Lab", kLab, 3, { 100, -128, 127.6 });
    EXPECT_GE(edge.display, 0);
    // The record keeps the components as given, not the bytes sent to the bridge.
    EXPECT_EQ(edge.components[0], rational(100));
    EXPECT_EQ(m_bridge.details(), "ConvertColor 3 255 0 255\n");
}

TEST_F(ColorSpaceTest, CalGrayParametersReachTheBridge)
{
    // The integer Gamma 2, the white point, and no BlackPoint as 0, 0, 0.
    m_bridge.reset();
    Make("CalGray", kCalGray, 1, { 0.5 });
    EXPECT_EQ(m_bridge.details(),
        "CreateCalGraySpace 2 0.9505 1 1.089 0 0 0\n"
        "ConvertColor 0 128\n");
}

TEST_F(ColorSpaceTest, SpacesAreCachedPerDocumentAndBalanced)
{
    m_bridge.reset();
    // The second CMYK colour finds the cached space, so the log shows one CreateICCSpace. Black
    // comes out dark, each channel at 80 or less.
    Make("CMYK", kDeviceCMYK, 4, { 0, 0, 0, 0 });
    const PDFColor black = Make("CMYK", kDeviceCMYK, 4, { 0, 0, 0, 1 });
    EXPECT_EQ(Count(m_bridge.log(), "CreateICCSpace"), 1) << "the CMYK space is made once";
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_LE((black.display >> (8 * channel)) & 0xFF, 80) << std::hex << black.display;

    Make("ICC", kICCBased, 3, { 0, 0, 0 });
    Make("ICC", kICCBased, 3, { 1, 1, 1 });
    EXPECT_EQ(Count(m_bridge.log(), "CreateICCSpace"), 2) << "one ICC space per profile stream";

    // A rejected profile is not cached: the next colour asks again.
    EXPECT_EQ(Make("ICCDamaged", kICCBased, 3, { 0, 0, 0 }).display, -1);
    EXPECT_EQ(Make("ICCDamaged", kICCBased, 3, { 0, 0, 0 }).display, -1);
    EXPECT_EQ(Count(m_bridge.log(), "CreateICCSpace"), 4);

    // Calibrated spaces are made for every colour.
    Make("CalGray", kCalGray, 1, { 0.5 });
    Make("CalGray", kCalGray, 1, { 0.5 });
    Make("CalRGB", kCalRGB, 3, { 0.5, 0.5, 0.5 });
    Make("Lab", kLab, 3, { 50, 0, 0 });
    const std::string log = m_bridge.log();
    EXPECT_EQ(Count(log, "CreateCalGraySpace"), 2);
    // Subtracting 2 drops the two damaged ICC attempts, which leave nothing retained. The
    // remaining count of spaces made must equal what the context holds, and the release below must
    // match it one for one.
    const int made = Count(log, "CreateICCSpace") - 2 + Count(log, "CreateCalGraySpace")
        + Count(log, "CreateCalRGBSpace") + Count(log, "CreateLabSpace")
        + Count(log, "GetOutputSpace");
    EXPECT_EQ(static_cast<int>(m_context->spaces.size()), made);
    EXPECT_EQ(static_cast<int>(m_context->conversions.size()), Count(log, "CreateColorConversion"));

    m_bridge.reset();
    {
        CDocContextScope scope(m_context.get());
        m_context->ReleaseAll();
    }
    EXPECT_EQ(Count(m_bridge.log(), "ReleaseColorSpace"), made);
    EXPECT_EQ(Count(m_bridge.log(), "ReleaseColorConversion"), Count(log, "CreateColorConversion"));
}

TEST_F(ColorSpaceTest, GraphicsStateTakesColorAFromTheSecondBlock)
{
    AnswerSpace("RGB", kDeviceRGB, 3);
    PdfBridge::BridgeGraphicsState record;
    // The first component of the fill is 1 (red), and the third component of the stroke is 1
    // (blue).
    record.fill = { kSpaceHandle, { F(1), 0, 0, 0 } };
    record.stroke = { kSpaceHandle, { 0, 0, F(1), 0 } };
    record.lineWidth = F(1.5);
    record.dashPhase = F(0.25);
    record.dashCount = 0;
    for (int index = 0; index < 11; ++index)
        record.dash[index] = F(index + 1);
    record.lineCap = 7;
    record.lineJoin = -3;

    struct DashCase {
        std::int32_t count;
        int values;
    };
    // A dash count of 15 is cut to the 11 values the record holds, a negative count gives none,
    // and slots past the count read 0.
    for (const DashCase d :
        { DashCase { 0, 0 }, DashCase { 3, 3 }, DashCase { 15, 11 }, DashCase { -2, 0 } }) {
        record.dashCount = d.count;
        CPtr<IPDEGraphicsState> state;
        {
            CDocContextScope scope(m_context.get());
            state = CPtr<IPDEGraphicsState>(new CPDEGraphicsState(record));
        }
        // Colour A comes from the stroke, the second block (blue, 0xFF0000), and colour B from the
        // fill (red, 0x0000FF).
        EXPECT_EQ(state->GetColorA().display, 0xFF0000);
        EXPECT_EQ(state->GetColorB().display, 0x0000FF);
        EXPECT_EQ(state->GetLineWidthValue(), rational::make(3, 2));
        // A line cap of 7 and a line join of -3 pass through unchanged.
        EXPECT_EQ(state->GetIntAttribute1(), 7);
        EXPECT_EQ(state->GetIntAttribute2(), -3);
        const PDFDash dash = state->GetDash();
        EXPECT_EQ(dash.phase, rational::make(1, 4));
        EXPECT_EQ(dash.count, d.values);
        for (int index = 0; index < PDFDash::kMaxValues; ++index)
            EXPECT_EQ(dash.values[index], index < d.values ? rational(index + 1) : rational(0))
                << d.count << " " << index;
    }
}

TEST(ColorArithmetic, RoundsHalvesUpAndClampsBytes)
{
    // Halves round toward plus infinity: 5/2 gives 3, -5/2 gives -2 and -7/2 gives -3, while 7/3
    // gives 2.
    EXPECT_EQ(RoundRational(5, 2), 3);
    EXPECT_EQ(RoundRational(-5, 2), -2);
    EXPECT_EQ(RoundRational(-7, 2), -3);
    EXPECT_EQ(RoundRational(7, 3), 2);
    // A value in 0..1 is scaled by 255, rounded and clamped: 1/2 gives 127.5, so 128; 101/100
    // gives 257.55, so 255; -1 gives 0; 1/255 gives 1.
    EXPECT_EQ(ClampedByte(rational::make(1, 2)), 128);
    EXPECT_EQ(ClampedByte(rational::make(101, 100)), 255);
    EXPECT_EQ(ClampedByte(rational(-1)), 0);
    EXPECT_EQ(ClampedByte(rational::make(1, 255)), 1);
}

} // namespace

// The bridge's colour management, loaded directly: spaces from profiles and
// calibration parameters, conversions to sRGB, sharing and releases, and the
// memory it takes from the heap.
#include "LoadedBridgeTest.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

using namespace PdfBridge;

namespace {

using PrivateHeap = PdfIntake::CMemoryManager;

// sRGB's primaries (D65), row by row as a PDF CalRGB matrix, and its white.
constexpr double kSrgbMatrix[9]
    = { 0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505 };
// White point X, Y, Z equals the sum of each column of the matrix above: X 0.4124 + 0.3576 +
// 0.1805 = 0.9505, Y 0.2126 + 0.7152 + 0.0722 = 1.0, Z 0.0193 + 0.1192 + 0.9505 = 1.089. So RGB
// full on maps exactly to this white.
constexpr double kD65[3] = { 0.9505, 1.0, 1.089 };

// Serialises with lcms's two-call pattern: a null buffer first to learn the size, then the real
// write. The profile is closed here, so callers hand over a freshly created profile and must not
// use it again.
std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// Channel 0 is the lowest byte. For 0x0080FF, channel 0 is 0xFF, channel 1 is 0x80 and channel 2
// is 0. The sRGB case feeds R 255, G 128, B 0 and expects that value, so red sits in the low byte.
int Channel(std::uint32_t color, int index)
{
    return static_cast<int>((color >> (8 * index)) & 0xFF);
}

// Each test ends with a heap check, so every space and conversion a test makes must be given back,
// either by the test or by the bridge's release.
class BridgeColorTest : public LoadedBridgeTest {
protected:
    void TearDown() override
    {
        // The bridge is released before the check so that anything still held is freed. Any byte
        // left in use after that fails the test.
        ReleaseBridge();
        EXPECT_EQ(m_heap.GetBytesInUse(), 0);
        LoadedBridgeTest::TearDown();
    }

    // The colour of `components` in `space` on sRGB, releasing what it made.
    std::uint32_t Convert(
        BridgeHandle space, std::vector<std::uint8_t> components, std::int32_t kind)
    {
        BridgeHandle output = 0;
        BridgeHandle conversion = 0;
        // Starts as all ones so that a conversion that writes nothing is not mistaken for black.
        std::uint32_t color = 0xFFFFFFFF;
        // The output space is a counted handle like any other, so it is released at the end along
        // with the conversion.
        EXPECT_EQ(m_bridge->GetOutputSpace(&output), kOk);
        EXPECT_EQ(m_bridge->CreateColorConversion(space, output, &conversion), kOk);
        EXPECT_EQ(m_bridge->ConvertColor(conversion, components.data(), kind, &color), kOk);
        // The conversion is released before its output space.
        EXPECT_EQ(m_bridge->ReleaseColorConversion(conversion), kOk);
        EXPECT_EQ(m_bridge->ReleaseColorSpace(output), kOk);
        return color;
    }

    BridgeHandle IccSpace(const std::vector<std::uint8_t>& bytes)
    {
        BridgeHandle space = 0;
        EXPECT_EQ(
            m_bridge->CreateICCSpace(bytes.data(), static_cast<std::int32_t>(bytes.size()), &space),
            kOk);
        return space;
    }

};

TEST_F(BridgeColorTest, IccProfilesGiveSpacesOfTheirKindAndConvert)
{
    struct Case {
        cmsHPROFILE profile;
        std::int32_t spaceKind;
        std::vector<std::uint8_t> components;
        std::int32_t colorKind;
        std::uint32_t expected;
    };
    // Kind 1 is expected for an RGB profile and 0 for Lab; the CMYK test expects 3. For Lab, an L
    // byte of 255 means L 100 and a/b bytes of 128 mean zero, giving white; an L byte of 0 gives
    // black. The Lab profile's null white point is lcms's D50 default.
    const Case cases[] = {
        { cmsCreate_sRGBProfile(), 1, { 255, 128, 0 }, kColorRgb, 0x0080FF },
        { cmsCreateLab4Profile(nullptr), 0, { 255, 128, 128 }, kColorLab, 0xFFFFFF },
        { cmsCreateLab4Profile(nullptr), 0, { 0, 128, 128 }, kColorLab, 0x000000 },
    };
    for (const Case& c : cases) {
        // ProfileBytes closes each case's profile, so each entry is used exactly once.
        const BridgeHandle space = IccSpace(ProfileBytes(c.profile));
        std::int32_t kind = -1;
        ASSERT_EQ(m_bridge->GetColorSpaceKind(space, &kind), kOk);
        EXPECT_EQ(kind, c.spaceKind);
        const std::uint32_t color = Convert(space, c.components, c.colorKind);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(color, channel), Channel(c.expected, channel), 2)
                << std::hex << color << " for " << c.expected;
        EXPECT_EQ(m_bridge->ReleaseColorSpace(space), kOk);
    }
}

TEST_F(BridgeColorTest, RejectedProfilesAndBadArgumentsGiveCodes)
{
    // Only the first three of the 200 bytes are set and the rest are zero.
    const std::uint8_t garbage[200] = { 1, 2, 3 };
    BridgeHandle space = 0;
    EXPECT_NE(m_bridge->CreateICCSpace(garbage, sizeof garbage, &space), kOk);
    EXPECT_NE(m_bridge->CreateICCSpace(nullptr, 0, &space), kOk);
    // Neither refused call wrote a handle.
    EXPECT_EQ(space, 0u);

    // A CalGray space with no usable white point cannot be made.
    const double noWhite[7] = { 1, 0, 0, 0, 0, 0, 0 };
    EXPECT_NE(m_bridge->CreateCalGraySpace(noWhite, &space), kOk);

    // 12345 is never issued, so every lookup by it answers kBadObject.
    EXPECT_EQ(m_bridge->ReleaseColorSpace(12345), kBadObject);
    EXPECT_EQ(m_bridge->ReleaseColorConversion(12345), kBadObject);
    std::int32_t kind = 0;
    EXPECT_EQ(m_bridge->GetColorSpaceKind(12345, &kind), kBadObject);

    // Components of another kind than the conversion's source are refused.
    BridgeHandle output = 0;
    BridgeHandle conversion = 0;
    ASSERT_EQ(m_bridge->GetOutputSpace(&output), kOk);
    // A conversion from the output space to itself takes RGB components.
    ASSERT_EQ(m_bridge->CreateColorConversion(output, output, &conversion), kOk);
    const std::uint8_t components[4] = {};
    std::uint32_t color = 0;
    // Four zero bytes are enough components for any kind tried here. A known conversion given the
    // wrong kind answers kBadArgument, while an unknown conversion answers kBadObject.
    EXPECT_EQ(m_bridge->ConvertColor(conversion, components, kColorCmyk, &color), kBadArgument);
    EXPECT_EQ(m_bridge->ConvertColor(12345, components, kColorRgb, &color), kBadObject);
    EXPECT_EQ(m_bridge->ReleaseColorConversion(conversion), kOk);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(output), kOk);
}

TEST_F(BridgeColorTest, CalibratedSpacesAgreeWithTheirProfiles)
{
    // CalRGB with sRGB's primaries, white and gamma 2.2 is close to sRGB.
    double calRgb[18] = { 2.2, 2.2, 2.2 };
    std::copy(std::begin(kSrgbMatrix), std::end(kSrgbMatrix), calRgb + 3);
    std::copy(std::begin(kD65), std::end(kD65), calRgb + 12);
    BridgeHandle cal = 0;
    ASSERT_EQ(m_bridge->CreateCalRGBSpace(calRgb, &cal), kOk);
    const BridgeHandle srgb = IccSpace(ProfileBytes(cmsCreate_sRGBProfile()));
    for (std::vector<std::uint8_t> rgb : std::vector<std::vector<std::uint8_t>> {
             { 255, 255, 255 }, { 0, 0, 0 }, { 255, 0, 0 }, { 40, 160, 220 }, { 128, 128, 128 } }) {
        const std::uint32_t a = Convert(cal, rgb, kColorRgb);
        const std::uint32_t b = Convert(srgb, rgb, kColorRgb);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(a, channel), Channel(b, channel), 6)
                << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
    }
    EXPECT_EQ(m_bridge->ReleaseColorSpace(cal), kOk);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(srgb), kOk);

    // CalGray: white is white, black is black, gamma 1 mid-grey is lighter
    // than gamma 2.2 mid-grey.
    const double gray1[7] = { 1, kD65[0], kD65[1], kD65[2], 0, 0, 0 };
    const double gray22[7] = { 2.2, kD65[0], kD65[1], kD65[2], 0, 0, 0 };
    BridgeHandle linear = 0;
    BridgeHandle gamma = 0;
    ASSERT_EQ(m_bridge->CreateCalGraySpace(gray1, &linear), kOk);
    ASSERT_EQ(m_bridge->CreateCalGraySpace(gray22, &gamma), kOk);
    // Channel 1 is green. A grey should come out with all three channels equal, which is checked
    // on mid below.
    EXPECT_NEAR(Channel(Convert(linear, { 255 }, kColorGray), 1), 255, 2);
    EXPECT_NEAR(Channel(Convert(linear, { 0 }, kColorGray), 1), 0, 2);
    const std::uint32_t mid = Convert(linear, { 128 }, kColorGray);
    EXPECT_EQ(Channel(mid, 0), Channel(mid, 1));
    EXPECT_EQ(Channel(mid, 1), Channel(mid, 2));
    // Gray byte 128 is 0.502. With gamma 1 that is luminance 0.502, which sRGB encodes as about
    // 188. With gamma 2.2 it is 0.502^2.2 ≈ 0.22, which encodes as about 129. The gap of roughly
    // 59 clears the required 40.
    EXPECT_GT(Channel(mid, 1), Channel(Convert(gamma, { 128 }, kColorGray), 1) + 40);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(linear), kOk);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(gamma), kOk);

    // Lab with D50's white: L 100 white, L 0 black, +a red-ish.
    const double lab[6] = { 0.9642, 1.0, 0.8249, 0, 0, 0 };
    BridgeHandle labSpace = 0;
    ASSERT_EQ(m_bridge->CreateLabSpace(lab, &labSpace), kOk);
    std::int32_t kind = -1;
    ASSERT_EQ(m_bridge->GetColorSpaceKind(labSpace, &kind), kOk);
    EXPECT_EQ(kind, 0);
    const std::uint32_t white = Convert(labSpace, { 255, 128, 128 }, kColorLab);
    // Only red and blue are checked.
    EXPECT_GE(Channel(white, 0), 250);
    EXPECT_GE(Channel(white, 2), 250);
    // An a byte of 200 is well above the neutral 128, so a is positive. Red must beat green by
    // more than 60.
    const std::uint32_t red = Convert(labSpace, { 140, 200, 160 }, kColorLab);
    EXPECT_GT(Channel(red, 0), Channel(red, 1) + 60);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(labSpace), kOk);
}

TEST_F(BridgeColorTest, EqualSpacesAndConversionsAreSharedUntilTheLastRelease)
{
    const std::vector<std::uint8_t> profile = ProfileBytes(cmsCreate_sRGBProfile());
    const double gray[7] = { 2, kD65[0], kD65[1], kD65[2], 0, 0, 0 };
    BridgeHandle output = 0;
    ASSERT_EQ(m_bridge->GetOutputSpace(&output), kOk);

    // One colour made many times over, as a page's colours are.
    BridgeHandle firstSpace = 0;
    BridgeHandle firstGray = 0;
    BridgeHandle firstConversion = 0;
    std::int64_t afterFirst = 0;
    // The same bytes and parameters are created 50 times. Each time the first handle must come
    // back, and the heap must not grow past its size after the first round.
    for (int colour = 0; colour < 50; ++colour) {
        BridgeHandle space = IccSpace(profile);
        BridgeHandle graySpace = 0;
        BridgeHandle conversion = 0;
        ASSERT_EQ(m_bridge->CreateCalGraySpace(gray, &graySpace), kOk);
        ASSERT_EQ(m_bridge->CreateColorConversion(space, output, &conversion), kOk);
        if (colour == 0) {
            firstSpace = space;
            firstGray = graySpace;
            firstConversion = conversion;
            afterFirst = m_heap.GetBytesInUse();
        }
        EXPECT_EQ(space, firstSpace);
        EXPECT_EQ(graySpace, firstGray);
        EXPECT_EQ(conversion, firstConversion);
    }
    EXPECT_EQ(m_heap.GetBytesInUse(), afterFirst);
    BridgeHandle otherGray = 0;
    const double gray1[7] = { 1, kD65[0], kD65[1], kD65[2], 0, 0, 0 };
    // A different gamma is not equal to the shared gray, so it gets a handle of its own.
    ASSERT_EQ(m_bridge->CreateCalGraySpace(gray1, &otherGray), kOk);
    EXPECT_NE(otherGray, firstGray);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(otherGray), kOk);

    // Each creation is released once; the last release frees the space.
    for (int colour = 0; colour < 50; ++colour) {
        EXPECT_EQ(m_bridge->ReleaseColorConversion(firstConversion), kOk);
        EXPECT_EQ(m_bridge->ReleaseColorSpace(firstSpace), kOk);
        EXPECT_EQ(m_bridge->ReleaseColorSpace(firstGray), kOk);
    }
    EXPECT_EQ(m_bridge->ReleaseColorConversion(firstConversion), kBadObject);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(firstSpace), kBadObject);
    std::int32_t kind = 0;
    EXPECT_EQ(m_bridge->GetColorSpaceKind(firstGray, &kind), kBadObject);

    // Made again, a space has a new handle: handles are never reused.
    const BridgeHandle again = IccSpace(profile);
    EXPECT_NE(again, firstSpace);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(again), kOk);
    EXPECT_EQ(m_bridge->ReleaseColorSpace(output), kOk);
}

// If the file cannot be opened, the range is empty; the size check in the test below catches that.
std::vector<std::uint8_t> BuiltinCmykProfile()
{
    std::ifstream file(PL_CMYK_PROFILE_FILE, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

TEST(BuiltinCmykProfile, IsAVersion2PrinterProfileFromCmykToLabWithThreeIntents)
{
    const std::vector<std::uint8_t> bytes = BuiltinCmykProfile();
    ASSERT_GT(bytes.size(), 128u);
    cmsHPROFILE profile
        = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(profile, nullptr);
    // The top byte of the encoded version is the major version.
    EXPECT_EQ(static_cast<int>(cmsGetEncodedICCversion(profile) >> 24), 2);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(profile), cmsSigLabData);
    // A2B0, A2B1 and A2B2 hold the CMYK-to-PCS tables for the perceptual, relative colorimetric
    // and saturation intents.
    for (cmsTagSignature table : { cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag })
        EXPECT_TRUE(cmsIsTag(profile, table)) << std::hex << table;
    EXPECT_TRUE(cmsIsTag(profile, cmsSigGamutTag));
    cmsCloseProfile(profile);
}

TEST_F(BridgeColorTest, TheBuiltinCmykProfileGivesPaperWhiteAndADarkBlack)
{
    const BridgeHandle cmyk = IccSpace(BuiltinCmykProfile());
    std::int32_t kind = -1;
    ASSERT_EQ(m_bridge->GetColorSpaceKind(cmyk, &kind), kOk);
    EXPECT_EQ(kind, 3);
    const std::uint32_t paper = Convert(cmyk, { 0, 0, 0, 0 }, kColorCmyk);
    const std::uint32_t black = Convert(cmyk, { 0, 0, 0, 255 }, kColorCmyk);
    const std::uint32_t cyan = Convert(cmyk, { 255, 0, 0, 0 }, kColorCmyk);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GE(Channel(paper, channel), 235) << std::hex << paper;
        EXPECT_LE(Channel(black, channel), 80) << std::hex << black;
    }
    // Full cyan must leave red at least 100 below blue.
    EXPECT_LT(Channel(cyan, 0), Channel(cyan, 2) - 100) << std::hex << cyan;
    EXPECT_EQ(m_bridge->ReleaseColorSpace(cmyk), kOk);
}

TEST_F(BridgeColorTest, ReleaseFreesSpacesAndConversionsStillHeld)
{
    BridgeHandle output = 0;
    BridgeHandle space = IccSpace(ProfileBytes(cmsCreate_sRGBProfile()));
    BridgeHandle conversion = 0;
    ASSERT_EQ(m_bridge->GetOutputSpace(&output), kOk);
    // Nothing is released here: the heap check in TearDown passes only if releasing the bridge
    // frees what is still held.
    ASSERT_EQ(m_bridge->CreateColorConversion(space, output, &conversion), kOk);
    // TearDown checks that Release gives every byte back.
}

} // namespace

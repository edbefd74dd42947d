// Fixed point to rationals and back through the module's client, and the
// three maps of the flags converter.
#include "FixedToRationalConversion.h"
#include "FlagsConverter.h"
#include "ObjectTestSupport.h"

#include "LxHost.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using LxObj::rational;
using PdfIntake::FixedToRationalConversion;
using PdfIntake::FlagsConverter;
using PdfIntake::PDFMatrix;
using PdfIntake::PDFRect;

class FixedConversionTest : public pltest::ModuleClientTest { };

TEST_F(FixedConversionTest, FixedValuesBecomeExactRationals)
{
    // In 16.16 fixed point, 0x18000 is 98304, and 98304/65536 reduces exactly to 3/2.
    EXPECT_EQ(FixedToRationalConversion::ToRational(0x18000), rational::make(3, 2));
    // Each edge converts on its own: -0x10000 is -1, the smallest step 1 becomes 1/65536, and
    // 0x7FFFFFFF stays exact as 0x7FFFFFFF/65536, so nothing is rounded on the way to rationals.
    EXPECT_EQ(FixedToRationalConversion::ToRect({ 0x18000, -0x10000, 1, 0x7FFFFFFF }),
        (PDFRect { rational::make(3, 2), -1, rational::make(1, 65536),
            rational::make(0x7FFFFFFF, 65536) }));
    // 0x8000 is 32768/65536 = 1/2, -0x14000 is -81920/65536 = -5/4, and 0x640000 is 6553600/65536
    // = 100.
    EXPECT_EQ(FixedToRationalConversion::ToMatrix({ 0x10000, 0, 0x8000, -0x14000, 0x640000, 0 }),
        (PDFMatrix { 1, 0, rational::make(1, 2), rational::make(-5, 4), 100, 0 }));
}

TEST_F(FixedConversionTest, IntegersAndRationalsBecomeFixedRoundedAndSaturated)
{
    // Integers are multiplied by 65536 and clamped to int32: 40000 * 65536 = 2621440000 exceeds
    // INT32_MAX, so right saturates high and top saturates low.
    const PdfBridge::FixedRect rect = FixedToRationalConversion::ToFixedRect(1, -2, 40000, -40000);
    EXPECT_EQ(rect.left, 0x10000);
    EXPECT_EQ(rect.bottom, -0x20000);
    EXPECT_EQ(rect.right, INT32_MAX);
    EXPECT_EQ(rect.top, INT32_MIN);

    const PdfBridge::FixedMatrix m
        = FixedToRationalConversion::ToFixedMatrix({ rational::make(1, 3), rational::make(2, 3),
            rational::make(1, 131072), rational::make(-1, 131072), 32768, rational::make(-3, 2) });
    // 1/3 * 65536 = 21845.33 rounds to 21845 and 2/3 * 65536 = 43690.67 to 43691; 1/131072 is
    // exactly half a unit, so c goes to 1 and d to -1; 32768 * 65536 = 2^31 overflows by one and
    // saturates; -3/2 gives -98304.
    EXPECT_EQ(m.a, 21845);
    EXPECT_EQ(m.b, 43691);
    EXPECT_EQ(m.c, 1) << "half a unit rounds away from zero";
    EXPECT_EQ(m.d, -1);
    EXPECT_EQ(m.h, INT32_MAX);
    EXPECT_EQ(m.v, -0x18000);
}

TEST_F(FixedConversionTest, AZeroDenominatorIsAnInternalError)
{
    m_bridge.answerValue(6, std::int64_t { 1 }); // 1/0
    pltest::InternalErrorRecorder recorder;
    // The zero denominator makes ToRational raise CInternalError rather than return a value, and
    // the recorder sees exactly one report of it.
    EXPECT_THROW(FixedToRationalConversion::ToRational(0x10000), LxObj::CInternalError);
    EXPECT_EQ(recorder.reports().size(), 1u);
}

TEST(FlagsConverter, BitValueAndStringMaps)
{
    // MapBits ORs the target of each set source bit: 3 has bits 1 and 2, giving 4 | 8 = 12, while
    // 4 matches no pair and gives 0.
    const FlagsConverter::Pair bits[] = { { 1, 4 }, { 2, 8 } };
    const FlagsConverter bitMap(bits);
    EXPECT_EQ(bitMap.MapBits(3), 12);
    EXPECT_EQ(bitMap.MapBits(1), 4);
    EXPECT_EQ(bitMap.MapBits(4), 0);

    const FlagsConverter::Pair modes[] = { { 0, 0 }, { 1, 1 }, { 2, 2 } };
    const FlagsConverter noDefault(modes);
    EXPECT_EQ(noDefault.MapValue(2), 2);
    // Without a recorder in scope an unknown value with no default throws; inside the block below
    // the same call instead returns INT32_MIN and records one report.
    EXPECT_THROW(noDefault.MapValue(3), LxObj::CInternalError);
    {
        pltest::InternalErrorRecorder recorder;
        EXPECT_EQ(noDefault.MapValue(3), static_cast<std::int32_t>(0x80000000u));
        EXPECT_EQ(recorder.reports().size(), 1u);
    }
    const FlagsConverter withDefault(modes, 7);
    EXPECT_EQ(withDefault.MapValue(3), 7);
    EXPECT_EQ(withDefault.MapValue(1), 1);

    // With duplicate source values the first pair wins.
    const FlagsConverter::Pair firstWins[] = { { 5, 1 }, { 5, 2 } };
    EXPECT_EQ(FlagsConverter(firstWins).MapValue(5), 1);

    // MapString matches the whole string exactly and case-sensitively; any other string gets the
    // default, here -1.
    const FlagsConverter::StringPair names[] = { { "DeviceRGB", 1 }, { "DeviceGray", 2 } };
    const FlagsConverter nameMap(names, -1);
    EXPECT_EQ(nameMap.MapString("DeviceGray"), 2);
    EXPECT_EQ(nameMap.MapString("devicegray"), -1) << "letter case counts";
    EXPECT_EQ(nameMap.MapString("DeviceGray2"), -1);
    pltest::InternalErrorRecorder recorder;
    EXPECT_EQ(
        FlagsConverter(names).MapString("DeviceCMYK"), static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(recorder.reports().size(), 1u);
}

} // namespace

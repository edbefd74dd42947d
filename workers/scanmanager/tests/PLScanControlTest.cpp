#include "PLGraphics.h"
#include "PLScanControl.h"
#include "PLScanQueue.h"
#include "PLUtilFunctions.h"
#include "VirtualPen.h"

#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pl::TNothing;
using Bytes = std::vector<std::uint8_t>;

TEST(TScanQueue, PopsInPushOrderAndNothingWhenEmpty)
{
    pl::TScanQueue queue;
    EXPECT_FALSE(queue.Pop());
    queue.Push({1});
    queue.Push({2, 2});
    EXPECT_EQ(queue.Pop(), Bytes({1}));
    queue.Push({3});
    EXPECT_EQ(queue.Pop(), Bytes({2, 2}));
    EXPECT_EQ(queue.Pop(), Bytes({3}));
    EXPECT_FALSE(queue.Pop());
}

TEST(ScanImageRows, SizesFollowTheWholeColumns)
{
    struct Case {
        std::size_t bytes;
        std::size_t stride;
    };
    for (const Case c : {Case {0, 0}, Case {15, 0}, Case {100, 1}, Case {128, 1}, Case {1600, 13}}) {
        const auto rows = TNothing::ScanImageRows(Bytes(c.bytes, 0xFF));
        ASSERT_EQ(rows.size(), 128u) << c.bytes;
        for (const auto& row : rows)
            EXPECT_EQ(row.size(), c.stride) << c.bytes;
    }
}

// Which pixel of the image each raw bit becomes: byte i of column c holds
// rows 8i..8i+7, the most significant bit the top one; columns run left to
// right with the leftmost pixel in a byte's most significant bit.
TEST(ScanImageRows, EachRawBitLandsOnItsPixel)
{
    struct Case {
        std::size_t column;
        int byte;
        std::uint8_t value;
        int row;
    };
    const Case cases[] = {
        {0, 0, 0x80, 0}, {0, 0, 0x01, 7}, {0, 1, 0x80, 8}, {2, 15, 0x01, 127}, {9, 7, 0x10, 59},
    };
    for (const Case& c : cases) {
        Bytes raw(10 * 16, 0);
        raw[c.column * 16 + static_cast<std::size_t>(c.byte)] = c.value;
        const auto rows = TNothing::ScanImageRows(raw);
        for (int r = 0; r < 128; ++r) {
            for (std::size_t x = 0; x < 10; ++x) {
                const bool white = rows[static_cast<std::size_t>(r)][x / 8] & (0x80 >> (x % 8));
                EXPECT_EQ(white, r == c.row && x == c.column) << "row " << r << " column " << x;
            }
        }
    }
}

// Six columns make no whole byte and 100 columns leave four over: those
// columns are drawn like every other, not left black.
TEST(ScanImageRows, TheLastColumnsOfAnOddWidthAreDrawn)
{
    for (const std::size_t columns : {6u, 100u}) {
        const auto rows = TNothing::ScanImageRows(Bytes(columns * 16, 0xFF));
        for (const auto& row : rows) {
            for (std::size_t x = 0; x < columns; ++x)
                EXPECT_TRUE(row[x / 8] & (0x80 >> (x % 8))) << columns << " columns, column " << x;
        }
    }
}

TEST(ReverseBufferBits, ReversesEveryByte)
{
    Bytes bytes {0x00, 0x01, 0x80, 0x0F, 0xA0, 0xFF, 0x12};
    TNothing::ReverseBufferBits(bytes);
    EXPECT_EQ(bytes, Bytes({0x00, 0x80, 0x01, 0xF0, 0x05, 0xFF, 0x48}));
}

// White (1) where the kept raw bytes have the bit of row y, column x set.
int rawPixel(const Bytes& kept, std::int32_t x, std::int32_t y)
{
    const std::uint8_t byte = kept[static_cast<std::size_t>(x) * 16 + static_cast<std::size_t>(y / 8)];
    return (byte >> (7 - y % 8)) & 1;
}

class TNothingPen : public ::testing::Test {
protected:
    // Reads until a swipe has started and ended.
    void readSwipe(int maxReads = 100)
    {
        bool started = device.Scanning();
        for (int i = 0; i < maxReads; ++i) {
            device.ReadData();
            started = started || device.Scanning();
            if (started && !device.Scanning())
                return;
        }
        FAIL() << "the swipe did not end";
    }

    pltest::TempHome home;
    pltest::VirtualPen pen;
    TNothing device;
};

TEST_F(TNothingPen, IdentifiesThePenByItsProductId)
{
    EXPECT_FALSE(device.IsConnected());
    pen.plug();
    EXPECT_TRUE(device.IsConnected());
    EXPECT_TRUE(device.Connected());
    EXPECT_EQ(device.DeviceType(), 1);

    struct Case {
        const char* product;
        bool connected;
        int type;
    };
    for (const Case c : {Case {"0012", true, 0}, Case {"0014", true, 1}, Case {"0015", false, -1}}) {
        TNothing other;
        pen.setProduct(c.product);
        EXPECT_EQ(other.IsConnected(), c.connected) << c.product;
        if (c.connected) {
            EXPECT_EQ(other.DeviceType(), c.type) << c.product;
        }
    }
}

// A swipe arrives in reads of at most 640 bytes; the first empty read ends
// it, and the bytes come out whole, in sensor order, with the status nibble
// cleared.
TEST_F(TNothingPen, GathersASwipeAcrossReads)
{
    for (const char* product : {"0014", "0012"}) {
        SCOPED_TRACE(product);
        pen.setProduct(product);
        pen.plug();
        TNothing device;
        ASSERT_TRUE(device.IsConnected());
        const Bytes wire = pltest::patternBytes(1700);
        pen.addSwipe(std::string("swipe-") + product, wire);

        int reads = 0;
        while (reads < 10) {
            device.ReadData();
            ++reads;
            if (!device.Scanning() && device.Total() > 0)
                break;
        }
        EXPECT_EQ(reads, 4); // 640 + 640 + 420, then the empty read
        EXPECT_EQ(device.Total(), 1700u);
        EXPECT_EQ(device.PopRawBuffer(), pltest::keptBytes(wire, std::string(product) == "0014"));
        const auto image = device.PopImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(pl::TBitmap::FromBytes(*image).Width(), 1700 / 16);
        EXPECT_THROW(device.PopRawBuffer(), pl::EPLError);
        EXPECT_FALSE(device.PopImage());
    }
}

// What the scan manager keeps is what the generator says the scan-line
// library is to receive.
TEST_F(TNothingPen, KeepsTheBytesTheScanLineLibraryExpects)
{
    swipegen::SwipeOptions options;
    options.text = "Pen";
    options.charHeightPx = 24;
    const auto swipe = swipegen::generate(options);
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    pen.addSwipe("a", swipe.usbBytes);
    readSwipe();
    EXPECT_EQ(device.PopRawBuffer(), swipe.libraryInput);
}

TEST_F(TNothingPen, SwipesInARowStayApart)
{
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    const Bytes first = pltest::patternBytes(700);
    const Bytes second = Bytes(300, 0x5A);
    pen.addSwipe("1", first);
    pen.addSwipe("2", second);
    readSwipe();
    device.ReadData(); // the second swipe's first read
    ASSERT_TRUE(device.Scanning());
    readSwipe();
    EXPECT_EQ(device.PopRawBuffer(), pltest::keptBytes(first, true));
    EXPECT_EQ(device.PopRawBuffer(), pltest::keptBytes(second, true));
}

// Pulled out mid-swipe: the bytes that came are one swipe, the device is
// let go, and once the pen is back it is found and read again.
TEST_F(TNothingPen, UnplugEndsTheSwipeAndReplugReadsAgain)
{
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    const Bytes wire = pltest::patternBytes(2000);
    pen.addSwipe("1", wire);
    device.ReadData();
    device.ReadData();
    ASSERT_TRUE(device.Scanning());
    EXPECT_TRUE(device.IsConnected()); // a swipe is never interrupted by a check
    pen.unplug();
    device.ReadData();
    EXPECT_FALSE(device.Scanning());
    EXPECT_FALSE(device.Connected());
    EXPECT_EQ(device.PopRawBuffer(), pltest::keptBytes(Bytes(wire.begin(), wire.begin() + 1280), true));
    EXPECT_FALSE(device.IsConnected());

    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    pen.addSwipe("2", Bytes(64, 0xFF));
    readSwipe();
    EXPECT_EQ(device.PopRawBuffer(), pltest::keptBytes(Bytes(64, 0xFF), true));
}

// The pen is pulled and put back between two checks: the reads through the
// old handle fail once, and the next check opens the pen afresh.
TEST_F(TNothingPen, ReplugBetweenChecksRecovers)
{
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    pen.unplug();
    device.ReadData();
    pen.plug();
    EXPECT_TRUE(device.IsConnected());
    pen.addSwipe("1", Bytes(32, 0xFF));
    readSwipe();
    EXPECT_EQ(device.Total(), 32u);
}

TEST_F(TNothingPen, ASwipeBeyondTheScanBufferKeepsItsLeadingPart)
{
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    const Bytes wire = pltest::patternBytes(TNothing::ScanBufferSize + 1000);
    pen.addSwipe("long", wire);
    readSwipe(1000);
    const Bytes kept = device.PopRawBuffer();
    EXPECT_EQ(kept, pltest::keptBytes(Bytes(wire.begin(), wire.begin() + TNothing::ScanBufferSize), true));
}

} // namespace

namespace {

// 100 columns: the image shows every raw bit, the last four columns
// included; rows 0..3, where the pen sends its status nibble, are black.
// From the right, the image is the exact turn of that picture.
TEST_F(TNothingPen, TheScanImageShowsTheSwipeTurnedWhenScanningFromTheRight)
{
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    const Bytes wire = pltest::patternBytes(1600 + 5);
    const Bytes kept = pltest::keptBytes(wire, true);
    for (const bool fromLeft : {true, false}) {
        SCOPED_TRACE(fromLeft ? "from the left" : "from the right");
        device.SetScanFromLeft(fromLeft);
        pen.addSwipe(fromLeft ? "1" : "2", wire);
        readSwipe();
        EXPECT_EQ(device.PopRawBuffer(), kept);
        const auto bmp = device.PopImage();
        ASSERT_TRUE(bmp);
        const pl::TBitmap image = pl::TBitmap::FromBytes(*bmp);
        ASSERT_EQ(image.Width(), 100);
        ASSERT_EQ(image.Height(), 128);
        EXPECT_EQ(image.PixelFormat(), pl::TPixelFormat::pf1bit);
        EXPECT_EQ(image.Palette(), pl::CreateMonochromePalette());
        int mismatches = 0;
        for (std::int32_t y = 0; y < 128; ++y) {
            for (std::int32_t x = 0; x < 100; ++x) {
                const std::int32_t sx = fromLeft ? x : 99 - x;
                const std::int32_t sy = fromLeft ? y : 127 - y;
                const int expected = sy < 4 ? 0 : rawPixel(kept, sx, sy);
                if (image.PixelIndex(x, y) != expected && ++mismatches < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(TNothingPen, ASwipeShorterThanOneColumnHasAnEmptyImage)
{
    pen.plug();
    ASSERT_TRUE(device.IsConnected());
    device.SetScanFromLeft(false);
    pen.addSwipe("1", Bytes(10, 0xFF));
    readSwipe();
    EXPECT_EQ(device.PopRawBuffer(), Bytes(10, 0xFF));
    EXPECT_EQ(device.PopImage(), Bytes());
}

} // namespace

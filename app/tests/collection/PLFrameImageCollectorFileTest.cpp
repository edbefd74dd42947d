/*
 * Tests the scroll collection's binary file format and its in-memory layout. Helpers build files
 * byte by byte in little-endian order. A file starts with a 21-byte header: a fixed four-byte
 * signature, a count field holding one less than the number of records, a date double, a direction
 * byte and an int32 zoom. Each record follows as a 16-bit width and height, a scale double and a
 * complete BMP. load() feeds such bytes through LoadFromStream, records and applies each zoom the
 * callback is handed, and turns an EPLError into a message, so the images kept after a failure can
 * still be counted. Other tests cover the range of image sides, zoom rounding, the Modified flag
 * and the date conversion.
 */
#include "PLFrameImageCollectorFile.h"

#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "PLFrameImageCollectorTestImages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pl::TBitmap;
using pl::TPixelFormat;
using pl::app::TPLScrollCollection;
using Bytes = std::vector<std::uint8_t>;

using pltest::greyImage;

// Writes the low byte first, so width 3 becomes 03 00, as in the expected bytes of the first test.
void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes in place at offset at without growing b, so at + 4 must stay within the
// buffer; the tests use it to corrupt fields of an already saved BMP.
void set32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putDouble(Bytes& b, double v)
{
    // bit_cast copies the double's bit pattern unchanged; its eight bytes are then written low
    // byte first, like the integers.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// countField is written as given, so header(2) announces three records and header(0) one.
Bytes header(std::int32_t countField, std::int32_t zoom = 20)
{
    Bytes b{0x01, 0x03, 0x6A, 0x00};
    put32(b, static_cast<std::uint32_t>(countField));
    putDouble(b, 46000.25);
    b.push_back(0);
    put32(b, static_cast<std::uint32_t>(zoom));
    return b;
}

// Scale 0.2 matches the default zoom of 20. The defaults 3 and 2 match greyImage(3, 2); tests pass
// other sizes to make the record disagree with its bitmap.
void appendRecord(Bytes& file, const Bytes& bmp, std::uint16_t width = 3, std::uint16_t height = 2)
{
    put16(file, width);
    put16(file, height);
    putDouble(file, 0.2);
    file.insert(file.end(), bmp.begin(), bmp.end());
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct LoadResult {
    int images = 0;
    std::string error;
    std::vector<int> zoomsApplied;
};

// Loads from memory so that hand-built byte sequences need no disk. The stream length is passed
// separately as file.size(). The image count is read after any exception, so it reports what
// stayed in the collection.
LoadResult load(TPLScrollCollection& collection, const Bytes& file, int insertAt = 0)
{
    LoadResult result;
    std::istringstream in(std::string(file.begin(), file.end()));
    try {
        // The callback is the only place SetZoom is called here, so a missing entry in
        // zoomsApplied shows the loader ignored the stored zoom.
        collection.LoadFromStream(in, file.size(), insertAt, [&](int zoom) {
            result.zoomsApplied.push_back(zoom);
            collection.SetZoom(zoom);
        });
    } catch (const pl::EPLError& e) {
        result.error = e.what();
    }
    result.images = collection.GetImageCount();
    return result;
}

TEST(ScrollFile, OneGreyImageSavesToTheExactBytesAndLoadsBack)
{
    TPLScrollCollection collection;
    collection.Clock = [] { return 46000.75; };
    const TBitmap image = greyImage(3, 2);
    collection.InsertImage(0, image);
    const Bytes bmp = image.SaveToBytes();
    // 1086 = 14-byte file header + 40-byte info header + 256 palette entries of 4 bytes + 2 rows
    // of 3 pixels, each padded to 4 bytes.
    ASSERT_EQ(bmp.size(), 1086u);

    // Count field 0 for a single image, followed by the date the Clock returns.
    Bytes expected{0x01, 0x03, 0x6A, 0x00, 0, 0, 0, 0};
    putDouble(expected, 46000.75);
    expected.push_back(0x00);
    put32(expected, 20);
    expected.insert(expected.end(), {0x03, 0x00, 0x02, 0x00});
    putDouble(expected, 0.2);
    expected.insert(expected.end(), bmp.begin(), bmp.end());

    pltest::TempDir dir;
    collection.SaveToFile(dir / "one.plscroll");
    const std::string written = pltest::readFile(dir / "one.plscroll");
    // 1119 = 21 header bytes + 12 record-prefix bytes + 1086 bitmap bytes.
    ASSERT_EQ(written.size(), 1119u);
    EXPECT_EQ(Bytes(written.begin(), written.end()), expected);
    EXPECT_FALSE(collection.Modified);

    TPLScrollCollection loaded;
    EXPECT_EQ(loaded.LoadFromFile(dir / "one.plscroll", 0, {}), 1);
    ASSERT_EQ(loaded.GetImageCount(), 1);
    EXPECT_EQ(loaded.Image(0).bitmap, image);
    EXPECT_EQ(loaded.Image(0).bitmap.Palette(), pl::CreateGrayPalette());
    EXPECT_EQ(loaded.Image(0).width, 3);
    EXPECT_EQ(loaded.Image(0).height, 2);
}

TEST(ScrollFile, TheDirectionAndTheZoomGoIntoTheHeader)
{
    TPLScrollCollection collection;
    collection.Clock = [] { return 1.0; };
    collection.RightToLeft = true;
    collection.SetZoom(35);
    collection.InsertImage(0, greyImage(10, 4));
    const Bytes bytes = collection.SaveToBytes();
    // Offset 16 holds the direction byte and 17 the low byte of the zoom; offset 25 is the first
    // record's scale, after its width and height at 21. The scale is the zoom divided by 100.
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(bytes[17], 35);
    double scale = 0;
    std::memcpy(&scale, bytes.data() + 25, 8);
    EXPECT_EQ(scale, 0.35);
}

TEST(ScrollFile, SavingAnEmptyCollectionFailsAndCreatesNoFile)
{
    pltest::TempDir dir;
    TPLScrollCollection collection;
    // Set beforehand to show that the failed save leaves it untouched.
    collection.Modified = true;
    try {
        collection.SaveToFile(dir / "empty.plscroll");
        FAIL() << "saved an empty collection";
    } catch (const pl::EPLError& e) {
        EXPECT_STREQ(e.what(), "Image is empty");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.plscroll"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(collection.Modified);
}

TEST(ScrollFile, ThreeStoredImagesAreInsertedBeforeTheSelectedOne)
{
    TPLScrollCollection collection;
    collection.InsertImage(0, greyImage(4, 2, 1));
    collection.InsertImage(1, greyImage(5, 2, 2));
    // Three records; the existing images have widths 4 and 5, the loaded ones 6, 7 and 8.
    Bytes file = header(2);
    for (int i = 0; i < 3; ++i)
        appendRecord(file, greyImage(6 + i, 3, 100).SaveToBytes());

    // The second image selected: row 2, inserted from index 1 on.
    const LoadResult result = load(collection, file, 1);
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.images, 5);
    const int widths[] = {4, 6, 7, 8, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(collection.Image(i).bitmap.Width(), widths[i]) << i;
}

TEST(ScrollFile, TheStoredZoomIsAppliedOnlyWithinTenToFifty)
{
    const Bytes bmp = greyImage(3, 2).SaveToBytes();
    for (const auto& [zoom, applied] : std::vector<std::pair<std::int32_t, bool>>{
             {0, false}, {1000, false}, {-20, false}, {9, false}, {10, true}, {30, true}, {50, true}, {51, false}}) {
        TPLScrollCollection collection;
        const LoadResult result = load(collection, concat(header(0, zoom), [&] {
                                           Bytes r;
                                           appendRecord(r, bmp);
                                           return r;
                                       }()));
        EXPECT_EQ(result.error, "") << zoom;
        EXPECT_EQ(result.images, 1) << zoom;
        EXPECT_EQ(result.zoomsApplied, applied ? std::vector<int>{zoom} : std::vector<int>{}) << zoom;
    }
}

// A file that lies about itself ends the load with a clear message; what
// was read before the lie stays.
TEST(ScrollFile, HostileFilesFailClearlyAndKeepWhatWasRead)
{
    const Bytes good = greyImage(3, 2).SaveToBytes();
    // The first record is valid, so a failure on the second must leave exactly one image kept.
    auto withGoodThen = [&](const Bytes& hostile, std::uint16_t w = 3, std::uint16_t h = 2) {
        Bytes file = header(1);
        appendRecord(file, good);
        appendRecord(file, hostile, w, h);
        return file;
    };

    Bytes tinySize = good;
    // Offset 2 of a BMP holds its total size; 40 is below the 54 bytes of its two headers.
    set32(tinySize, 2, 40);
    Bytes pastEnd = good;
    // One byte more than the record carries, so the size 1087 points past the end of the file.
    set32(pastEnd, 2, static_cast<std::uint32_t>(good.size() + 1));
    Bytes rle = good;
    // Offset 30 is the BMP compression field; 1 asks for RLE.
    set32(rle, 30, 1);
    // The record's 16-bit width cannot hold 70000; 4464 is 70000 modulo 65536.
    const Bytes wide = TBitmap(70000, 1, TPixelFormat::pf8bit, pl::CreateGrayPalette()).SaveToBytes();
    // 100000 x 100000 at 24 bits claimed by a BMP of 167 bytes, in a
    // 200-byte file.
    Bytes huge(167, 0);
    huge[0] = 'B';
    huge[1] = 'M';
    set32(huge, 2, 167);
    // Pixel data at 54 and a 40-byte info header, with sides of 100000, one plane and 24 bits per
    // pixel, but no pixel bytes follow.
    set32(huge, 10, 54);
    set32(huge, 14, 40);
    set32(huge, 18, 100000);
    set32(huge, 22, 100000);
    huge[26] = 1;
    huge[28] = 24;
    Bytes hugeFile = header(0);
    appendRecord(hugeFile, huge, 65535, 65535);
    // 21 + 12 + 167 bytes: far fewer than the claimed pixels need.
    ASSERT_EQ(hugeFile.size(), 200u);

    Bytes shortFile = header(0);
    // Leaves 20 bytes, one short of the header.
    shortFile.pop_back();
    Bytes cutFile = withGoodThen(good);
    // Leaves the second bitmap 1085 bytes where its size field says 1086.
    cutFile.pop_back();
    // A count field of 2^31-1 means 2^31 records, which the message must print without int
    // overflow; only one record follows.
    Bytes manyFile = header(0x7FFFFFFF);
    appendRecord(manyFile, good);

    struct Case {
        const char* name;
        Bytes file;
        int kept;
        const char* message;
    };
    const std::vector<Case> cases{
        {"shorter than the header", shortFile, 0,
         "Stream read error: the collection header needs 21 bytes, the file has 20"},
        {"count field -1", header(-1), 0, "Image is empty"},
        {"count field 2^31-1, one image", manyFile, 1, "Stream read error: image 2 of 2147483648 is missing"},
        {"bitmap size below 54", withGoodThen(tinySize), 1, "Stream read error: image 2 of 2: bitmap size 40 outside"},
        {"bitmap size beyond the end", withGoodThen(pastEnd), 1, "Stream read error: image 2 of 2: bitmap size 1087 outside"},
        {"70000 x 1", withGoodThen(wide, 4464, 1), 1, "image 2 of 2: Range check error"},
        {"100000 x 100000 in 200 bytes", hugeFile, 0, "image 1 of 1: Invalid bitmap: pixel data truncated"},
        {"RLE compression", withGoodThen(rle), 1, "image 2 of 2: Invalid bitmap: compression 1 not supported"},
        {"record cut short", cutFile, 1,
         "Stream read error: image 2 of 2: bitmap size 1086 outside"},
    };
    for (const Case& c : cases) {
        TPLScrollCollection collection;
        const LoadResult result = load(collection, c.file);
        // rfind at position 0 is a prefix test, so a message may carry more detail after the
        // expected start.
        EXPECT_EQ(result.error.rfind(c.message, 0), 0u) << c.name << ": " << result.error;
        EXPECT_EQ(result.images, c.kept) << c.name;
        if (c.kept > 0) {
            // The image read before the bad record must come through intact, not merely be
            // counted.
            EXPECT_EQ(collection.Image(0).bitmap, TBitmap::FromBytes(good)) << c.name;
        }
    }
}

TEST(ScrollFile, AFileThatCannotBeOpenedFailsWithItsName)
{
    pltest::TempDir dir;
    TPLScrollCollection collection;
    try {
        collection.LoadFromFile(dir / "absent.plscroll", 0, {});
        FAIL();
    } catch (const pl::EPLError& e) {
        // Only the file name must appear in the message, not any exact wording.
        EXPECT_NE(std::string(e.what()).find("absent.plscroll"), std::string::npos) << e.what();
    }
}

TEST(ScrollCollection, InsertingASideBeyond65535IsARangeError)
{
    TPLScrollCollection collection;
    // 65536 is one past what a 16-bit record side holds, on either axis.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{65536, 1}, {1, 65536}}) {
        try {
            collection.InsertImage(0, TBitmap(w, h, TPixelFormat::pf1bit));
            FAIL() << w << " x " << h;
        } catch (const pl::EPLError& e) {
            EXPECT_STREQ(e.what(), "Range check error");
        }
    }
    collection.InsertImage(0, TBitmap(65535, 1, TPixelFormat::pf1bit));
    EXPECT_EQ(collection.GetImageCount(), 1);
    EXPECT_EQ(collection.Image(0).width, 65535);
}

TEST(ScrollCollection, TheLayoutFollowsTheZoomRoundingHalvesToEven)
{
    TPLScrollCollection collection;
    collection.InsertImage(0, greyImage(25, 5));    // 25 x 0.2 = 5, 5 x 0.2 = 1
    collection.InsertImage(1, greyImage(45, 15));   // 45 x 0.1 = 4.5 -> 4, 15 x 0.1 = 1.5 -> 2
    EXPECT_EQ(collection.Widest(), 9);
    EXPECT_EQ(collection.RowHeight(1), 3);
    collection.SetZoom(10);
    EXPECT_EQ(collection.Widest(), 4);
    EXPECT_EQ(collection.RowHeight(0), 0);          // 0.5 -> 0
    EXPECT_EQ(collection.RowHeight(1), 2);
    EXPECT_EQ(collection.DisplayWidth(0), 2);       // 2.5 -> 2
    EXPECT_DOUBLE_EQ(collection.Image(1).scale, 0.1);
}

TEST(ScrollCollection, ModifiedFollowsChangesSavesAndLoads)
{
    pltest::TempDir dir;
    TPLScrollCollection source;
    source.InsertImage(0, greyImage(3, 2));
    source.SaveToFile(dir / "one.plscroll");

    // Each case gets a fresh two-image collection with Modified cleared, then sets Modified
    // itself, so each step starts from the same state.
    auto withTwo = [] {
        TPLScrollCollection c;
        c.InsertImage(0, greyImage(3, 2));
        c.InsertImage(1, greyImage(4, 2));
        c.Modified = false;
        return c;
    };
    struct Case {
        const char* name;
        std::function<void(TPLScrollCollection&)> step;
        bool before;
        bool after;
    };
    const std::vector<Case> cases{
        {"insert", [](auto& c) { c.InsertImage(1, greyImage(2, 2)); }, false, true},
        {"delete", [](auto& c) { c.DeleteImage(0); }, false, true},
        {"move", [](auto& c) { c.ExchangeImages(0, 1); }, false, false},
        {"move keeps modified", [](auto& c) { c.ExchangeImages(0, 1); }, true, true},
        {"save", [&](auto& c) { c.SaveToFile(dir / "saved.plscroll"); }, true, false},
        {"load into an empty collection",
         [&](auto& c) {
             // Cleared first so the load goes into an empty collection, which leaves Modified
             // false; loading into one with images sets it.
             c.ClearImages();
             c.LoadFromFile(dir / "one.plscroll", 0, {});
         },
         true, false},
        {"load into a collection with images", [&](auto& c) { c.LoadFromFile(dir / "one.plscroll", 0, {}); }, false,
         true},
        {"clear", [](auto& c) { c.ClearImages(); }, false, false},
        {"clear keeps modified", [](auto& c) { c.ClearImages(); }, true, true},
    };
    for (const Case& c : cases) {
        TPLScrollCollection collection = withTwo();
        // before lets a case show whether a step clears Modified, leaves it or sets it.
        collection.Modified = c.before;
        c.step(collection);
        EXPECT_EQ(collection.Modified, c.after) << c.name;
    }
}

TEST(ScrollFile, LocalTimeIsCountedInDaysSinceTheEndOf1899)
{
    pltest::ScopedEnv env;
    // With TZ at UTC and tzset called, local time equals UTC, so 0 seconds is exactly day 25569
    // and 30 hours later is 25570.25.
    env.set("TZ", "UTC");
    ::tzset();
    EXPECT_DOUBLE_EQ(pl::app::DateTimeFromLocalTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(pl::app::DateTimeFromLocalTime(86400 + 6 * 3600), 25570.25);
    // In POSIX TZ syntax, UTC-2 is two hours ahead of UTC, so the epoch's local time lies 2/24 of
    // a day later.
    env.set("TZ", "UTC-2");
    ::tzset();
    EXPECT_DOUBLE_EQ(pl::app::DateTimeFromLocalTime(0), 25569.0 + 2.0 / 24);
    // tzset is called again after the unset so that later tests do not run under this zone.
    env.unset("TZ");
    ::tzset();
}

} // namespace

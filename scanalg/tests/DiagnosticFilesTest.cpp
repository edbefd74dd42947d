// Byte layouts of the files a swipe leaves in ./tmp, and playback.
#include "ScanTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using scantest::WorkDir;

// Fills lines * lineLength bytes from a Mersenne Twister seeded with seed, so a given seed yields
// the same swipe on every run and the same swipe can be fed to two contexts for comparison.
std::vector<uint8_t> randomSwipe(int lines, int lineLength, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(static_cast<size_t>(lines * lineLength));
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    // No marker lines: byte 0 of a 16-byte line is never 0xAA.
    if (lineLength == 16)
        for (int l = 0; l < lines; ++l)
            if (data[static_cast<size_t>(l) * 16] == 0xAA)
                data[static_cast<size_t>(l) * 16] = 0xAB;
    return data;
}

// 100 lines plus the appended blank line give 101 columns, padded to a width of 128; 16-byte lines
// give 16 * 8 = 128 rows, so 128 * 128 / 8 = 2048 pixel bytes follow the 62-byte header.
TEST(DiagnosticFiles, RawBitmapHeaderIsByteExact)
{
    WorkDir work;
    auto ctx = scantest::makeContext();
    scantest::runScan(*ctx, 1, 0, 0, randomSwipe(100, 16, 1), 4096);
    auto raw = scantest::readBmp(work.tmp() / "raw.bmp");
    ASSERT_TRUE(raw.valid);
    const uint8_t header[62] = {
        'B', 'M', 0x3E, 0x08, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, // size 2048 + 62, offset 62
        40, 0, 0, 0, 128, 0, 0, 0, 128, 0, 0, 0,               // header, width, height
        1, 0, 1, 0, 0, 0, 0, 0, 0x00, 0x08, 0, 0,              // planes, bits, compression, size
        0xCE, 0x0E, 0, 0, 0xD8, 0x0E, 0, 0,                    // 3790, 3800 pixels per metre
        0, 0, 0, 0, 0, 0, 0, 0,                                // colours
        0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};                      // black, white
    ASSERT_EQ(raw.bytes.size(), 62u + 2048u);
    for (int i = 0; i < 62; ++i)
        EXPECT_EQ(static_cast<uint8_t>(raw.bytes[static_cast<size_t>(i)]), header[i]) << "offset " << i;
}

TEST(DiagnosticFiles, RawBitmapShowsEverySetBitOfTheRepairedLines)
{
    struct Case {
        int lines;
        int32_t algFlags;
        int lineLength;
        uint32_t width;
        uint32_t height;
    } cases[] = {{100, 1, 16, 128, 128}, {127, 1, 16, 128, 128}, {128, 1, 16, 160, 128},
                 {40, 0, 26, 64, 208}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        WorkDir work;
        auto ctx = scantest::makeContext();
        scantest::runScan(*ctx, c.algFlags, 0, 0, randomSwipe(c.lines, c.lineLength, 7), 4096);
        auto raw = scantest::readBmp(work.tmp() / "raw.bmp");
        ASSERT_TRUE(raw.valid);
        EXPECT_EQ(raw.width, c.width);
        EXPECT_EQ(raw.height, c.height);
        const int bits = c.lineLength * 8;
        const int n = c.lines + 1; // with the blank line appended
        // Every pixel is checked: columns past the swipe and the four outermost bits at each end
        // of a line must be white, and bit p of line x sits at row bits - 1 - p.
        for (uint32_t x = 0; x < raw.width; ++x) {
            for (int p = 0; p < bits; ++p) {
                bool set = false;
                // The expected bit is read from ctx->input() after the scan, so it is checked
                // against the bytes as they stand after repair rather than the random bytes passed
                // in.
                if (static_cast<int>(x) < n && p >= 4 && p <= bits - 5)
                    set = (ctx->input()[x * static_cast<uint32_t>(c.lineLength) + static_cast<uint32_t>(p / 8)] >> (p % 8)) & 1;
                ASSERT_EQ(raw.black(x, static_cast<uint32_t>(bits - 1 - p)), set) << "x " << x << " p " << p;
            }
        }
    }
}

TEST(DiagnosticFiles, TurnedRawBitmapIsTheExactRotation)
{
    // 45 lines pad to width 64; the other two counts pad to 128, so the padding columns, blank on
    // the right of the plain picture, must land on the left of the turned one.
    for (int lines : {100, 127, 45}) {
        SCOPED_TRACE(lines);
        WorkDir work;
        auto swipe = randomSwipe(lines, 16, 3);
        auto a = scantest::makeContext();
        scantest::runScan(*a, 1, 0, 0, swipe, 4096);
        auto plain = scantest::readBmp(work.tmp() / "raw.bmp");
        auto b = scantest::makeContext();
        // Flag 0x08 added to the same flags and swipe must give an identical header and a picture
        // rotated half a turn.
        scantest::runScan(*b, 1 | 0x08, 0, 0, swipe, 4096);
        auto turned = scantest::readBmp(work.tmp() / "raw.bmp");
        ASSERT_TRUE(plain.valid && turned.valid);
        ASSERT_EQ(plain.width, turned.width);
        ASSERT_EQ(plain.height, turned.height);
        EXPECT_EQ(plain.bytes.substr(0, 62), turned.bytes.substr(0, 62));
        for (uint32_t y = 0; y < plain.height; ++y)
            for (uint32_t x = 0; x < plain.width; ++x)
                ASSERT_EQ(turned.black(x, y), plain.black(plain.width - 1 - x, plain.height - 1 - y))
                    << x << "," << y;
    }
}

// The archive is written by dataScanned alone, with no pass run, and holds one byte per input byte
// with bit k moved to bit 7 - k, e.g. 0x01 becomes 0x80 and 0x03 becomes 0xC0.
TEST(DiagnosticFiles, ArchiveHoldsTheBufferedBytesAfterBitReversal)
{
    WorkDir work;
    auto swipe = randomSwipe(50, 16, 5);
    auto ctx = scantest::makeContext();
    ctx->initAlg(1, 0, 0, 0, nullptr);
    ctx->dataScanned(swipe.data(), static_cast<int32_t>(swipe.size()), 0, 1);
    std::string arh = pltest::readFile(work.tmp() / "arh.ov");
    ASSERT_EQ(arh.size(), swipe.size());
    for (size_t i = 0; i < swipe.size(); ++i) {
        uint8_t r = 0;
        for (int k = 0; k < 8; ++k)
            if (swipe[i] & (1u << k))
                r = static_cast<uint8_t>(r | (0x80u >> k));
        ASSERT_EQ(static_cast<uint8_t>(arh[i]), r) << i;
    }
}

// Plays an archive back through the loop until the event is ready.
int32_t playBack(ovscan::ScanContext& ctx)
{
    int32_t event = 0;
    int32_t w = 0;
    int32_t h = 0;
    // Calls doProc until getEvent reports 1; after 100000 calls without an event it gives 0, which
    // the tests treat as a failed playback.
    for (int i = 0; i < 100000; ++i) {
        ctx.doProc();
        event = 0;
        if (ctx.getEvent(&event, &w, &h) == 1)
            return event;
    }
    return 0;
}

TEST(DiagnosticFiles, PlaybackReplaysAnArchiveAsTheSameSwipe)
{
    WorkDir work;
    auto swipe = randomSwipe(300, 16, 9);
    auto direct = scantest::makeContext();
    auto r = scantest::runScan(*direct, 1, 0, 0, swipe, 4096);
    std::string rawDirect = pltest::readFile(work.tmp() / "raw.bmp");
    // The archive is copied out of tmp and raw.bmp removed, so the comparison below can only pass
    // if the playback writes raw.bmp anew with the same bytes as the direct scan.
    std::filesystem::copy_file(work.tmp() / "arh.ov", work.path() / "copy.ov");
    std::filesystem::remove(work.tmp() / "raw.bmp");

    auto ctx = scantest::makeContext();
    ctx->initAlg(1, 0, 0, 0x02, nullptr);
    const std::string image = (work.path() / "play.bmp").string();
    const std::string log = (work.path() / "play.log").string();
    ASSERT_EQ(ctx->file2Load("copy.ov", image.c_str(), log.c_str()), 1);
    EXPECT_EQ(ctx->file2Load("copy.ov", "", ""), 0) << "an archive is already open";
    // The playback must end in the same event as the direct scan of the swipe it archived.
    EXPECT_EQ(playBack(*ctx), r.event);
    EXPECT_EQ(pltest::readFile(work.tmp() / "raw.bmp"), rawDirect);
    // The playback picture is never filled: a bare header of width 0.
    auto play = scantest::readBmp(image);
    ASSERT_TRUE(play.valid);
    EXPECT_EQ(play.bytes.size(), 62u);
    EXPECT_EQ(play.width, 0u);
    EXPECT_EQ(play.height, 128u);
    // No band track, so the log is created and left empty.
    EXPECT_TRUE(std::filesystem::exists(log));
    EXPECT_EQ(pltest::readFile(log), "");
}

TEST(DiagnosticFiles, PlaybackArmingRefusals)
{
    WorkDir work;
    // A 64-byte archive of zeros, so each refusal below depends only on the archive name, the log
    // name or the image path.
    pltest::writeFile(work.path() / "a.ov", std::string(64, '\0'));
    struct Case {
        const char* name;
        const char* archive;
        std::string image;
        std::string log;
        int32_t result;
    } cases[] = {
        {"missing archive", "none.ov", "", "", 0},
        {"log name too long", "a.ov", "", std::string(80, 'x'), 0},
        {"image cannot be created", "a.ov", "no/such/folder/p.bmp", "", 0},
        {"no picture wanted", "a.ov", "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ctx->initAlg(1, 0, 0, 0, nullptr);
        EXPECT_EQ(ctx->file2Load(c.archive, c.image.c_str(), c.log.c_str()), c.result);
        if (c.result == 1) {
            // The accepted arming with empty image and log names must still play back to an event.
            EXPECT_NE(playBack(*ctx), 0);
        } else {
            // A refused arming leaves nothing open: arming again works.
            EXPECT_EQ(ctx->file2Load("a.ov", "", ""), 1);
        }
    }
}

} // namespace

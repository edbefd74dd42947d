// Pass 2: the line image's geometry, its turned form and the speed class of
// a failed scan.
#include "CellPicture.h"
#include "ScanProbe.h"
#include "ScanTestUtil.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

namespace {

using ovscan::ScanProbe;

// The cases fix the image size: width is the columns plus 32, plus 32 more when slanted, rounded
// up to a multiple of 32 (97 columns give 129, so 160; 1 column with slant 1 gives 65, so 96), and
// height is 4H plus 12 (H 10 gives 52, H 20 gives 92).
TEST(LineImageGeometry, WidthAndHeightFromColumnsSlantAndCharacterHeight)
{
    struct Case {
        int columns, slant, H;
        int width, height;
    };
    const Case cases[] = {
        {96, 0, 10, 128, 52}, {97, 0, 10, 160, 52}, {96, 1, 10, 160, 52},
        {0, 0, 12, 32, 60},   {1, 1, 5, 96, 32},    {640, 0, 20, 672, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, slant " << c.slant << ", H " << c.H);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(100);
        // The buffer is exactly width/8 times height bytes and starts as 0xA5, so the check below
        // proves pass2Start cleared every byte of it.
        std::vector<uint8_t> buffer(static_cast<size_t>(c.width / 8 * c.height), 0xA5);
        probe.prepareImage(buffer.data(), static_cast<uint32_t>(buffer.size()), c.columns, c.slant, c.H);
        probe.pass2Start();
        ASSERT_EQ(probe.status(), 0);
        EXPECT_EQ(ctx->imageWidth(), c.width);
        EXPECT_EQ(ctx->imageHeight(), c.height);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));

        // One byte less than the image needs: the scan fails, nothing written.
        auto small = scantest::makeContext();
        ScanProbe tight(*small);
        tight.fresh(100);
        std::vector<uint8_t> guard(buffer.size(), 0xA5);
        tight.prepareImage(guard.data(), static_cast<uint32_t>(guard.size() - 1), c.columns, c.slant, c.H);
        tight.pass2Start();
        // Status 2 with warning bit 0x0400 is how a too small image buffer is reported.
        EXPECT_EQ(tight.status(), 2);
        EXPECT_EQ(tight.warnings() & 0x0400, 0x0400u);
        EXPECT_TRUE(std::all_of(guard.begin(), guard.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

TEST(LineImageWarnings, BandLeavingTheSensorAndLongRegions)
{
    // Each case draws a band 40 quarter rows tall at both track points and expects the listed
    // warning bits and no others, since warnings() is compared whole.
    struct Case {
        const char* name;
        int top0, top1; // band track tops at lines 0 and 64, quarter rows
        int longFlags;
        uint32_t warnings;
    };
    const Case cases[] = {
        {"inside the window", 100, 100, 0, 0},
        {"over the lower edge", -8, -8, 0, 0x0020},
        {"over the upper edge", 200, 230, 0, 0x0020},
        {"long regions outside and inside the band", 100, 100, 3, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = scantest::makeContext();
        ScanProbe probe(*ctx);
        probe.fresh(64);
        std::vector<uint8_t> buffer(4096);
        probe.prepareImage(buffer.data(), static_cast<uint32_t>(buffer.size()), 64, 0, 10);
        probe.setTrack({{0, static_cast<int16_t>(c.top0), static_cast<int16_t>(c.top0 + 40), 10},
                        {64, static_cast<int16_t>(c.top1), static_cast<int16_t>(c.top1 + 40), 10}});
        probe.setWindow(-2, 64);
        probe.setLongRegionFlags(c.longFlags);
        probe.pass2Start();
        for (int l = 0; l < 64; ++l)
            probe.pass2Line(l);
        EXPECT_EQ(probe.warnings(), c.warnings);
    }
}

// A 1-bit picture in rows of width/8 bytes, most significant bit first, a set bit being ink; width
// is taken to be a multiple of 8.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;
    bool ink(int x, int y) const
    {
        return (bits[static_cast<size_t>(y * (width / 8) + x / 8)] >> (7 - x % 8)) & 1;
    }
};

// Each call scans with a new context and twice the input size as capacity, so no state carries
// over between pictures; the event is handed out only when asked for.
Picture scanPicture(const swipegen::Swipe& swipe, int32_t algFlags, int32_t debugFlags, uint32_t* event = nullptr)
{
    auto ctx = scantest::makeContext();
    auto r = scantest::runScan(*ctx, algFlags, 14, debugFlags, swipe.libraryInput, 2 * swipe.libraryInput.size(), 0, 1);
    if (event)
        *event = static_cast<uint32_t>(r.event);
    return Picture{r.width, r.height, r.image};
}

// The same text at 3 lines per pixel, used by every swipe test below so their pictures can be
// compared.
swipegen::Swipe sample(swipegen::Direction direction = swipegen::Direction::LeftToRight)
{
    swipegen::SwipeOptions o;
    o.text = "Jumping over hills";
    o.linesPerPixel = 3;
    o.direction = direction;
    return swipegen::generate(o);
}

TEST(LineImageGeometry, MarginsAndShearOfOneRowInTwo)
{
    scantest::WorkDir work;
    const auto swipe = sample();
    const Picture plain = scanPicture(swipe, 5, 0);
    ASSERT_GT(plain.width, 0);
    int columns = 0;
    // The columns of ink start after a margin of 16 and end before the padding.
    int firstInk = plain.width;
    int lastInk = -1;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x)
            if (plain.ink(x, y)) {
                firstInk = std::min(firstInk, x);
                lastInk = std::max(lastInk, x);
            }
    // Width minus 32 bounds the columns from above, since rounding to 32 may add padding, so the
    // test only asks that ink ends before the right margin of 16.
    columns = plain.width - 32;
    EXPECT_GE(firstInk, 16);
    EXPECT_LT(lastInk, 16 + columns);

    struct Case {
        int32_t debugFlags;
        int slant;
    };
    // Debug flag 0x08 draws the image with slant 1 and 0x10 with slant -1; either one makes it 32
    // columns wider and no taller.
    for (const Case& c : {Case{0x08, 1}, Case{0x10, -1}}) {
        SCOPED_TRACE(c.slant);
        const Picture sheared = scanPicture(swipe, 5, c.debugFlags);
        ASSERT_EQ(sheared.width, plain.width + 32);
        ASSERT_EQ(sheared.height, plain.height);
        int compared = 0;
        for (int y = 0; y < plain.height; ++y) {
            // One column of shift per two rows: with slant 1 row 0 moves 32 columns and row 20
            // moves 22; with slant -1 row 20 moves 10.
            const int shift = c.slant == 1 ? 32 - y / 2 : y / 2;
            for (int x = 0; x < plain.width; ++x) {
                const int xs = x + shift;
                if (xs < 0 || xs >= sheared.width)
                    continue;
                ASSERT_EQ(sheared.ink(xs, y), plain.ink(x, y)) << "x " << x << " y " << y;
                compared += plain.ink(x, y);
            }
        }
        // More than 500 ink pixels must have been compared, so a blank picture cannot pass the
        // check.
        EXPECT_GT(compared, 500);
    }
}

// Algorithm flag 13 differs from 5 in bit 8 only; the turned picture must equal the plain one
// rotated by a half turn, pixel for pixel, for both swipe directions and all three slants.
TEST(LineImageGeometry, TurnedImageIsTheExactRotation)
{
    scantest::WorkDir work;
    for (auto direction : {swipegen::Direction::LeftToRight, swipegen::Direction::RightToLeft}) {
        const auto swipe = sample(direction);
        for (int32_t debugFlags : {0, 0x08, 0x10}) {
            SCOPED_TRACE(debugFlags);
            const Picture plain = scanPicture(swipe, 5, debugFlags);
            const Picture turned = scanPicture(swipe, 13, debugFlags);
            ASSERT_GT(plain.width, 0);
            ASSERT_EQ(turned.width, plain.width);
            ASSERT_EQ(turned.height, plain.height);
            for (int y = 0; y < plain.height; ++y)
                for (int x = 0; x < plain.width; ++x)
                    ASSERT_EQ(turned.ink(plain.width - 1 - x, plain.height - 1 - y), plain.ink(x, y));
        }
    }
}

TEST(LineImage, RulesAndPaperEdgesNeverShow)
{
    scantest::WorkDir work;
    struct Case {
        const char* name;
        int rule; // sensor row of a two-pixel rule along the whole swipe
        uint32_t warning;
    };
    const Case cases[] = {
        {"underline below the baseline", 90, 0x0080},
        {"rule over the ascenders", 40, 0x0040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto swipe = sample();
        // The rule, and the outermost sensor pixels inked too.
        const size_t lines = swipe.libraryInput.size() / 16;
        // Each input line is 16 bytes; the two rule rows and the even rows 120..126 have their bit
        // cleared, most significant bit first, in every line of the swipe.
        for (size_t l = 0; l < lines; ++l)
            for (int row : {c.rule, c.rule + 1, 120, 122, 124, 126}) {
                const size_t at = l * 16 + static_cast<size_t>(row / 8);
                swipe.libraryInput[at] = static_cast<uint8_t>(swipe.libraryInput[at] & ~(0x80u >> (row % 8)));
            }
        uint32_t event = 0;
        const Picture pic = scanPicture(swipe, 5, 0, &event);
        ASSERT_GT(pic.width, 0) << std::hex << event;
        // On success the event minus one carries the warning bits, so the rule must be reported
        // even though the picture is accepted.
        EXPECT_EQ((event - 1) & c.warning, c.warning) << std::hex << event;
        // No row of the picture is ink across the text.
        for (int y = 0; y < pic.height; ++y) {
            int ink = 0;
            for (int x = 0; x < pic.width; ++x)
                ink += pic.ink(x, y);
            EXPECT_LT(ink, pic.width / 2) << "row " << y;
        }
    }
}

TEST(SpeedClass, TablesOfTheFiveSegmentWidths)
{
    struct Case {
        int peaks[5];
        int count;
        uint32_t warnings;
    };
    // Warnings are 0x4000 plus the speed class, or the given 0x0123 when no class applies; peaks
    // of count 99 leave it unchanged where count 100 classifies.
    const Case cases[] = {
        {{4, 4, 5, 5, 6}, 100, 0x4000},
        {{3, 5, 9, 5, 3}, 100, 0x4001},
        {{3, 3, 9, 3, 3}, 100, 0x4001},
        {{3, 4, 9, 9, 4}, 100, 0x0123}, // outer pairs differ: unchanged
        {{3, 3, 8, 12, 3}, 100, 0x0123},
        {{3, 8, 9, 8, 3}, 100, 0x4003},
        {{2, 9, 5, 9, 2}, 100, 0x4002},
        {{4, 4, 5, 5, 6}, 99, 0x0123}, // not conclusive
    };
    for (const Case& c : cases) {
        int hist[5][16] = {};
        for (int k = 0; k < 5; ++k) {
            hist[k][c.peaks[k]] = c.count;
            // A second peak, half as high and seven widths away, must not move the peak the class
            // is read from.
            hist[k][(c.peaks[k] + 7) % 16] = c.count / 2;
        }
        EXPECT_EQ(ovscan::ScanContext::speedClassOf(hist, 0x0123), c.warnings)
            << c.peaks[0] << c.peaks[1] << c.peaks[2] << c.peaks[3] << c.peaks[4];
    }
    // Ties go to the smaller width.
    int hist[5][16] = {};
    // Every histogram has two equal peaks of 150; the expected 0x4000 comes from taking the
    // smaller width 3 in each.
    for (int k = 0; k < 5; ++k) {
        hist[k][3] = 150;
        hist[k][k == 2 ? 12 : 4] = 150;
    }
    EXPECT_EQ(ovscan::ScanContext::speedClassOf(hist, 0), 0x4000u);
}

// A failed scan reports 0x10000 plus the warnings plus one: widths 4,4,5,5,6 are class 0x4000 in
// the table above and give event 0x14001.
TEST(SpeedClass, FailedSwipeOfFiveStripesIsClassified)
{
    scantest::WorkDir work;
    struct Case {
        int widths[5];
        int32_t event;
    };
    const Case cases[] = {
        {{4, 4, 5, 5, 6}, 0x14001},
        {{3, 5, 9, 5, 3}, 0x14002},
    };
    for (const Case& c : cases) {
        // Five horizontal stripes over 300 lines: five ink segments in every
        // line, no letter to take a height from.
        scantest::CellPicture pic(300);
        int h = 6;
        for (int w : c.widths) {
            for (int k = 0; k < w; ++k)
                pic.rowInk(h + k, 0, 300);
            h += w + 2;
        }
        auto ctx = scantest::makeContext();
        // Algorithm flags 0 and a capacity of 1 << 16 bytes, far more than 300 lines need, so the
        // failure comes from the picture and not from space.
        auto r = scantest::runScan(*ctx, 0, 0, 0, pic.bytes(), 1 << 16);
        EXPECT_EQ(r.event, c.event) << std::hex << r.event;
        EXPECT_TRUE(r.image.empty());
    }
}

// A context that once made an image must, on a later failure, drop loi.bmp and leave getLOI's
// target untouched.
TEST(SpeedClass, FailedScanAfterAGoodOneLeavesNoStaleImage)
{
    scantest::WorkDir work;
    const auto swipe = sample();
    auto ctx = scantest::makeContext();
    auto good = scantest::runScan(*ctx, 5, 14, 0, swipe.libraryInput, 2 * swipe.libraryInput.size(), 0, 1);
    ASSERT_EQ(good.event & 0xFFFF0000, 0);
    ASSERT_TRUE(std::filesystem::exists(work.tmp() / "loi.bmp"));

    swipegen::SwipeOptions tooFast;
    tooFast.text = "Jumping over hills";
    tooFast.linesPerPixel = 0.1;
    const std::vector<uint8_t> fast = swipegen::generate(tooFast).libraryInput;
    const std::vector<uint8_t> blank = scantest::paperLines(600);
    // Two ways to fail: a pen at 0.1 lines per pixel, too fast to read, and 600 lines of plain
    // paper with no ink.
    for (const std::vector<uint8_t>* data : {&fast, &blank}) {
        auto r = scantest::runScan(*ctx, 5, 14, 0, *data, 2 * data->size(), 0, 1);
        EXPECT_GE(r.event, 0x10001) << std::hex << r.event;
        EXPECT_TRUE(r.image.empty());
        EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));
        // The copy starts as 0x5A in all 64 bytes; any write by getLOI would show.
        std::vector<uint8_t> copy(64, 0x5A);
        ctx->getLOI(copy.data());
        EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint8_t b) { return b == 0x5A; }));
    }
}

// The expected files come from a folder that never saw the longer swipe.
TEST(WorkFiles, ShorterSwipeLeavesNoTailOfTheLongerOneBefore)
{
    // The files are rewritten in place: what a shorter swipe leaves must be
    // byte for byte what it leaves in an empty folder.
    swipegen::SwipeOptions longer;
    longer.text = "Jumping over hills and valleys all day long";
    longer.linesPerPixel = 4;
    const std::vector<uint8_t> first = swipegen::generate(longer).libraryInput;
    const std::vector<uint8_t> second = sample().libraryInput;
    const char* files[] = {"arh.ov", "raw.bmp", "loi.bmp"};

    scantest::WorkDir fresh;
    auto alone = scantest::makeContext();
    auto expected = scantest::runScan(*alone, 5, 14, 0, second, 2 * second.size(), 0, 1);
    ASSERT_EQ(expected.event & 0xFFFF0000, 0);
    std::vector<std::string> wanted;
    for (const char* f : files)
        wanted.push_back(pltest::readFile(fresh.tmp() / f));

    scantest::WorkDir reused;
    auto ctx = scantest::makeContext();
    auto big = scantest::runScan(*ctx, 5, 14, 0, first, 2 * first.size(), 0, 1);
    ASSERT_EQ(big.event & 0xFFFF0000, 0);
    // The longer swipe must leave every file larger than the shorter one's, or the comparison
    // below could not catch a leftover tail.
    for (size_t i = 0; i < wanted.size(); ++i)
        ASSERT_GT(std::filesystem::file_size(reused.tmp() / files[i]), wanted[i].size()) << files[i];
    scantest::runScan(*ctx, 5, 14, 0, second, 2 * second.size(), 0, 1);
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(pltest::readFile(reused.tmp() / files[i]), wanted[i]) << files[i];
}

} // namespace

namespace {

// Splits a log at CRLF pairs; a last piece without one is kept, and a trailing CRLF yields no
// empty last line because the loop stops when the position reaches the end.
std::vector<std::string> logLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::string text = pltest::readFile(file);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(DiagnosticRun, PlaybackWritesTheEventLogAndTheLineWindows)
{
    scantest::WorkDir work;
    const auto swipe = sample();
    auto first = scantest::makeContext();
    auto direct = scantest::runScan(*first, 5, 14, 0, swipe.libraryInput, 2 * swipe.libraryInput.size(), 0, 1);
    ASSERT_EQ(direct.event & 0xFFFF0000, 0);
    // The archive written by a direct scan is copied beside the work folder and replayed; loi.bmp
    // is removed so the check below shows playback does not write it.
    std::filesystem::copy_file(work.tmp() / "arh.ov", work.path() / "swipe.ov");
    std::filesystem::remove(work.tmp() / "loi.bmp");

    // The archive holds the bytes after bit reversal: played back with the
    // pen's polarity given, not guessed.
    auto ctx = scantest::makeContext();
    std::vector<uint8_t> buffer(2 * swipe.libraryInput.size());
    ctx->initAlg(5, 10, 0, 0x02, buffer.data());
    ctx->setCapacity(static_cast<uint32_t>(buffer.size()));
    const std::string log = (work.path() / "swipe.log").string();
    // file2Load returns 1 when the archive is loaded; the event log goes to the given path.
    ASSERT_EQ(ctx->file2Load("swipe.ov", "", log.c_str()), 1);
    int32_t event = 0;
    int32_t width = 0;
    int32_t height = 0;
    // doProc is called until getEvent returns 1, at most 100000 times so a scan that never ends
    // fails rather than hangs; event is cleared after each step so only the final report remains.
    for (int i = 0; i < 100000 && ctx->getEvent(&event, &width, &height) != 1; ++i) {
        ctx->doProc();
        event = 0;
    }
    EXPECT_EQ(event, direct.event);
    EXPECT_EQ(width, ctx->totalLines()) << "a diagnostic run reports the lines";
    EXPECT_FALSE(std::filesystem::exists(work.tmp() / "loi.bmp"));

    const auto lines = logLines(log);
    ASSERT_GT(lines.size(), 10u);
    // The log opens with the tag dll01, the LOI heading and the character height, then one line
    // starting "10 " per track point whose type is above zero.
    EXPECT_EQ(lines[0], "dll01");
    EXPECT_EQ(lines[1], "LOI");
    EXPECT_EQ(std::stoi(lines[2]), ctx->charHeight());
    size_t i = 3;
    int track = 0;
    for (; i < lines.size() && lines[i].rfind("10 ", 0) == 0; ++i)
        ++track;
    int valid = 0;
    for (int k = 0; k < ctx->trackCount(); ++k)
        valid += ctx->track(k).type > 0;
    EXPECT_EQ(track, valid);
    ASSERT_LT(i + 2, lines.size());
    // The track list ends with "-10 0 0 0 0", followed by the SPEED heading and one line starting
    // "22 ".
    EXPECT_EQ(lines[i], "-10 0 0 0 0");
    EXPECT_EQ(lines[i + 1], "SPEED");
    EXPECT_EQ(lines[i + 2].rfind("22 ", 0), 0u);
    int regions = 0;
    int strokes = 0;
    // After that, "31 " lines are regions and "20 " lines are strokes; strokes must match the
    // context's count, regions only need to be more than five.
    for (i += 3; i < lines.size(); ++i) {
        regions += lines[i].rfind("31 ", 0) == 0;
        strokes += lines[i].rfind("20 ", 0) == 0;
    }
    EXPECT_GT(regions, 5);
    EXPECT_EQ(strokes, ctx->strokeCount());
    // The log closes with a line starting "-20 0 0 0 0 ".
    EXPECT_EQ(lines.back().rfind("-20 0 0 0 0 ", 0), 0u);
}

} // namespace

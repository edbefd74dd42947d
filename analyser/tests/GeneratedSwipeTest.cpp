// Simulated swipes through the scan-line library's raw.bmp and the
// analyser's exports: the verdicts a user's swipe would get.
#include "LineSense.h"
#include "OvScanAlg.h"
#include "TempDir.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Makes a folder with tmp/ below it the current directory: the scan-line
// library writes tmp/raw.bmp there; no configuration files lie there, so the
// analysers run with their defaults.
class WorkDir {
public:
    WorkDir() : old_(std::filesystem::current_path())
    {
        std::filesystem::create_directory(dir_.path() / "tmp");
        std::filesystem::current_path(dir_.path());
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    std::filesystem::path rawBmp() const { return dir_.path() / "tmp" / "raw.bmp"; }

private:
    pltest::TempDir dir_;
    std::filesystem::path old_;
};

// The scan cycle as the scan processor runs it (algFlags 5, options 14,
// bits reversed on the way in), then the analyser on the raw.bmp it left.
std::string judge(const std::vector<uint8_t>& libraryInput)
{
    WorkDir work;
    std::vector<uint8_t> lineImage(libraryInput.size() * 2 + 4096);
    xOVScanInitAlg(5, 14, 0, 0, lineImage.data());
    xSetLOICapacity(static_cast<uint32_t>(lineImage.size()));
    xDataScannedEvent(libraryInput.data(), static_cast<int32_t>(libraryInput.size()), 0, 1);
    for (int i = 0; i < 1000000 && xAlgDoProc() > 0; ++i) {
    }
    int32_t event = 1, width = 0, height = 0;
    xGetOVEvent(&event, &width, &height);
    EXPECT_TRUE(std::filesystem::exists(work.rawBmp()));
    SetSrcFileName(work.rawBmp().c_str());
    return Run();
}

// The pen held off the line: every sensor line moved by `rows` sensor rows
// (towards higher rows when positive), ink moved past the last row lost.
// The generator keeps ink within rows 8..119, so a line that leaves the
// window is made this way.
std::vector<uint8_t> moveRows(const std::vector<uint8_t>& in, int rows)
{
    std::vector<uint8_t> out(in.size(), 0xFF);
    for (std::size_t line = 0; line < in.size() / 16; ++line) {
        for (int r = 4; r < 128; ++r) {
            const int from = r - rows;
            if (from >= 4 && from < 128 && swipegen::isInk(in, line, from))
                out[line * 16 + static_cast<std::size_t>(r / 8)] &= static_cast<uint8_t>(~(0x80u >> (r % 8)));
        }
        out[line * 16] &= 0x0F; // the cleared status nibble
    }
    return out;
}

swipegen::SwipeOptions base()
{
    swipegen::SwipeOptions o;
    o.text = "The quick brown fox jumps";
    return o;
}

TEST(GeneratedSwipes, SpeedDecidesTheSlowVerdict)
{
    for (auto [linesPerPixel, verdict] : {std::pair{1.0, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD"},
                                          {3.0, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD"},
                                          {5.0, "SLOW_IS_BAD JERKY_IS_GOOD TEXTOUT_IS_GOOD"},
                                          {10.0, "SLOW_IS_BAD JERKY_IS_GOOD TEXTOUT_IS_GOOD"}}) {
        SCOPED_TRACE(linesPerPixel);
        swipegen::SwipeOptions o = base();
        o.linesPerPixel = linesPerPixel;
        EXPECT_EQ(judge(swipegen::generate(o).libraryInput), verdict);
    }
}

TEST(GeneratedSwipes, TwoStallsOnLettersAreJerky)
{
    // Stalls where the pen stands on letters smear their strokes; one stall
    // is one stretch, which is tolerated.
    swipegen::SwipeOptions o = base();
    o.stalls = {{112, 300}};
    EXPECT_EQ(judge(swipegen::generate(o).libraryInput), "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    o.stalls = {{112, 300}, {319, 300}};
    EXPECT_EQ(judge(swipegen::generate(o).libraryInput), "SLOW_IS_GOOD JERKY_IS_BAD TEXTOUT_IS_GOOD");
}

TEST(GeneratedSwipes, ALineThatLeavesTheWindowIsTextOut)
{
    struct Case {
        int topRow;
        double drift;
        int moved;
        const char* verdict;
    };
    const Case cases[] = {
        {15, 60, 0, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD"},  // drifts, stays inside
        {15, 60, 30, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_BAD"},  // drifts out at the bottom
        {15, 40, 40, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_BAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drift << " " << c.moved);
        swipegen::SwipeOptions o = base();
        o.topRow = c.topRow;
        o.driftRows = c.drift;
        EXPECT_EQ(judge(moveRows(swipegen::generate(o).libraryInput, c.moved)), c.verdict);
    }
}

TEST(GeneratedSwipes, APenThatDriftsOffTheLineIsTextOut)
{
    // The text starts in the middle of the window and leaves it at the
    // bottom or the top, cut where it leaves; drifting as far inside the
    // window loses nothing.
    struct Case {
        double drift;
        double offLine;
        const char* verdict;
    };
    const Case cases[] = {
        {0, 80, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_BAD"},
        {0, -70, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_BAD"},
        {60, 0, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drift << " " << c.offLine);
        swipegen::SwipeOptions o;
        o.text = "Meet me at 10:30 near the station.";
        o.driftRows = c.drift;
        o.offLineRows = c.offLine;
        EXPECT_EQ(judge(swipegen::generate(o).libraryInput), c.verdict);
    }
}

TEST(GeneratedSwipes, TwoHesitationsAreJerky)
{
    // Twice the pen slows to a sixteenth of its speed over 24 text columns,
    // then rushes on at four times: the strokes there are smeared far
    // beyond their neighbours.
    swipegen::SwipeOptions o;
    o.text = "Meet me at 10:30 near the station.";
    o.jerks = {{150, 24, 16}, {174, 24, 0.25}, {450, 24, 16}, {474, 24, 0.25}};
    EXPECT_EQ(judge(swipegen::generate(o).libraryInput), "SLOW_IS_GOOD JERKY_IS_BAD TEXTOUT_IS_GOOD");
}

TEST(GeneratedSwipes, RightToLeftSwipesAreJudgedAlike)
{
    swipegen::SwipeOptions o = base();
    o.direction = swipegen::Direction::RightToLeft;
    EXPECT_EQ(judge(swipegen::generate(o).libraryInput), "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    o.linesPerPixel = 8;
    EXPECT_EQ(judge(swipegen::generate(o).libraryInput), "SLOW_IS_BAD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
}

} // namespace

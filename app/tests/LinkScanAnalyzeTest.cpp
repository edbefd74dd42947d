/*
 * Tests the link to the analyser library: turning its verdict text into flags, deciding whether
 * the library in the program folder can be used, and one full run on a generated swipe. The
 * fixture saves the program folder in SetUp and puts it back in TearDown, because each test points
 * it at a different folder. The last test also changes the current directory, since the scan cycle
 * writes tmp/raw.bmp relative to it and the analyser reads that file.
 */
#include "LinkScanAnalyze.h"

#include "OvScanAlg.h"
#include "PLConsts.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pl::app::IsAnalyzerAvailable;
using pl::app::ParseAnalyzerResult;

TEST(ParseAnalyzerResult, FlagsOfTheRowsWhoseFirstKeyIsFollowedByBad)
{
    // Each case pairs a verdict text with its expected flag sum. The cases fix the weights:
    // TEXTOUT is 1, SLOW is 2 and JERKY is 4. The first case has TEXTOUT and JERKY bad, so it
    // gives 1 + 4 = 5. The word after the key is compared without case, but the key itself is
    // case-sensitive.
    struct Case {
        const char* text;
        int flags;
    };
    const Case cases[] = {
        {"TEXTOUT_IS_BAD SLOW_IS_GOOD JERKY_IS_bad", 5},
        {"SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD", 0},
        {"SLOW_IS_BAD JERKY_IS_GOOD TEXTOUT_IS_GOOD", 2},
        {"SLOW_IS_bAd JERKY_IS_BAD TEXTOUT_IS_BAD", 7},
        {"JERKY_IS_GOOD SLOW_IS_BA", 0},           // ends two characters after the key
        {"SLOW_IS_GOOD SLOW_IS_BAD", 0},           // only the first occurrence counts
        {"SLOW_IS_BADLY", 2},                      // three characters, whatever follows
        {"slow_is_bad jerky_is_bad", 0},           // keys are case-sensitive
        {"", 0},
        {"Advanced scanning analyzing DLL not found.", 0},
    };
    // The text goes into the failure message so that a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(ParseAnalyzerResult(c.text), c.flags) << c.text;
}

class LinkScanAnalyzeTest : public ::testing::Test {
protected:
    void SetUp() override { saved = pl::ProgramFolder(); }
    void TearDown() override { pl::SetProgramFolder(saved); }
    std::string saved;
};

TEST_F(LinkScanAnalyzeTest, AvailableOnlyWithBothEntries)
{
    pltest::TempDir empty;
    pl::SetProgramFolder(empty.path().string());
    EXPECT_FALSE(IsAnalyzerAvailable());
    // In an empty folder both entries throw EPLError. The message is the same text that the last
    // parse case maps to 0.
    EXPECT_THROW(pl::app::analyzer::Run(), pl::EPLError);
    try {
        pl::app::analyzer::SetSrcFileName("raw.bmp");
        FAIL();
    } catch (const pl::EPLError& e) {
        EXPECT_STREQ(e.what(), "Advanced scanning analyzing DLL not found.");
    }

    // This folder's library has SetSrcFileName but no Run, and one entry is not enough to count as
    // available.
    pl::SetProgramFolder(PL_ANALYZER_WITHOUT_RUN_DIR);
    EXPECT_FALSE(IsAnalyzerAvailable());

    pl::SetProgramFolder(PL_BIN_DIR);
    EXPECT_TRUE(IsAnalyzerAvailable());
}

TEST_F(LinkScanAnalyzeTest, TwoStallsOnTheLettersOfAGeneratedSwipeAreJerky)
{
    // The scan cycle as the scan processor runs it leaves tmp/raw.bmp in
    // the current directory; no configuration files lie there, so the
    // analysers run with their defaults.
    pltest::TempDir work;
    std::filesystem::create_directory(work / "tmp");
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(work.path());

    // The two stalls in the generated swipe are what the analyser should judge jerky.
    swipegen::SwipeOptions options;
    options.text = "The quick brown fox jumps";
    options.stalls = {{112, 300}, {319, 300}};
    const std::vector<uint8_t> input = swipegen::generate(options).libraryInput;
    // The buffer is twice the input size plus 4096 bytes, and xSetLOICapacity is given its real
    // size so the algorithm writes only inside the vector.
    std::vector<uint8_t> lineImage(input.size() * 2 + 4096);
    xOVScanInitAlg(5, 14, 0, 0, lineImage.data());
    xSetLOICapacity(static_cast<uint32_t>(lineImage.size()));
    xDataScannedEvent(input.data(), static_cast<int32_t>(input.size()), 0, 1);
    // The algorithm runs until xAlgDoProc returns zero or less. The cap of a million steps stops a
    // stuck run from hanging the test.
    for (int i = 0; i < 1000000 && xAlgDoProc() > 0; ++i) {
    }
    int32_t event = 1, width = 0, height = 0;
    // The event and the sizes are not checked. Only the bitmap left on disk matters.
    xGetOVEvent(&event, &width, &height);
    const std::filesystem::path raw = work / "tmp" / "raw.bmp";
    ASSERT_TRUE(std::filesystem::exists(raw));

    pl::SetProgramFolder(PL_BIN_DIR);
    ASSERT_TRUE(IsAnalyzerAvailable());
    pl::app::analyzer::SetSrcFileName(raw.string());
    const std::string verdict = pl::app::analyzer::Run();
    // The directory is put back before the verdict is checked, so a wrong verdict still leaves the
    // process where it started.
    std::filesystem::current_path(old);
    // A verdict of 4 means jerky alone, with slow and text-out both good.
    EXPECT_EQ(ParseAnalyzerResult(verdict), 4) << verdict;
}

} // namespace

#include "PLPostProcessor.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using pl::TImageRec;
using pl::TOVProcessor;

constexpr std::uint16_t kStage(int n)
{
    return static_cast<std::uint16_t>(1u << n);
}

// An image of the given size, white, with black where paint says so.
TImageRec paint(int width, int height, const std::function<bool(int x, int y)>& black)
{
    TImageRec image;
    pl::SetImageSize(image, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (black(x, y))
                image.Rows[y][x] = 0;
    return image;
}

// Writes the image as the scan-line library writes loi.bmp: 1 bit per
// pixel, black/white palette, bottom-up rows.
void writeLineImage(const TImageRec& image, const std::filesystem::path& path)
{
    pl::TBitmap bitmap(image.Width, image.Height, pl::TPixelFormat::pf1bit, pl::CreateMonochromePalette());
    bitmap.XPelsPerMeter = 3790;
    bitmap.YPelsPerMeter = 3800;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            bitmap.SetPixelIndex(x, y, image.Rows[y][x] == 0 ? 0 : 1);
    bitmap.SaveToFile(path);
}

class PostProcessor : public ::testing::Test {
protected:
    PostProcessor()
    {
        processor.SetOutputFiles(toOCR, toUser);
    }

    // Loads the image and runs one pass with the stage set.
    void pass(const TImageRec& image, std::uint16_t stages = pl::DefaultStageSet)
    {
        writeLineImage(image, loi);
        processor.Load(loi);
        pl::TOVParameters parameters = processor.GetParameters();
        pl::SetStageSet(parameters, stages);
        parameters[4] = 1;
        parameters[5] = 0;
        processor.SetParameters(parameters);
        EXPECT_EQ(processor.RunStages(), 13);
    }

    std::string failingPass(const TImageRec& image, std::uint16_t stages)
    {
        try {
            pass(image, stages);
        } catch (const pl::EPLError& e) {
            return e.what();
        }
        return "no error";
    }

    pltest::TempDir dir;
    std::filesystem::path loi = dir / "loi.bmp";
    std::filesystem::path toOCR = dir / "loi-toOCR.bmp";
    std::filesystem::path toUser = dir / "loi-toUser.bmp";
    TOVProcessor processor;
};

// Upright bars three columns wide: blank from 0 to 39 and after 143.
TImageRec uprightBars()
{
    return paint(200, 32, [](int x, int y) { return y >= 2 && y <= 29 && x >= 40 && x < 144 && x % 20 < 3; });
}

TEST_F(PostProcessor, AKnownSlantIsFoundAndRemoved)
{
    for (int slant : {6, -4, 11}) {
        SCOPED_TRACE(slant);
        const TImageRec upright = uprightBars();
        TImageRec slanted = upright;
        pl::ShearImageRect(slanted, {0, 0, 199, 31}, slant);
        ASSERT_NE(slanted, upright);
        pass(slanted, kStage(2) | kStage(3) | kStage(4));
        EXPECT_EQ(processor.GetSegmentSlants(), std::vector<std::int32_t>{-slant});
        EXPECT_EQ(processor.GetWorkingImage(), upright);
        EXPECT_EQ(processor.GetInputImage(), slanted);
    }
}

TEST_F(PostProcessor, ScoresThatAllTieLeaveTheSegmentUpright)
{
    // Two black rows across the line: no column count jumps by more than 4,
    // so every trial slant scores 0. Shearing by -20 would cut the right
    // end of the rows.
    const TImageRec rule = paint(100, 20, [](int, int y) { return y == 10 || y == 11; });
    pass(rule, kStage(2) | kStage(3) | kStage(4));
    EXPECT_EQ(processor.GetSegmentSlants(), std::vector<std::int32_t>{0});
    EXPECT_EQ(processor.GetWorkingImage(), rule);
}

TEST_F(PostProcessor, UprightStrokesBeforeSpacesStayUpright)
{
    // Upright tall strokes ("l", rows 8..41) and short ones ("i", rows
    // 18..41) four columns wide, each followed by paper, in a line image 60
    // rows high. A shear that leaves a sliver of a tall stroke's top behind
    // it must not score above the upright picture, whose strokes end in
    // paper.
    const TImageRec upright = paint(300, 60, [](int x, int y) {
        if (x < 20 || x >= 280 || x % 30 >= 4)
            return false;
        const bool tall = (x / 30) % 3 == 0;
        return y <= 41 && y >= (tall ? 8 : 18);
    });
    pass(upright, kStage(2) | kStage(3) | kStage(4));
    EXPECT_EQ(processor.GetSegmentSlants(), std::vector<std::int32_t>{0});
    EXPECT_EQ(processor.GetWorkingImage(), upright);
}

TEST_F(PostProcessor, ALineWithoutBlankColumnsIsOneSlantSegment)
{
    const TImageRec solid = paint(120, 16, [](int, int y) { return y > 4 && y < 12; });
    pass(solid, kStage(2) | kStage(3));
    EXPECT_EQ(processor.GetGapTable()[0], 119);
    EXPECT_EQ(processor.GetGapTable()[1], -1);
    EXPECT_EQ(processor.GetSlantSegments()[0], 0);
    EXPECT_EQ(processor.GetSlantSegments()[1], 119);
    EXPECT_EQ(processor.GetSlantSegments()[2], -1);
}

TEST_F(PostProcessor, ACompressedLineIsStretchedByItsRunDensity)
{
    // Bars two columns wide every three columns, then 20 blank columns: the
    // last run boundary is 318, and each of the rows 0 .. h-2 holds 100 runs
    // of length 2. Density = 100 (h-1) / 318; above 1.23 the 318 columns
    // become round(318 x density / 1.23) = round(100 (h-1) / 1.23).
    struct Case {
        int height;
        std::int32_t width;     // after the stretch: 1 + stretched + 1
        std::int32_t textRight; // trunc(width / 320 x 319)
    };
    const std::vector<Case> cases = {
        {2, 320, 319},  // density 0.31: no stretch, one leading column more
        {10, 734, 731}, // round(900 / 1.23) = 732
        {5, 327, 325},  // round(400 / 1.23) = 325
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const TImageRec bars = paint(320, c.height, [](int x, int) { return x < 300 && x % 3 < 2; });
        pass(bars, kStage(2) | kStage(3) | kStage(6) | kStage(7));
        EXPECT_EQ(processor.GetStretchSegments()[0], 0);
        EXPECT_EQ(processor.GetStretchSegments()[1], 318);
        EXPECT_DOUBLE_EQ(processor.GetSegmentDensities()[1], 100.0 * (c.height - 1) / 318);
        EXPECT_EQ(processor.GetOutputImage().Width, c.width);
        EXPECT_EQ(processor.GetOutputImage().Height, c.height);
        EXPECT_EQ(processor.GetTextRight(), c.textRight);
        EXPECT_EQ(processor.GetImageWidth(), 320);
    }
}

TEST_F(PostProcessor, TheFilesAreTheEnlargedLineAndItsTextColumns)
{
    // 734 x 10 after the stretch: 734 x 1.75 = 1284.5 rounds to 1284,
    // 10 x 1.75 = 17.5 to 18 (halves to even); TextRight 731 x 1.75 =
    // 1279.25 -> 1279.
    const TImageRec bars = paint(320, 10, [](int x, int) { return x < 300 && x % 3 < 2; });
    pass(bars, pl::DefaultStageSet & ~kStage(4));
    const pl::TBitmap ocr = pl::TBitmap::FromFile(toOCR);
    const pl::TBitmap user = pl::TBitmap::FromFile(toUser);
    EXPECT_EQ(ocr.Width(), 1284);
    EXPECT_EQ(ocr.Height(), 18);
    EXPECT_EQ(processor.GetTextLeft(), 0);
    EXPECT_EQ(processor.GetTextRight(), 1279);
    EXPECT_EQ(processor.GetColumnScale(), 1);
    EXPECT_EQ(processor.GetImageWidth(), 320);
    EXPECT_EQ(user.Width(), processor.GetTextRight() - processor.GetTextLeft());
    EXPECT_EQ(user.Height(), ocr.Height());
    for (const auto* bitmap : {&ocr, &user}) {
        EXPECT_EQ(bitmap->PixelFormat(), pl::TPixelFormat::pf8bit);
        EXPECT_EQ(bitmap->Palette(), pl::CreateGrayPalette());
        EXPECT_FALSE(bitmap->TopDown);
    }
    TImageRec written;
    pl::BitmapToImage(ocr, written);
    EXPECT_EQ(written, processor.GetOutputImage());
    for (int y = 0; y < 18; ++y)
        EXPECT_EQ(std::memcmp(user.ScanLine(y), ocr.ScanLine(y), 1279), 0) << y;
}

TEST_F(PostProcessor, AWholePassKeepsTheTextAndItsPlace)
{
    const TImageRec upright = uprightBars();
    TImageRec slanted = upright;
    pl::ShearImageRect(slanted, {0, 0, 199, 31}, 5);
    pass(slanted);
    TImageRec written;
    pl::BitmapToImage(pl::TBitmap::FromFile(toOCR), written);
    // Stretch (none at this density), one leading column, 1.75 enlargement.
    EXPECT_EQ(written.Height, 56);
    EXPECT_EQ(processor.GetSegmentSlants(), std::vector<std::int32_t>{-5});
    // Every bar is upright again: black columns of the enlarged image are
    // black in all the rows the bar covers, apart from smoothing at its ends.
    pl::TVHistogramArray histogram;
    pl::ColumnHistogram(written, histogram);
    int barColumns = 0;
    for (auto count : histogram)
        if (count >= 40)
            ++barColumns;
    EXPECT_GE(barColumns, 6 * 4);
}

TEST_F(PostProcessor, TheStagesRunOncePerLoad)
{
    pass(uprightBars());
    ASSERT_TRUE(std::filesystem::exists(toOCR));
    std::filesystem::remove(toOCR);
    std::filesystem::remove(toUser);
    EXPECT_EQ(processor.RunStages(), 13);
    EXPECT_FALSE(std::filesystem::exists(toOCR));

    pass(uprightBars(), pl::DefaultStageSet & ~kStage(12));
    EXPECT_FALSE(std::filesystem::exists(toOCR));
    EXPECT_FALSE(std::filesystem::exists(toUser));
    EXPECT_EQ(processor.GetColumnScale(), 1);
}

TEST_F(PostProcessor, AFailingStageIsNamedAndWritesNoFiles)
{
    // Runs of length 1 in every row and one blank column at the end: 128
    // rows x 550 runs exceed the 16-bit peak count of the density measure.
    const TImageRec checkers = paint(1103, 129, [](int x, int y) { return x < 1100 && (x + y) % 2 == 0; });
    struct Case {
        const char* name;
        TImageRec image;
        std::uint16_t stages;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"one row cannot be sheared", paint(600, 1, [](int x, int) { return x % 7 == 0; }), pl::DefaultStageSet,
         "Exception: Division by zero encountered at 4"},
        {"too many runs of one length", checkers, kStage(2) | kStage(3) | kStage(6) | kStage(12),
         "Exception: Range check error encountered at 6"},
        {"no columns", TImageRec {0, 30, pl::TImageArray(30)}, pl::DefaultStageSet,
         "Exception: Range check error encountered at 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failingPass(c.image, c.stages), c.error);
        EXPECT_EQ(processor.GetStageCounter(), c.error.back() - '0');
        EXPECT_FALSE(std::filesystem::exists(toOCR));
        // A failed pass is not run again without a new Load.
        EXPECT_EQ(processor.RunStages(), processor.GetStageCounter());
    }
}

TEST_F(PostProcessor, AnUnreadableLineImageBecomesABlackSliver)
{
    pltest::writeFile(loi, "BM but not a bitmap");
    processor.Load(loi);
    EXPECT_EQ(processor.GetInputImage(), paint(1, 128, [](int, int) { return true; }));
    processor.Load(dir / "missing.bmp");
    EXPECT_EQ(processor.GetInputImage().Width, 1);
    pl::TOVParameters parameters {};
    pl::SetStageSet(parameters, pl::DefaultStageSet);
    parameters[4] = 1;
    processor.SetParameters(parameters);
    EXPECT_EQ(processor.RunStages(), 13);
    EXPECT_EQ(processor.GetImageWidth(), 1);
    EXPECT_TRUE(std::filesystem::exists(toOCR));
}

TEST(PostProcessorParameters, StageSetIsBytesOneAndTwoLowByteFirst)
{
    pl::TOVParameters parameters {9, 0, 0, 7, 1, 0};
    pl::SetStageSet(parameters, 0x3CFC);
    EXPECT_EQ(parameters, (pl::TOVParameters {9, 0xFC, 0x3C, 7, 1, 0}));
    EXPECT_EQ(pl::GetStageSet(parameters), 0x3CFC);
    TOVProcessor processor;
    EXPECT_EQ(processor.GetParameters(), pl::TOVParameters {});
    processor.SetParameters(parameters);
    processor.Reset(parameters);
    EXPECT_EQ(processor.GetParameters(), parameters);
    EXPECT_EQ(processor.GetGapTable()[800], -1);
    EXPECT_EQ(processor.GetColumnScale(), 1);
}

} // namespace

// The two exports: the stored path, the result text, and the images and
// files that give no verdict.
#include "LineSense.h"
#include "Pipeline.h"
#include "TempDir.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Changes the process working directory for the object's lifetime and restores the old one on
// destruction. The restore uses the error_code overload, so the destructor cannot throw.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CurrentDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

private:
    std::filesystem::path old_;
};

// Stores the path through SetSrcFileName, runs the analysis and copies the returned C string.
std::string runOn(const std::filesystem::path& file)
{
    SetSrcFileName(file.c_str());
    return Run();
}

// Bars 3 columns wide over rows [top, top + height), `spacing` apart.
lstest::Grid bars(int spacing, int top, int height, int count = 30)
{
    // There is a 70-column margin before the first bar and 40 columns after the last, and the
    // image is always 128 rows high.
    lstest::Grid g(70 + count * spacing + 40, 128);
    for (int i = 0; i < count; ++i)
        g.fill(top, top + height, 70 + i * spacing, 70 + i * spacing + 3, 1);
    return g;
}

// Bits 0, 1 and 2 of the counter set the slow, jerky and text-out flags, so the eight values cover
// every combination. The text is always three words joined by single spaces.
TEST(ResultText, EveryCombinationOfVerdicts)
{
    for (int bits = 0; bits < 8; ++bits) {
        const linesense::Verdicts v{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        const std::string expected = std::string(v.slowBad ? "SLOW_IS_BAD" : "SLOW_IS_GOOD") + " " +
                                     (v.jerkyBad ? "JERKY_IS_BAD" : "JERKY_IS_GOOD") + " " +
                                     (v.textOutBad ? "TEXTOUT_IS_BAD" : "TEXTOUT_IS_GOOD");
        EXPECT_EQ(linesense::ResultText(v), expected);
    }
}

class Exports : public testing::Test {
protected:
    std::filesystem::path image(const std::string& name, const lstest::Grid& g)
    {
        const auto file = dir_ / name;
        lstest::writeBytes(file, lstest::oneBitBmp(g));
        return file;
    }
    pltest::TempDir dir_;
};

// Each image trips one analyser only. With the default window of 11 and threshold of 800, bars 40
// apart give 440 and pass, while bars 120 apart give 1320 and are slow. The text-out image draws
// 30 bars in rows 60..108 and 30 in rows 80..126.
TEST_F(Exports, VerdictsOfSmallScans)
{
    // Short runs of three lengths with two runs of 400 in rows 10..13.
    lstest::Grid jerky(3000, 128);
    int c = 60;
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 20; ++i, c += 25)
            jerky.fill(10, 14, c, c + 15 - i % 3, 1);
        if (block < 2) {
            jerky.fill(10, 14, c, c + 400, 1);
            c += 410;
        }
    }
    lstest::Grid textOut(70 + 60 * 20 + 40, 128);
    for (int i = 0; i < 60; ++i)
        textOut.fill(i < 30 ? 60 : 80, i < 30 ? 109 : 127, 70 + i * 20, 74 + i * 20, 1);

    EXPECT_EQ(runOn(image("good.bmp", bars(40, 60, 26))), "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    EXPECT_EQ(runOn(image("slow.bmp", bars(120, 60, 26))), "SLOW_IS_BAD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    EXPECT_EQ(runOn(image("jerky.bmp", jerky)), "SLOW_IS_GOOD JERKY_IS_BAD TEXTOUT_IS_GOOD");
    EXPECT_EQ(runOn(image("out.bmp", textOut)), "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_BAD");
}

// A slowLength.cfg in the current directory raises the red threshold to 100000, and the slow image
// passes. Once the old directory is back, the same image is slow again, so the configuration is
// not kept between runs.
TEST_F(Exports, ConfigurationComesFromTheCurrentDirectory)
{
    const auto slow = image("slow.bmp", bars(120, 60, 26));
    pltest::writeFile(dir_ / "slowLength.cfg", "_RED_BAD_COLOR_THRESHOLD_1 100000\n");
    {
        CurrentDir here(dir_.path());
        EXPECT_EQ(runOn(slow), "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    }
    EXPECT_EQ(runOn(slow), "SLOW_IS_BAD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
}

// Each of these gets the empty result: a missing file, an image 127 rows high, an empty file,
// plain text, and a bitmap of height -128 (top-down) whose 52-byte rows hold 400 one-bit pixels
// padded to four bytes.
TEST_F(Exports, NoVerdictWithoutAPictureToJudge)
{
    lstest::writeBytes(dir_ / "short.bmp", lstest::oneBitBmp(lstest::Grid(400, 127, 1)));
    lstest::writeBytes(dir_ / "empty.bmp", {});
    pltest::writeFile(dir_ / "text.bmp", "not a bitmap at all, but long enough to fill the headers ........");
    lstest::BmpLayout topDown{400, -128, 1, 0, 40, 0, {0, 0xFFFFFF}, 0, std::vector<uint8_t>(128 * 52, 0)};
    lstest::writeBytes(dir_ / "topdown.bmp", lstest::bmpBytes(topDown));
    for (const char* name : {"missing.bmp", "short.bmp", "empty.bmp", "text.bmp", "topdown.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runOn(dir_ / name), "");
    }
    SetSrcFileName(nullptr);
    EXPECT_STREQ(::Run(), "");
    // A directory opens but holds no picture.
    EXPECT_EQ(runOn(dir_.path()), "");
}

// Only the first 254 characters of the path are kept. The 300-character name therefore reaches the
// real file, while a 253-character prefix names nothing and gives the empty result. The assertion
// leaves room for at least 54 padding characters.
TEST_F(Exports, PathIsCutTo254Characters)
{
    // A file whose path is exactly 254 characters, named by a longer path
    // that starts with it.
    const std::string dir = dir_.path().string() + "/";
    ASSERT_LT(dir.size(), 200u);
    const std::string path = dir + std::string(254 - dir.size(), 'p');
    lstest::writeBytes(path, lstest::oneBitBmp(bars(40, 60, 26)));
    const std::string longer = path + std::string(46, 'q');
    ASSERT_EQ(longer.size(), 300u);
    EXPECT_EQ(runOn(longer), "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    EXPECT_EQ(runOn(path.substr(0, 253)), "");
}

// Run hands back the same buffer every time, so each run overwrites the previous text, and a
// caller must copy it before running again.
TEST_F(Exports, ResultStaysInOneBufferRewrittenByEveryRun)
{
    const auto good = image("good.bmp", bars(40, 60, 26));
    SetSrcFileName(good.c_str());
    const char* first = ::Run();
    EXPECT_STREQ(first, "SLOW_IS_GOOD JERKY_IS_GOOD TEXTOUT_IS_GOOD");
    SetSrcFileName((dir_ / "missing.bmp").c_str());
    const char* second = ::Run();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "");
}

} // namespace

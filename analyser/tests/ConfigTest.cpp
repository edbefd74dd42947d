// The configuration files: the shared line rules, damaged files, and the
// shipped files that restate the defaults.
#include "AnalyserConfig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

using namespace linesense;

namespace {

// Each test gets its own temporary directory, and file() writes the given text to a new file there
// and returns its path, so every loader call in a test reads a file of its own.
class ConfigFiles : public testing::Test {
protected:
    std::string file(const std::string& text)
    {
        // The names run c0.cfg, c1.cfg and so on, one higher per call, so no case overwrites an
        // earlier case's file.
        const auto path = dir_ / ("c" + std::to_string(n_++) + ".cfg");
        pltest::writeFile(path, text);
        return path.string();
    }
    pltest::TempDir dir_;
    int n_ = 0;
};

// Each case is loaded through LoadCharBandConfig. A key that is not taken leaves the defaults of 2
// for the half window and 1000 for the bad-column limit, as the first case shows.
TEST_F(ConfigFiles, LineRules)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t half;      // _HALF_NUMBER_CHANGES_TO_ANALIZE_ of the character band
        int32_t maxBad;    // "_MAX_NUMBER_BAD_COLUMNS_ "
    };
    // A line is skipped only when its very first character is #, and that holds at the start of
    // each 253-character piece too. A key matches anywhere in a line, and the first match in a
    // line wins. Blanks, tabs and a sign may come before the number. The bad-column key ends in a
    // blank, so an equals sign right after it matches nothing. A number past 32 bits keeps the
    // default, and so does a key after the NUL byte that the explicit length of 38 keeps in the
    // junk string.
    const Case cases[] = {
        {"missing keys keep the defaults", "nothing here\n", 2, 1000},
        {"a comment line is skipped", "#_HALF_NUMBER_CHANGES_TO_ANALIZE_ 7\n", 2, 1000},
        {"any other first character reads", " #_HALF_NUMBER_CHANGES_TO_ANALIZE_ 7\n", 7, 1000},
        {"key anywhere in the line", "x=_HALF_NUMBER_CHANGES_TO_ANALIZE_7 rest\n", 7, 1000},
        {"leading blanks and a sign", "_HALF_NUMBER_CHANGES_TO_ANALIZE_ \t +7\n", 7, 1000},
        {"no number keeps the value", "_HALF_NUMBER_CHANGES_TO_ANALIZE_ seven\n", 2, 1000},
        {"key without its blank does not match", "_MAX_NUMBER_BAD_COLUMNS_=5\n", 2, 1000},
        {"key with its blank", "_MAX_NUMBER_BAD_COLUMNS_ 5\n", 2, 5},
        {"negative number", "_MAX_NUMBER_BAD_COLUMNS_ -5\n", 2, -5},
        {"several keys in one line", "_MAX_NUMBER_BAD_COLUMNS_ 5 _HALF_NUMBER_CHANGES_TO_ANALIZE_ 3\n", 3, 5},
        {"first occurrence in a line counts",
         "_HALF_NUMBER_CHANGES_TO_ANALIZE_ 3 _HALF_NUMBER_CHANGES_TO_ANALIZE_ 4\n", 3, 1000},
        {"a later line overrides",
         "_HALF_NUMBER_CHANGES_TO_ANALIZE_ 3\n_HALF_NUMBER_CHANGES_TO_ANALIZE_ 4\n", 4, 1000},
        {"CR LF line ends", "_HALF_NUMBER_CHANGES_TO_ANALIZE_ 6\r\n_MAX_NUMBER_BAD_COLUMNS_ 8\r\n", 6, 8},
        {"no line end at the file end", "_HALF_NUMBER_CHANGES_TO_ANALIZE_ 6", 6, 1000},
        // A long line is read in pieces of 253 characters: a key cut by the
        // piece boundary is lost, one wholly in the second piece is read.
        {"key cut at the piece boundary", std::string(240, 'x') + "_HALF_NUMBER_CHANGES_TO_ANALIZE_ 6\n", 2, 1000},
        {"key in the second piece", std::string(253, 'x') + "_HALF_NUMBER_CHANGES_TO_ANALIZE_ 6\n", 6, 1000},
        {"second piece starting with #", std::string(253, 'x') + "#_HALF_NUMBER_CHANGES_TO_ANALIZE_ 6\n", 2, 1000},
        {"number beyond 32 bits", "_MAX_NUMBER_BAD_COLUMNS_ 99999999999\n", 2, 1000},
        {"binary junk", std::string("\x01\xff\0_HALF_NUMBER_CHANGES_TO_ANALIZE_ 6\n", 38), 2, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharBandConfig config = LoadCharBandConfig(file(c.text).c_str());
        EXPECT_EQ(config.halfWindow, c.half);
        EXPECT_EQ(config.maxBadColumns, c.maxBad);
    }
}

// none.cfg is never written, so each loader must fall back to its full set of defaults. These are
// the values the other tests count on.
TEST_F(ConfigFiles, MissingFileKeepsTheDefaults)
{
    const SlowConfig slow = LoadSlowConfig((dir_ / "none.cfg").c_str());
    EXPECT_EQ(slow.upEdge, 123);
    EXPECT_EQ(slow.downEdge, 5);
    EXPECT_EQ(slow.letterHeight, 25);
    EXPECT_EQ(slow.halfWindow, 5);
    EXPECT_EQ(slow.goodWhitesPerChange, 25);
    EXPECT_EQ(slow.redThreshold1, 800);
    const TextOutConfig textOut = LoadTextOutConfig((dir_ / "none.cfg").c_str());
    EXPECT_EQ(textOut.badResultBodyPercent, 0.9);
    EXPECT_EQ(textOut.halfWindow, 2);
    EXPECT_EQ(LoadJerkyConfig((dir_ / "none.cfg").c_str()).halfWindow, 5);
}

// For SlowConfig, a zero letter height, zero whites per change and a zero half window are refused.
// Edges far outside the 128 rows are stored unchanged.
TEST_F(ConfigFiles, ValuesTheAnalysisCannotUseAreNotTaken)
{
    // Zero divisors, a window without its middle slots, tables sized beyond
    // reason: each keeps the value it had.
    const SlowConfig slow = LoadSlowConfig(
        file("_LETTER_HEIGHT_ 0\n_GOOD_NUMBER_WHITES_PER_CHANGES_ 0\n_HALF_NUMBER_CHANGES_TO_ANALIZE_ 0\n"
             "_UP_EDGE_ 100000\n_DOWN_EDGE_ -3\n")
            .c_str());
    EXPECT_EQ(slow.letterHeight, 25);
    EXPECT_EQ(slow.goodWhitesPerChange, 25);
    EXPECT_EQ(slow.halfWindow, 5);
    // Rows outside the picture are limited where they are used.
    EXPECT_EQ(slow.upEdge, 100000);
    EXPECT_EQ(slow.downEdge, -3);

    // JerkyConfig refuses a negative half window and one of 2000000000, but unlike SlowConfig it
    // stores zero.
    const JerkyConfig jerky = LoadJerkyConfig(file("_HALF_NUMBER_CHANGES_TO_ANALIZE_ 2000000000\n").c_str());
    EXPECT_EQ(jerky.halfWindow, 5);
    EXPECT_EQ(LoadJerkyConfig(file("_HALF_NUMBER_CHANGES_TO_ANALIZE_ -1\n").c_str()).halfWindow, 5);
    EXPECT_EQ(LoadJerkyConfig(file("_HALF_NUMBER_CHANGES_TO_ANALIZE_ 0\n").c_str()).halfWindow, 0);

    // Not-a-number, infinity, a value that overflows a double and a comma used as the decimal
    // point are all refused, so the default 0.9 stays.
    for (const char* text : {"_BAD_RESULT_BODY_PERCENT_ nan\n", "_BAD_RESULT_BODY_PERCENT_ inf\n",
                             "_BAD_RESULT_BODY_PERCENT_ 1e999\n", "_BAD_RESULT_BODY_PERCENT_ ,5\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LoadTextOutConfig(file(text).c_str()).badResultBodyPercent, 0.9);
    }
}

// Even under locales whose decimal point is a comma, the loader must read 0.75, and must read the
// exponent form -1.5e-1 as -0.15. Locales that are not installed are skipped, since setlocale
// returns null for them.
TEST_F(ConfigFiles, RealNumbersReadTheSameUnderEveryLocale)
{
    const std::string path = file("_BAD_RESULT_BODY_PERCENT_ 0.75\n_UP_EDGE_ 120\n");
    const std::string commaPath = file("_BAD_RESULT_BODY_PERCENT_ -1.5e-1\n");
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next call. It is restored afterwards so later tests run under the
    // original locale.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        SCOPED_TRACE(locale);
        const TextOutConfig c = LoadTextOutConfig(path.c_str());
        EXPECT_EQ(c.badResultBodyPercent, 0.75);
        EXPECT_EQ(c.upEdge, 120);
        EXPECT_EQ(LoadTextOutConfig(commaPath.c_str()).badResultBodyPercent, -0.15);
    }
    std::setlocale(LC_ALL, old.c_str());
}

// The configuration files installed beside the binaries must load to the default-constructed
// structs, compared byte for byte. TextOutConfig is checked field by field instead.
TEST(ShippedConfig, RestatesTheDefaults)
{
    const std::string bin = PL_BIN_DIR;
    const JerkyConfig jerky = LoadJerkyConfig((bin + "/Jerky_new.cfg").c_str());
    const JerkyConfig jerkyDefaults;
    EXPECT_EQ(std::memcmp(&jerky, &jerkyDefaults, sizeof jerky), 0);
    const SlowConfig slow = LoadSlowConfig((bin + "/slowLength.cfg").c_str());
    const SlowConfig slowDefaults;
    EXPECT_EQ(std::memcmp(&slow, &slowDefaults, sizeof slow), 0);
    const CharBandConfig band = LoadCharBandConfig((bin + "/china_compress_big.cfg").c_str());
    const CharBandConfig bandDefaults;
    EXPECT_EQ(std::memcmp(&band, &bandDefaults, sizeof band), 0);
    const TextOutConfig textOut = LoadTextOutConfig((bin + "/text_is_out.cfg").c_str());
    EXPECT_EQ(textOut.upEdge, 123);
    EXPECT_EQ(textOut.downEdge, 5);
    EXPECT_EQ(textOut.badResultBodyPercent, 0.9);
    EXPECT_EQ(textOut.halfWindow, 2);
    EXPECT_EQ(textOut.maxBadColumns, 1000);
    EXPECT_EQ(textOut.minRatioBlackToWhite, 3);
    EXPECT_EQ(textOut.minLengthOfBlack, 200);
    // ReadConfigFile must also accept each shipped file when it is called with an empty key list.
    for (const char* name : {"Jerky_new.cfg", "slowLength.cfg", "text_is_out.cfg", "china_compress_big.cfg"})
        EXPECT_TRUE(ReadConfigFile((bin + "/" + name).c_str(), {})) << name;
}

} // namespace

/*
 * Pins the constant tables of PLConsts and the small helpers of PLUtilFunctions. Scan corrections
 * must point at error rows with the matching warning keys, each error row must carry its own index
 * as a negative code, and each language row must name its engine language, dictionary and codes.
 * The Browser fixture puts an xdg-open script first on PATH that records each argument it
 * receives. This lets the tests see exactly what OpenURLInBrowser and OpenMailLink pass on, and
 * which addresses they refuse.
 */
#include "PLConsts.h"
#include "PLUtilFunctions.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace pl;

TEST(PLConsts, ScanWarningsPointAtTheirErrorRows)
{
    // The correction flags, keys and warning rows are read by the analyser
    // binding and the trainer; a row out of step sends the wrong warning.
    const struct {
        int row;
        std::uint8_t flag;
        const char* key;
        int errorRow;
        const char* warningKey;
    } cases[] = {
        {0, 1, "TEXTOUT_IS_", 18, "WARNINGOUTOFLINE"},
        {1, 2, "SLOW_IS_", 16, "WARNINGSLOW"},
        {2, 4, "JERKY_IS_", 19, "WARNINGJERKY"},
    };
    for (const auto& c : cases) {
        // The flags are the distinct bits 1, 2 and 4, and ErrorRow is an index into PLErrorType.
        const TScanCorrection& correction = TScanCorrections[static_cast<std::size_t>(c.row)];
        EXPECT_EQ(correction.Flag, c.flag);
        EXPECT_EQ(correction.Key, c.key);
        EXPECT_EQ(correction.ErrorRow, c.errorRow);
        EXPECT_TRUE(correction.Message.empty());
        EXPECT_EQ(PLErrorType[static_cast<std::size_t>(c.errorRow)].WarningKey, c.warningKey);
    }
}

TEST(PLConsts, ErrorRowsCarryTheirCodeAndFlag)
{
    for (std::size_t k = 0; k < PLErrorType.size(); ++k) {
        // Row k carries code -k, so row 16 reports -16; only row 0 has flag 0.
        EXPECT_EQ(PLErrorType[k].Code, -static_cast<int>(k)) << k;
        EXPECT_EQ(PLErrorType[k].Flag, k == 0 ? 0 : 1) << k;
        const bool warning = k == 16 || k == 18 || k == 19;
        EXPECT_EQ(PLErrorType[k].WarningKey.empty(), !warning) << k;
    }
    // Messages are compared byte for byte, including trailing blanks and the %s placeholder.
    EXPECT_EQ(PLErrorType[6].Message,
              "Fatal device failure.  Please check your installation before retrying. ");
    EXPECT_EQ(PLErrorType[7].Message, "Could not find \"my documents\" folder");
    EXPECT_EQ(PLErrorType[8].Message, "Mail was not successfully sent!\n\nReason: %s.");
}

TEST(PLConsts, LanguageRowsSelectEngineLanguageAndDictionary)
{
    const struct {
        int language;
        const char* ocr;
        const char* dictionary; // empty: no thesaurus
        const char* code;
    } cases[] = {
        {0, "English", "american.adm", "en"},
        {1, "English", "british.adm", "en"},
        {2, "French", "french.adm", "fr"},
        {5, "German", "italian.adm", "de"},
        {10, "Russian", "russian.adm", "ru"},
        {12, "Ukrainian", "", "uk"},
        {15, "Digits", "american.adm", "en"},
    };
    for (const auto& c : cases) {
        const TLanguageDefinitionEntry& row = LanguageDefinition(c.language);
        EXPECT_EQ(row.OCRLanguage, c.ocr) << c.language;
        // DictionaryIndex indexes DictionaryList, and at() throws if the index runs past the list.
        EXPECT_EQ(DictionaryList.at(static_cast<std::size_t>(row.DictionaryIndex)), c.dictionary)
            << c.language;
        EXPECT_EQ(row.TranslationCode, c.code) << c.language;
        EXPECT_EQ(row.DictionaryCode, c.code) << c.language;
        EXPECT_EQ(row.FontName, "Arial");
    }
    // The spell-checker names are joined by the byte 0x01.
    EXPECT_EQ(LanguageDefinition(0).SpellCheckerNames, std::string("American English\x01" "British English"));
    // Valid languages are 0..15; -1, 16 and 17 throw.
    for (const int outside : {-1, 16, 17})
        EXPECT_THROW(LanguageDefinition(outside), EPLError) << outside;
}

TEST(PLConsts, SeparatorsAndScanModes)
{
    const char* keys[] = {"", " ", "\r", "\t", "\b"};
    // Entry i of TLineSeperator has KeyText keys[i], and entry 0 has an empty key.
    for (std::size_t i = 0; i < TLineSeperator.size(); ++i)
        EXPECT_EQ(TLineSeperator[i].KeyText, keys[i]) << i;
    EXPECT_EQ(TLineSeperator[DefaultLineSeperator].Caption, "<Enter>");
    EXPECT_EQ(TConf_Scanmodes[DefaultScanMode].LongCaption, u"Textual (OCR) scan");
    EXPECT_EQ(TConf_Scanmodes[8].ShortCaption, u"Scan to Twittr");
    EXPECT_EQ(MsgUnsavedChanges, "Your changes will be lost if you proceed without saving.\n\rContinue anyway?");
    EXPECT_EQ(MsgNothingRecognised, "Could not recognize characters, please rescan       ");
}

TEST(PLConsts, ProgramFolderIsTheExecutablesFolder)
{
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // The folder holds the running test binary, core_tests, so it must be the executable's own
    // folder.
    EXPECT_TRUE(std::filesystem::exists(folder + "core_tests"));
}

TEST(PLUtilFunctions, IntLog2)
{
    const std::pair<std::int64_t, int> cases[] = {{1, 0}, {2, 1}, {3, 1}, {24, 4}, {127, 6}, {128, 7},
                                                  {0x7FFFFFFF, 30}};
    // IntLog2 is the floor of log2: 24 gives 4 and 0x7FFFFFFF gives 30.
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(IntLog2(n), expected) << n;
    // Zero and negative inputs throw with a fixed message.
    for (const std::int64_t bad : {0, -1, -24}) {
        try {
            IntLog2(bad);
            ADD_FAILURE() << bad;
        } catch (const EPLError& e) {
            EXPECT_STREQ(e.what(), "Invalid input to logarithm function.");
        }
    }
}

TEST(PLUtilFunctions, FormatTakesArgumentsAsTextNeverAsFormats)
{
    // The second argument contains %s and %d, yet it comes out exactly as typed, because only the
    // format string is scanned.
    EXPECT_EQ(Format("[%s] %s", {"SCAN_MANAGER", "100% done %s %d"}), "[SCAN_MANAGER] 100% done %s %d");
    EXPECT_EQ(Format("%s: %s", {"FILE_UTILS", "x"}), "FILE_UTILS: x");
    EXPECT_EQ(Format("[%S] correction: %s", {"A", "B"}), "[A] correction: B");
    EXPECT_EQ(Format("50%%", {}), "50%");
    // Too few arguments, an unknown conversion such as %d and a lone trailing % each throw; %S is
    // accepted like %s.
    EXPECT_THROW(Format("%s %s", {"only one"}), EPLError);
    EXPECT_THROW(Format("%d", {"1"}), EPLError);
    EXPECT_THROW(Format("trailing %", {}), EPLError);
    EXPECT_EQ(Tagged("TEXT_SERVER", "x"), "[TEXT_SERVER] x");
}

TEST(PLUtilFunctions, IfThenAndVersion)
{
    EXPECT_EQ(IfThen(true, 1, 2), 1);
    EXPECT_EQ(IfThen(false, std::string("a"), std::string("b")), "b");
    EXPECT_EQ(IfThen(true, "a", "b"), "a");
    EXPECT_FALSE(GetExeFileVersion().empty());
}

// A stand-in xdg-open that records its arguments, one per line.
class Browser : public ::testing::Test {
protected:
    pltest::TempDir dir;
    pltest::ScopedEnv env;
    std::filesystem::path record = dir / "opened";

    void SetUp() override
    {
        const auto script = dir / "xdg-open";
        // The script writes the arguments to partial and then renames that file to the record, so
        // the record appears complete in one step and is never read half written.
        pltest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                      (dir / "partial").string() + "\"\nmv \"" + (dir / "partial").string() +
                                      "\" \"" + record.string() + "\"\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The temporary folder comes first on PATH, so this script is found before any other
        // xdg-open.
        env.set("PATH", dir.path().string() + ":/usr/bin:/bin");
    }

    std::string waitForRecord()
    {
        // Polls every 10 ms for at most 500 rounds, about five seconds, and returns empty text if
        // nothing was recorded.
        for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(record) ? pltest::readFile(record) : "";
    }
};

TEST_F(Browser, OpensWebAddressesAsOneArgument)
{
    const std::string url = "https://example.org/a b?q=1&x=$(touch /tmp/x);`id`";
    ASSERT_TRUE(OpenURLInBrowser(url));
    // The spaces, &, $(...) and backticks all reach the script unchanged inside a single argument.
    EXPECT_EQ(waitForRecord(), url + "\n");
}

TEST_F(Browser, RefusesEveryOtherAddress)
{
    // Empty text, other schemes, a leading '-' or blank, and an embedded newline are all refused;
    // the scheme test ignores case, as the HTTP example shows.
    for (const std::string url : {"", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c",
                                  "-https://x", " http://x", "ftp://x", "https://x\nsecond"})
        EXPECT_FALSE(OpenURLInBrowser(url)) << url;
    EXPECT_TRUE(OpenURLInBrowser("HTTP://upper.case"));
    EXPECT_EQ(waitForRecord(), "HTTP://upper.case\n");
}

TEST_F(Browser, OpensMailLinksOnly)
{
    // Only text that starts with mailto: and holds no newline is passed on.
    for (const std::string link : {"", "http://x", "mailto:a@b.c\nsecond", " mailto:a@b.c", "file:///a@b"})
        EXPECT_FALSE(OpenMailLink(link)) << link;
    ASSERT_TRUE(OpenMailLink("mailto:john@example.com"));
    EXPECT_EQ(waitForRecord(), "mailto:john@example.com\n");
}

TEST_F(Browser, FailsWithoutABrowser)
{
    env.set("PATH", (dir / "nothing-here").string());
    // With no xdg-open on PATH, the call reports failure.
    EXPECT_FALSE(OpenURLInBrowser("http://example.org"));
}

} // namespace

/*
 * Tests the stage-file layer: the three record encoders and decoders with their exact byte layouts
 * and their refusal of damaged input, the UTF-8/UTF-16 conversions, stage file naming, and
 * StageFolder, which publishes, claims, finishes and sets aside files in one folder. Layout tests
 * pin little-endian bytes, then decode back to the same record. Folder tests get a fresh temporary
 * folder per test through the fixture. A claimed file is ended by Finish or SetAside. One test
 * forks four processes to show that concurrent claims never hand out one file twice.
 */
#include "PLStageFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

namespace {

using pl::Bytes;

// Copies the characters byte for byte, so escapes such as "\x01" become exactly those bytes.
Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The smallest thing that passes for a BMP file image in a stage file.
Bytes bmp(char fill)
{
    Bytes b = bytesOf("BM");
    // Pads to 20 bytes after the two-byte "BM" signature, so every image in these tests is 20
    // bytes long; the layout offsets below rely on that size.
    b.resize(20, static_cast<std::uint8_t>(fill));
    return b;
}

// Lowercase, two digits per byte, high nibble first, so layouts compare as readable strings.
std::string hexOf(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

TEST(StageFileLayout, Stage1IsTwoLengthPrefixedSections)
{
    const pl::DataToProcessor record { bytesOf("\x01\x02\x03"), bmp('s') };
    const Bytes file = pl::EncodeDataToProcessor(record);
    // Stage 1 starts with an 8-byte little-endian length and then the bytes: 3 raw bytes give
    // "0300000000000000" then "010203", 11 bytes in all.
    EXPECT_EQ(hexOf(Bytes(file.begin(), file.begin() + 11)), "0300000000000000010203");
    // The scan image has the same 8-byte prefix, 20 = 0x14, so the file is 11 + 8 + 20 = 39 bytes.
    EXPECT_EQ(hexOf(Bytes(file.begin() + 11, file.begin() + 19)), "1400000000000000");
    EXPECT_EQ(file.size(), 19u + 20u);

    const auto back = pl::DecodeDataToProcessor(file);
    EXPECT_EQ(back.RawData, record.RawData);
    EXPECT_EQ(back.ScanImage, record.ScanImage);
}

TEST(StageFileLayout, Stage2CarriesTheFourValuesAndAnUnframedScanImage)
{
    pl::DataToTextServer record;
    record.LineWidth = 563;
    record.ColumnScale = 1;
    record.TextLeft = -1;
    record.TextRight = 0x01020304;
    record.LineImage = {};
    record.RawData = bytesOf("ab");
    record.ScanImage = bmp('x');
    const Bytes file = pl::EncodeDataToTextServer(record);
    // The four values are 32-bit little-endian in the order LineWidth, ColumnScale, TextLeft,
    // TextRight: 563 = 0x233 gives "33020000", -1 gives "ffffffff", and 0x01020304 is stored
    // reversed.
    EXPECT_EQ(hexOf(Bytes(file.begin(), file.begin() + 16)), "3302000001000000ffffffff04030201");
    // An empty line image is a zero length and nothing else.
    EXPECT_EQ(hexOf(Bytes(file.begin() + 16, file.begin() + 24)), "0000000000000000");
    // Raw data follows with its own 8-byte length, 2, and then the bytes of "ab", ending at offset
    // 34.
    EXPECT_EQ(hexOf(Bytes(file.begin() + 24, file.begin() + 34)), "02000000000000006162");
    // The scan image after offset 34 has no length prefix and runs to the end of the file.
    EXPECT_EQ(Bytes(file.begin() + 34, file.end()), record.ScanImage);

    const auto back = pl::DecodeDataToTextServer(file);
    EXPECT_EQ(back.LineWidth, 563);
    EXPECT_EQ(back.TextLeft, -1);
    EXPECT_EQ(back.TextRight, 0x01020304);
    EXPECT_TRUE(back.LineImage.empty());
    EXPECT_EQ(back.RawData, record.RawData);
    EXPECT_EQ(back.ScanImage, record.ScanImage);
}

TEST(StageFileLayout, Stage3TextIsUtf8WithA32BitLength)
{
    pl::DataToApplication record;
    record.Text = u"Grüße \u041f\U0001F600";
    record.LineImage = bmp('l');
    record.RawData = bytesOf("r");
    record.ScanImage = bmp('s');
    const Bytes file = pl::EncodeDataToApplication(record);
    // The literal is split after "\x9f" because a hex escape would otherwise swallow the following
    // "e"; the encoded text is 14 bytes.
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xd0\x9f\xf0\x9f\x98\x80";
    // Only the low byte of the 32-bit length is checked, which is enough because 14 fits in one
    // byte; the text starts at offset 4.
    EXPECT_EQ(file[0], utf8.size());
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 4 + utf8.size()), utf8);

    const auto back = pl::DecodeDataToApplication(file);
    EXPECT_EQ(back.Text, record.Text);
    EXPECT_EQ(back.LineImage, record.LineImage);
    EXPECT_EQ(back.RawData, record.RawData);
    EXPECT_EQ(back.ScanImage, record.ScanImage);
}

TEST(StageFileLayout, EmptyTextPutsTheLineImageAtOffsetEight)
{
    pl::DataToApplication record;
    record.LineImage = bmp('l');
    const Bytes file = pl::EncodeDataToApplication(record);
    // A zero 32-bit text length is followed directly by the line image's 32-bit length, 20 = 0x14,
    // so the image occupies offsets 8 to 28.
    EXPECT_EQ(hexOf(Bytes(file.begin(), file.begin() + 8)), "0000000014000000");
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 28), record.LineImage);
    EXPECT_TRUE(pl::DecodeDataToApplication(file).Text.empty());
}

TEST(StageFileLayout, DamagedFilesAreRefusedNotReadPastTheirEnd)
{
    const Bytes good1 = pl::EncodeDataToProcessor({ bytesOf("abcd"), bmp('s') });
    Bytes pastEnd = good1;
    // The raw length becomes 255, while the whole file is 8 + 4 + 8 + 20 = 40 bytes.
    pastEnd[0] = 0xFF; // raw length far beyond the file
    Bytes negative = good1;
    // Eight 0xFF bytes read as -1 in a signed 64-bit length.
    std::fill(negative.begin(), negative.begin() + 8, 0xFF); // -1
    Bytes notBmp = good1;
    // Offset 20 is the first byte of the scan image: an 8-byte raw length, 4 raw bytes, and then
    // an 8-byte scan length.
    notBmp[20] = 'X'; // the scan image no longer starts with "BM"
    // Five bytes cannot hold even the first 8-byte length.
    const Bytes truncated(good1.begin(), good1.begin() + 5);

    pl::DataToTextServer two;
    two.LineImage = bmp('l');
    Bytes badLine = pl::EncodeDataToTextServer(two);
    // Offset 16 is the low byte of the line image length after the 16-byte block of four values,
    // so the length becomes 240, far beyond this file.
    badLine[16] = 0xF0; // line image length past the end

    pl::DataToApplication three;
    three.Text = u"abc";
    Bytes badText = pl::EncodeDataToApplication(three);
    // Raising the 32-bit text length to 64 puts the end of the text past the end of the file.
    badText[0] = 0x40;

    // Each decode is wrapped in a named lambda, so a failing case is reported by name and the rest
    // still run; twelve bytes are four short of the four 32-bit values.
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "length past the end", [&] { pl::DecodeDataToProcessor(pastEnd); } },
        { "negative length", [&] { pl::DecodeDataToProcessor(negative); } },
        { "scan image no BMP", [&] { pl::DecodeDataToProcessor(notBmp); } },
        { "truncated header", [&] { pl::DecodeDataToProcessor(truncated); } },
        { "empty stage 1", [&] { pl::DecodeDataToProcessor({}); } },
        { "stage 2 line image past the end", [&] { pl::DecodeDataToTextServer(badLine); } },
        { "stage 2 shorter than its values", [&] { pl::DecodeDataToTextServer(Bytes(12)); } },
        { "stage 3 text past the end", [&] { pl::DecodeDataToApplication(badText); } },
    };
    // Each case must throw EStageFileError itself; any other exception, or none, fails with the
    // case's name.
    for (const auto& [name, decode] : cases)
        EXPECT_THROW(decode(), pl::EStageFileError) << name;
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters)
{
    const std::vector<std::pair<std::string, std::u16string>> cases {
        { "plain", u"plain" },
        { "\xc3\xa9t\xc3\xa9", u"été" },
        { "a\xff" "b", u"a\uFFFDb" },               // a byte that starts nothing
        { "a\xc3", u"a\uFFFD" },                     // truncated at the end
        { "\xc0\xaf", u"\uFFFD" },                   // overlong "/"
        { "\xed\xa0\x80x", u"\uFFFDx" },             // an encoded surrogate
        { "\xf0\x9f\x98\x80", u"\U0001F600" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(pl::Utf8ToUtf16(in), out) << in;
    // A lone high surrogate followed by 'x' becomes EF BF BD, the UTF-8 form of U+FFFD, then 'x'.
    EXPECT_EQ(pl::Utf16ToUtf8(u"\xD800x"), "\xef\xbf\xbdx"); // a lone surrogate
}

TEST(StageFileName, NamesParseOnlyInTheirOwnForm)
{
    EXPECT_EQ(pl::StageFileName(12, 3), "PL.12.3.dat");
    const std::vector<std::pair<std::string, std::optional<int>>> cases {
        { "PL.0.1.dat", 0 },
        { "PL.42.1.dat", 42 },
        { "PL.42.2.dat", std::nullopt },
        { "PL.042.1.dat", std::nullopt },
        { "PL.-1.1.dat", std::nullopt },
        { "PL.4.1.dat.bad", std::nullopt },
        { ".PL.4.1.dat.7.part", std::nullopt },
        { "PL..1.dat", std::nullopt },
        { "errors.dat", std::nullopt },
    };
    // Parsing for stage 1 accepts only the exact "PL.<decimal>.1.dat" form: another stage, a
    // leading zero, a sign, an empty number, an extra suffix or a leading dot each give nullopt,
    // while 0 is valid.
    for (const auto& [name, scan] : cases)
        EXPECT_EQ(pl::ParseStageFileName(name, 1), scan) << name;
}

class StageFolderTest : public ::testing::Test {
protected:
    pltest::TempDir dir;
    // Declared after dir, so it is built once the directory exists, because members initialise in
    // declaration order.
    pl::StageFolder folder { dir.path() };
};

TEST_F(StageFolderTest, ClaimsTheLowestScanNumberFirstAndOnlyItsStage)
{
    // Published out of order to show that ClaimNext picks by scan number, not by write order.
    for (int n : { 10, 3, 7 })
        folder.Publish(pl::StageFileName(n, 1), bytesOf(std::to_string(n)));
    folder.Publish(pl::StageFileName(1, 2), bytesOf("other stage"));

    std::vector<int> order;
    // An empty optional ends the loop once no stage-1 file is left; Finish removes each claimed
    // file, as the PL.3.1.dat check shows.
    while (auto file = folder.ClaimNext(1)) {
        EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), std::to_string(file->scanNumber));
        order.push_back(file->scanNumber);
        folder.Finish(*file);
    }
    EXPECT_EQ(order, (std::vector<int> { 3, 7, 10 }));
    // Stage-1 claims neither take nor remove the stage-2 file.
    EXPECT_TRUE(std::filesystem::exists(dir / "PL.1.2.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "PL.3.1.dat"));
}

TEST_F(StageFolderTest, PublishingLeavesNoTemporaryFileBehind)
{
    folder.Publish("PL.0.1.dat", bytesOf("one"));
    folder.Publish("PL.0.1.dat", bytesOf("two")); // replaces
    std::vector<std::string> names;
    // Exactly the one published name must remain, so nothing else written while publishing is left
    // in the folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "PL.0.1.dat" });
    EXPECT_EQ(pltest::readFile(dir / "PL.0.1.dat"), "two");
}

TEST_F(StageFolderTest, ASetAsideFileNoLongerBlocksTheNext)
{
    folder.Publish(pl::StageFileName(1, 2), bytesOf("garbage"));
    folder.Publish(pl::StageFileName(2, 2), bytesOf("fine"));

    auto first = folder.ClaimNext(2);
    ASSERT_TRUE(first);
    EXPECT_THROW(pl::DecodeDataToTextServer(first->bytes), pl::EStageFileError);
    // SetAside returns the original name with ".bad" appended; the file stays in the folder, but
    // ClaimNext no longer offers it.
    EXPECT_EQ(folder.SetAside(*first), dir / "PL.1.2.dat.bad");

    auto second = folder.ClaimNext(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->scanNumber, 2);
    EXPECT_TRUE(std::filesystem::exists(dir / "PL.1.2.dat.bad"));
}

TEST_F(StageFolderTest, NextFreeNumberCountsEveryCopyOfAStageFile)
{
    EXPECT_EQ(folder.NextFreeScanNumber(), 0);
    pltest::writeFile(dir / "PL.4.3.dat", "");
    pltest::writeFile(dir / "PL.9.1.dat.bad", "");
    pltest::writeFile(dir / "PL.6.2.dat.123.claimed", "");
    pltest::writeFile(dir / "errors.dat", "");
    // The highest scan number over stage files in every form (plain, ".bad", ".claimed", any
    // stage) is 9, so the answer is 10; errors.dat does not count.
    EXPECT_EQ(folder.NextFreeScanNumber(), 10);
    pltest::writeFile(dir / ".PL.11.1.dat.55.part", "");
    // A hidden ".part" file counts too, raising the highest number to 11 and the answer to 12.
    EXPECT_EQ(folder.NextFreeScanNumber(), 12);
}

TEST_F(StageFolderTest, CompetingConsumersNeverTakeTheSameFile)
{
    constexpr int kFiles = 200;
    for (int n = 0; n < kFiles; ++n)
        folder.Publish(pl::StageFileName(n, 1), bytesOf("x"));

    // Each child records what it took in a file of its own.
    std::vector<pid_t> children;
    for (int c = 0; c < 4; ++c) {
        // Each child is a copy of this process with its own StageFolder over the same folder, so
        // only the folder's claiming keeps the children apart.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string taken;
            try {
                while (auto file = folder.ClaimNext(1)) {
                    taken += std::to_string(file->scanNumber) + "\n";
                    folder.Finish(*file);
                }
                pltest::writeFile(dir / ("taken." + std::to_string(c)), taken);
            } catch (...) {
                // _exit skips the child's copy of the test runner's cleanup; an exception turns
                // into exit status 1, which the parent reports.
                _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Every child is reaped before any taken file is read, so each record is complete.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::multiset<int> all;
    for (int c = 0; c < 4; ++c) {
        std::istringstream in(pltest::readFile(dir / ("taken." + std::to_string(c))));
        for (int n; in >> n;)
            all.insert(n);
    }
    // 200 entries that are also 200 distinct values mean each file was taken exactly once: none
    // was missed and none was taken twice.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), static_cast<std::size_t>(kFiles));
}

} // namespace

namespace {

TEST_F(StageFolderTest, MarkersAndTheErrorFile)
{
    EXPECT_FALSE(folder.MarkerExists(pl::kStatusMarker));
    folder.CreateMarker(pl::kStatusMarker);
    folder.CreateMarker(pl::kStatusMarker); // again: still one empty file
    EXPECT_TRUE(folder.MarkerExists(pl::kStatusMarker));
    EXPECT_EQ(pltest::readFile(dir / "status.dat"), "");
    EXPECT_TRUE(folder.DeleteMarker(pl::kStatusMarker));
    // DeleteMarker reports true whether it removed the file or found it already absent.
    EXPECT_TRUE(folder.DeleteMarker(pl::kStatusMarker)); // gone already counts as gone
    EXPECT_FALSE(folder.MarkerExists(pl::kStatusMarker));

    // nullopt means that no error file exists yet.
    EXPECT_EQ(folder.ReadErrorFile(), std::nullopt);
    folder.WriteErrorFile("[SCAN_INTERPRETER] first");
    // Each write replaces the error file, and ReadErrorFile returns only the first line.
    folder.WriteErrorFile("[TEXT_SERVER] Error geting OCR Data: x\nsecond line");
    EXPECT_EQ(folder.ReadErrorFile(), "[TEXT_SERVER] Error geting OCR Data: x");
}

} // namespace

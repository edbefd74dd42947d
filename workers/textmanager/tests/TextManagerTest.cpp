#include "frmTextManager.h"

#include "PLGraphics.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "TextManagerPictures.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using pl::Bytes;

namespace {

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// An 8-bit image with the grey palette, rows top first.
pl::TBitmap grey(std::int32_t width, std::int32_t height, std::initializer_list<std::uint8_t> pixels)
{
    pl::TBitmap image(width, height, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    auto p = pixels.begin();
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.SetPixelIndex(x, y, *p++);
    return image;
}

Bytes pixelsOf(const pl::TBitmap& image)
{
    Bytes out;
    for (std::int32_t y = 0; y < image.Height(); ++y)
        for (std::int32_t x = 0; x < image.Width(); ++x)
            out.push_back(image.PixelIndex(x, y));
    return out;
}

TEST(StripEnhanceMarker, KeepsTheTextAfterTheSecondMarker)
{
    const struct {
        std::u16string engine;
        std::u16string kept;
    } cases[] = {
        { u"word c*a@b word c*a@b word", u"word" },
        { u"Hello C*A@B Hello c*A@b Hello", u"Hello" },
        // One marker: no second one is found, the first five characters go.
        { u"abcdefgh c*a@b xyz", u"fgh c*a@b xyz" },
        { u"abcdefgh", u"fgh" },
        { u"abc", u"" },
        // Markers that touch: the second is searched from two past the first.
        { u"c*a@bc*a@b!rest", u"rest" },
        { u"", u"" },
    };
    for (const auto& c : cases) {
        std::u16string text = c.engine;
        pl::StripEnhanceMarker(text);
        EXPECT_EQ(text, c.kept) << std::string(c.engine.begin(), c.engine.end());
    }
}

TEST(TripleLineImage, LineSeparatorLineSeparatorLine)
{
    const auto line = grey(2, 3, { 1, 2, 3, 4, 5, 6 });
    // The separator is lower than the line: its last row repeats.
    const auto separator = grey(1, 2, { 9, 8 });
    const auto out = pl::BuildTripleLineImage(line, separator);
    ASSERT_EQ(out.Width(), 3 * 2 + 2 * 1);
    ASSERT_EQ(out.Height(), 3);
    EXPECT_EQ(pixelsOf(out), (Bytes { 1, 2, 9, 1, 2, 9, 1, 2, //
                                   3, 4, 8, 3, 4, 8, 3, 4, //
                                   5, 6, 8, 5, 6, 8, 5, 6 }));
}

TEST(TripleLineImage, SeparatorTakesTheLinePalette)
{
    // A line image whose palette has white at 0 and black at 1.
    const pl::TBitmap line(1, 1, pl::TPixelFormat::pf8bit, { { 255, 255, 255, 0 }, { 0, 0, 0, 0 } });
    const auto separator = grey(3, 1, { 0, 255, 10 });
    const auto converted = pl::ToLineImageFormat(separator, line);
    EXPECT_EQ(converted.Palette(), line.Palette());
    EXPECT_EQ(pixelsOf(converted), (Bytes { 1, 0, 1 }));
}

TEST(BuiltInPictures, SizesFormatsAndInk)
{
    const auto init = pl::TBitmap::FromBytes(pl::InitScanPicture());
    EXPECT_EQ(init.Width(), 563);
    EXPECT_EQ(init.Height(), 128);
    EXPECT_EQ(init.PixelFormat(), pl::TPixelFormat::pf24bit);
    const auto demi = pl::TBitmap::FromBytes(pl::DemiScanPicture());
    EXPECT_EQ(demi.Width(), 255);
    EXPECT_EQ(demi.Height(), 80);
    EXPECT_EQ(demi.PixelFormat(), pl::TPixelFormat::pf8bit);
    // Black ink on white, neither missing nor overwhelming.
    for (const auto& picture : { pl::ConvertToGray8(init), demi }) {
        const Bytes pixels = pixelsOf(picture);
        const auto black = std::count(pixels.begin(), pixels.end(), 0);
        EXPECT_GT(black, 200);
        EXPECT_LT(black, static_cast<long>(pixels.size() / 4));
        EXPECT_EQ(black + std::count(pixels.begin(), pixels.end(), 255), static_cast<long>(pixels.size()));
    }
}

// A recognizer whose answers the test sets, and that remembers what it was
// shown.
struct RecognizerScript {
    struct Call {
        std::string file;
        Bytes image;
        std::int32_t values[4];
    };
    std::vector<Call> calls;
    std::u16string text = u"recognised";
    std::string error;
};

class StubRecognizer : public pl::ILineRecognizer {
public:
    explicit StubRecognizer(RecognizerScript& script) : script_(script) {}
    pl::TRecognition RecognizeLine(const std::string& file, std::int32_t a, std::int32_t b, std::int32_t c,
                                   std::int32_t d) override
    {
        std::ifstream in(file, std::ios::binary);
        script_.calls.push_back({ file, Bytes(std::istreambuf_iterator<char>(in), {}), { a, b, c, d } });
        if (!script_.error.empty())
            throw pl::EPLError(script_.error);
        return { script_.text, script_.text.empty() };
    }

private:
    RecognizerScript& script_;
};

class TextManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        W = pl::WorkFolder();
        form = std::make_unique<pl::TfrmTextManagerForm>(std::make_unique<StubRecognizer>(script));
    }
    void TearDown() override
    {
        form.reset();
        pl::FinalizeSettings();
    }

    void putStage2(int n, const Bytes& lineImage, const std::string& raw = "raw")
    {
        pl::DataToTextServer record;
        record.LineWidth = 40;
        record.ColumnScale = 1;
        record.TextLeft = 2;
        record.TextRight = 38;
        record.LineImage = lineImage;
        record.RawData = bytesOf(raw);
        record.ScanImage = bytesOf("BM the scan image");
        pl::StageFolder(W).Publish(pl::StageFileName(n, 2), pl::EncodeDataToTextServer(record));
    }
    pl::DataToApplication stage3(int n)
    {
        return pl::DecodeDataToApplication(bytesOf(pltest::readFile(W / pl::StageFileName(n, 3))));
    }
    std::vector<std::string> namesInW()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(W))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void setEnhance(bool on)
    {
        pl::platform::RegistryKey::open(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
            ->writeDWord("Enhance OCR accuracy", on ? 1 : 0);
    }
    std::string mainLog() { return pltest::readFile(pl::TOVLogger::Create(pl::WorkingDirectory()).MainLogPath()); }

    pltest::TempHome home;
    fs::path W;
    RecognizerScript script;
    std::unique_ptr<pl::TfrmTextManagerForm> form;
    const Bytes line = grey(2, 1, { 0, 255 }).SaveToBytes();
};

TEST_F(TextManagerTest, WarmUpReadsTheSampleFromAFileOfItsOwn)
{
    ASSERT_EQ(script.calls.size(), 1u);
    const auto& warmUp = script.calls[0];
    EXPECT_NE(warmUp.file, pl::WorkFiles().LoiToOCR);
    EXPECT_EQ(warmUp.image, pl::InitScanPicture());
    EXPECT_EQ(std::vector<int>(warmUp.values, warmUp.values + 4), (std::vector<int> { 563, 1, 10, 560 }));
    // Nothing is left behind, and the host's work file was never touched.
    EXPECT_FALSE(fs::exists(warmUp.file));
    EXPECT_FALSE(fs::exists(pl::WorkFiles().LoiToOCR));
}

TEST_F(TextManagerTest, AFailedWarmUpLeavesTheProgramRunning)
{
    form.reset();
    script.calls.clear();
    script.error = "Cannot load library /nowhere/libLXEngine.so";
    form = std::make_unique<pl::TfrmTextManagerForm>(std::make_unique<StubRecognizer>(script));
    EXPECT_NE(pltest::readFile(W.parent_path() / "penlyn.log").find("Cannot load library"), std::string::npos);
    // The engine is tried again with the next swipe.
    script.error.clear();
    putStage2(0, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(0).Text, u"recognised");
}

TEST_F(TextManagerTest, Stage3CarriesTheTextAndTheSwipe)
{
    putStage2(7, line, "raw of 7");
    form->TimerFileMonitorTimer();
    const auto out = stage3(7);
    EXPECT_EQ(out.Text, u"recognised");
    EXPECT_EQ(out.LineImage, line);
    EXPECT_EQ(out.RawData, bytesOf("raw of 7"));
    EXPECT_EQ(out.ScanImage, bytesOf("BM the scan image"));
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[1].image, line);
    EXPECT_EQ(std::vector<int>(script.calls[1].values, script.calls[1].values + 4),
              (std::vector<int> { 40, 1, 2, 38 }));
    EXPECT_EQ(form->memText(), std::vector<std::u16string> { u"recognised" });
    // Only the stage-3 file and the logs' folder content remain: no LOI_ file.
    EXPECT_EQ(namesInW(), std::vector<std::string> { "PL.7.3.dat" });
}

// A text manager that runs for days keeps the texts of its latest swipes
// only.
TEST_F(TextManagerTest, MemTextKeepsTheLatestSwipesOnly)
{
    const std::size_t swipes = pl::TfrmTextManagerForm::MemTextLines + 5;
    for (std::size_t n = 0; n < swipes; ++n) {
        script.text = u"text " + pl::Utf8ToUtf16(std::to_string(n));
        putStage2(int(n), line);
        form->TimerFileMonitorTimer();
    }
    const auto& kept = form->memText();
    ASSERT_EQ(kept.size(), pl::TfrmTextManagerForm::MemTextLines);
    EXPECT_EQ(kept.front(), u"text 5");
    EXPECT_EQ(kept.back(), u"text " + pl::Utf8ToUtf16(std::to_string(swipes - 1)));
}

TEST_F(TextManagerTest, AnEmptyLineImageGivesAnEmptyTextWithoutRecognition)
{
    putStage2(0, line);
    form->TimerFileMonitorTimer();
    putStage2(1, {}, "raw of 1");
    form->TimerFileMonitorTimer();
    EXPECT_EQ(script.calls.size(), 2u); // warm-up and swipe 0 only
    const auto out = stage3(1);
    EXPECT_EQ(out.Text, u"");
    EXPECT_TRUE(out.LineImage.empty());
    EXPECT_EQ(out.RawData, bytesOf("raw of 1"));
    // The success of swipe 0 does not carry over.
    EXPECT_NE(mainLog().find("[TEXT_SERVER] OCR Failed"), std::string::npos);
}

TEST_F(TextManagerTest, EnhanceSettingTakesEffectWithTheNextSwipe)
{
    script.text = u"ab c*a@b ab c*a@b ab";
    putStage2(0, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(0).Text, u"ab c*a@b ab c*a@b ab");
    EXPECT_EQ(script.calls[1].image, line);

    setEnhance(true);
    putStage2(1, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(1).Text, u"ab");
    const auto shown = pl::TBitmap::FromBytes(script.calls[2].image);
    EXPECT_EQ(shown.Width(), 3 * 2 + 2 * 255);
    EXPECT_EQ(shown.Height(), 1);
    EXPECT_EQ(shown.PixelIndex(0, 0), 0);
    EXPECT_EQ(shown.PixelIndex(1, 0), 255);
    // The stage-3 file keeps the line image as it came.
    EXPECT_EQ(stage3(1).LineImage, line);
}

TEST_F(TextManagerTest, ADamagedFileIsSetAsideAndTheNextSwipeProcessed)
{
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        { "line image length past the end", std::string(16, '\0') + std::string("\x40\0\0\0\0\0\0\0BM", 10) },
        { "negative raw length", std::string(16, '\0') + std::string(8, '\0') + std::string(8, '\xff') },
        { "truncated header", std::string(10, '\0') },
        { "line image no bitmap", std::string(16, '\0') + std::string("\x10\0\0\0\0\0\0\0BM", 10)
              + std::string(14, 'x') + std::string(8, '\0') },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pltest::writeFile(W / pl::StageFileName(n, 2), c.file);
        putStage2(n + 1, line);
        form->TimerFileMonitorTimer();
        EXPECT_TRUE(fs::exists(W / (pl::StageFileName(n, 2) + ".bad")));
        EXPECT_FALSE(fs::exists(W / pl::StageFileName(n, 3)));
        EXPECT_EQ(pltest::readFile(W / "errors.dat"),
                  "[TEXT_SERVER] Error geting OCR Data: " + (W / pl::StageFileName(n, 2)).string());
        form->TimerFileMonitorTimer();
        EXPECT_EQ(stage3(n + 1).Text, u"recognised");
        n += 2;
    }
}

TEST_F(TextManagerTest, ARecognitionFailureIsReportedAndNothingIsLeftBehind)
{
    script.error = "Language: Cannot load library German";
    putStage2(0, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(pltest::readFile(W / "errors.dat"), "Language: Cannot load library German");
    EXPECT_EQ(namesInW(), std::vector<std::string> { "errors.dat" });

    script.error.clear();
    putStage2(1, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(1).Text, u"recognised");
}

} // namespace

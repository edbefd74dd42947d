#include "frmTextManager.h"

#include "LookAlikes.h"

#include "PLGraphics.h"
#include "PLOCR.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "TextManagerPictures.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"
#include "swipegen/TextRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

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

TEST(StripEnhanceMarker, KeepsTheThirdCopyOnlyBetweenExactlyTwoMarkers)
{
    const struct {
        std::u16string engine;
        bool found;
        std::u16string kept; // the text after the call
    } cases[] = {
        { u"word c*a@b word c*a@b word", true, u"word" },
        { u"Hello C*A@B Hello c*A@b Hello", true, u"Hello" },
        { u"Meet me c*A@b Meet me c*A@b Meet me at 10:30", true, u"Meet me at 10:30" },
        // The marker read without the blank after it: nothing of the line
        // goes with it.
        { u"ab c*a@bab c*a@bab", true, u"ab" },
        { u"c*a@bc*a@b!rest", true, u"!rest" },
        // No marker, one, three, or markers the engine garbled: the text is
        // left for the caller, which recognises the line alone.
        { u"abcdefgh", false, u"abcdefgh" },
        { u"abcdefgh c*a@b xyz", false, u"abcdefgh c*a@b xyz" },
        { u"a c*a@b a c*a@b a c*a@b a", false, u"a c*a@b a c*a@b a c*a@b a" },
        { u"happy ctA@b happy CA@b happy", false, u"happy ctA@b happy CA@b happy" },
        { u"x c*A@b x \u201cA@b x", false, u"x c*A@b x \u201cA@b x" },
        { u"x c* A@b x c*A@b x", false, u"x c* A@b x c*A@b x" },
        { u"", false, u"" },
    };
    for (const auto& c : cases) {
        std::u16string text = c.engine;
        EXPECT_EQ(pl::StripEnhanceMarker(text), c.found) << pl::Utf16ToUtf8(c.engine);
        EXPECT_EQ(text, c.kept) << pl::Utf16ToUtf8(c.engine);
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

// An 8-bit line image of text rendered with capitals `cap` pixels tall,
// its ink from row `top`, `height` rows high.
pl::TBitmap renderedLine(const std::string& text, int cap, int top, int height)
{
    const auto r = swipegen::detail::renderLine(swipegen::kDefaultFont, text, cap);
    pl::TBitmap image(r.picture.width + 20, height, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < image.Width(); ++x)
            image.SetPixelIndex(x, y, r.picture.at(x - 10, y - top) ? 0 : 255);
    return image;
}

TEST(TripleLineImage, TheMarkerStandsOnTheLineAsTallAsItsLetters)
{
    const auto marker = pl::TBitmap::FromBytes(pl::DemiScanPicture());
    const struct {
        int cap, top, height;
    } cases[] = { { 16, 30, 60 }, { 30, 10, 105 }, { 56, 14, 105 }, { 80, 5, 140 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        const auto line = renderedLine("Meet me near the station", c.cap, c.top, c.height);
        const auto separator = pl::FitSeparator(marker, line);
        EXPECT_EQ(separator.Height(), line.Height());
        EXPECT_EQ(separator.Palette(), line.Palette());
        const pl::TInkBand lineBand = pl::CoreInkBand(line);
        const pl::TInkBand markerBand = pl::CoreInkBand(separator);
        ASSERT_TRUE(markerBand.Valid());
        EXPECT_NEAR(markerBand.Top, lineBand.Top, 1 + lineBand.Height() / 8);
        EXPECT_NEAR(markerBand.Bottom, lineBand.Bottom, 1 + lineBand.Height() / 8);
        // A blank gap wider than a word gap on either side.
        std::int32_t left = 0;
        while (left < separator.Width() && [&] {
            for (std::int32_t y = 0; y < separator.Height(); ++y)
                if (separator.PixelIndex(left, y) == 0)
                    return false;
            return true;
        }())
            ++left;
        EXPECT_GE(left, 3 * lineBand.Height());
        EXPECT_LT(left, separator.Width() / 2);
    }
    // A line without ink gets the marker at its own size.
    pl::TBitmap blank(4, 100, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    for (std::int32_t y = 0; y < blank.Height(); ++y)
        for (std::int32_t x = 0; x < blank.Width(); ++x)
            blank.SetPixelIndex(x, y, 255);
    const auto separator = pl::FitSeparator(marker, blank);
    EXPECT_EQ(separator.Height(), 100);
    EXPECT_EQ(pl::CoreInkBand(separator).Height(), pl::CoreInkBand(marker).Height());
}

TEST(LookAlikes, LettersOfTheLineScriptInsideItsWords)
{
    const struct {
        int row;
        std::u16string engine;
        std::u16string mapped;
    } cases[] = {
        // Greek: the micro sign and polytonic vowels inside Greek words.
        { 13, u"\u00B5\u03BF\u03C5 \u03B3\u03C1\u03AC\u00B5\u00B5\u03B1\u03C4\u03B1",
          u"\u03BC\u03BF\u03C5 \u03B3\u03C1\u03AC\u03BC\u03BC\u03B1\u03C4\u03B1" },
        { 13, u"\u1F15\u03BD\u03B1 \u1F14\u03BD\u03B1 \u1F10\u03BD\u03B1", u"\u03AD\u03BD\u03B1 \u03AD\u03BD\u03B1 \u03AD\u03BD\u03B1" },
        { 13, u"\u1F22", u"\u03AE" },
        // Latin capitals in a Greek word; a Latin word and a measure stay.
        { 13, u"\u0391\u0398HNA", u"\u0391\u0398\u0397\u039D\u0391" },
        { 13, u"5 \u00B5m OK", u"5 \u00B5m OK" },
        // Cyrillic: Latin twins inside a Cyrillic word, not in a Latin one.
        { 10, u"\u041Coc\u043A\u0432a OK", u"\u041C\u043E\u0441\u043A\u0432\u0430 OK" },
        { 10, u"\u043Ci\u0441\u0442\u043E", u"\u043Ci\u0441\u0442\u043E" },
        { 12, u"\u043Ci\u0441\u0442\u043E", u"\u043C\u0456\u0441\u0442\u043E" },
        // Other rows keep the engine's letters.
        { 0, u"\u00B5\u03BF\u03C5 \u041Coc", u"\u00B5\u03BF\u03C5 \u041Coc" },
        { 11, u"\u1F10\u03BD\u03B1", u"\u1F10\u03BD\u03B1" },
    };
    for (const auto& c : cases) {
        std::u16string text = c.engine;
        pl::MapLookAlikes(text, c.row);
        EXPECT_EQ(pl::Utf16ToUtf8(text), pl::Utf16ToUtf8(c.mapped)) << c.row << " " << pl::Utf16ToUtf8(c.engine);
    }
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
    std::string languageNotice; // with error: a language error with this notice
    // When set, the text of an image three copies wide (an enhanced one).
    std::optional<std::u16string> enhancedText;
};

class StubRecognizer : public pl::ILineRecognizer {
public:
    explicit StubRecognizer(RecognizerScript& script) : script_(script) {}
    pl::TRecognition RecognizeLine(const std::string& file, std::int32_t a, std::int32_t b, std::int32_t c,
                                   std::int32_t d) override
    {
        std::ifstream in(file, std::ios::binary);
        script_.calls.push_back({ file, Bytes(std::istreambuf_iterator<char>(in), {}), { a, b, c, d } });
        if (!script_.error.empty() && !script_.languageNotice.empty())
            throw pl::EOCRLanguageError(script_.error, script_.languageNotice);
        if (!script_.error.empty())
            throw pl::EPLError(script_.error);
        // The tests' line is 2 pixels wide, the sample line 563.
        const std::int32_t width = pl::TBitmap::FromBytes(script_.calls.back().image).Width();
        const bool tripled = width != 2 && width != 563;
        const std::u16string text = tripled && script_.enhancedText ? *script_.enhancedText : script_.text;
        return { text, text.empty() };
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
    // First the engine's reading of the marker between copies of the
    // sample line, then the line three times over.
    ASSERT_EQ(script.calls.size(), 4u);
    EXPECT_GT(pl::TBitmap::FromBytes(script.calls[2].image).Width(), 3 * 563);
    const auto separator = pl::FitSeparator(pl::TBitmap::FromBytes(pl::DemiScanPicture()), grey(2, 1, { 0, 255 }));
    const auto shown = pl::TBitmap::FromBytes(script.calls[3].image);
    EXPECT_EQ(shown.Width(), 3 * 2 + 2 * separator.Width());
    EXPECT_EQ(shown.Height(), 1);
    EXPECT_EQ(shown.PixelIndex(0, 0), 0);
    EXPECT_EQ(shown.PixelIndex(1, 0), 255);
    // The stage-3 file keeps the line image as it came.
    EXPECT_EQ(stage3(1).LineImage, line);
}

TEST_F(TextManagerTest, EnhancedLinesWithoutTwoMarkersAreRecognisedAlone)
{
    setEnhance(true);
    const struct {
        const char* what;
        std::u16string engine; // the text of the enhanced line
        std::u16string typed;
    } cases[] = {
        { "two markers", u"happy c*A@b happy c*A@b happy", u"happy" },
        { "no marker", u"happy happy happy", u"alone" },
        { "one marker", u"happy c*A@b happy cA@b happy", u"alone" },
        { "three markers", u"a c*a@b b c*a@b c c*a@b d", u"alone" },
        { "garbled markers", u"happy ctA@b happy CA@b happy", u"alone" },
        { "a marker split", u"Meet c* A@b Meet c*A@b Meet", u"alone" },
    };
    script.text = u"alone";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.calls.clear();
        // The first case's markers are read; the check of the sample line
        // with the marker is made once, then, and passes.
        script.enhancedText = c.engine;
        putStage2(n, line);
        form->TimerFileMonitorTimer();
        const std::u16string text = stage3(n).Text;
        EXPECT_EQ(text, c.typed);
        // No marker reaches the typed text or the address detection.
        EXPECT_EQ(text.find(u'@'), std::u16string::npos);
        // Recognised alone: the second recognition is of the line as it came.
        if (c.typed == u"alone") {
            ASSERT_FALSE(script.calls.empty());
            EXPECT_EQ(script.calls.back().image, line);
        }
        ++n;
    }
}

TEST_F(TextManagerTest, ALanguageWhoseMarkerTheEngineDoesNotReadRecognisesLinesAlone)
{
    setEnhance(true);
    // The engine garbles the marker between copies of the sample line.
    script.enhancedText = u"Initial scan ca@b Initial scan cA@b Initial scan";
    putStage2(0, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(0).Text, u"recognised");
    const std::size_t afterFirst = script.calls.size();
    putStage2(1, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(1).Text, u"recognised");
    // Checked once for the language: the next swipe is recognised once.
    ASSERT_EQ(script.calls.size(), afterFirst + 1);
    EXPECT_EQ(script.calls.back().image, line);

    // Another scan language is checked anew.
    pl::Settings().SetLanguage(4);
    script.enhancedText = u"s c*a@b s c*a@b s";
    putStage2(2, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(2).Text, u"s");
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

    // A language the engine has no data for: the report carries its notice.
    fs::remove(W / "errors.dat");
    script.error = "Language: Cannot load library Spanish";
    script.languageNotice = "The OCR data for Spanish is missing (/x/spa.traineddata): install the package "
                            "tesseract-ocr-spa.";
    putStage2(2, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(pltest::readFile(W / "errors.dat"), "Language: Cannot load library Spanish | " + script.languageNotice);
    EXPECT_FALSE(fs::exists(W / pl::StageFileName(2, 3)));
    script.error.clear();
    putStage2(3, line);
    form->TimerFileMonitorTimer();
    EXPECT_EQ(stage3(3).Text, u"recognised");
}

} // namespace

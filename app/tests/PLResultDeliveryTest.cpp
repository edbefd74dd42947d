/*
 * Tests TResultDelivery, which takes a recognised line of text or a scanned picture. Depending on
 * the window's mode and the settings, it types, translates, looks up, posts, speaks or pastes the
 * result, and it reports swipe-analyser warnings. FakeWindow and FakeServices append every request
 * to one shared Calls list, so tests can check the order across both, and the fixture's only()
 * filters that list by prefix. The free helpers for words, addresses, dictionary commands and
 * padding are checked by tables. ProgramServices and DialogServices exercise the services
 * MakeDeliveryServices builds, with real spelling and thesaurus objects.
 */
#include "PLResultDelivery.h"
#include "PLResultDeliveryForwarding.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFrameImageCollector.h"
#include "LinkTrainer.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLSpellComponents.h"
#include "QtTestSupport.h"
#include "SpellDialogSupport.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "unicode/Unicode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pl;
using namespace pl::app;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

using Calls = std::vector<std::string>;

// The window and the services record what they are asked, in one list, so
// that the order across both shows.
class FakeWindow : public TDeliveryWindow {
public:
    // Keeps a reference to the list, so the list must outlive the window; the fixture declares
    // calls first for this.
    explicit FakeWindow(Calls& calls) : calls_(calls) {}

    void ShowLastScanPreview() override { calls_.push_back("preview"); }
    void ShowBalloon(const std::u16string& text, int timeoutMs, int severity) override
    {
        // Recorded as severity, then timeout in milliseconds, then text, e.g. "balloon 2 6000
        // ...", which is the form every test matches.
        calls_.push_back("balloon " + std::to_string(severity) + " " + std::to_string(timeoutMs) + " " +
                         Utf16ToUtf8(text));
    }
    // Status and current text go to fields rather than the list, so they never disturb the order
    // checks.
    void SetStatusText(const std::u16string& text) override { status = text; }
    void SetCurrentText(const std::u16string& text) override { current = text; }
    std::int32_t EffectiveMode() const override { return mode; }
    // 4000 is the width the image tests expect a pasted line to be padded to.
    std::int32_t MinimalWidth() const override { return minimalWidth; }
    void CancelNotify() override { calls_.push_back("cancel"); }
    void FreeNotify() override { calls_.push_back("free"); }
    void HideWaitForm() override { calls_.push_back("hide"); }
    // Null means no collector frame is in front; one image test points it at a real frame.
    TPLImageCollectorFrame* CollectionInFront() override { return collection; }
    QWidget* DialogOwner() override { return nullptr; }

    int mode = ModeText;
    std::int32_t minimalWidth = 4000;
    std::u16string current;
    std::u16string status;
    TPLImageCollectorFrame* collection = nullptr;

private:
    Calls& calls_;
};

class FakeServices : public TDeliveryServices {
public:
    explicit FakeServices(Calls& calls) : calls_(calls) {}

    void SendTextToApplication(const std::u16string& text) override { calls_.push_back("type " + Utf16ToUtf8(text)); }
    void SimulatePaste() override { calls_.push_back("paste"); }
    // Always keeps a copy for inspection. Only with realClipboard set does the picture also reach
    // the system clipboard.
    void PutPictureOnClipboard(const TBitmap& picture) override
    {
        calls_.push_back("clipboard");
        clipboard = picture;
        if (realClipboard)
            PutBitmapOnClipboard(picture);
    }
    TFocusToken FocusWindow() override
    {
        calls_.push_back("focus?");
        // A fixed token lets the tests see that RestoreFocus gets back exactly what was handed
        // out, recorded as "focus 77".
        return 77;
    }
    void RestoreFocus(TFocusToken window) override { calls_.push_back("focus " + std::to_string(window)); }

    void TranslateText(const std::u16string& text, const std::string& langpair, std::string& result,
                       std::u16string& error) override
    {
        // Recorded before any throw, so a failed translation still appears in the list.
        calls_.push_back("translate " + langpair + " " + Utf16ToUtf8(text));
        if (translationThrows)
            throw EPLError("[GOOGLE_API] no answer");
        result = translation;
        error = translationError;
    }
    std::string PostStatus(const std::u16string& text) override
    {
        calls_.push_back("post " + Utf16ToUtf8(text));
        return postResult;
    }
    bool OpenURL(const std::string& address) override
    {
        calls_.push_back("url " + address);
        return true;
    }
    bool OpenMailLink(const std::string& link) override
    {
        calls_.push_back("mail " + link);
        return true;
    }
    bool StartProgram(const std::vector<std::string>& command) override
    {
        std::string line = "run";
        // Each argument is bracketed so the split shows, e.g. {"goldendict", "Hello world"}
        // becomes "run [goldendict] [Hello world]".
        for (const std::string& item : command)
            line += " [" + item + "]";
        calls_.push_back(line);
        return programStarts;
    }

    // Not recorded; only the count decides whether the spell dialog runs.
    int CountMisspellings(const std::u16string&) override { return misspellings; }
    std::u16string RunSpellDialog(const std::u16string& text, std::uint8_t uiLanguage, QWidget*) override
    {
        calls_.push_back("spell " + std::to_string(uiLanguage) + " " + Utf16ToUtf8(text));
        // Without a set correction the text comes back unchanged.
        return corrected.value_or(text);
    }
    std::u16string RunThesaurusDialog(const std::u16string& text, QWidget*) override
    {
        calls_.push_back("thesaurus " + Utf16ToUtf8(text));
        return synonym;
    }
    void FreeThesaurus() override
    {
        calls_.push_back("free thesaurus");
        // The flag tracks existence, so a free followed by a recreate can be checked through
        // ThesaurusExists.
        thesaurus = false;
    }
    bool ThesaurusExists() override { return thesaurus; }
    void RecreateThesaurus(int languageRow) override
    {
        calls_.push_back("recreate thesaurus " + std::to_string(languageRow));
        thesaurus = true;
    }
    std::u16string SpellingUnavailable(int) override { return noSpelling; }
    std::u16string ThesaurusUnavailable(int) override { return noThesaurus; }

    bool IsAnalyzerAvailable() override { return analyzerAvailable; }
    std::uint8_t AnalyzeSwipe() override
    {
        calls_.push_back("analyse");
        // Recorded before throwing, so a failed analysis still shows as "analyse".
        if (analyzerThrows)
            throw EPLError("Advanced scanning analyzing DLL not found.");
        return flags;
    }
    std::string WriteWarningFile(const std::string& workingDirectory, const std::u16string& message) override
    {
        calls_.push_back("warning file " + Utf16ToUtf8(message));
        // Records the call, then writes the real file, so the returned path under the temporary
        // home is what the player receives.
        return app::WriteWarningFile(workingDirectory, message);
    }
    bool RunTutorialPlayer(std::int32_t code, const std::string& file) override
    {
        calls_.push_back("player " + std::to_string(code) + " " + file);
        return playerStarts;
    }
    void Speak(const std::u16string& text) override { calls_.push_back("speak " + Utf16ToUtf8(text)); }

    // The fields steer the methods above. The defaults give a clean delivery: post answers
    // "Success", program and player start, and the thesaurus and analyser exist with no flags set.
    std::string translation;
    std::u16string translationError;
    bool translationThrows = false;
    std::string postResult = "Success";
    bool programStarts = true;
    int misspellings = 0;
    std::optional<std::u16string> corrected;
    std::u16string synonym;
    std::u16string noSpelling;
    std::u16string noThesaurus;
    bool thesaurus = true;
    bool analyzerAvailable = true;
    bool analyzerThrows = false;
    std::uint8_t flags = 0;
    bool playerStarts = true;
    std::optional<TBitmap> clipboard;
    bool realClipboard = false;

private:
    Calls& calls_;
};

class ResultDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are made fresh per test and pointed at the temporary home, where warning.txt is
        // later looked for.
        InitializeSettings();
        TSettings& s = Settings();
        s.SetWorkingDirectory(home.path().string());
        s.SetLanguageGUI(0);
        s.SetLanguage(0);
        // Language row 0 and translation row 2 give the pair "en%7Cfr" that the translation cases
        // expect.
        s.SetTranslationLanguage(2);
        // Separator row 2 is a carriage return, so each typed text is followed by "type \r".
        s.SetLineSeperator(2);
        s.SetScanOneWord(false);
        s.SetActivateBrowser(false);
        s.SetActivateEmail(false);
        s.SetVoiceEnabled(true);
        s.SetShowScanWarnings(true);
        s.SetShowWarningsAnimation(false);
        s.SetEnableWhitespacePadding(true);
        // Built after the settings; holds the window and services by reference.
        delivery = std::make_unique<TResultDelivery>(window, services, MainLogger());
        // TScanCorrections is shared by all tests. Its messages are replaced here and restored in
        // TearDown so other tests see the originals.
        saved = TScanCorrections;
        TScanCorrections[0].Message = u"We suspect scan moved out of line.";
        TScanCorrections[1].Message = u"Scan was too slow";
        TScanCorrections[2].Message = u"Scan was not fluent";
    }
    void TearDown() override
    {
        TScanCorrections = saved;
        FinalizeSettings();
    }

    // The calls of one kind or another, in order.
    Calls only(std::initializer_list<std::string_view> prefixes) const
    {
        Calls result;
        // Keeps order and adds each call at most once even when several prefixes match; "focus"
        // matches both "focus?" and "focus 77".
        for (const std::string& call : calls) {
            for (const std::string_view prefix : prefixes) {
                if (call.starts_with(prefix)) {
                    result.push_back(call);
                    break;
                }
            }
        }
        return result;
    }
    // The effects a user would notice, leaving out preview, cancel, free, analyse, focus and
    // clipboard bookkeeping.
    Calls delivered() const { return only({"type", "post", "balloon", "speak", "player", "run", "translate", "thesaurus"}); }

    std::vector<std::string> alerts() const
    {
        std::vector<std::string> lines;
        // A missing log file opens as a failed stream, and the loop then returns an empty list.
        std::ifstream in(MainLogger().AlertsLogPath());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    pltest::TempHome home;
    std::array<TScanCorrection, 3> saved;
    // calls comes before the fakes that hold references to it. delivery comes last, so it is
    // destroyed first, while window and services still exist.
    Calls calls;
    FakeWindow window{calls};
    FakeServices services{calls};
    std::unique_ptr<TResultDelivery> delivery;
};

// ---------------------------------------------------------------------------
// The text routines.

TEST(PickLongestWordTable, LongestEarliestWordBySeparators)
{
    struct Case {
        std::u16string text;
        std::u16string word;
    };
    const Case cases[] = {
        {u"to be, or not", u"not"},
        {u"cat dog", u"cat"},
        {u"well-being", u"being"},
        {u"a_1[2]{x}|~^` b", u"a_1[2]{x}|~^`"},
        {u"...", u""},
        {u"", u""},
        {u"x:yy;zzz<", u"zzz"},
        {u"\u00e9t\u00e9 \u00ff ab\u00ffabc", u"\u00e9t\u00e9"},
        {u"\u0416\u0416\u0416\u0416 word", u"\u0416\u0416\u0416\u0416"},
        {u"\x7f" u"ab\x7f" u"abc", u"abc"},
        {u"2024 12", u"2024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongestWord(c.text), c.word) << Utf16ToUtf8(c.text);
}

TEST_F(ResultDeliveryTest, PickLongestWordShowsItInTheStatusBar)
{
    // Besides returning the word, the status text is set, which FakeWindow.status exposes.
    EXPECT_EQ(delivery->PickLongestWord(u"to be, or not"), u"not");
    EXPECT_EQ(window.status, u"Word not found at text to be, or not");
}

TEST(RecognizedURLTable, RepairsAndAddresses)
{
    struct Case {
        std::string text;
        std::optional<std::string> address; // as repaired, before the scheme check
        std::optional<std::string> opened;  // what the browser gets
    };
    const Case cases[] = {
        // wvv at position 5, .corn at 14.
        {"see wvv.example.corn now", "seewww.example.comnow", "http://seewww.example.comnow"},
        {"http:/example.htm", "http://example.htm", "http://example.htm"},
        {"ab http://x", "abhttp://x", std::nullopt},
        {"WVV.a wvv.b", "www.awvv.b", "http://www.awvv.b"},
        {"www.example.com", "www.example.com", "http://www.example.com"},
        {"www.example,com", "www.examplecom", "http://www.examplecom"},
        {"HTTPS://www.example.org/a b", "HTTPS://www.example.org/ab", "HTTPS://www.example.org/ab"},
        {"nothing to see", std::nullopt, std::nullopt},
        // Only at or before their position limits.
        {"a.corn", std::nullopt, std::nullopt},
        {"vrww", std::nullopt, std::nullopt},
        {"file:///tmp/www/a.htm", "file:///tmp/www/a.htm", std::nullopt},
        {"javascript:x//www", "javascript:x//www", std::nullopt},
        {"\\\\host\\www", "\\\\host\\www", std::nullopt},
        {"/home/www/a", "/home/www/a", std::nullopt},
        {"www.example.com:8080/a", "www.example.com:8080/a", "http://www.example.com:8080/a"},
        {"ftp://www.example.com", "ftp://www.example.com", std::nullopt},
        {"www.ex\x01" "ample.com", "www.ex\x01" "ample.com", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> address = RecognizedURLAddress(c.text);
        EXPECT_EQ(address, c.address) << c.text;
        EXPECT_EQ(address ? BrowserAddress(*address) : std::nullopt, c.opened) << c.text;
    }
}

TEST(RecognizedURLTable, FixReportsAMatchAndChangesInPlace)
{
    std::string text = "see it at //ww.example.com";
    EXPECT_TRUE(FixRecognizedURL(text));
    EXPECT_EQ(text, "see it at //www.example.com");
    text = "//ww.x";
    EXPECT_FALSE(FixRecognizedURL(text));
    EXPECT_EQ(text, "//ww.x");
}

TEST(RecognizedMailTable, Links)
{
    // Spaces go and ',' becomes '.', and only the first ".corn" becomes ".com", as the second line
    // shows. Text with no '@', or empty text, gives nullopt.
    EXPECT_EQ(RecognizedMailLink("john @ example,corn"), "mailto:john@example.com");
    EXPECT_EQ(RecognizedMailLink("a@b.corn.corn"), "mailto:a@b.com.corn");
    EXPECT_EQ(RecognizedMailLink("john.example.com"), std::nullopt);
    EXPECT_EQ(RecognizedMailLink(""), std::nullopt);
}

TEST_F(ResultDeliveryTest, OpenRecognizedAddressesOpenOnlyWhatTheyTakeForAddresses)
{
    EXPECT_TRUE(delivery->OpenRecognizedURL("see wvv.example.corn now"));
    EXPECT_FALSE(delivery->OpenRecognizedURL("file:///tmp/www/a.htm"));
    EXPECT_FALSE(delivery->OpenRecognizedURL("nothing here"));
    EXPECT_TRUE(delivery->OpenRecognizedMailAddress("john @ example,corn"));
    EXPECT_FALSE(delivery->OpenRecognizedMailAddress("john example"));
    // Only the inputs that pass recognition reach the services: one url and one mail call in all.
    EXPECT_EQ(calls, (Calls{"url http://seewww.example.comnow", "mail mailto:john@example.com"}));
}

TEST(DeliveryHelpers, DictionaryCommandSplitsTheSettingAndFillsCodeAndWord)
{
    // %w becomes the word and %c the code, each as one argument even if it holds spaces. Runs of
    // spaces between items vanish. Substitution is done once, so a word "%c" stays literal, and
    // "%%" is left as is. A blank setting gives no command.
    EXPECT_EQ(DictionaryCommand("goldendict %w", "en", "two words"), (std::vector<std::string>{"goldendict", "two words"}));
    EXPECT_EQ(DictionaryCommand("  dict  -l %c  --word=%w%% ", "fr", "%c"),
              (std::vector<std::string>{"dict", "-l", "fr", "--word=%c%%"}));
    EXPECT_TRUE(DictionaryCommand("   ", "en", "x").empty());
}

TEST(DeliveryHelpers, LangPairAndControlCharacters)
{
    // Language rows become codes joined by an encoded '|'. StripControlCharacters drops CR, LF,
    // tab and DEL and keeps accented letters.
    EXPECT_EQ(TranslationLangPair(0, 2), "en%7Cfr");
    EXPECT_EQ(TranslationLangPair(5, 10), "de%7Cru");
    EXPECT_EQ(StripControlCharacters(u"a\r\nb\tc\x7f" u"d\u00e9"), u"abcd\u00e9");
}

TEST(DeliveryHelpers, CorrectionRowIsTheFirstRowAllOfWhoseBitsAreSet)
{
    // With no flags or only an unknown bit the result is -1. When several bits are set the
    // earliest matching row wins, so 1|4 gives 0 rather than 2.
    EXPECT_EQ(CorrectionRow(0), -1);
    EXPECT_EQ(CorrectionRow(1 | 4), 0);
    EXPECT_EQ(CorrectionRow(2 | 4), 1);
    EXPECT_EQ(CorrectionRow(4), 2);
    EXPECT_EQ(CorrectionRow(8), -1);
}

// ---------------------------------------------------------------------------
// The padding of pasted pictures.

TBitmap greyLine(std::int32_t width, std::int32_t height = 3)
{
    TBitmap bitmap(width, height, TPixelFormat::pf8bit, CreateGrayPalette());
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            bitmap.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 7 + y) % 200));
    return bitmap;
}

void expectPadded(const TBitmap& padded, const TBitmap& line, std::int32_t width)
{
    ASSERT_EQ(padded.Width(), width);
    ASSERT_EQ(padded.Height(), line.Height());
    EXPECT_EQ(padded.Palette(), line.Palette());
    // ASSERT inside the loop stops at the first bad pixel instead of reporting thousands.
    for (std::int32_t y = 0; y < line.Height(); ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            if (x < line.Width())
                ASSERT_EQ(padded.PixelIndex(x, y), line.PixelIndex(x, y)) << x << "," << y;
            else
                ASSERT_EQ(padded.PixelIndex(x, y), 255) << x << "," << y;
        }
    }
}

TEST(PaddingTable, WidthsAndWhite)
{
    const TBitmap line = greyLine(1200);
    // A narrower line grows to the target, while a line already at or above the target comes back
    // equal.
    expectPadded(PadToMinimalWidth(line, 4000), line, 4000);
    EXPECT_EQ(PadToMinimalWidth(greyLine(5000), 4000), greyLine(5000));
    EXPECT_EQ(PadToMinimalWidth(line, 1200), line);

    TBitmap mono(13, 2, TPixelFormat::pf1bit, CreateMonochromePalette());
    const TBitmap paddedMono = PadToMinimalWidth(mono, 40);
    ASSERT_EQ(paddedMono.Width(), 40);
    // A 1-bit picture is padded with index 1; column 12 is still original and column 13 onward is
    // padding.
    EXPECT_EQ(paddedMono.PixelIndex(12, 1), 0);
    EXPECT_EQ(paddedMono.PixelIndex(13, 1), 1);
    EXPECT_EQ(paddedMono.PixelIndex(39, 0), 1);

    TBitmap colour(2, 1, TPixelFormat::pf24bit);
    const TBitmap paddedColour = PadToMinimalWidth(colour, 5);
    // A 24-bit pixel takes three bytes, so width 2 fills bytes 0–5 and width 5 ends at byte 14.
    // Everything from byte 6 on is 0xFF.
    EXPECT_EQ(paddedColour.ScanLine(0)[5], 0);
    EXPECT_EQ(paddedColour.ScanLine(0)[6], 0xFF);
    EXPECT_EQ(paddedColour.ScanLine(0)[14], 0xFF);
}

TEST_F(ResultDeliveryTest, ImageIsPaddedWhilePaddingIsOn)
{
    const TBitmap line = greyLine(1200);
    delivery->HandleImageReady(line);
    ASSERT_TRUE(services.clipboard);
    expectPadded(*services.clipboard, line, 4000);
    // The picture is padded, put on the clipboard and pasted before free. The swipe analysis runs
    // last.
    EXPECT_EQ(calls, (Calls{"preview", "cancel", "clipboard", "paste", "free", "analyse"}));

    Settings().SetEnableWhitespacePadding(false);
    delivery->HandleImageReady(line);
    // With padding off, the clipboard gets the line exactly as scanned.
    EXPECT_EQ(*services.clipboard, line);
}

TEST_F(ResultDeliveryTest, ImageOfWidthZeroIsDroppedSilently)
{
    delivery->HandleImageReady(TBitmap(0, 5, TPixelFormat::pf8bit, CreateGrayPalette()));
    // A zero-width picture gets no clipboard, paste or analysis, and no balloon either.
    EXPECT_EQ(calls, (Calls{"preview", "cancel", "free"}));
}

TEST_F(ResultDeliveryTest, ImageWarningsFollowThePasteAndNeverSpeak)
{
    services.flags = 4;
    delivery->HandleImageReady(greyLine(100));
    // Flags 4 select row 2's message. Its balloon comes after the paste with severity 1, and
    // pictures are never spoken.
    EXPECT_EQ(only({"paste", "balloon", "speak", "player"}), (Calls{"paste", "balloon 1 6000 Scan was not fluent"}));

    calls.clear();
    Settings().SetShowWarningsAnimation(true);
    delivery->HandleImageReady(greyLine(100));
    // With the animation on, the message is written to warning.txt in the working directory and
    // the player gets code 19 and that path instead of a balloon.
    EXPECT_EQ(only({"paste", "balloon", "speak", "player", "warning"}),
              (Calls{"paste", "warning file Scan was not fluent", "player 19 " + home.path().string() + "/warning.txt"}));
}

TEST_F(ResultDeliveryTest, ImageGoesIntoTheCollectionInFrontWithoutKeys)
{
    TPLImageCollectorFrame frame;
    window.collection = &frame;
    // realClipboard is on, so any picture sent to the clipboard would show up in the system
    // clipboard; empty mime data proves none was.
    services.realClipboard = true;
    delivery->HandleImageReady(greyLine(1200));
    EXPECT_EQ(frame.GetImageCount(), 1);
    // The frame holds one image, padded to 4000 and keeping the grey palette, and nothing is
    // pasted.
    EXPECT_EQ(frame.Images().Image(0).bitmap.Width(), 4000);
    EXPECT_EQ(frame.Images().Image(0).bitmap.Palette(), CreateGrayPalette());
    EXPECT_TRUE(only({"paste"}).empty());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(!data || data->formats().isEmpty());
}

// ---------------------------------------------------------------------------
// The text delivery->

TEST_F(ResultDeliveryTest, CallsInOrderByMode)
{
    services.translation = "Bonjour le monde";
    struct Case {
        int mode;
        Calls expected;
    };
    // Dictionary and locate modes neither analyse nor speak. The translation modes type and speak
    // the translated text. Post types first, then posts and confirms with a severity 0 balloon
    // before speaking.
    const Case cases[] = {
        {ModeText, {"type Hello world", "type \r", "speak Hello world"}},
        {ModeRuler, {"type Hello world", "type \r", "speak Hello world"}},
        {ModeImage, {"type Hello world", "type \r", "speak Hello world"}},
        {ModeThesaurus,
         {"thesaurus Hello world", "type Hello world", "type \r", "speak Hello world"}},
        {ModeLocate, {}},
        {ModeTranslateText,
         {"translate en%7Cfr Hello world", "type Bonjour le monde", "type \r", "speak Bonjour le monde"}},
        {ModeTranslateWord,
         {"translate en%7Cfr Hello world", "type Bonjour le monde", "type \r", "speak Bonjour le monde"}},
        {ModeDictionary, {"run [goldendict] [Hello world]"}},
        {ModePost, {"type Hello world", "type \r", "post Hello world", "balloon 0 6000 Twit sent", "speak Hello world"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        window.mode = c.mode;
        delivery->HandleAcceptedText(u"Hello world");
        const bool analysed = c.mode != ModeDictionary && c.mode != ModeLocate;
        EXPECT_EQ(delivered(), c.expected) << "mode " << c.mode;
        EXPECT_EQ(only({"analyse"}).size(), analysed ? 1u : 0u) << "mode " << c.mode;
        // Every mode begins with the preview and ends with free, whatever it delivers.
        EXPECT_EQ(calls.front(), "preview");
        EXPECT_EQ(calls.back(), "free");
    }
}

TEST_F(ResultDeliveryTest, SeparatorRows)
{
    const char* separators[] = {"", " ", "\r", "\t", "\b"};
    for (int row = 0; row < 5; ++row) {
        calls.clear();
        Settings().SetLineSeperator(row);
        delivery->HandleAcceptedText(u"line");
        // The separator is typed as its own call after the text; row 0 types an empty string.
        EXPECT_EQ(only({"type"}), (Calls{"type line", std::string("type ") + separators[row]}));
    }
}

TEST_F(ResultDeliveryTest, EmptyTextShowsBothBalloonsAndTypesNothing)
{
    delivery->HandleAcceptedText(u"");
    // Empty text gets both severity 2 balloons and no analysis. Unlike a delivered text, it also
    // has no free at the end.
    EXPECT_EQ(calls, (Calls{"preview", "cancel", "balloon 2 6000 Device returned an error",
                            "balloon 2 6000 Could not recognize characters, please rescan"}));
}

TEST_F(ResultDeliveryTest, ShortTextNeedsOneWordScanning)
{
    // With one-word scanning off, a three-letter text is refused with the rescan balloon.
    delivery->HandleAcceptedText(u"abc");
    EXPECT_EQ(delivered(), (Calls{"balloon 2 6000 Could not recognize characters, please rescan"}));

    calls.clear();
    Settings().SetScanOneWord(true);
    delivery->HandleAcceptedText(u"abc");
    EXPECT_EQ(delivered(), (Calls{"type abc", "type \r", "speak abc"}));

    // Only full stops: passes the tests, delivered as an empty word.
    calls.clear();
    delivery->HandleAcceptedText(u"....");
    EXPECT_EQ(delivered(), (Calls{"type ", "type \r"}));
    EXPECT_EQ(window.current, u"");
}

TEST_F(ResultDeliveryTest, OneWordScanningDeliversTheLongestWord)
{
    Settings().SetScanOneWord(true);
    delivery->HandleAcceptedText(u"to be, or not");
    // Only the longest word is typed, and it also becomes the window's current text.
    EXPECT_EQ(only({"type"}), (Calls{"type not", "type \r"}));
    EXPECT_EQ(window.current, u"not");
}

TEST_F(ResultDeliveryTest, AddressesAreOpenedAndTheTextStillDelivered)
{
    Settings().SetActivateBrowser(true);
    Settings().SetActivateEmail(true);
    delivery->HandleAcceptedText(u"mail john @ wvv.example.corn");
    // The URL takes every repair: spaces dropped, wvv changed to www, .corn changed to .com. The
    // mail link fixes .corn but keeps wvv. The original text is still typed unchanged afterwards.
    EXPECT_EQ(only({"url", "mail", "type"}),
              (Calls{"url http://mailjohn@www.example.com", "mail mailto:mailjohn@wvv.example.com",
                     "type mail john @ wvv.example.corn", "type \r"}));
}

TEST_F(ResultDeliveryTest, CorrectionsActOnTheFirstRowAllOfWhoseBitsAreSet)
{
    services.flags = 1 | 4;
    delivery->HandleAcceptedText(u"Hello world");
    // Flags 1|4 select row 0's message as a severity 1 balloon, and the text is not spoken.
    EXPECT_EQ(delivered(), (Calls{"type Hello world", "type \r", "balloon 1 6000 We suspect scan moved out of line."}));

    calls.clear();
    Settings().SetShowWarningsAnimation(true);
    delivery->HandleAcceptedText(u"Hello world");
    // With the animation on, the player with code 18 replaces the balloon. The file ends in CRLF,
    // as the read-back below shows.
    EXPECT_EQ(only({"type", "warning", "player", "balloon", "speak"}),
              (Calls{"type Hello world", "type \r", "warning file We suspect scan moved out of line.",
                     "player 18 " + home.path().string() + "/warning.txt"}));
    EXPECT_EQ(calls.back(), "free");
    EXPECT_EQ(pltest::readFile(home.path() / "warning.txt"), "We suspect scan moved out of line.\r\n");
}

TEST_F(ResultDeliveryTest, WithoutThePlayerTheWarningIsABalloon)
{
    services.flags = 4;
    services.playerStarts = false;
    Settings().SetShowWarningsAnimation(true);
    delivery->HandleAcceptedText(u"Hello world");
    // When the player fails to start, the same warning falls back to a balloon.
    EXPECT_EQ(only({"player", "balloon"}),
              (Calls{"player 19 " + home.path().string() + "/warning.txt", "balloon 1 6000 Scan was not fluent"}));
}

TEST_F(ResultDeliveryTest, AnalyserIsAskedOnlyWhenThereAndWarningsAreOn)
{
    services.analyzerAvailable = false;
    services.flags = 4;
    delivery->HandleAcceptedText(u"Hello world");
    // Without an analyser, no analysis happens, and speech still follows.
    EXPECT_TRUE(only({"analyse"}).empty());
    EXPECT_EQ(only({"speak"}), (Calls{"speak Hello world"}));

    calls.clear();
    services.analyzerAvailable = true;
    Settings().SetShowScanWarnings(false);
    delivery->HandleAcceptedText(u"Hello world");
    // With warnings off, the analyser is not asked even though it is there.
    EXPECT_TRUE(only({"analyse", "balloon"}).empty());
}

TEST_F(ResultDeliveryTest, AFailingAnalyserCostsOnlyTheWarnings)
{
    services.analyzerThrows = true;
    delivery->HandleAcceptedText(u"Hello world");
    // The throw is caught: delivery and speech go on, and only the warnings are lost.
    EXPECT_EQ(delivered(), (Calls{"type Hello world", "type \r", "speak Hello world"}));
    const std::vector<std::string> lines = alerts();
    ASSERT_FALSE(lines.empty());
    // The failure is logged with the application tag and the exception's text.
    EXPECT_NE(lines.back().find("[PENLYN_APPLICATION] Error running LineSense.dll: Advanced scanning analyzing DLL not found."),
              std::string::npos);
}

TEST_F(ResultDeliveryTest, SpeechNeedsVoiceAndNoCorrection)
{
    Settings().SetVoiceEnabled(false);
    delivery->HandleAcceptedText(u"Hello world");
    EXPECT_TRUE(only({"speak"}).empty());

    Settings().SetVoiceEnabled(true);
    services.flags = 2;
    delivery->HandleAcceptedText(u"Hello world");
    // Flags 2 select a correction row, and any correction silences speech.
    EXPECT_TRUE(only({"speak"}).empty());
}

TEST_F(ResultDeliveryTest, TranslationIsTypedWithoutItsControlCharacters)
{
    window.mode = ModeTranslateText;
    services.translation = "Bonjour\r\nle\tmonde\x7f";
    delivery->HandleAcceptedText(u"Hello world");
    // CR, LF, tab and DEL are removed from the translation before it is typed.
    EXPECT_EQ(only({"type"}), (Calls{"type Bonjourlemonde", "type \r"}));
}

TEST_F(ResultDeliveryTest, AFailedTranslationTypesNothingAndShowsTheError)
{
    window.mode = ModeTranslateWord;
    services.translationError = u"invalid translation language pair";
    delivery->HandleAcceptedText(u"Hello world");
    // An error string or a thrown EPLError both become a severity 2 balloon, and nothing is typed.
    EXPECT_EQ(delivered(), (Calls{"translate en%7Cfr Hello world", "balloon 2 6000 invalid translation language pair"}));

    calls.clear();
    services.translationThrows = true;
    delivery->HandleAcceptedText(u"Hello world");
    EXPECT_EQ(delivered(), (Calls{"translate en%7Cfr Hello world", "balloon 2 6000 [GOOGLE_API] no answer"}));
    EXPECT_EQ(calls.back(), "free");
}

TEST_F(ResultDeliveryTest, AFailedPostIsReported)
{
    window.mode = ModePost;
    services.postResult = "failed to connect with Twitter";
    delivery->HandleAcceptedText(u"Hello world");
    // A failed post is reported at severity 0, with "Twitter: " before the service's answer.
    EXPECT_EQ(only({"type", "post", "balloon"}),
              (Calls{"type Hello world", "type \r", "post Hello world", "balloon 0 6000 Twitter: failed to connect with Twitter"}));
}

TEST_F(ResultDeliveryTest, ThesaurusModeChecksSpellingLooksUpAndGivesTheFocusBack)
{
    window.mode = ModeThesaurus;
    Settings().SetLanguage(2);
    services.misspellings = 1;
    services.corrected = u"Helo wrld fixed";
    services.synonym = u"greeting";
    delivery->HandleAcceptedText(u"Helo wrld");
    // The focus is taken before the wait form hides and the dialogs run. The spell dialog gets UI
    // language 12 for language row 2, and the thesaurus works on the corrected text. The thesaurus
    // is then freed and remade for row 2, and the focus is restored with the same token before the
    // synonym is typed.
    EXPECT_EQ(only({"focus", "hide", "spell", "thesaurus", "free thesaurus", "recreate", "type"}),
              (Calls{"focus?", "hide", "spell 12 Helo wrld", "thesaurus Helo wrld fixed", "free thesaurus",
                     "recreate thesaurus 2", "focus 77", "type greeting", "type \r"}));
    EXPECT_EQ(window.current, u"greeting");

    // No misspelling: no spelling dialog; no synonym chosen: the text stays.
    calls.clear();
    services.misspellings = 0;
    services.synonym.clear();
    delivery->HandleAcceptedText(u"Hello world");
    EXPECT_EQ(only({"spell", "thesaurus", "type"}), (Calls{"thesaurus Hello world", "type Hello world", "type \r"}));
}

TEST_F(ResultDeliveryTest, ThesaurusModeSaysWhatTheLanguageLacksAndTypesTheText)
{
    window.mode = ModeThesaurus;
    services.misspellings = 1;
    services.synonym = u"greeting";
    const struct {
        const char* what;
        std::u16string noSpelling, noThesaurus;
        Calls expected;
    } cases[] = {
        {"no thesaurus", u"", u"There is no thesaurus for Dutch.",
         {"balloon 1 6000 There is no thesaurus for Dutch.", "spell 8 Helo wrld", "type Helo wrld", "type \r"}},
        {"neither", u"There is no spelling dictionary for Finnish.", u"There is no thesaurus for Finnish.",
         {"balloon 1 6000 There is no spelling dictionary for Finnish. There is no thesaurus for Finnish.",
          "type Helo wrld", "type \r"}},
        {"dictionary not installed",
         u"The spelling dictionary for Spanish is not installed: install the package hunspell-es.", u"",
         {"balloon 1 6000 The spelling dictionary for Spanish is not installed: install the package hunspell-es.",
          "thesaurus Helo wrld", "type greeting", "type \r"}},
    };
    // With language row 6, the spell dialog is given 8 in the first case.
    Settings().SetLanguage(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        services.noSpelling = c.noSpelling;
        services.noThesaurus = c.noThesaurus;
        // Reset so each spell dialog hands the text back unchanged.
        services.corrected.reset();
        delivery->HandleAcceptedText(u"Helo wrld");
        // Both missing messages are joined by a space in one severity 1 balloon. A missing
        // dictionary skips the spell dialog, and a missing thesaurus skips the look-up, so the
        // text is typed as scanned.
        EXPECT_EQ(only({"balloon", "spell", "thesaurus ", "type"}), c.expected);
    }
}

TEST_F(ResultDeliveryTest, OtherModesRecreateAMissingThesaurusAndAskNoFocus)
{
    services.thesaurus = false;
    delivery->HandleAcceptedText(u"Hello world");
    // Outside thesaurus mode, a missing thesaurus is remade for the current language row without
    // any focus calls.
    EXPECT_EQ(only({"focus", "recreate"}), (Calls{"recreate thesaurus 0"}));
}

TEST_F(ResultDeliveryTest, DictionaryGetsCodeAndWordAndNothingElseHappens)
{
    window.mode = ModeDictionary;
    Settings().SetLanguage(3);
    Settings().SetScanOneWord(true);
    Settings().SetShowWarningsAnimation(true);
    services.flags = 4;
    delivery->HandleAcceptedText(u"el ni\u00f1o grande");
    // The dictionary receives only the longest word, "grande". No typing, speech, warning or
    // analysis follows, though flags and animation are set.
    EXPECT_EQ(delivered(), (Calls{"run [goldendict] [grande]"}));

    calls.clear();
    services.programStarts = false;
    delivery->HandleAcceptedText(u"grande");
    // A program that fails to start is named in a severity 1 balloon.
    EXPECT_EQ(delivered(), (Calls{"run [goldendict] [grande]",
                                  "balloon 1 6000 The dictionary program goldendict could not be started"}));
}

// ---------------------------------------------------------------------------
// The services of the running program, where they need no display.

class ProgramServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeSettings();
        // The thesaurus member is passed in and, as TheThesaurusIsFreedAndMadeAgain shows, updated
        // in place. services is declared last, so it is destroyed before the objects it uses.
        services = MakeDeliveryServices({spell, thesaurus, &owner, {}});
    }
    void TearDown() override { FinalizeSettings(); }

    pltest::TempHome home;
    pltest::TempDir dir;
    pltest::ScopedEnv env;
    QObject owner;
    TPLSpellChecker spell;
    TPLThesaurus* thesaurus = nullptr;
    std::unique_ptr<TDeliveryServices> services;
};

TEST_F(ProgramServices, TheDictionaryProgramGetsItsArgumentsWithoutAShell)
{
    const auto record = dir / "arguments";
    const auto script = dir / "dictionary";
    // The script writes each argument on its own line to a partial file, then renames it. The test
    // therefore sees the record only once it is complete.
    pltest::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                  (dir / "partial").string() + "\"\nmv \"" + (dir / "partial").string() + "\" \"" +
                                  record.string() + "\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // PATH puts the temporary folder first, so the bare name "dictionary" resolves to the script.
    env.set("PATH", dir.path().string() + ":/usr/bin:/bin");

    ASSERT_TRUE(services->StartProgram(DictionaryCommand("dictionary -l %c %w", "en", "a $(id) `b`;c")));
    ASSERT_TRUE(pltest::waitUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(10)));
    // "$(id)", backticks and ';' arrive literally as one argument.
    EXPECT_EQ(pltest::readFile(record), "-l\nen\na $(id) `b`;c\n");
    EXPECT_FALSE(services->StartProgram({"no-such-dictionary-program"}));
    // An unknown program or an empty command returns false.
    EXPECT_FALSE(services->StartProgram({}));
}

TEST_F(ProgramServices, TheThesaurusIsFreedAndMadeAgain)
{
    services->RecreateThesaurus(0);
    ASSERT_TRUE(services->ThesaurusExists());
    // Row 0 makes a thesaurus with that row's UI language, a child of owner named "Thesaurus3".
    EXPECT_EQ(thesaurus->UILanguage(), TLanguageDefinition[0].ThesaurusUILanguage);
    EXPECT_EQ(thesaurus->parent(), &owner);
    EXPECT_EQ(owner.findChild<TPLThesaurus*>("Thesaurus3"), thesaurus);
    services->FreeThesaurus();
    EXPECT_FALSE(services->ThesaurusExists());
    // Freeing sets the fixture's pointer back to null and removes the child from owner.
    EXPECT_FALSE(thesaurus);
    EXPECT_EQ(owner.findChild<TPLThesaurus*>(), nullptr);
}

TEST_F(ProgramServices, RowsWithoutTheirFilesSaySoAndNameThePackage)
{
    // The distribution's files of every row are installed, but Finnish
    // has no dictionary and Dutch, Greek and Turkish no thesaurus there.
    for (int row = 0; row < 16; ++row) {
        // Rows 0–15; the message is empty exactly when the files exist.
        SCOPED_TRACE(row);
        const bool dictionary = row != 9;
        const bool thesaurus = row != 6 && row != 9 && row != 13 && row != 14;
        EXPECT_EQ(services->SpellingUnavailable(row).empty(), dictionary) << Utf16ToUtf8(services->SpellingUnavailable(row));
        EXPECT_EQ(services->ThesaurusUnavailable(row).empty(), thesaurus) << Utf16ToUtf8(services->ThesaurusUnavailable(row));
    }
    EXPECT_EQ(services->SpellingUnavailable(9), u"There is no spelling dictionary for Finnish.");
    EXPECT_EQ(services->ThesaurusUnavailable(13), u"There is no thesaurus for Greek.");
    // Files that were removed: the package that brings them back.
    platform::spell::SetSearchFolders({dir.path()}, {dir.path()});
    EXPECT_EQ(services->SpellingUnavailable(3),
              u"The spelling dictionary for Spanish is not installed: install the package hunspell-es.");
    EXPECT_EQ(services->ThesaurusUnavailable(3),
              u"The thesaurus for Spanish is not installed: install the package mythes-es.");
    platform::spell::ResetSearchFolders();
}

TEST_F(ProgramServices, TheClipboardHoldsThePictureWithItsPalette)
{
    const TBitmap picture = PadToMinimalWidth(greyLine(30), 64);
    services->PutPictureOnClipboard(picture);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QByteArray bytes = data->data("image/bmp");
    // The image/bmp bytes read back as an equal TBitmap, palette included, and the image data
    // keeps the width of 64.
    EXPECT_EQ(TBitmap::FromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()))),
              picture);
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).width(), 64);
}

// The thesaurus mode with the real dialogs: the user corrects the spelling,
// then picks a synonym, which is typed.
class DialogServices : public deliverytest::ForwardingServices {
public:
    // Wraps the real services built from the given spell checker, thesaurus and owner. Only typing
    // is recorded, the focus token is 0, and the analyser is reported absent, so no analysis runs.
    DialogServices(Calls& calls, TPLSpellChecker& spell, TPLThesaurus*& thesaurus, QObject& owner)
        : ForwardingServices(MakeDeliveryServices({spell, thesaurus, &owner, {}})), calls_(calls)
    {
    }
    void SendTextToApplication(const std::u16string& text) override { calls_.push_back("type " + Utf16ToUtf8(text)); }
    TFocusToken FocusWindow() override { return 0; }
    bool IsAnalyzerAvailable() override { return false; }

private:
    Calls& calls_;
};

TEST_F(ResultDeliveryTest, ThesaurusModeWithTheDialogs)
{
    const auto backend = spelltest::MakeBackend();
    TPLSpellChecker spell{backend, home.path() / "words.txt"};
    ASSERT_TRUE(spell.SetMainDictionary(spelltest::EnglishFiles()));
    QObject owner;
    // owner becomes the thesaurus's parent and is passed on as the owner for the services.
    TPLThesaurus* thesaurus = new TPLThesaurus(backend, &owner);
    ASSERT_TRUE(thesaurus->Open(spelltest::EnglishThesaurus()));
    DialogServices dialogs(calls, spell, thesaurus, owner);
    TResultDelivery withDialogs(window, dialogs, MainLogger());
    window.mode = ModeThesaurus;
    Settings().SetScanOneWord(true);

    // The handler clicks Change when the spell dialog opens, accepting its suggestion for "caat".
    spelltest::OnDialog correct("TSpellDialog", [](QDialog* dialog) {
        dialog->findChild<QPushButton*>("ChangeButton")->click();
    });
    // The thesaurus dialog's replacement is set to "tomcat" and accepted, so that word is what
    // gets typed.
    spelltest::OnDialog choose("TThesDialog", [](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("ReplaceWithEdit")->setText("tomcat");
        dialog->findChild<QPushButton*>("ReplaceButton")->click();
    });
    withDialogs.HandleAcceptedText(u"caat");
    EXPECT_EQ(correct.Count(), 1);
    EXPECT_EQ(choose.Count(), 1);
    EXPECT_EQ(only({"type"}), (Calls{"type tomcat", "type \r"}));
    EXPECT_TRUE(spell.EndOfCheckMessage()) << "the end-of-check message is restored";
    // The look-up's thesaurus is freed and one made again for the next swipe.
    EXPECT_TRUE(thesaurus);
}

} // namespace

// The main window's scan modes, menus, captions and commands.
#include "PLFormMainFixture.h"

#include "About.h"
#include "PLConsts.h"
#include "PLFormConfig.h"
#include "PLFrameHints.h"
#include "PLFrameImageCollector.h"
#include "PLFrameImageCollectorFile.h"
#include "spell/Spell.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTabWidget>

#include <filesystem>
#include <functional>

namespace {

using pl::app::MenuEnableTable;
using pl::app::TMenuRow;
using pltest::AnyLineEndsWith;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using MainWindow = pltest::MainWindowTest;

// The row whose enables the tray menu shows, or -1.
int ShownRow(pl::app::TPLForm& form, bool audio, bool internet)
{
    // Tries the three rows in index order and returns the first whose table enable matches the
    // live enabled state of every tray entry; if two rows agree on all entries, the lower index
    // wins.
    for (int row = 0; row < 3; ++row) {
        // Starts true and is ANDed with each entry's comparison, so a single mismatching entry
        // rules the row out.
        bool all = true;
        // Each entry is looked up through MenuEnableTable by its action name, and its expected
        // state comes from MenuEntryEnabled for this row, the given audio and internet flags, and
        // the service addresses currently in the settings.
        for (int entry = 0; entry < pl::app::TrayEntryCount; ++entry)
            all = all
                  && form.Action(MenuEnableTable[static_cast<std::size_t>(entry)].Name)->isEnabled()
                         == pl::app::MenuEntryEnabled(entry, static_cast<TMenuRow>(row), audio, internet,
                                                      pl::app::ServiceAddressesFromSettings());
        // Every entry agreed, so this row explains the whole menu.
        if (all)
            return row;
    }
    // No row fits; -1 equals no TMenuRow value, so any EXPECT against a row fails and shows the
    // mismatch.
    return -1;
}

// Addresses for both web services, so that their entries can be used.
void WithServiceAddresses(pl::platform::RegistryKey& key)
{
    // Any non-empty address enables that service's entries; with an empty one they stay off in
    // every row, as the test of services without an address checks.
    key.writeString("Translation service address", "http://127.0.0.1:9");
    key.writeString("Status service address", "http://127.0.0.1:9");
}

// One scripted run of tray commands and the state it must leave: the stored scan mode and one-word
// flag, the window's selected and effective modes, and the check marks, enable row and balloons
// that should result.
struct CommandCase {
    const char* name;
    // Every step is triggered on a freshly created window, so the outcome depends only on these
    // steps.
    std::vector<const char*> steps; // actions triggered in order
    int scanMode;
    bool oneWord;
    int selected;
    int effective;
    std::vector<const char*> checked;
    std::vector<const char*> unchecked;
    // The row ShownRow must find with audio and internet both on.
    TMenuRow row;
    // Only the tail of the balloon list is compared, because earlier steps of the same case can
    // show balloons of their own.
    std::vector<std::string> lastBalloons; // the last balloons shown, oldest first
};

TEST_F(MainWindow, CommandsSetTheModesChecksEnablesAndBalloons)
{
    // For example, "thesaurus off" toggles twice and ends in mode 0 with one-word off; that second
    // toggle shows two balloons, the scan mode first and then "Thesaurus: Off".
    const CommandCase cases[] = {
        {"thesaurus on", {"ActionToggleThesaurus"}, 0, true, 2, 2, {"ActionToggleThesaurus"}, {"ActionSetScanImage"},
         TMenuRow::Text, {"Thesaurus: On"}},
        {"thesaurus off", {"ActionToggleThesaurus", "ActionToggleThesaurus"}, 0, false, 0, 0, {"ActionSetScanText"},
         {"ActionToggleThesaurus"}, TMenuRow::Text, {"Scan Mode: Scan as text", "Thesaurus: Off"}},
        {"dictionary then thesaurus", {"ActionToggleDictionary", "ActionToggleThesaurus"}, 0, true, 2, 2,
         {"ActionToggleThesaurus"}, {"ActionToggleDictionary"}, TMenuRow::Text, {"Thesaurus: On"}},
        {"dictionary", {"ActionToggleDictionary"}, 7, true, 7, 7, {"ActionToggleDictionary"},
         {"ActionSetScanText", "ActionToggleThesaurus"}, TMenuRow::Text, {"Dictionary: On"}},
        {"image keeps one word", {"ActionToggleDictionary", "ActionSetScanImage"}, 1, true, 1, 1,
         {"ActionSetScanImage"}, {"ActionSetScanText", "ActionToggleDictionary"}, TMenuRow::Image,
         {"Scan Mode: Text as image"}},
        {"image leaves the thesaurus", {"ActionToggleThesaurus", "ActionSetScanImage"}, 1, false, 1, 1,
         {"ActionSetScanImage"}, {"ActionToggleThesaurus"}, TMenuRow::Image, {"Scan Mode: Text as image"}},
        {"image then text", {"ActionSetScanImage", "ActionSetScanText"}, 0, false, 0, 0, {"ActionSetScanText"},
         {"ActionSetScanImage"}, TMenuRow::Text, {"Scan Mode: Scan as text"}},
        {"translate text", {"ActionToggleTranslate"}, 5, false, 5, 5, {"ActionToggleTranslate", "MenuTranslate"},
         {"ActionSetScanText"}, TMenuRow::Text, {"Translate Text: On"}},
        {"translate text twice", {"ActionToggleTranslate", "ActionToggleTranslate"}, 0, false, 0, 0,
         {"ActionSetScanText"}, {"ActionToggleTranslate", "MenuTranslate"}, TMenuRow::Text,
         {"Scan Mode: Scan as text", "Translate Text: Off"}},
        {"one word at a time", {"ActionToggleTranslateWord"}, 6, true, 6, 6,
         {"ActionToggleTranslateWord", "MenuTranslate"}, {"ActionToggleTranslate"}, TMenuRow::Text,
         {"One word at a time: On"}},
        {"twitter", {"ActionToggleTweet"}, 8, false, 8, 8, {"ActionToggleTweet", "MenuSocialNetworks"}, {},
         TMenuRow::Text, {"Twitter: On"}},
        {"translation language in text mode", {"TranslationItem2"}, 5, false, 5, 5,
         {"TranslationItem2", "ActionToggleTranslate"}, {"TranslationItem0"}, TMenuRow::Text,
         {"Translate to: French (France)"}},
        {"translation language in word mode", {"ActionToggleTranslateWord", "TranslationItem3"}, 6, true, 6, 6,
         {"TranslationItem3", "ActionToggleTranslateWord"}, {}, TMenuRow::Text, {"Translate to: Spanish"}},
        {"language", {"LanguageItem2"}, 0, false, 0, 0, {"LanguageItem2"}, {"LanguageItem0"}, TMenuRow::Text,
         {"Languages: French (France)"}},
        {"seperator", {"SeperatorItem1"}, 0, false, 0, 0, {"SeperatorItem1"}, {"SeperatorItem2"}, TMenuRow::Text,
         {"Separators: <Space>"}},
        {"volume high", {"ActionVolumeHigh"}, 0, false, 0, 0, {"ActionVolumeHigh"},
         {"ActionVolumeMedium", "ActionVolumeLow"}, TMenuRow::Text, {"Volume: 90"}},
        {"volume low", {"ActionVolumeLow"}, 0, false, 0, 0, {"ActionVolumeLow"}, {"ActionVolumeHigh"},
         TMenuRow::Text, {"Volume: 10"}},
        {"rate low", {"ActionRateLow"}, 0, false, 0, 0, {"ActionRateLow"}, {"ActionRateMedium"}, TMenuRow::Text,
         {"Rate: -3"}},
        {"rate high", {"ActionRateHigh"}, 0, false, 0, 0, {"ActionRateHigh"}, {"ActionRateLow"}, TMenuRow::Text,
         {"Rate: 3"}},
        {"say out loud off", {"ActionSpeakout"}, 0, false, 0, 0, {}, {"ActionSpeakout", "MenuReadAloud"},
         TMenuRow::Text, {"Say out loud: Off"}},
        {"say out loud on again", {"ActionSpeakout", "MenuReadAloud"}, 0, false, 0, 0,
         {"ActionSpeakout", "MenuReadAloud", "MenuSayOutLoud"}, {}, TMenuRow::Text, {"Say out loud: On"}},
    };
    // SCOPED_TRACE adds the case name to every failure raised inside this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous window is destroyed before the settings are rewritten, so each case builds
        // its window from the settings written just below.
        form.reset();
        // Both service addresses are written so that the translation and Twitter entries can be
        // enabled at all.
        WriteSettings(WithServiceAddresses);
        pl::Settings().SetFirstTimeRun(false);
        // Voice is switched on so that the say-out-loud entries begin checked; the last two cases
        // depend on that.
        pl::Settings().SetVoiceEnabled(true);
        // The argument is the one a later test names plugged, so the window starts connected and
        // the Text or Image row can apply.
        Create(true);
        // The steps are triggered in order; the "dictionary then thesaurus" case shows that a
        // later toggle replaces an earlier one.
        for (const char* step : c.steps)
            Action(step)->trigger();
        auto& settings = pl::Settings();
        EXPECT_EQ(settings.GetScanMode(), c.scanMode);
        EXPECT_EQ(settings.GetScanOneWord(), c.oneWord);
        EXPECT_EQ(form->SelectedMode(), c.selected);
        EXPECT_EQ(form->EffectiveMode(), c.effective);
        for (const char* name : c.checked)
            EXPECT_TRUE(Action(name)->isChecked()) << name;
        for (const char* name : c.unchecked)
            EXPECT_FALSE(Action(name)->isChecked()) << name;
        // Audio and internet are both passed as available, so the row follows only from the scan
        // mode.
        EXPECT_EQ(ShownRow(*form, true, true), static_cast<int>(c.row));
        const auto shown = tray->Shown();
        // This guarantees at least as many balloons as expected, so the index below cannot
        // underflow.
        ASSERT_GE(shown.size(), c.lastBalloons.size());
        for (std::size_t i = 0; i < c.lastBalloons.size(); ++i) {
            // Aligns the expected list with the end of the shown list; with 5 shown and 2
            // expected, indexes 3 and 4 are compared.
            const auto& balloon = shown[shown.size() - c.lastBalloons.size() + i];
            EXPECT_EQ(balloon.Text.toStdString(), c.lastBalloons[i]);
            // Each balloon a command shows in these cases stays for 2 seconds.
            EXPECT_EQ(balloon.Seconds, 2);
        }
    }
    // The settings the commands wrote.
    EXPECT_EQ(pl::Settings().GetVoiceEnabled(), true);
    // Checked before the dereference on the next line.
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->Skips().size(), 2u) << "the last case stops the voice twice";
}

// Each menu command writes its own setting and updates the captions and status panels that show
// it.
TEST_F(MainWindow, TheLanguageAndSeperatorCommandsWriteTheirSettings)
{
    WriteSettings(WithServiceAddresses);
    Create(true);
    Action("LanguageItem3")->trigger();
    // A single language command sets both the language and the minor language to the same index.
    EXPECT_EQ(pl::Settings().GetLanguage(), 3);
    EXPECT_EQ(pl::Settings().GetMinorLanguage(), 3);
    // Status panel 3 names the scan language, and panel 5 further down names the line separator.
    EXPECT_EQ(form->StatusPanelText(3), "Spanish");
    Action("TranslationItem4")->trigger();
    EXPECT_EQ(pl::Settings().GetTranslationLanguage(), 4);
    EXPECT_EQ(Action("MenuTranslate")->text(), "Translate to: Italian");
    Action("SeperatorItem3")->trigger();
    EXPECT_EQ(pl::Settings().GetLineSeperator(), 3);
    EXPECT_EQ(form->StatusPanelText(5), "<Tab>");
    // Item 3 of the separator list is <Tab>, both on the panel and in the submenu caption.
    EXPECT_EQ(Action("MenuSeperators")->text(), "Separators: <Tab>");
    Action("ActionVolumeMedium")->trigger();
    // The medium entries set fixed values: volume 50 and rate 0.
    EXPECT_EQ(pl::Settings().GetTTSVolume(), 50);
    Action("ActionRateMedium")->trigger();
    EXPECT_EQ(pl::Settings().GetTTSSpeed(), 0);
    EXPECT_EQ(Action("MenuRate")->text(), "Rate: 0");
}

// With the collection page in front while the window is active, the effective mode is forced to
// image without the stored mode changing.
TEST_F(MainWindow, TheCollectionPageInFrontOfTheActiveWindowMakesEverySwipeAPicture)
{
    Create(true);
    Action("ActionImageCollector")->trigger();
    EXPECT_TRUE(form->isVisible());
    // Page 1 is the collection page that ActionImageCollector brings to the front.
    EXPECT_EQ(form->PageControl->currentIndex(), 1);
    // The fixture reports the window as active; AssureModes then recomputes the modes from that
    // state.
    windowActive = true;
    form->AssureModes();
    EXPECT_EQ(form->EffectiveMode(), 1);
    EXPECT_EQ(form->SelectedMode(), 1);
    // Only the effective and selected modes change, so closing the page can restore text mode.
    EXPECT_EQ(pl::Settings().GetScanMode(), 0) << "the stored mode stays";
    EXPECT_TRUE(Action("ActionSetScanImage")->isChecked()) << "the displayed mode is the selected one";
    // The image-mode enables apply: auto crop becomes available and the thesaurus does not.
    EXPECT_TRUE(Action("ActionAutoCrop")->isEnabled());
    EXPECT_FALSE(Action("ActionToggleThesaurus")->isEnabled());
    // Once the window is inactive and closed, the effective mode and the check marks fall back to
    // the stored text mode.
    windowActive = false;
    form->close();
    EXPECT_EQ(form->EffectiveMode(), 0);
    EXPECT_TRUE(Action("ActionSetScanText")->isChecked());
}

// Applies rows directly and checks single entries against what the enable table yields for each
// audio and internet state.
TEST_F(MainWindow, EnableRowsFollowAudioAndTheInternet)
{
    struct Case {
        TMenuRow row;
        bool audio;
        bool internet;
        const char* entry;
        bool enabled;
    };
    // Each case is one row, audio and internet combination and the expected state of one entry;
    // cases with audio on run against the first window, those with audio off against the second.
    const Case cases[] = {
        {TMenuRow::Text, true, true, "MenuSayOutLoud", true},
        {TMenuRow::Text, false, true, "MenuSayOutLoud", false},
        {TMenuRow::Text, false, true, "ActionSpeakout", false},
        {TMenuRow::Image, true, true, "MenuSayOutLoud", false},
        {TMenuRow::Image, true, true, "ActionSpeakout", true},
        {TMenuRow::Text, true, false, "MenuTranslate", false},
        {TMenuRow::Text, true, false, "ActionToggleDictionary", false},
        {TMenuRow::Text, true, false, "MenuSocialNetworks", false},
        {TMenuRow::Text, true, false, "ActionToggleTranslate", true},
        {TMenuRow::Text, true, true, "MenuTranslate", true},
        {TMenuRow::Image, true, true, "MenuTranslate", false},
        {TMenuRow::Image, true, true, "ActionImageCollector", true},
        {TMenuRow::Disconnected, true, true, "ActionImageCollector", false},
        {TMenuRow::Disconnected, true, true, "MenuRate", true},
        {TMenuRow::Disconnected, true, true, "ActionRateLow", true},
        {TMenuRow::Disconnected, true, true, "ActionSetScanImage", true},
        {TMenuRow::Disconnected, true, true, "ActionSelectScanMode", false},
        {TMenuRow::Disconnected, true, true, "ActionExit", true},
    };
    // Addresses are written once, before either window is built, so internet alone decides the web
    // entries.
    WriteSettings(WithServiceAddresses);
    for (bool withAudio : {true, false}) {
        form.reset();
        // Audio is set before Create, because the loop builds a new window for each audio value,
        // while internet changes between cases without a rebuild and is read when the row is
        // applied.
        audio = withAudio;
        Create(true);
        for (const auto& c : cases) {
            // Cases for the other audio value run against the other window.
            if (c.audio != withAudio)
                continue;
            internet = c.internet;
            // Applying the row directly avoids the scan and connect paths that would otherwise
            // choose it.
            form->ApplyMenuEnableRow(c.row);
            EXPECT_EQ(Action(c.entry)->isEnabled(), c.enabled)
                << c.entry << " row " << static_cast<int>(c.row) << " audio " << c.audio << " net " << c.internet;
        }
    }
    // Entries outside the table keep their state.
    form->ApplyMenuEnableRow(TMenuRow::Disconnected);
    // RateMedium and TranslateWord are not in the table, so even the Disconnected row leaves them
    // enabled.
    EXPECT_TRUE(Action("ActionRateMedium")->isEnabled());
    EXPECT_TRUE(Action("ActionToggleTranslateWord")->isEnabled());
}

// A service with an empty address keeps its entries off in all three rows, while the menus that
// hold them stay enabled.
TEST_F(MainWindow, EntriesOfAServiceWithoutAnAddressAreOffInEveryRow)
{
    struct Case {
        const char* translation;
        const char* status;
        std::vector<const char*> on;
        std::vector<const char*> off;
    };
    // The entries that need the translation service address: both translate toggles and two of the
    // translation language items.
    const std::vector<const char*> translating{"ActionToggleTranslate", "ActionToggleTranslateWord", "TranslationItem0",
                                               "TranslationItem4"};
    // With both addresses empty, the Translate, Social Networks and Dictionary menus stay on while
    // every translating entry and Twitter go off; each single address then turns on just its own
    // service's entries.
    const Case cases[] = {
        {"", "", {"MenuTranslate", "MenuSocialNetworks", "ActionToggleDictionary"},
         {"ActionToggleTranslate", "ActionToggleTranslateWord", "TranslationItem0", "TranslationItem4",
          "ActionToggleTweet"}},
        {"http://127.0.0.1:9", "", translating, {"ActionToggleTweet"}},
        {"", "http://127.0.0.1:9", {"ActionToggleTweet"}, translating},
    };
    for (const auto& c : cases) {
        form.reset();
        WriteSettings([&](auto& key) {
            key.writeString("Translation service address", c.translation);
            key.writeString("Status service address", c.status);
        });
        Create(true);
        // The off entries are checked under every row, so no row can turn them back on.
        for (const TMenuRow row : {TMenuRow::Text, TMenuRow::Image, TMenuRow::Disconnected}) {
            form->ApplyMenuEnableRow(row);
            for (const char* name : c.off)
                EXPECT_FALSE(Action(name)->isEnabled()) << name << " row " << static_cast<int>(row);
        }
        // The on entries are checked only under the Text row, where all of them are enabled.
        form->ApplyMenuEnableRow(TMenuRow::Text);
        for (const char* name : c.on)
            EXPECT_TRUE(Action(name)->isEnabled()) << name << " '" << c.translation << "' '" << c.status << "'";
        // A disabled entry cannot change the mode.
        for (const char* name : c.off)
            Action(name)->trigger();
        // Triggering a disabled QAction does nothing, so the selected mode stays text mode (0)
        // even after the translate and Twitter commands.
        EXPECT_EQ(form->SelectedMode(), 0);
    }
}

// The whole tray menu, the tray hint and status panels 2 to 5 as they read in English.
TEST_F(MainWindow, TheTrayMenuCaptionsHintAndStatusPanelsInEnglish)
{
    Create(true);
    // Each submenu level adds two spaces of indent and "-" marks a separator, as the outline lists
    // them in menu order.
    const QStringList expected{
        "Scan Mode: Scan as text",
        "  Scan as text",
        "  Text as image",
        "Separators: <Enter>",
        "  (no key)",
        "  <Space>",
        "  <Enter>",
        "  <Tab>",
        "  <Bkspace>",
        "Languages: English (US)",
        "  English (US)",
        "  English (UK)",
        "  French (France)",
        "  Spanish",
        "  Italian",
        "  More...",
        "-",
        "Translate to: English (US)",
        "  Translate Text",
        "  One word at a time",
        "  -",
        "  English (US)",
        "  English (UK)",
        "  French (France)",
        "  Spanish",
        "  Italian",
        "  More...",
        "Dictionary",
        "Thesaurus",
        "Social Networks",
        "  Twitter",
        "-",
        "Say out loud",
        "  Say out loud",
        "  -",
        "  Rate: 0",
        "    Fast",
        "    Medium",
        "    Slow",
        "  Volume: 50",
        "    High",
        "    Medium",
        "    Low",
        "-",
        "Image Collector...",
        "-",
        "Settings...",
        "-",
        "Users manual",
        "Tutorial Video",
        "About Penlyn",
        "-",
        "Exit Penlyn",
    };
    // Rate 0 and volume 50 are set before RefreshCaptions so that the captions read "Rate: 0" and
    // "Volume: 50".
    pl::Settings().SetTTSSpeed(0);
    pl::Settings().SetTTSVolume(50);
    pl::Settings().SetUseOnlyNumerics(false);
    form->RefreshCaptions();
    EXPECT_EQ(pltest::MenuOutline(form->PopupMenuIcon), expected);
    // The hint is the scan mode name from status panel 2, preceded by the program name.
    EXPECT_EQ(tray->hint, "Penlyn: Textual (OCR) scan");
    EXPECT_EQ(form->StatusPanelText(2), "Textual (OCR) scan");
    EXPECT_EQ(form->StatusPanelText(3), "English (US)");
    EXPECT_EQ(form->StatusPanelText(4), "All characters");
    EXPECT_EQ(form->StatusPanelText(5), "<Enter>");

    // Numerics-only changes panel 4, and a minor language of 2 adds ", French (France)", item 2 of
    // the language list, to the hint.
    pl::Settings().SetUseOnlyNumerics(true);
    pl::Settings().SetMinorLanguage(2);
    form->RefreshCaptions();
    EXPECT_EQ(form->StatusPanelText(4), "Numeric signs");
    EXPECT_EQ(tray->hint, "Penlyn: Textual (OCR) scan, French (France)");
}

// Each case sets one value, refreshes the captions and expects exactly one of the three marks to
// be checked.
TEST_F(MainWindow, VolumeAndRateMarksFollowTheirThresholds)
{
    Create(true);
    struct Case {
        // Pointer to the setter, so volume and rate cases share the same loop.
        void (pl::TSettings::*set)(std::int32_t);
        int value;
        std::array<const char*, 3> entries; // low, medium, high
        int marked;
    };
    const std::array<const char*, 3> volume{"ActionVolumeLow", "ActionVolumeMedium", "ActionVolumeHigh"};
    const std::array<const char*, 3> rate{"ActionRateLow", "ActionRateMedium", "ActionRateHigh"};
    const auto setVolume = &pl::TSettings::SetTTSVolume;
    const auto setRate = &pl::TSettings::SetTTSSpeed;
    // Volume 30 marks Low and 31 marks Medium, 75 is still Medium and 76 is High; rate -2 is Low,
    // -1 through 1 are Medium and 2 is High.
    const Case cases[] = {
        {setVolume, 30, volume, 0}, {setVolume, 31, volume, 1}, {setVolume, 75, volume, 1},
        {setVolume, 76, volume, 2}, {setRate, -2, rate, 0},     {setRate, -1, rate, 1},
        {setRate, 1, rate, 1},      {setRate, 2, rate, 2},
    };
    for (const auto& c : cases) {
        (pl::Settings().*c.set)(c.value);
        form->RefreshCaptions();
        // Exactly the entry at index marked is checked; the other two are not.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Action(c.entries[static_cast<std::size_t>(i)])->isChecked(), i == c.marked)
                << c.value << " " << c.entries[static_cast<std::size_t>(i)];
    }
}

// A scan language with no dictionary disables the thesaurus, drops its mode and clears the
// one-word flag.
TEST_F(MainWindow, AScanLanguageWithoutADictionaryDisablesTheThesaurusAndLeavesItsMode)
{
    // The fixture marks language row 2 as having no dictionary.
    noDictionaryRow = 2;
    Create(true);
    Action("ActionToggleThesaurus")->trigger();
    // The thesaurus is on (mode 2) before the language changes, so the drop back to mode 0 below
    // comes from the switch.
    ASSERT_EQ(form->EffectiveMode(), 2);
    Action("LanguageItem2")->trigger();
    EXPECT_FALSE(Action("ActionToggleThesaurus")->isEnabled());
    EXPECT_EQ(form->EffectiveMode(), 0);
    EXPECT_FALSE(pl::Settings().GetScanOneWord());
    // The language balloon is the last one shown, after any shown for the dropped thesaurus mode.
    EXPECT_EQ(tray->LastText(), "Languages: French (France)");
    Action("LanguageItem0")->trigger();
    // Returning to a language that has a dictionary enables the thesaurus again, but does not
    // switch it back on.
    EXPECT_TRUE(Action("ActionToggleThesaurus")->isEnabled());
}

// Web-page entries are enabled only when their address setting is non-empty, and each opens its
// own address through the browser opener.
TEST_F(MainWindow, WebPagesOpenTheirAddressesAndEmptyOnesAreDisabled)
{
    Create(true);
    // Without any addresses written, all three web entries start disabled.
    for (const char* entry : {"ActionWebsite", "ActionSupportWebsite", "ActionFAQ"})
        EXPECT_FALSE(Action(entry)->isEnabled()) << entry;
    form.reset();
    WriteSettings([](auto& key) {
        key.writeString("Web site address", "https://example.org/");
        key.writeString("FAQ address", "https://example.org/faq");
    });
    // Set as in the command cases before the second window is built.
    pl::Settings().SetFirstTimeRun(false);
    Create(true);
    EXPECT_TRUE(Action("ActionWebsite")->isEnabled());
    EXPECT_FALSE(Action("ActionSupportWebsite")->isEnabled());
    Action("ActionFAQ")->trigger();
    Action("ActionWebsite")->trigger();
    // The addresses are opened in trigger order, FAQ first.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/faq", "https://example.org/"}));
}

TEST_F(MainWindow, MainMenuCommandsToggleTheirSettings)
{
    Create(true);
    // Column detection applies only to pictures, so it becomes usable after the switch to image
    // mode.
    EXPECT_FALSE(Action("ActionDetectColumns")->isEnabled()) << "only for pictures";
    Action("ActionSetScanImage")->trigger();
    Action("ActionDetectColumns")->trigger();
    EXPECT_TRUE(pl::Settings().GetDetectCentralTextInColumns());
    EXPECT_TRUE(Action("ActionDetectColumns")->isChecked());
    // The current value is read first, because trigger flips it whatever it was.
    const bool crop = pl::Settings().GetTrimSurroundingBlanks();
    Action("ActionAutoCrop")->trigger();
    EXPECT_EQ(pl::Settings().GetTrimSurroundingBlanks(), !crop);
    EXPECT_EQ(Action("ActionAutoCrop")->isChecked(), !crop);
    const bool tips = pl::Settings().GetShowHints();
    Action("ActionToggleTips")->trigger();
    EXPECT_EQ(pl::Settings().GetShowHints(), !tips);
    // The hints frame follows the setting, checked relative to the form since the form itself may
    // not be shown.
    EXPECT_EQ(form->FrameHints->isVisibleTo(form.get()), !tips);
    EXPECT_FALSE(Action("ActionSaySelected")->isEnabled());
    EXPECT_FALSE(Action("ActionHelpContents")->isEnabled());
    // The Window menu exists but its menu action is hidden.
    EXPECT_FALSE(form->MenuWindow->menuAction()->isVisible());

    // The height is taken first so that the second toggle can be checked to restore it.
    const int height = form->ImageOrig->height();
    ASSERT_GT(height, 0);
    Action("ActionPreview")->trigger();
    // Turning preview off collapses the original image by setting its maximum height to 0.
    EXPECT_EQ(form->ImageOrig->maximumHeight(), 0);
    EXPECT_FALSE(Action("ActionPreview")->isChecked());
    Action("ActionPreview")->trigger();
    EXPECT_EQ(form->ImageOrig->maximumHeight(), height);
    EXPECT_TRUE(Action("ActionPreview")->isChecked());
}

// Through the hooks, Settings and the More entries open the dialog (or raise it when it is already
// showing) and refresh the window from whatever it saved.
TEST_F(MainWindow, SettingsAndMoreOpenTheDialogAndRefreshTheWindow)
{
    auto hooks = Hooks();
    int shows = 0, raises = 0, page = -1;
    bool showing = false;
    // Stands in for the dialog: it writes settings the way the dialog would, so the window's
    // refresh can be checked.
    hooks.ShowSettings = [&] {
        ++shows;
        pl::Settings().SetPasteWhitespacePadding(321);
        pl::Settings().SetLanguage(4);
    };
    hooks.SettingsShowing = [&] { return showing; };
    hooks.RaiseSettings = [&] { ++raises; };
    hooks.SelectSettingsPage = [&](int p) { page = p; };
    form = std::make_unique<pl::app::TPLForm>(hooks);
    form->SetUpPages();
    Action("ActionSettings")->trigger();
    EXPECT_EQ(shows, 1);
    // The window rereads its settings after the dialog: the padding value of 321 becomes its
    // minimal width.
    EXPECT_EQ(form->MinimalWidth(), 321);
    EXPECT_TRUE(Action("LanguageItem4")->isChecked());
    EXPECT_EQ(Action("MenuLanguages")->text(), "Languages: Italian");
    // More-translation selects page 3 and then shows the dialog again.
    Action("ActionMoreTranslation")->trigger();
    EXPECT_EQ(page, 3);
    EXPECT_EQ(shows, 2);
    // With the dialog reported as showing, More-languages raises it instead of showing it a second
    // time.
    showing = true;
    Action("ActionMoreLanguages")->trigger();
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(raises, 1);
}

// An exception thrown by the trainer hook ends up in the general error box with its message
// unchanged.
TEST_F(MainWindow, AFailingTrainerReachesTheGeneralErrorBox)
{
    auto hooks = Hooks();
    hooks.ShowTrainer = [] { throw pl::EPLError("Cannot load library libPLTrainer.so"); };
    form = std::make_unique<pl::app::TPLForm>(hooks);
    Action("ActionShowTrainer")->trigger();
    EXPECT_EQ(errorsShown, std::vector<std::string>{"Cannot load library libPLTrainer.so"});
}

// Puts fake shell commands first on PATH and swaps the program folder for a temporary one, so
// opening the manual can be checked without any real reader.
class UsersManual : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        oldProgramFolder = pl::ProgramFolder();
        // The old folder was saved just above so that TearDown can put it back.
        pl::SetProgramFolder(programs.path().string());
        pathEnv = std::make_unique<pltest::ScopedEnv>();
        // getenv returns null when PATH is unset; in that case only the bin directory is searched.
        pathEnv->set("PATH", bin.path().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp, and before the base TearDown.
        pl::SetProgramFolder(oldProgramFolder);
        pathEnv.reset();
        MainWindow::TearDown();
    }

    // Writes a /bin/sh script into bin and makes it executable by its owner, so PATH lookups find
    // it before any system command.
    void Script(const std::string& name, const std::string& body)
    {
        const auto file = bin.path() / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    // The fake xdg-mime prints a handler name when a reader counts as installed and prints nothing
    // otherwise; both versions exit with 0.
    void Reader(bool installed) { Script("xdg-mime", installed ? "echo reader.desktop" : "exit 0"); }
    // The first line that the fake xdg-open wrote, or empty while it has written nothing.
    std::string Opened() const { return pltest::FileLines((bin.path() / "opened").string()).empty()
                                            ? std::string()
                                            : pltest::FileLines((bin.path() / "opened").string()).front(); }

    pltest::TempDir bin;
    pltest::TempDir programs;
    std::string oldProgramFolder;
    std::unique_ptr<pltest::ScopedEnv> pathEnv;
};

TEST_F(UsersManual, OpensTheManualByItsFullPathOrSaysWhatIsMissing)
{
    // The fake xdg-open writes its arguments into the file "opened", which Opened reads back.
    Script("xdg-open", "echo \"$@\" > \"" + (bin.path() / "opened").string() + "\"");
    Create(true);

    // No reader and no manual: both are said, the second replacing the first.
    Reader(false);
    // With no reader and no manual, two balloons result: a 2-second warning about the PDF reader,
    // then a 6-second notice that the manual was not found.
    Action("ActionUsersManual")->trigger();
    auto shown = tray->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].Text.indexOf("PDF reader"), -1);
    EXPECT_EQ(shown[0].Seconds, 2);
    EXPECT_EQ(shown[0].Icon, pl::app::TBalloonIcon::Warning);
    EXPECT_EQ(shown[1].Text, "PDF not found");
    EXPECT_EQ(shown[1].Seconds, 6);
    EXPECT_EQ(shown[1].Icon, pl::app::TBalloonIcon::Information);

    // A reader and the manual: opened without a word.
    const auto manual = programs.path() / "Penlyn Users Manual 1.4.pdf";
    // The manual name with the version in it is found in the program folder; the bytes only need
    // to exist.
    std::ofstream(manual) << "%PDF-1.4\n";
    Reader(true);
    Action("ActionUsersManual")->trigger();
    // No new balloon: the count is still the two from the first trigger.
    EXPECT_EQ(tray->Shown().size(), 2u);
    // xdg-open runs as a separate process, so the test polls for its output file.
    ASSERT_TRUE(pltest::waitUntil([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), manual.string());

    // No reader: it is said, and the manual is still opened.
    fs::remove(bin.path() / "opened");
    Reader(false);
    Action("ActionUsersManual")->trigger();
    // One more balloon, the warning about the reader; the manual is still opened after it.
    EXPECT_EQ(tray->Shown().size(), 3u);
    ASSERT_TRUE(pltest::waitUntil([&] { return !Opened().empty(); }));
}

// In PL_BIN_DIR the manual without a version in its name is found and opened, and no balloon is
// shown.
TEST_F(UsersManual, TheBuiltManualIsOpenedFromTheProgramFolder)
{
    Script("xdg-open", "echo \"$@\" > \"" + (bin.path() / "opened").string() + "\"");
    Reader(true);
    pl::SetProgramFolder(PL_BIN_DIR);
    Create(true);
    Action("ActionUsersManual")->trigger();
    ASSERT_TRUE(pltest::waitUntil([&] { return !Opened().empty(); }));
    EXPECT_EQ(Opened(), (fs::path(PL_BIN_DIR) / "Penlyn Users Manual.pdf").string());
    EXPECT_TRUE(tray->Shown().empty());
}

// OpenFile loads only collection files, through the LoadCollection hook; a load that throws leaves
// the page and tab as they were and reports only in an alert.
TEST_F(UsersManual, OpenFileLoadsACollectionFileAndADamagedOneChangesNothing)
{
    auto hooks = Hooks();
    std::vector<std::string> loads;
    hooks.LoadCollection = [&](const QString& file) -> int {
        loads.push_back(file.toStdString());
        if (file.contains("damaged"))
            throw pl::EPLError("Invalid collection file");
        return file.contains("single") ? 1 : 3;
    };
    form = std::make_unique<pl::app::TPLForm>(hooks);
    form->SetUpPages();
    // The current directory is moved away so that the later check shows OpenFile changes it.
    QDir::setCurrent(QDir::tempPath());

    form->OpenFile(QString::fromStdString((home.path() / "damaged.plscroll").string()));
    // After the failing load the tab keeps its default caption and the front page stays page 0.
    EXPECT_EQ(form->PageControl->tabText(1), "Scans collection");
    EXPECT_EQ(form->PageControl->currentIndex(), 0);
    EXPECT_TRUE(AnyLineEndsWith(Alerts(), "Invalid collection file"));
    EXPECT_TRUE(tray->Shown().empty()) << "a failing load is silent";
    // OpenFile leaves the current directory at the program folder; ProgramFolder carries the
    // trailing slash that currentPath lacks.
    EXPECT_EQ(QDir::currentPath().toStdString() + "/", pl::ProgramFolder());

    // Neither a .txt file nor a name that only contains .plscroll reaches the hook.
    form->OpenFile("/somewhere/notes.txt");
    form->OpenFile("/somewhere/a.plscroll.txt");
    EXPECT_EQ(loads.size(), 1u) << "only collection files are opened";

    // The extension check ignores case, so .PlScroll is loaded.
    form->OpenFile("/somewhere/Lines.PlScroll");
    EXPECT_EQ(loads.size(), 2u);
    EXPECT_EQ(form->PageControl->tabText(1), "Lines.PlScroll");
    // A hook result of 3 gives "Lines" and a result of 1 gives "Line".
    EXPECT_EQ(form->StatusPanelText(1), "3 Lines loaded");
    EXPECT_EQ(form->PageControl->currentIndex(), 1);
    form->OpenFile("/somewhere/single.plscroll");
    EXPECT_EQ(form->StatusPanelText(1), "1 Line loaded");
}

// Both exit commands with the collection as a swipe, a save, a clear, the
// deleting of its images or nothing left it; the questions are answered by
// the test. The end of the session ends the program without one: nobody
// could answer it then. A collection emptied by Clear or by deleting its
// images stays modified but has no scans to lose: Exit does not ask.
TEST_F(MainWindow, ExitAsksBeforeUnsavedScansAreLostAndNoKeepsTheProgramAndTheScans)
{
    // Which state the collection reaches before the exit command is given.
    enum class Scans { None, Unsaved, Saved, Cleared, PageCleared, Deleted, ClearedThenSwiped };
    struct Case {
        const char* name;
        const char* command; // none: the session ends
        Scans scans;
        bool answer;
        bool asked;
        bool ends;
    };
    // Only a collection that still holds scans that were never saved asks; Cleared and Deleted end
    // up modified with no images and exit without a question, and the session end never asks.
    const std::vector<Case> cases {
        { "tray, unsaved scan, Yes", "ActionExit", Scans::Unsaved, true, true, true },
        { "tray, unsaved scan, No", "ActionExit", Scans::Unsaved, false, true, false },
        { "tray, empty collection", "ActionExit", Scans::None, false, false, true },
        { "tray, just saved", "ActionExit", Scans::Saved, false, false, true },
        { "tray, swiped, then cleared", "ActionExit", Scans::Cleared, false, false, true },
        { "tray, swiped, then every image deleted", "ActionExit", Scans::Deleted, false, false,
            true },
        { "main menu, unsaved scan, Yes", "ActionExitMain", Scans::Unsaved, true, true, true },
        { "main menu, unsaved scan, No", "ActionExitMain", Scans::Unsaved, false, true, false },
        { "main menu, empty collection", "ActionExitMain", Scans::None, false, false, true },
        { "main menu, just saved", "ActionExitMain", Scans::Saved, false, false, true },
        { "main menu, swiped, then cleared on the page", "ActionExitMain", Scans::PageCleared,
            false, false, true },
        { "main menu, swiped, then every image deleted", "ActionExitMain", Scans::Deleted, false,
            false, true },
        { "main menu, cleared, then swiped again, No", "ActionExitMain", Scans::ClearedThenSwiped,
            false, true, false },
        { "session end, unsaved scan", nullptr, Scans::Unsaved, false, false, true },
    };
    const auto file = home.path() / "scans.plscroll";
    // Appends one 300 by 60 8-bit gray image at the end, just as a scan would.
    auto swipe = [](pl::app::TPLImageCollectorFrame& frame) {
        frame.InsertImage(frame.GetImageCount(),
            pl::TBitmap(300, 60, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        questions.clear();
        auto hooks = Hooks();
        int mainFormCloses = 0;
        hooks.CloseMainForm = [&] { ++mainFormCloses; };
        form = std::make_unique<pl::app::TPLForm>(hooks);
        form->SetUpPages();
        // The collection frame whose questions and image count the cases check.
        auto* frame = form->CollectionFrame();
        // Questions are recorded and answered from confirm, which is set to Yes for Clear and to
        // the case's answer for the exit.
        frame->Confirm = [this](const QString& q) {
            questions.push_back(q.toStdString());
            return confirm;
        };
        // Every case except None starts with one scan.
        if (c.scans != Scans::None)
            swipe(*frame);
        // Saving clears the modified flag, so exit has nothing to ask about.
        if (c.scans == Scans::Saved)
            frame->SaveToFile(QString::fromStdString(file.string()));
        // Clear asks its own question, here answered Yes, and leaves the
        // collection modified.
        confirm = true;
        // The main-window Clear command asks its own question, which is answered Yes here.
        if (c.scans == Scans::Cleared || c.scans == Scans::ClearedThenSwiped)
            Action("ActionClearCollector")->trigger();
        // The collection page's own clear command takes the same path as the main-window Clear.
        if (c.scans == Scans::PageCleared)
            frame->findChild<QAction*>("ActionClearImages")->trigger();
        // A second image is added, then row 1 is selected before each delete until the collection
        // is empty.
        if (c.scans == Scans::Deleted) {
            swipe(*frame);
            auto* grid = frame->findChild<pl::app::TDrawGrid*>("DrawGrid");
            while (frame->GetImageCount() > 0) {
                grid->SetRow(1);
                frame->findChild<QAction*>("ActionDeleteImage")->trigger();
            }
        }
        // Only the two clear routes ask before the exit; deleting images one by one asks nothing.
        const bool cleared = c.scans == Scans::Cleared || c.scans == Scans::PageCleared
            || c.scans == Scans::ClearedThenSwiped;
        EXPECT_EQ(questions,
            cleared ? std::vector<std::string> { pl::MsgUnsavedChanges }
                    : std::vector<std::string> {});
        // A new scan after Clear gives the collection something to lose again.
        if (c.scans == Scans::ClearedThenSwiped)
            swipe(*frame);
        const bool withScans = c.scans == Scans::Unsaved || c.scans == Scans::Saved
            || c.scans == Scans::ClearedThenSwiped;
        // Unsaved, Saved and ClearedThenSwiped keep exactly one image; all other cases have none
        // left.
        ASSERT_EQ(frame->GetImageCount(), withScans ? 1 : 0);
        // Cleared and Deleted stay modified with no images, which is why Exit must check the image
        // count as well as the flag.
        EXPECT_EQ(frame->Modified(), c.scans != Scans::None && c.scans != Scans::Saved);
        questions.clear();
        // The answer the case gives to the exit question.
        confirm = c.answer;

        // A null command stands for the end of the session.
        if (c.command)
            Action(c.command)->trigger();
        else
            form->QueryEndSession();

        EXPECT_EQ(questions, c.asked ? std::vector<std::string>{pl::MsgUnsavedChanges} : std::vector<std::string>{});
        // Termination and permission to close go together; when exit is refused, the window only
        // hides.
        EXPECT_EQ(form->TerminateRequested(), c.ends);
        EXPECT_EQ(form->CloseAllowed(), c.ends) << "closing the window only hides it while the program goes on";
        const bool mainMenu = c.command && std::string_view(c.command) == "ActionExitMain";
        // The CloseMainForm hook runs only from the main-menu exit, and only when the program
        // ends.
        EXPECT_EQ(mainFormCloses, c.ends && mainMenu ? 1 : 0);
        // Exit never removes scans, whether the answer was Yes or No.
        EXPECT_EQ(frame->GetImageCount(), withScans ? 1 : 0);
        if (!c.ends) {
            EXPECT_TRUE(frame->Modified()) << "the next exit asks again";
        }
    }
}

// Both clear commands ask the unsaved-changes question first, and Save As names the page after the
// chosen file.
TEST_F(MainWindow, ClearingAsksFirstAndSaveAsNamesThePage)
{
    auto hooks = Hooks();
    int clears = 0;
    // Counts the clears that actually run, so a No answer can be shown to prevent one.
    hooks.ClearCollection = [&] { ++clears; };
    hooks.SaveCollectionAs = [] { return std::optional<QString>("/home/u/Documents/week.plscroll"); };
    form = std::make_unique<pl::app::TPLForm>(hooks);
    form->SetUpPages();
    // No is answered, so the ClearCollector trigger must not clear.
    confirm = false;
    Action("ActionClearCollector")->trigger();
    EXPECT_EQ(clears, 0);
    confirm = true;
    // The text clear command asks the same question, and with Yes the clear runs once.
    Action("ActionClearText")->trigger();
    EXPECT_EQ(clears, 1);
    // One question from each trigger, so both commands asked, whatever the answer.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], pl::MsgUnsavedChanges);
    Action("ActionSaveAs")->trigger();
    // The tab shows the file name of the chosen path without its folder.
    EXPECT_EQ(form->PageControl->tabText(1), "week.plscroll");
}

} // namespace

namespace {

// A real collection file fills the frame; the same bytes cut short load nothing and leave the tab
// as it was.
TEST_F(UsersManual, OpenFileFillsTheCollectionFrameFromAGoodFileAndNotFromADamagedOne)
{
    Create(true);
    auto* frame = form->CollectionFrame();
    ASSERT_NE(frame, nullptr);
    pl::app::TPLScrollCollection scroll;
    // Widths 40, 41 and 42 make the three images distinguishable from one another.
    for (int i = 0; i < 3; ++i)
        scroll.InsertImage(i, pl::TBitmap(40 + i, 20, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette()));
    const auto good = home.path() / "week.plscroll";
    scroll.SaveToFile(good.string());
    const auto damaged = home.path() / "broken.plscroll";
    auto bytes = scroll.SaveToBytes();
    // Keeping only the first 10 bytes makes the file unreadable as a collection.
    bytes.resize(10);
    pltest::writeFile(damaged, std::string(bytes.begin(), bytes.end()));

    form->OpenFile(QString::fromStdString(damaged.string()));
    // Nothing is added, the tab keeps its default caption and no balloon is shown.
    EXPECT_EQ(frame->GetImageCount(), 0);
    EXPECT_EQ(form->PageControl->tabText(1), "Scans collection");
    EXPECT_TRUE(tray->Shown().empty());

    form->OpenFile(QString::fromStdString(good.string()));
    // All three images arrive, the tab takes the file name and the page comes to the front.
    EXPECT_EQ(frame->GetImageCount(), 3);
    EXPECT_EQ(form->PageControl->tabText(1), "week.plscroll");
    EXPECT_EQ(form->StatusPanelText(1), "3 Lines loaded");
    EXPECT_EQ(form->PageControl->currentIndex(), 1);
}

} // namespace

namespace {

// Open file with a good file and with files it cannot load, into a
// collection that holds the user's own unsaved scans: each file it cannot
// load is named in one message, the box Insert another collection shows for
// the same file, and nothing the collection held is lost.
TEST_F(UsersManual, OpenFileSaysWhichFileItCannotLoadAndKeepsTheCollection)
{
    // Each failing file names itself in one error box, keeps the images read before the failure
    // and leaves the user's own images and status as they were.
    Create(true);
    auto* frame = form->CollectionFrame();
    ASSERT_NE(frame, nullptr);
    // Confirm answers Yes, so loads are not stopped by the question about adding to a non-empty
    // collection.
    frame->Confirm = [](const QString&) { return true; }; // adding to a collection that holds images
    auto image = [](int width) { return pl::TBitmap(width, 20, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette()); };
    // The user's own scans, widths 11 and 12, which must survive every load.
    frame->InsertImage(0, image(11));
    frame->InsertImage(1, image(12));
    // The widths in frame order show which images each load inserted and where.
    auto widths = [&] {
        std::vector<int> w;
        for (int i = 0; i < frame->GetImageCount(); ++i)
            w.push_back(frame->Images().Image(i).width);
        return w;
    };

    // A three-image collection with widths 40, 41 and 42 whose bytes are reused for every file.
    pl::app::TPLScrollCollection scroll;
    for (int i = 0; i < 3; ++i)
        scroll.InsertImage(i, image(40 + i));
    const auto bytes = scroll.SaveToBytes();
    auto write = [&](const std::string& name, std::vector<std::uint8_t> content) {
        const auto file = home.path() / name;
        pltest::writeFile(file, std::string(content.begin(), content.end()));
        return QString::fromStdString(file.string());
    };
    const QString good = write("week.plscroll", bytes);
    // Cut inside the third image.
    const QString truncated = write("truncated.plscroll", {bytes.begin(), bytes.end() - 100});
    // The second image's bitmap without its signature.
    auto broken = bytes;
    // Header size, plus one record, plus the little-endian 32-bit value at bytes 35 to 38, gives
    // the start of the second record; adding one more record size lands on that image's bitmap.
    const std::size_t second = pl::app::ScrollHeaderSize + pl::app::ScrollRecordSize
                               + (broken[35] | broken[36] << 8 | broken[37] << 16 | broken[38] << 24);
    // Overwriting the first byte of the bitmap removes the signature the loader checks.
    broken[second + pl::app::ScrollRecordSize] = 'X';
    const QString damaged = write("damaged.plscroll", broken);
    // The text file is refused by its extension before any bytes are read.
    const QString text = write("notes.txt", {'n', 'o', 't', 'e', 's', '\n'});

    struct Case {
        const char* name;
        QString file;
        std::vector<int> widths; // the collection afterwards, in order
        std::string says;        // in the one message; none for a good file
    };
    // Loaded images go in front of the existing ones: the truncated file keeps the two images read
    // before the cut, the damaged one keeps the one read before the broken bitmap, and the good
    // file adds all three.
    const std::vector<Case> cases{
        {"a text file", text, {11, 12}, "Penlyn opens scans collections (.plscroll) only."},
        {"a truncated file", truncated, {40, 41, 11, 12}, "image 3 of 3"},
        {"a damaged file", damaged, {40, 40, 41, 11, 12}, "image 2 of 3: Invalid bitmap: no BMP signature"},
        {"a good file", good, {40, 41, 42, 40, 40, 41, 11, 12}, ""},
    };
    // The damaged file's message, kept for comparison with the Insert command below.
    std::string openSaid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errorsShown.clear();
        // Status panel 1 is read before each load, because a failing load must not change it.
        const QString before = form->StatusPanelText(1);
        form->OpenFile(c.file);
        EXPECT_EQ(widths(), c.widths);
        EXPECT_TRUE(frame->Modified()) << "the user's own scans are still unsaved";
        if (c.says.empty()) {
            EXPECT_TRUE(errorsShown.empty());
            // 8 is the total after all loads: 2 own images, 2 + 1 from the partial loads and 3
            // from the good file.
            EXPECT_EQ(form->StatusPanelText(1), "8 Lines loaded");
            EXPECT_EQ(form->PageControl->tabText(1), "week.plscroll");
            continue;
        }
        ASSERT_EQ(errorsShown.size(), 1u);
        // The message quotes the full path of the file in double quotes.
        EXPECT_NE(errorsShown[0].find("\"" + c.file.toStdString() + "\""), std::string::npos) << errorsShown[0];
        EXPECT_NE(errorsShown[0].find(c.says), std::string::npos) << errorsShown[0];
        EXPECT_EQ(form->StatusPanelText(1), before);
        EXPECT_EQ(form->PageControl->tabText(1), "Scans collection");
        // Stored to check that the Insert command says exactly the same thing.
        if (c.file == damaged)
            openSaid = errorsShown[0];
    }
    EXPECT_TRUE(tray->Shown().empty()) << "the message is the error box, not a balloon";

    // Insert another collection says the same of the same file.
    errorsShown.clear();
    // The file dialog is replaced, so the command gets the damaged path without a window being
    // opened.
    frame->RunFileDialog = [&](QFileDialog&) { return damaged; };
    frame->findChild<QAction*>("ActionScrollLoad")->trigger();
    ASSERT_EQ(errorsShown.size(), 1u);
    // Opening a file and inserting a collection report the same failure in identical words.
    EXPECT_EQ(errorsShown[0], openSaid);
}

// The real settings dialog, passed in through the hooks, gets its language lists, page selection
// and exit behaviour from the window.
TEST_F(MainWindow, TheSettingsDialogGetsItsListsItsFourthPageAndItsCaptionsFromTheWindow)
{
    pl::app::TSettingsForm dialog;
    auto hooks = Hooks();
    hooks.SettingsForm = &dialog;
    int shows = 0;
    hooks.ShowSettings = [&] { ++shows; }; // the dialog itself is modal
    form = std::make_unique<pl::app::TPLForm>(hooks);
    form->SetUpPages();
    // The scan language list holds 16 entries and the translation list 15.
    EXPECT_EQ(dialog.cbScanLanguageSelect->count(), 16);
    EXPECT_EQ(dialog.cbTransLanguageSelect->count(), 15);
    // Page 0 is selected first, so reaching page 3 below must come from the More command.
    dialog.PageControl->setCurrentIndex(0);
    Action("ActionMoreLanguages")->trigger();
    EXPECT_EQ(dialog.PageControl->currentIndex(), 3);
    EXPECT_EQ(shows, 1);
    // Exiting from the main menu hides the dialog and requests termination.
    Action("ActionExitMain")->trigger();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(form->TerminateRequested());
}

// With no ShowAbout hook, the window's own about box runs modally and is deleted once it closes.
TEST_F(MainWindow, TheAboutBoxIsShownModallyAndFreed)
{
    auto hooks = Hooks();
    hooks.ShowAbout = nullptr;
    form = std::make_unique<pl::app::TPLForm>(hooks);
    QString shown;
    // The timer fires from the event loop of the modal exec, records the dialog class and closes
    // it so that trigger returns.
    QTimer::singleShot(50, [&] {
        if (auto* box = QApplication::activeModalWidget()) {
            shown = box->metaObject()->className();
            box->close();
        }
    });
    Action("ActionAbout")->trigger();
    EXPECT_EQ(shown, "pl::app::TAboutBox");
    // No about box remains among the window's children after it closes.
    EXPECT_EQ(form->findChild<pl::app::TAboutBox*>(), nullptr);
}

// With empty dictionary folders, no spell language is available, so the thesaurus stays disabled
// whatever row is applied.
TEST_F(MainWindow, WithoutInstalledDictionariesTheThesaurusStaysOff)
{
    pltest::TempDir empty;
    pl::platform::spell::SetSearchFolders({empty.path()}, {empty.path()});
    auto hooks = Hooks();
    // With no hook, the window sets its spell languages through its own checker, which looks only
    // in the empty folders.
    hooks.SetSpellLanguages = nullptr; // the window's own spell checker
    form = std::make_unique<pl::app::TPLForm>(hooks);
    form->SetUpPages();
    EXPECT_FALSE(Action("ActionToggleThesaurus")->isEnabled());
    // A scan start applies an enable row again, and the thesaurus still stays off.
    form->Dispatcher()->OnScanStart();
    EXPECT_FALSE(Action("ActionToggleThesaurus")->isEnabled()) << "no row of the table enables it again";
    // Restores the default folders for the tests that follow.
    pl::platform::spell::ResetSearchFolders();
}

// A stored image mode decides which row a connect applies.
TEST_F(MainWindow, AConnectInImageModeAppliesTheImageRow)
{
    pl::Settings().SetScanMode(1);
    // Without the device the window shows the Disconnected row, whatever the stored mode.
    Create(/*plugged=*/false);
    EXPECT_EQ(ShownRow(*form, true, true), static_cast<int>(TMenuRow::Disconnected));
    // On connect, the row follows stored scan mode 1 and becomes the Image row.
    form->Dispatcher()->OnConnect();
    EXPECT_EQ(ShownRow(*form, true, true), static_cast<int>(TMenuRow::Image));
}

} // namespace

// The main window's menus, their captions and enables, the scan modes and
// the commands.
#include "PLFormMain.h"

#include "PLApplication.h"
#include "PLFormConfig.h"
#include "PLFrameHints.h"
#include "PLFrameImageCollector.h"
#include "PLSpeechU.h"
#include "PLConsts.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLStageFiles.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pl::app {

namespace {

// Q turns UTF-16 or UTF-8 standard strings into QString; U turns UTF-8 into UTF-16 for the
// localisation and caption helpers.
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::u16string U(const std::string& text) { return Utf8ToUtf16(text); }

// Open file's answer to any other file: no text editor page exists to take
// text files.
constexpr const char* MsgOpensCollectionsOnly = "Penlyn opens scans collections (.plscroll) only.";

// Reads the entry's check mark at the time of the call; the toggles call it after RefreshCaptions
// has reset the marks, so the balloon reports the new state.
std::u16string OnOff(const QAction* entry) { return entry->isChecked() ? u"On" : u"Off"; }

// The caption comes from LocalizedText with the English text as its fallback. A negative
// hintOffset, the default, leaves the tooltip and status tip as they were; otherwise the same
// localised hint goes into both.
void SetCaption(QAction* action, int offset, std::u16string_view english, int hintOffset = -1,
                std::u16string_view hintEnglish = {})
{
    action->setText(Q(LocalizedText(offset, english)));
    if (hintOffset >= 0) {
        const auto hint = Q(LocalizedText(hintOffset, hintEnglish));
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
}

// SetCaption runs first only to set the hints; the text it sets is then replaced by the caption
// joined with the current value by CaptionWithValue.
void SetCaptionWithValue(QAction* action, int offset, std::u16string_view english, const std::u16string& value,
                         int hintOffset, std::u16string_view hintEnglish)
{
    SetCaption(action, offset, english, hintOffset, hintEnglish);
    action->setText(Q(CaptionWithValue(LocalizedText(offset, english), value)));
}

// Does no range check of its own; most callers clamp the row to 0..15 first.
const std::string& LanguageName(int row) { return LanguageDefinition(row).DisplayName; }

// Maps a stored separator setting to a valid row of TLineSeperator, so it can index the table. For
// example, -1 or a value equal to the table's size both give DefaultLineSeperator.
int SeperatorRow(std::int32_t setting)
{
    return setting >= 0 && setting < static_cast<std::int32_t>(TLineSeperator.size()) ? setting
                                                                                       : DefaultLineSeperator;
}

} // namespace

// The action is parented to the form, so the form owns it and Action() can find it later by its
// object name.
QAction* TPLForm::MakeAction(const char* name, const QString& text, bool checkable)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setCheckable(checkable);
    return action;
}

// The name goes on both the menu and its menuAction. That lets Action(name) reach the submenu's
// own entry in its parent menu, which RefreshCaptions ticks and captions like any other entry.
QMenu* TPLForm::MakeMenu(const char* name, const QString& title, QWidget* parent)
{
    auto* menu = new QMenu(title, parent);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

// Every later lookup of an entry goes through here. A name that matches no child throws EPLError
// instead of returning null.
QAction* TPLForm::Action(const char* name) const
{
    auto* action = findChild<QAction*>(name);
    if (!action)
        throw EPLError(std::string("No menu entry ") + name);
    return action;
}

// Must run before CreateMainMenu, BuildLanguageMenus and BuildSeperatorMenus. Those look up the
// actions and the empty submenus created here by name, and Action() throws for any name not yet
// created.
void TPLForm::CreateMenus()
{
    // Commands first: the tray menu and the main menu share them.
    auto command = [this](const char* name, const QString& text, bool checkable, std::function<void()> run) {
        auto* action = MakeAction(name, text, checkable);
        // Each handler is wrapped by Guarded before being connected to the triggered signal.
        connect(action, &QAction::triggered, this, Guarded(std::move(run)));
        return action;
    };
    // Kept in locals because both the tray's Scan Mode submenu here and the File menu's Change
    // scan mode submenu take these two actions.
    auto* text = command("ActionSetScanText", "Scan as text", true, [this] { SetScanText(); });
    auto* image = command("ActionSetScanImage", "Text as image", true, [this] { SetScanImage(); });
    // Modes 3 and 4 keep their commands, which no menu offers.
    command("ActionScanModeMSWord", "Locate in MS-Word", true, [] {});
    command("ActionSetScanRuler", "Scan text w/ruler", true, [] {});
    // Two separate actions share the MoreLanguages handler; BuildLanguageMenus adds the first to
    // the language lists and the second to the translation list.
    command("ActionMoreLanguages", "More...", false, [this] { MoreLanguages(); });
    command("ActionMoreTranslation", "More...", false, [this] { MoreLanguages(); });
    command("ActionToggleThesaurus", "Thesaurus", true, [this] { ToggleThesaurus(); });
    command("ActionToggleTranslate", "Translate Text", true, [this] { ToggleTranslate(); });
    command("ActionToggleTranslateWord", "One word at a time", true, [this] { ToggleTranslateWord(); });
    command("ActionToggleDictionary", "Dictionary", true, [this] { ToggleDictionary(); });
    command("ActionToggleTweet", "Twitter", true, [this] { ToggleTweet(); });
    command("ActionSpeakout", "Say out loud", true, [this] { Speakout(); });
    // The stored values are 3, 0 and -3 for rate and 90, 50 and 10 for volume. RefreshCaptions
    // derives the check marks back from the stored setting through RateMark and VolumeMark, not
    // from which entry was clicked.
    command("ActionRateHigh", "Fast", true, [this] { SetRate(3); });
    command("ActionRateMedium", "Medium", true, [this] { SetRate(0); });
    command("ActionRateLow", "Slow", true, [this] { SetRate(-3); });
    command("ActionVolumeHigh", "High", true, [this] { SetVolume(90); });
    command("ActionVolumeMedium", "Medium", true, [this] { SetVolume(50); });
    command("ActionVolumeLow", "Low", true, [this] { SetVolume(10); });
    command("ActionImageCollector", "Image Collector...", false, [this] { ShowImageCollector(); });
    command("ActionSettings", "Settings...", false, [this] { Settings(); });
    command("ActionUsersManual", "Users manual", false, [this] { UsersManual(); });
    command("ActionShowTrainer", "Tutorial Video", false, [this] { ShowTrainer(); });
    command("ActionAbout", "About Penlyn", false, [this] { About(); });
    command("ActionExit", "Exit Penlyn", false, [this] { TrayExit(); });
    // Preview starts checked and carries the Ctrl+W shortcut; the Tools menu reuses this same
    // action.
    command("ActionPreview", "Preview", true, [this] { TogglePreview(); })->setShortcut(QKeySequence("Ctrl+W"));
    Action("ActionPreview")->setChecked(true);

    // All titles given here are placeholders; RefreshCaptions replaces them with localised
    // captions, several of which show the current value.
    PopupMenuIcon = MakeMenu("PopupMenuIcon", "Penlyn", this);
    auto* scanMode = MakeMenu("ActionSelectScanMode", "Scan Mode", PopupMenuIcon);
    scanMode->addAction(text);
    scanMode->addAction(image);
    PopupMenuIcon->addMenu(scanMode);
    // Left empty on purpose: BuildSeperatorMenus and BuildLanguageMenus find these two submenus by
    // name and fill them.
    PopupMenuIcon->addMenu(MakeMenu("MenuSeperators", "Separators", PopupMenuIcon));
    PopupMenuIcon->addMenu(MakeMenu("MenuLanguages", "Languages", PopupMenuIcon));
    PopupMenuIcon->addSeparator();
    auto* translate = MakeMenu("MenuTranslate", "Translate to", PopupMenuIcon);
    // Made checkable so RefreshCaptions can tick the submenu's entry when either translate mode is
    // on. The Social Networks and Say out loud submenus are made checkable for the same reason.
    translate->menuAction()->setCheckable(true);
    translate->addAction(Action("ActionToggleTranslate"));
    translate->addAction(Action("ActionToggleTranslateWord"));
    // The translation target languages and the More entry are appended after this separator by
    // BuildLanguageMenus.
    translate->addSeparator();
    PopupMenuIcon->addMenu(translate);
    PopupMenuIcon->addAction(Action("ActionToggleDictionary"));
    PopupMenuIcon->addAction(Action("ActionToggleThesaurus"));
    auto* social = MakeMenu("MenuSocialNetworks", "Social Networks", PopupMenuIcon);
    social->menuAction()->setCheckable(true);
    social->addAction(Action("ActionToggleTweet"));
    PopupMenuIcon->addMenu(social);
    PopupMenuIcon->addSeparator();
    auto* say = MakeMenu("MenuSayOutLoud", "Say out loud", PopupMenuIcon);
    say->menuAction()->setCheckable(true);
    say->addAction(Action("ActionSpeakout"));
    say->addSeparator();
    auto* rate = MakeMenu("MenuRate", "Rate", say);
    for (const char* name : {"ActionRateHigh", "ActionRateMedium", "ActionRateLow"})
        rate->addAction(Action(name));
    say->addMenu(rate);
    auto* volume = MakeMenu("MenuVolume", "Volume", say);
    for (const char* name : {"ActionVolumeHigh", "ActionVolumeMedium", "ActionVolumeLow"})
        volume->addAction(Action(name));
    say->addMenu(volume);
    PopupMenuIcon->addMenu(say);
    PopupMenuIcon->addSeparator();
    PopupMenuIcon->addAction(Action("ActionImageCollector"));
    PopupMenuIcon->addSeparator();
    PopupMenuIcon->addAction(Action("ActionSettings"));
    PopupMenuIcon->addSeparator();
    PopupMenuIcon->addAction(Action("ActionUsersManual"));
    PopupMenuIcon->addAction(Action("ActionShowTrainer"));
    PopupMenuIcon->addAction(Action("ActionAbout"));
    PopupMenuIcon->addSeparator();
    PopupMenuIcon->addAction(Action("ActionExit"));

    // These two popups are not part of the tray menu. RefreshCaptions enables them only while the
    // effective mode is a text state.
    PopupMenuLanguage = MakeMenu("PopupMenuLanguage", "Language", this);
    PopupMenuLanguage->addMenu(MakeMenu("MenuSecondLanguage", "Second language", PopupMenuLanguage));
    PopupMenuSeperator = MakeMenu("PopupMenuSeperator", "Separator", this);
}

// Relies on CreateMenus having run, since it reuses the scan mode, Preview, Settings and About
// actions by name.
void TPLForm::CreateMainMenu()
{
    auto command = [this](const char* name, const QString& text, const char* shortcut, bool checkable,
                          std::function<void()> run) {
        auto* action = MakeAction(name, text, checkable);
        if (shortcut)
            action->setShortcut(QKeySequence(shortcut));
        connect(action, &QAction::triggered, this, Guarded(std::move(run)));
        return action;
    };
    auto* bar = menuBar();
    MenuFile = MakeMenu("MenuFile", "&File", this);
    // Both clear entries run ClearCollection, which asks for confirmation first.
    MenuFile->addAction(command("ActionClearText", "Clear Text editor", "Ctrl+N", false, [this] { ClearCollection(); }));
    MenuFile->addAction(
        command("ActionClearCollector", "Clear image collector", "F6", false, [this] { ClearCollection(); }));
    MenuFile->addAction(command("ActionOpenFile", "Open file...", nullptr, false, [this] { OpenFile(); }));
    MenuFile->addAction(command("ActionSaveAs", "Save as...", "Ctrl+S", false, [this] { SaveAs(); }));
    // Reusing the tray's two scan mode actions keeps their check marks identical in both menus.
    auto* change = MakeMenu("MenuChangeScanMode", "Change scan mode", MenuFile);
    change->addAction(Action("ActionSetScanText"));
    change->addAction(Action("ActionSetScanImage"));
    MenuFile->addMenu(change);
    MenuFile->addAction(command("ActionExitMain", "Exit", nullptr, false, [this] { MainMenuExit(); }));
    bar->addMenu(MenuFile);

    MenuTools = MakeMenu("MenuTools", "&Tools", this);
    MenuTools->addAction(
        command("ActionDetectColumns", "Detect columns", "Ctrl+L", true, [this] { DetectColumns(); }));
    MenuTools->addAction(command("ActionAutoCrop", "Auto-crop scans", "Ctrl+R", true, [this] { AutoCrop(); }));
    // Despite its name this is a plain checkable action. It runs the same Speakout toggle as the
    // tray entry, and RefreshCaptions ticks it from the voice setting.
    MenuTools->addAction(command("MenuReadAloud", "Read aloud", nullptr, true, [this] { Speakout(); }));
    // The text editor page stays empty, so there is never a selection.
    auto* saySelected = command("ActionSaySelected", "Say selected text", nullptr, false, [] {});
    saySelected->setEnabled(false);
    MenuTools->addAction(saySelected);
    MenuTools->addAction(Action("ActionPreview"));
    MenuTools->addAction(command("ActionSpellSetup", "Spell check setup...", nullptr, false, [this] { SpellSetup(); }));
    MenuTools->addAction(Action("ActionSettings"));
    bar->addMenu(MenuTools);

    MenuWindow = MakeMenu("MenuWindow", "&Window", this);
    bar->addMenu(MenuWindow);

    MenuHelp = MakeMenu("MenuHelp", "&Help", this);
    // A no-op entry kept disabled, like Say selected text.
    auto* contents = command("ActionHelpContents", "Help Contents", nullptr, false, [] {});
    contents->setEnabled(false);
    MenuHelp->addAction(contents);
    MenuHelp->addAction(command("ActionToggleTips", "Toggle tips", nullptr, false, [this] { ToggleTips(); }));
    // Each address is read from settings when the entry is triggered, so a changed address needs
    // no rebuild. RefreshWebEntries disables entries whose address is empty.
    MenuHelp->addAction(command("ActionWebsite", "Website", nullptr, false,
                                [this] { OpenWebPage(pl::Settings().GetWebSiteAddress()); }));
    MenuHelp->addAction(command("ActionSupportWebsite", "Support website", nullptr, false,
                                [this] { OpenWebPage(pl::Settings().GetSupportAddress()); }));
    MenuHelp->addAction(command("ActionFAQ", "FAQ on website", nullptr, false,
                                [this] { OpenWebPage(pl::Settings().GetFAQAddress()); }));
    MenuHelp->addAction(Action("ActionAbout"));
    bar->addMenu(MenuHelp);
}

// Creates one scan language entry and one translation target entry for each of rows 0..4, so the
// index in languageItems_ and translationItems_ equals the language row. Must run after
// CreateMenus, which creates the submenus and popups found here.
void TPLForm::BuildLanguageMenus()
{
    const auto scan = pl::Settings().GetLanguage();
    const auto translation = pl::Settings().GetTranslationLanguage();
    auto* languages = findChild<QMenu*>("MenuLanguages");
    auto* second = findChild<QMenu*>("MenuSecondLanguage");
    auto* translate = findChild<QMenu*>("MenuTranslate");
    // QActionGroup is exclusive by default, so checking one language unchecks the rest of its
    // group.
    auto* scanGroup = new QActionGroup(this);
    auto* translationGroup = new QActionGroup(this);
    for (int row = 0; row < 5; ++row) {
        const auto name = Q(LanguageName(row));
        // One entry stands in the window's language popup, the second
        // language submenu and the tray's Languages submenu.
        auto* entry = MakeAction(qPrintable(QString("LanguageItem%1").arg(row)), name, true);
        entry->setChecked(row == scan);
        entry->setActionGroup(scanGroup);
        // The row is captured by value, so each entry selects its own language.
        connect(entry, &QAction::triggered, this, Guarded([this, row] { SelectLanguage(row); }));
        PopupMenuLanguage->addAction(entry);
        second->addAction(entry);
        languages->addAction(entry);
        languageItems_.push_back(entry);

        auto* target = MakeAction(qPrintable(QString("TranslationItem%1").arg(row)), name, true);
        target->setChecked(row == translation);
        target->setActionGroup(translationGroup);
        connect(target, &QAction::triggered, this, Guarded([this, row] { SelectTranslationLanguage(row); }));
        translate->addAction(target);
        translationItems_.push_back(target);
    }
    // The settings form's language lists are refilled only after the menu entries exist.
    if (hooks_.SettingsForm)
        hooks_.SettingsForm->FillLanguageLists();
    // The More entries go last, after the five language rows.
    PopupMenuLanguage->addAction(Action("ActionMoreLanguages"));
    languages->addAction(Action("ActionMoreLanguages"));
    translate->addAction(Action("ActionMoreTranslation"));
}

// Adds one entry per TLineSeperator row to both the separator popup and the tray submenu, in an
// exclusive group. The handler passes the entry's text, read when it is triggered, and
// SelectSeperator finds the row by matching that caption.
void TPLForm::BuildSeperatorMenus()
{
    // An out-of-range stored setting ticks the default row, through SeperatorRow.
    const int current = SeperatorRow(pl::Settings().GetLineSeperator());
    auto* seperators = findChild<QMenu*>("MenuSeperators");
    auto* group = new QActionGroup(this);
    for (int row = 0; row < static_cast<int>(TLineSeperator.size()); ++row) {
        auto* entry = MakeAction(qPrintable(QString("SeperatorItem%1").arg(row)),
                                 Q(TLineSeperator[static_cast<std::size_t>(row)].Caption), true);
        entry->setChecked(row == current);
        entry->setActionGroup(group);
        connect(entry, &QAction::triggered, this, Guarded([this, entry] { SelectSeperator(entry->text()); }));
        PopupMenuSeperator->addAction(entry);
        seperators->addAction(entry);
        seperatorItems_.push_back(entry);
    }
}

// Applies the enable table for one row to the first TrayEntryCount entries of MenuEnableTable.
// Each entry's state comes from MenuEntryEnabled, given the row, audio presence, the internet
// state and the configured service addresses. The overrides below must come after the loop, or the
// table would switch those entries back on.
void TPLForm::ApplyMenuEnableRow(TMenuRow row)
{
    // The connection state and the addresses are read afresh on every call.
    const bool internet = hooks_.InternetConnected();
    const TServiceAddresses addresses = ServiceAddressesFromSettings();
    for (int entry = 0; entry < TrayEntryCount; ++entry)
        Action(MenuEnableTable[static_cast<std::size_t>(entry)].Name)
            ->setEnabled(MenuEntryEnabled(entry, row, audioPresent_, internet, addresses));
    // The other translation entries only translate too: without the
    // service's address they are off in every row.
    Action("ActionToggleTranslateWord")->setEnabled(addresses.Translation);
    for (QAction* target : translationItems_)
        target->setEnabled(addresses.Translation);
    // A scan language without a dictionary has no thesaurus, whatever the row.
    if (!thesaurusAvailable_)
        Action("ActionToggleThesaurus")->setEnabled(false);
}

// The disconnected flag is true exactly when the tray shows the ImageDisconnected icon.
void TPLForm::ApplyRowOfMode(std::int32_t mode)
{
    // A command never enables what the disconnected row keeps off.
    ApplyMenuEnableRow(MenuRowFor(plTrayIconIndex_ == ImageDisconnected, mode));
}

// The result depends on whether the window is active, the selected mode and the stored mode; the
// rules live in the free DisplayedMode function.
std::int32_t TPLForm::DisplayedMode() const
{
    return pl::app::DisplayedMode(windowActive_, selectedMode_, pl::Settings().GetScanMode());
}

// Recomputes the modes from the stored settings and the window state. DecideModes may change the
// stored mode, which is written back only when it differs. selectedMode_ and effectiveMode_ must
// be set before RefreshCaptions, which reads both. The enable row then follows the effective mode.
void TPLForm::AssureModes()
{
    auto& settings = pl::Settings();
    windowActive_ = IsWindowActiveNow();
    const auto decision = DecideModes({settings.GetScanMode(), settings.GetScanOneWord(), windowActive_,
                                       CollectionPageActive()});
    if (decision.StoredScanMode != settings.GetScanMode())
        settings.SetScanMode(decision.StoredScanMode);
    selectedMode_ = decision.Selected;
    effectiveMode_ = decision.Effective;
    ApplyMenuEnableRow(MenuRowFor(plTrayIconIndex_ == ImageDisconnected, effectiveMode_));
    RefreshCaptions();
}

void TPLForm::RefreshCaptions()
{
    auto& settings = pl::Settings();
    const auto stored = settings.GetScanMode();
    const auto displayed = DisplayedMode();
    // Clamps the mode to 0..8 before at(). For example, mode 12 reads row 8 and mode -1 reads row
    // 0; at() throws if the table has fewer rows than that index.
    const auto mode = [](std::int32_t m) -> const TScanModeCaptions& {
        return TConf_Scanmodes.at(static_cast<std::size_t>(std::clamp(m, 0, 8)));
    };

    // Check marks.
    Action("ActionAutoCrop")->setChecked(settings.GetTrimSurroundingBlanks());
    Action("MenuReadAloud")->setChecked(settings.GetVoiceEnabled());
    Action("ActionSpeakout")->setChecked(settings.GetVoiceEnabled());
    Action("ActionDetectColumns")->setChecked(settings.GetDetectCentralTextInColumns());
    Action("ActionSetScanText")->setChecked(displayed == 0);
    Action("ActionSetScanImage")->setChecked(displayed == 1);
    // Thesaurus and word translation count as on when either the selected or the stored mode
    // matches. The other mode entries follow only the displayed mode.
    Action("ActionToggleThesaurus")->setChecked(selectedMode_ == 2 || stored == 2);
    Action("ActionToggleTranslateWord")->setChecked(selectedMode_ == 6 || stored == 6);
    Action("ActionToggleTranslate")->setChecked(displayed == 5);
    // The Translate to submenu entry is ticked when either of its two translate entries is.
    Action("MenuTranslate")
        ->setChecked(Action("ActionToggleTranslate")->isChecked() || Action("ActionToggleTranslateWord")->isChecked());
    Action("ActionToggleTweet")->setChecked(displayed == 8);
    Action("MenuSocialNetworks")->setChecked(displayed == 8);
    Action("ActionToggleDictionary")->setChecked(displayed == 7);

    // The mode caption.
    const int scanLanguage = std::clamp(settings.GetLanguage(), 0, 15);
    const int secondLanguage = std::clamp(settings.GetMinorLanguage(), 0, 15);
    std::u16string caption = mode(selectedMode_).LongCaption;
    // The caption is the selected mode's long caption, plus the second language when the stored
    // mode is not 1 and the two languages differ. For example, with scan language 1 and second
    // language 3, the caption becomes the long caption followed by ", " and row 3's name.
    // SelectLanguage sets both languages to the same row, which drops this suffix.
    if (stored != 1 && scanLanguage != secondLanguage)
        caption += u", " + U(LanguageName(secondLanguage));
    trayHint_ = Q(u"Penlyn: " + caption);
    tray_->SetHint(trayHint_);

    // Enables.
    const bool textState = IsTextState(effectiveMode_);
    Action("ActionAutoCrop")->setEnabled(!textState);
    Action("ActionDetectColumns")->setEnabled(!textState);
    PopupMenuLanguage->menuAction()->setEnabled(textState);
    PopupMenuSeperator->menuAction()->setEnabled(textState);
    Action("MenuReadAloud")->setEnabled(textState);
    // The hints frame follows the ShowHints setting that ToggleTips flips.
    FrameHints->setVisible(settings.GetShowHints());
    RefreshWebEntries();

    // Status bar.
    const int seperator = SeperatorRow(settings.GetLineSeperator());
    const auto seperatorName = U(TLineSeperator[static_cast<std::size_t>(seperator)].Caption);
    panels_[1]->setText(Q(caption));
    panels_[2]->setText(Q(LanguageName(scanLanguage)));
    panels_[3]->setText(settings.GetUseOnlyNumerics() ? "Numeric signs" : "All characters");
    panels_[4]->setText(Q(seperatorName));

    // Speech marks.
    const int volume = VolumeMark(settings.GetTTSVolume());
    Action("ActionVolumeLow")->setChecked(volume == 0);
    Action("ActionVolumeMedium")->setChecked(volume == 1);
    Action("ActionVolumeHigh")->setChecked(volume == 2);
    const int rate = RateMark(settings.GetTTSSpeed());
    Action("ActionRateLow")->setChecked(rate == 0);
    Action("ActionRateMedium")->setChecked(rate == 1);
    Action("ActionRateHigh")->setChecked(rate == 2);

    // Localised captions and hints.
    SetCaptionWithValue(Action("ActionSelectScanMode"), 1, u"Scan Mode", mode(displayed).ShortCaption, 30, u"");
    SetCaptionWithValue(Action("MenuSeperators"), 5, u"Separators", seperatorName, 38, u"");
    SetCaption(Action("MenuSayOutLoud"), 6, u"Say out loud", 33, u"");
    SetCaption(Action("ActionSpeakout"), 6, u"Say out loud", 33, u"");
    SetCaptionWithValue(Action("MenuRate"), 7, u"Rate", U(std::to_string(settings.GetTTSSpeed())), 35, u"");
    SetCaption(Action("ActionRateLow"), 8, u"Slow");
    SetCaption(Action("ActionRateMedium"), 9, u"Medium");
    SetCaption(Action("ActionRateHigh"), 10, u"Fast");
    SetCaptionWithValue(Action("MenuVolume"), 11, u"Volume", U(std::to_string(settings.GetTTSVolume())), 34, u"");
    SetCaption(Action("ActionVolumeLow"), 12, u"Low");
    SetCaption(Action("ActionVolumeMedium"), 13, u"Medium");
    SetCaption(Action("ActionVolumeHigh"), 14, u"High");
    SetCaption(Action("ActionToggleThesaurus"), 15, u"Thesaurus", 36, u"");
    SetCaption(Action("ActionToggleTranslate"), 24, u"Translate Text", 45, u"");
    const int translation = std::clamp(settings.GetTranslationLanguage(), 0, 15);
    SetCaptionWithValue(Action("MenuTranslate"), 23, u"Translate to", U(LanguageName(translation)), 45, u"");
    SetCaption(Action("ActionToggleTranslateWord"), 25, u"One word at a time", 46, u"");
    SetCaption(Action("ActionToggleDictionary"), 26, u"Dictionary", 47, u"");
    SetCaption(Action("MenuSocialNetworks"), 27, u"Social Networks", 48, u"");
    SetCaption(Action("ActionToggleTweet"), 28, u"Twitter", 49, u"");
    SetCaptionWithValue(Action("MenuLanguages"), 16, u"Languages", U(LanguageName(scanLanguage)), 38, u"");
    SetCaption(Action("ActionImageCollector"), 17, u"Image Collector...", 39, u"");
    SetCaption(Action("ActionSettings"), 18, u"Settings...", 40, u"");
    SetCaption(Action("ActionUsersManual"), 19, u"Users manual", 41, u"");
    SetCaption(Action("ActionShowTrainer"), 20, u"Tutorial Video", 42, u"");
    SetCaption(Action("ActionAbout"), 21, u"About Penlyn", 43, u"");
    SetCaption(Action("ActionExit"), 22, u"Exit Penlyn", 44, u"");
    // Indices 201 and 203 are also the short captions of modes 0 and 1, localised below.
    SetCaption(Action("ActionSetScanText"), 201, u"Scan as text");
    SetCaption(Action("ActionSetScanImage"), 203, u"Text as image");

    // The texts other modules show, in the interface language.
    TScanCorrections[0].Message = LocalizedText(62, u"We suspect scan moved out of line.");
    TScanCorrections[1].Message =
        LocalizedText(60, u"Scan was too slow. For better results, try scanning smoothly in one fluent motion");
    TScanCorrections[2].Message =
        LocalizedText(61, u"Scan was not fluent. For better results, try scanning smoothly in one fluent motion");
    TConf_Scanmodes[0].LongCaption = LocalizedText(200, TConf_Scanmodes[0].LongCaption);
    TConf_Scanmodes[0].ShortCaption = LocalizedText(201, TConf_Scanmodes[0].ShortCaption);
    TConf_Scanmodes[1].LongCaption = LocalizedText(202, TConf_Scanmodes[1].LongCaption);
    TConf_Scanmodes[1].ShortCaption = LocalizedText(203, TConf_Scanmodes[1].ShortCaption);
    // Each message goes from UTF-8 to UTF-16 for the lookup and back to UTF-8 for storage.
    MsgNothingRecognised = Utf16ToUtf8(LocalizedText(210, U(MsgNothingRecognised)));
    MsgEngineObjectsMissing = Utf16ToUtf8(LocalizedText(211, U(MsgEngineObjectsMissing)));
    MsgPenConnected = Utf16ToUtf8(LocalizedText(212, U(MsgPenConnected)));
    MsgPenDisconnected = Utf16ToUtf8(LocalizedText(213, U(MsgPenDisconnected)));
    MsgUnsavedChanges = Utf16ToUtf8(LocalizedText(214, U(MsgUnsavedChanges)));

    // The Say out loud submenu's own entry is ticked from the voice setting, like the two
    // read-aloud actions above.
    Action("MenuSayOutLoud")->setChecked(settings.GetVoiceEnabled());
    if (hooks_.LocalizeSettings)
        hooks_.LocalizeSettings();
}

// OpenWebPage also ignores an empty address.
void TPLForm::RefreshWebEntries()
{
    // An address left empty opens nothing, so its entry is off.
    auto& settings = pl::Settings();
    Action("ActionWebsite")->setEnabled(!settings.GetWebSiteAddress().empty());
    Action("ActionSupportWebsite")->setEnabled(!settings.GetSupportAddress().empty());
    Action("ActionFAQ")->setEnabled(!settings.GetFAQAddress().empty());
}

// Updates thesaurus availability and the language check marks. It returns at once until SetUpPages
// has added the collection frame to frames_. thesaurusAvailable_ set here is what
// ApplyMenuEnableRow later uses to keep the thesaurus off.
void TPLForm::RefreshLanguages()
{
    Log("oading a scroll");
    if (frames_.empty())
        return;
    auto& settings = pl::Settings();
    const int scanLanguage = std::clamp(settings.GetLanguage(), 0, 15);
    const int secondLanguage = std::clamp(settings.GetMinorLanguage(), 0, 15);
    bool hasDictionary;
    if (hooks_.SetSpellLanguages) {
        // When the hook exists, its answer decides whether the scan language has a dictionary.
        hasDictionary = hooks_.SetSpellLanguages(scanLanguage, secondLanguage);
    } else {
        // Without the hook, a dictionary exists only when the language's index lies inside
        // DictionaryList and names a non-empty entry.
        const auto index = LanguageDefinition(scanLanguage).DictionaryIndex;
        hasDictionary = index >= 0 && index < static_cast<int>(DictionaryList.size())
                        && !DictionaryList[static_cast<std::size_t>(index)].empty();
    }
    auto* thesaurus = Action("ActionToggleThesaurus");
    thesaurusAvailable_ = hasDictionary;
    // Losing the dictionary while thesaurus mode is selected falls back to plain text scanning.
    // With a dictionary, the entry is re-enabled only when the pen is connected and the stored
    // mode is 0 or 2.
    if (!hasDictionary) {
        thesaurus->setEnabled(false);
        if (selectedMode_ == 2)
            SetScanText();
    } else if (plTrayIconIndex_ != ImageDisconnected) {
        const auto mode = settings.GetScanMode();
        if (mode == 0 || mode == 2)
            thesaurus->setEnabled(true);
    }
    // Only five entries exist, so a clamped scan language of 5..15 leaves none checked.
    for (int row = 0; row < static_cast<int>(languageItems_.size()); ++row)
        languageItems_[static_cast<std::size_t>(row)]->setChecked(row == scanLanguage);
    // This value is not clamped; any row outside the entries simply checks none.
    const int translation = settings.GetTranslationLanguage();
    for (int row = 0; row < static_cast<int>(translationItems_.size()); ++row)
        translationItems_[static_cast<std::size_t>(row)]->setChecked(row == translation);
}

// Builds the two tabs only on the first call, when PageControl is empty; later calls only refresh.
// Tab 0 is the text editor page and tab 1 holds the collection frame, the index that
// ShowImageCollector, OpenFile and SaveAs rely on. Pushing the frame into frames_ is what lets
// RefreshLanguages do its work.
void TPLForm::SetUpPages()
{
    if (PageControl->count() == 0) {
        TabSheetText = new QWidget(PageControl);
        TabSheetText->setObjectName("TabSheetText");
        PageControl->addTab(TabSheetText, "Text editor");
        TabSheetCollection = new QWidget(PageControl);
        TabSheetCollection->setObjectName("TabSheetCollection");
        auto* layout = new QVBoxLayout(TabSheetCollection);
        layout->setContentsMargins(0, 0, 0, 0);
        PageControl->addTab(TabSheetCollection, "Scans collection");
        collectionFrame_ = new TPLImageCollectorFrame(TabSheetCollection);
        collectionFrame_->setObjectName("FrameImageCollector");
        layout->addWidget(collectionFrame_);
        collectionFrame_->show();
        frames_.push_back(collectionFrame_);
        PageControl->setCurrentIndex(0);
    }
    RefreshLanguages();
    RefreshCaptions();
}

// Stores the mode and the one-word flag, then lets AssureModes settle the final modes, which may
// rewrite the stored mode.
void TPLForm::SetModeAndAssure(std::int32_t scanMode, bool oneWord)
{
    auto& settings = pl::Settings();
    settings.SetScanMode(scanMode);
    settings.SetScanOneWord(oneWord);
    AssureModes();
}

// After AssureModes has applied the effective row, the row is applied again for the displayed
// mode. The displayed mode also picks the short caption, so it must be a valid index of
// TConf_Scanmodes.
void TPLForm::SetScanText()
{
    SetModeAndAssure(0, false);
    const auto displayed = DisplayedMode();
    ApplyRowOfMode(displayed);
    ShowBalloon(CaptionWithValue(LocalizedText(1, u"Scan Mode"),
                                 TConf_Scanmodes.at(static_cast<std::size_t>(displayed)).ShortCaption),
                2500, 0);
}

// The one-word flag is cleared only when leaving stored mode 2 or 6, or when thesaurus mode is
// selected; in every other case it is kept. The balloon shows the selected mode, not the stored
// one.
void TPLForm::SetScanImage()
{
    auto& settings = pl::Settings();
    const auto stored = settings.GetScanMode();
    if (stored == 2 || stored == 6 || selectedMode_ == 2)
        settings.SetScanOneWord(false);
    settings.SetScanMode(1);
    AssureModes();
    ApplyRowOfMode(effectiveMode_);
    ShowBalloon(CaptionWithValue(LocalizedText(1, u"Scan Mode"),
                                 TConf_Scanmodes.at(static_cast<std::size_t>(selectedMode_)).ShortCaption),
                2500, 0);
}

// Choosing the mode that is already selected returns to text scanning, so each entry works as an
// on/off switch. For example, ToggleTranslate with selectedMode_ 5 runs SetScanText,
// RefreshCaptions unticks the entry, and the balloon then says Off.
void TPLForm::ToggleMode(std::int32_t mode, bool oneWord, QAction* entry, int captionOffset,
                         std::u16string_view english)
{
    if (selectedMode_ == mode)
        SetScanText();
    else
        SetModeAndAssure(mode, oneWord);
    ShowBalloon(CaptionWithValue(LocalizedText(captionOffset, english), OnOff(entry)), 2500, 0);
}

// The thesaurus is stored as mode 0 with the one-word flag set, not as mode 2; which mode then
// becomes selected is left to DecideModes.
void TPLForm::ToggleThesaurus()
{
    auto* entry = Action("ActionToggleThesaurus");
    if (selectedMode_ == 2) {
        SetScanText();
    } else {
        SetModeAndAssure(0, true);
    }
    ShowBalloon(CaptionWithValue(LocalizedText(15, u"Thesaurus"), OnOff(entry)), 2500, 0);
}

// Translate Text uses mode 5 without the one-word flag; word translation uses 6 and dictionary
// uses 7, both with the flag; mode 8 is stored without it.
void TPLForm::ToggleTranslate()
{
    ToggleMode(5, false, Action("ActionToggleTranslate"), 24, u"Translate Text");
}

void TPLForm::ToggleTranslateWord()
{
    ToggleMode(6, true, Action("ActionToggleTranslateWord"), 25, u"One word at a time");
}

void TPLForm::ToggleDictionary()
{
    ToggleMode(7, true, Action("ActionToggleDictionary"), 26, u"Dictionary");
}

void TPLForm::ToggleTweet()
{
    ToggleMode(8, false, Action("ActionToggleTweet"), 28, u"Twitter");
}

// Both the scan language and the second language take the row. RefreshLanguages runs before
// RefreshCaptions so the thesaurus state is already updated when the captions are drawn.
void TPLForm::SelectLanguage(int row)
{
    auto& settings = pl::Settings();
    settings.SetLanguage(row);
    settings.SetMinorLanguage(row);
    for (int i = 0; i < static_cast<int>(languageItems_.size()); ++i)
        languageItems_[static_cast<std::size_t>(i)]->setChecked(i == row);
    RefreshLanguages();
    RefreshCaptions();
    ShowBalloon(CaptionWithValue(LocalizedText(16, u"Languages"), U(LanguageName(row))), 2500, 0);
}

// While mode 5 or 6 is selected, only the captions change; otherwise picking a target language
// also switches to full-text translation, mode 5.
void TPLForm::SelectTranslationLanguage(int row)
{
    pl::Settings().SetTranslationLanguage(row);
    for (int i = 0; i < static_cast<int>(translationItems_.size()); ++i)
        translationItems_[static_cast<std::size_t>(i)]->setChecked(i == row);
    if (selectedMode_ == 5 || selectedMode_ == 6)
        RefreshCaptions();
    else
        SetModeAndAssure(5, false);
    ShowBalloon(CaptionWithValue(LocalizedText(23, u"Translate to"), U(LanguageName(row))), 2500, 0);
}

void TPLForm::SelectSeperator(const QString& caption)
{
    // The '&' characters are removed before comparing, and the first row whose caption matches
    // wins. A caption that matches no row changes nothing and shows no balloon.
    const auto name = QString(caption).remove('&').toStdString();
    for (std::size_t row = 0; row < TLineSeperator.size(); ++row) {
        if (TLineSeperator[row].Caption != name)
            continue;
        pl::Settings().SetLineSeperator(static_cast<std::int32_t>(row));
        // Only separator entries whose index equals the row are ticked; the list was filled in
        // table order, so indices and rows agree.
        for (std::size_t i = 0; i < seperatorItems_.size(); ++i)
            seperatorItems_[i]->setChecked(i == row);
        RefreshCaptions();
        ShowBalloon(CaptionWithValue(LocalizedText(5, u"Separators"), U(name)), 2500, 0);
        return;
    }
}

void TPLForm::MoreLanguages()
{
    // The settings dialog's fourth tab holds the languages.
    if (hooks_.SelectSettingsPage)
        hooks_.SelectSettingsPage(3);
    Settings();
}

// Flips the voice setting and stops any speech already under way. Both Say out loud and Read aloud
// lead here.
void TPLForm::Speakout()
{
    auto& settings = pl::Settings();
    settings.SetVoiceEnabled(!settings.GetVoiceEnabled());
    auto* entry = Action("ActionSpeakout");
    entry->setChecked(settings.GetVoiceEnabled());
    if (speech_)
        speech_->StopSpeaking();
    RefreshCaptions();
    ShowBalloon(CaptionWithValue(LocalizedText(6, u"Say out loud"), OnOff(entry)), 2500, 0);
}

// SetVolume and SetRate only store the value; RefreshCaptions then moves the check mark and the
// value shown in the submenu caption.
void TPLForm::SetVolume(std::int32_t volume)
{
    pl::Settings().SetTTSVolume(volume);
    RefreshCaptions();
    ShowBalloon(CaptionWithValue(LocalizedText(11, u"Volume"), U(std::to_string(volume))), 2500, 0);
}

void TPLForm::SetRate(std::int32_t rate)
{
    pl::Settings().SetTTSSpeed(rate);
    RefreshCaptions();
    ShowBalloon(CaptionWithValue(LocalizedText(7, u"Rate"), U(std::to_string(rate))), 2500, 0);
}

// Brings the window forward and shows the collection tab when it exists. AssureModes then runs
// because the active page is one of the inputs DecideModes uses.
void TPLForm::ShowImageCollector()
{
    show();
    raise();
    activateWindow();
    if (PageControl->count() > 1)
        PageControl->setCurrentIndex(1);
    AssureModes();
}

// If the dialog is already showing, it is only raised, and neither the padding nor the menus are
// refreshed. Otherwise the padding width, the languages and the captions are reread after
// ShowSettings returns.
void TPLForm::Settings()
{
    if (hooks_.SettingsShowing && hooks_.SettingsShowing()) {
        if (hooks_.RaiseSettings)
            hooks_.RaiseSettings();
        return;
    }
    if (hooks_.ShowSettings)
        hooks_.ShowSettings();
    minimalWidth_ = pl::Settings().GetPasteWhitespacePadding();
    RefreshLanguages();
    RefreshCaptions();
}

// The reader check only warns: the manual is opened in any case. A query that is still running
// after five seconds is killed and counts as no reader found.
void TPLForm::UsersManual()
{
    // A reader is installed when the desktop names a default application
    // for PDF files.
    bool readerInstalled = false;
    {
        QProcess query;
        query.start("xdg-mime", {"query", "default", "application/pdf"});
        if (query.waitForFinished(5000))
            readerInstalled = query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
                              && !query.readAllStandardOutput().trimmed().isEmpty();
        else
            query.kill();
    }
    if (!readerInstalled)
        ShowBalloon(u"No PDF reader was found. Install a PDF reader from your distribution's software "
                    u"collection to read the users manual.",
                    2500, 1);
    QDir folder(Q(ProgramFolder()));
    // Manuals are matched by file name pattern in the program folder, sorted by name, and the
    // first match is opened with xdg-open in a detached process.
    const auto manuals = folder.entryList({"Penlyn Users Manual*.pdf"}, QDir::Files | QDir::Hidden | QDir::System,
                                          QDir::Name);
    if (manuals.isEmpty()) {
        ShowBalloon(u"PDF not found", 6000, 2);
        return;
    }
    QProcess::startDetached("xdg-open", {folder.absoluteFilePath(manuals.first())});
}

void TPLForm::ShowTrainer()
{
    hooks_.ShowTrainer();
}

void TPLForm::About()
{
    if (hooks_.ShowAbout)
        hooks_.ShowAbout();
}

// Returns true when the caller may go ahead. That holds without asking when there is no collection
// frame, nothing is modified, or no images are left; otherwise the user's answer to the
// unsaved-changes question decides.
bool TPLForm::UnsavedScansMayBeLost()
{
    // A collection emptied by Clear or by deleting its images stays modified
    // but has nothing to lose, and could not be saved either.
    if (!collectionFrame_ || !collectionFrame_->Modified()
        || collectionFrame_->GetImageCount() == 0)
        return true;
    return hooks_.Confirm(Q(LocalizedText(214, U(MsgUnsavedChanges))));
}

void TPLForm::TrayExit()
{
    if (!UnsavedScansMayBeLost())
        return;
    // closeAllowed_ is set before Terminate runs, and only after the user has agreed to lose
    // unsaved scans.
    closeAllowed_ = true;
    Terminate();
}

void TPLForm::MainMenuExit()
{
    if (!UnsavedScansMayBeLost())
        return;
    // Closing the application's main form ends the program.
    closeAllowed_ = true;
    if (hooks_.CloseMainForm)
        hooks_.CloseMainForm();
    Terminate();
}

// Unlike exit, this asks every time, even when nothing is modified. The hook clears only on a yes,
// but the current folder goes back to the program folder either way.
void TPLForm::ClearCollection()
{
    if (hooks_.Confirm(Q(LocalizedText(214, U(MsgUnsavedChanges)))) && hooks_.ClearCollection)
        hooks_.ClearCollection();
    QDir::setCurrent(Q(ProgramFolder()));
}

// A hook that supplies the name replaces the dialog. The dialog's folder is remembered even when
// it is cancelled, in which case the name is empty and nothing is opened.
void TPLForm::OpenFile()
{
    QString fileName;
    if (hooks_.OpenFileName)
        fileName = hooks_.OpenFileName();
    else {
        QFileDialog dialog(this);
        dialog.setDefaultSuffix("rtf");
        dialog.setNameFilters({"Penlyn supported files (*.rtf *.txt *.plscroll)", "Text formats (*.rtf *.txt)",
                               "Image scroll (*.plscroll)"});
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDirectory(FileDialogFolder());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().first();
        RememberFileDialogFolder(fileName);
    }
    if (!fileName.isEmpty())
        OpenFile(fileName);
}

void TPLForm::OpenFile(const QString& fileName)
{
    // Restores the program folder as current directory on every way out of this method, including
    // a rejected name, a load failure and an exception.
    struct BackToProgramFolder {
        ~BackToProgramFolder() { QDir::setCurrent(Q(ProgramFolder())); }
    } back;
    const QString upper = fileName.toUpper();
    // The check is case-insensitive and needs the extension at the very end. For example,
    // "a.plscroll" has size 10 with the match at 1, and 1 + 9 == 10 passes, while "a.plscroll.txt"
    // gives 10 != 14 and is refused.
    const auto at = upper.indexOf(".PLSCROLL");
    // Only collection files can be opened: there is no text editor page.
    if (at < 0 || at + 9 != upper.size()) {
        ReportError("Cannot open file \"" + fileName.toStdString() + "\". " + MsgOpensCollectionsOnly);
        return;
    }
    if (!hooks_.LoadCollection)
        return;
    std::optional<int> count;
    try {
        count = hooks_.LoadCollection(fileName);
    } catch (const std::exception& e) {
        // The images read before the fault stay in the collection, with
        // what it held before.
        ReportError(e.what());
        return;
    }
    // An empty result leaves the tab name, the status panel and the current page untouched.
    if (!count)
        return;
    PageControl->setTabText(1, QFileInfo(fileName).fileName());
    // Panel 0 uses the singular only for a count of exactly 1.
    panels_[0]->setText(QString::number(*count) + (*count == 1 ? " Line loaded" : " Lines loaded"));
    QCoreApplication::processEvents();
    PageControl->setCurrentIndex(1);
    RefreshLanguages();
    RefreshCaptions();
}

void TPLForm::SaveAs()
{
    if (!hooks_.SaveCollectionAs)
        return;
    // The tab takes the saved file's name only when the hook returns a path.
    if (const auto saved = hooks_.SaveCollectionAs())
        PageControl->setTabText(1, QFileInfo(*saved).fileName());
}

// Only the setting and its check mark change here. AutoCrop, by contrast, runs AssureModes, whose
// refresh ticks its entry from the setting.
void TPLForm::DetectColumns()
{
    auto& settings = pl::Settings();
    settings.SetDetectCentralTextInColumns(!settings.GetDetectCentralTextInColumns());
    Action("ActionDetectColumns")->setChecked(settings.GetDetectCentralTextInColumns());
}

void TPLForm::AutoCrop()
{
    auto& settings = pl::Settings();
    settings.SetTrimSurroundingBlanks(!settings.GetTrimSurroundingBlanks());
    AssureModes();
}

// RefreshCaptions shows or hides the hints frame to match the new setting.
void TPLForm::ToggleTips()
{
    auto& settings = pl::Settings();
    settings.SetShowHints(!settings.GetShowHints());
    RefreshCaptions();
}

void TPLForm::SpellSetup()
{
    if (hooks_.SpellSetup)
        hooks_.SpellSetup();
}

// An empty address opens nothing.
void TPLForm::OpenWebPage(const std::string& address)
{
    if (!address.empty())
        hooks_.OpenUrl(address);
}

} // namespace pl::app

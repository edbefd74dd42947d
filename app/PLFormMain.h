#pragma once

// The main window of penlyn. It stays hidden: the user meets the program
// through its tray icon, the icon's menu and its balloons. It owns the
// worker-event dispatcher and reacts to the pen's connection, to each swipe
// and to worker errors; it keeps the scan mode and runs the menu commands.
// Shown, it holds the scans collection.

#include "PLFormMainRules.h"
#include "PLFormMainTray.h"
#include "PLInternalForms.h"
#include "PLResultDelivery.h"
#include "PLScanDispatcher.h"
#include "PLWaitThread.h"

#include <QPointer>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QSocketNotifier;
class QTimer;
class QToolButton;

namespace pl {
class TOVLogger;
namespace platform {
class FolderWatch;
}
}

namespace pl::app {

class TAboutBox;
class TFrameHints;
class TPL1Speech;
class TPLImageCollectorFrame;
class TPLSpellChecker;
class TPLThesaurus;
class TSettingsForm;
class TTrainerInvoker;
class TTrainerThread;
class TfrmWait;

// True when the system lists an audio card (/proc/asound/cards).
bool AudioMixerPresent(const std::string& cardsFile = "/proc/asound/cards");

// What the window asks of the world and of the components it holds. Every
// hook left empty does what the product does; tests set the ones they
// watch.
struct TPLFormHooks {
    // Probes.
    std::function<bool()> AudioPresent;      // default: AudioMixerPresent()
    std::function<bool()> InternetConnected; // default: IsInternetConnected()
    // The window is in front and visible; default asks the window system.
    std::function<bool()> WindowActive;
    // The tray presenter; default: the tray host's icon where one runs,
    // else the window itself.
    std::function<std::unique_ptr<TTrayPresenter>()> MakeTray;

    // The workers; default: the real ones. Not owned.
    TLinkedProcesses* Processes = nullptr;
    std::chrono::milliseconds Settle{300};

    // Dialogs and outside programs.
    std::function<void(const QString& text)> FatalDialog;
    std::function<bool(const QString& question)> Confirm;
    std::function<QString()> OpenFileName;
    std::function<bool(const std::string& address)> OpenUrl; // default: OpenURLInBrowser

    // The speech object; default: espeak-ng through the sound server.
    std::function<std::unique_ptr<TPL1Speech>()> MakeSpeech;
    // The program's wait form (not owned); the window makes its own when
    // none is given.
    TfrmWait* WaitForm = nullptr;
    std::chrono::milliseconds WaitDelay = TNotifyWaitThread::DefaultDelay;
    // The program's settings dialog (not owned). The hooks after it do by
    // default what the dialog does; without a dialog they do nothing.
    TSettingsForm* SettingsForm = nullptr;
    std::function<bool()> SettingsShowing;
    std::function<void()> RaiseSettings;
    std::function<void()> ShowSettings;
    std::function<void(int page)> SelectSettingsPage;
    std::function<void()> RunFirstRun;
    std::function<void()> LocalizeSettings;
    std::function<void()> CloseMainForm;
    // The about box; default: shown modally, one at a time.
    std::function<void()> ShowAbout;
    // Points the spell checker and thesaurus at the scan language (and the
    // second language); answers whether the scan language has a
    // dictionary. Default: the window's spell checker and thesaurus.
    std::function<bool(int scanLanguage, int secondLanguage)> SetSpellLanguages;
    std::function<void()> SpellSetup;
    // The scans collection's commands; default: the collection frame's.
    std::function<void()> ClearCollection;
    // Loads a collection file; answers the number of images, nothing when
    // the user chose to keep the collection as it is, and throws on a file
    // it cannot read.
    std::function<std::optional<int>(const QString& file)> LoadCollection;
    // Runs the save-as dialog; the saved file, or nothing.
    std::function<std::optional<QString>()> SaveCollectionAs;

    // The analyser and the trainer; default: their libraries in the program
    // folder.
    std::function<bool()> IsAnalyzerAvailable;
    std::function<void(const std::string& file)> SetSrcFileName;
    std::function<void()> ShowTrainer;
    std::function<void()> TerminateTrainer;
    // The services through which results are delivered (typing, pasting,
    // translation, posting, dialogs, analyser, player, speech); default:
    // the program's own.
    std::function<std::unique_ptr<TDeliveryServices>(TDeliveryComponents)> MakeDeliveryServices;
};

class TPLForm : public TPLBasicForm, public TScanEventHandlers, public TDeliveryWindow {
    Q_OBJECT
public:
    static constexpr int ImageConnected = 12;
    static constexpr int ImageScanning = 13;
    static constexpr int ImageDisconnected = 14;
    static constexpr const char* Tag = "PENLYN_APPLICATION";

    // Creates the components and runs FormCreate.
    explicit TPLForm(TPLFormHooks hooks = {}, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TPLForm() override;

    // The balloon: the only way the program tells the user something
    // outside dialogs. severity 1 shows the warning icon.
    void ShowBalloon(const std::u16string& text, std::int32_t ms, int severity) override;
    void ShowLastScanPreview() override;

    // What the result delivery asks of the window.
    void SetStatusText(const std::u16string& text) override;
    void SetCurrentText(const std::u16string& text) override { currentText_ = text; }
    void CancelNotify() override;
    void FreeNotify() override { FreeWaitNotifier(); }
    void HideWaitForm() override;
    TPLImageCollectorFrame* CollectionInFront() override;
    QWidget* DialogOwner() override { return this; }

    // Worker events.
    void ScanEventConnect() override;
    void ScanEventDisconnect() override;
    void ScanEventScanStart() override;
    void ScanEventScanEnd() override;
    void HandleImageReady(const TBitmap& lineImage) override;
    void HandleAcceptedText(const std::u16string& text) override;
    void ScanEventError(const std::u16string& error) override;

    // Creates the two pages and the collection frame; then refreshes
    // languages and captions.
    void SetUpPages();

    void AssureModes();
    void RefreshCaptions();
    void RefreshLanguages();
    void ApplyMenuEnableRow(TMenuRow row);

    // Session and power: the end of the session closes the program, a
    // suspend lets closing the window end it until the resume.
    void QueryEndSession();
    void EndSession();
    void PowerBroadcast(bool suspend);

    // Commands that the menus run.
    void SetScanText();
    void SetScanImage();
    void ToggleThesaurus();
    void ToggleTranslate();
    void ToggleTranslateWord();
    void ToggleDictionary();
    void ToggleTweet();
    void SelectLanguage(int row);
    void SelectTranslationLanguage(int row);
    void SelectSeperator(const QString& caption);
    void MoreLanguages();
    void Speakout();
    void SetVolume(std::int32_t volume);
    void SetRate(std::int32_t rate);
    void ShowImageCollector();
    void Settings();
    void UsersManual();
    void ShowTrainer();
    void About();
    // The two exit commands; with unsaved scans in the collection they ask
    // first, and No keeps the program running.
    void TrayExit();
    void MainMenuExit();
    void ClearCollection();
    void OpenFile();
    void OpenFile(const QString& fileName);
    void SaveAs();
    void DetectColumns();
    void AutoCrop();
    void ToggleTips();
    void TogglePreview();
    void SpellSetup();
    void OpenWebPage(const std::string& address);

    // The click on the tray icon: the tray menu at the mouse.
    void TrayIconClick();

    // State, for the program and its tests.
    std::int32_t SelectedMode() const { return selectedMode_; }
    std::int32_t EffectiveMode() const override { return effectiveMode_; }
    std::int32_t DisplayedMode() const;
    bool WindowActive() const { return windowActive_; }
    bool CloseAllowed() const { return closeAllowed_; }
    bool AudioPresent() const { return audioPresent_; }
    bool AnalyserAvailable() const { return analyserAvailable_; }
    std::int32_t MinimalWidth() const override { return minimalWidth_; }
    // The hidden icon's index: the connection as last announced (12, 14).
    int TrayIconIndex() const { return trayIconIndex_; }
    // The visible icon's index (12, 13, 14).
    int plTrayIconIndex() const { return plTrayIconIndex_; }
    QString TrayHint() const { return trayHint_; }
    QString StatusPanelText(int panel) const;
    bool TerminateRequested() const { return terminateRequested_; }
    // The creation failed in its guarded part (the fatal dialog was shown).
    bool CreationFailed() const { return creationFailed_; }
    bool TrayHostPresent() const { return trayHostPresent_; }
    TScanDispatcher* Dispatcher() const { return dispatcher_.get(); }
    TTrayPresenter& TrayPresenter() const { return *tray_; }
    const std::u16string& CurrentText() const { return currentText_; }
    TPL1Speech* Speech() const { return speech_.get(); }
    TWaitNotifier& WaitNotifier() const { return *waitNotifier_; }
    TPLImageCollectorFrame* CollectionFrame() const { return collectionFrame_; }
    TTrainerInvoker* Invoker() const { return invoker_.get(); }

    // Components, named as their objectName.
    QTimer* TimerMonitor = nullptr;
    QTimer* TimerBalloon = nullptr;
    QLabel* ImageOrig = nullptr;
    QToolButton* ButtonPreview = nullptr;
    QStatusBar* statusBar = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetText = nullptr;
    QWidget* TabSheetCollection = nullptr;
    TFrameHints* FrameHints = nullptr;
    TPLSpellChecker* AddictSpell3 = nullptr;
    TPLThesaurus* Thesaurus3 = nullptr;
    QLabel* BalloonLine = nullptr;
    QMenu* PopupMenuIcon = nullptr;
    QMenu* PopupMenuLanguage = nullptr;
    QMenu* PopupMenuSeperator = nullptr;
    QMenu* MenuFile = nullptr;
    QMenu* MenuTools = nullptr;
    QMenu* MenuHelp = nullptr;
    QMenu* MenuWindow = nullptr;

    // An action or submenu entry by objectName; throws when there is none.
    QAction* Action(const char* name) const;

signals:
    // The program is to end (the exit commands, the session's end, a fatal
    // start-up failure).
    void TerminateApplication();

private slots:
    // logind's announcement before and after the system sleeps.
    void PrepareForSleep(bool sleeping);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void CreateComponents();
    void CreateMenus();
    void CreateMainMenu();
    void BuildLanguageMenus();
    void BuildSeperatorMenus();
    void DrawEmptyPreview();
    void FormCreate();
    void FormDestroy();
    bool FormCloseQuery();
    void FormResize();
    void TimerMonitorTimer();
    void TimerBalloonTimer();
    void ConnectSession();
    void Terminate();
    // The tray host stopped (the window takes the icon's place) or started
    // again (the icon takes over).
    void TrayHostChanged(bool present);

    void SetTrayImages(int index);
    void SetPlTrayImage(int index);
    void ApplyRowOfMode(std::int32_t mode);
    void SetModeAndAssure(std::int32_t scanMode, bool oneWord);
    void ToggleMode(std::int32_t mode, bool oneWord, QAction* entry, int captionOffset,
                    std::u16string_view english);
    void RefreshWebEntries();
    // True when the collection holds no unsaved scans, or the user agreed to
    // lose them.
    bool UnsavedScansMayBeLost();
    bool IsWindowActiveNow() const;
    bool CollectionPageActive() const;
    void Log(const std::string& text);
    void FreeWaitNotifier();
    TResultDelivery& Delivery();
    void SetDefaultHooks();
    QAction* MakeAction(const char* name, const QString& text, bool checkable = false);
    QMenu* MakeMenu(const char* name, const QString& title, QWidget* parent);

    TPLFormHooks hooks_;
    TOVLogger* logger_ = nullptr;
    std::unique_ptr<TLinkedProcesses> ownProcesses_;
    std::unique_ptr<TScanDispatcher> dispatcher_;
    // Wakes TimerMonitor's pass when a file of the work folder changes.
    std::unique_ptr<platform::FolderWatch> workFolderWatch_;
    QSocketNotifier* workFolderNotifier_ = nullptr;
    std::unique_ptr<TTrayPresenter> tray_;
    std::int32_t selectedMode_ = 0;
    std::int32_t effectiveMode_ = 0;
    bool windowActive_ = false;
    bool closeAllowed_ = false;
    bool analyserAvailable_ = false;
    bool audioPresent_ = false;
    bool trayHostPresent_ = false;
    bool shownBeforeTrayLoss_ = false;
    bool terminateRequested_ = false;
    bool creationFailed_ = false;
    TfrmWait* waitForm_ = nullptr;
    std::unique_ptr<TDeliveryServices> deliveryServices_;
    std::unique_ptr<TResultDelivery> delivery_;
    bool destroyed_ = false;
    bool thesaurusAvailable_ = true;
    std::int32_t minimalWidth_ = 0;
    int previewHeight_ = 0;
    std::vector<QWidget*> frames_;
    TPLImageCollectorFrame* collectionFrame_ = nullptr;
    std::unique_ptr<TPL1Speech> speech_;
    std::unique_ptr<TfrmWait> ownWaitForm_;
    std::unique_ptr<TWaitNotifier> waitNotifier_;
    QPointer<TAboutBox> aboutBox_;
    std::unique_ptr<TTrainerThread> trainerJob_;
    std::unique_ptr<TTrainerInvoker> invoker_;
    std::u16string currentText_;
    int trayIconIndex_ = ImageConnected;
    int plTrayIconIndex_ = ImageConnected;
    QString trayHint_;
    std::array<QLabel*, 5> panels_{};
    std::vector<QAction*> languageItems_;
    std::vector<QAction*> translationItems_;
    std::vector<QAction*> seperatorItems_;
};

} // namespace pl::app

/*
 * Implements the main window: it builds the widgets, menus, tray presenter and wait notifier, then
 * runs a guarded start-up that creates the scan dispatcher, the speech object and the first menu
 * state. SetDefaultHooks runs first because CreateComponents and FormCreate call through hooks_
 * (MakeTray, WaitForm, MakeSpeech, AudioPresent), and CreateComponents runs before FormCreate
 * because the start-up reads ImageOrig, tray_ and the timers. Worker events update the two tray
 * icon indices and the menu row, and report to the user through ShowBalloon. Recognised lines and
 * text pass to a TResultDelivery made on first use. Closing or minimising only hides the window
 * until a session end or a suspend sets closeAllowed_; Terminate then emits TerminateApplication
 * and quits the event loop.
 */
#include "PLFormMain.h"

#include "About.h"
#include "LinkScanAnalyze.h"
#include "LinkSendKeys.h"
#include "LinkTrainer.h"
#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFormConfig.h"
#include "PLFormWait.h"
#include "PLFrameHints.h"
#include "PLFrameImageCollector.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLSpeechU.h"
#include "PLOCR.h"
#include "PLSpellComponents.h"
#include "PLStageFiles.h"
#include "PLUtilFunctions.h"
#include "eventloop/FolderWatch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>

namespace pl::app {

namespace {

// Milliseconds until TimerBalloon hides a balloon; FormCreate also sets it as the timer's
// interval.
constexpr int BalloonHideInterval = 6000;
// Fixed height of the preview label. FormCreate reads it back into previewHeight_, which
// TogglePreview restores and DrawEmptyPreview paints into.
constexpr int DesignedPreviewHeight = 64;
// Fixed widths of the status panels by index. Entry 0 is never read because the first panel
// stretches, and since panels_ holds five labels only entries 1 to 4 are used.
constexpr std::array<int, 6> PanelWidths{250, 120, 100, 90, 60, 90};

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

} // namespace

// Returns true at the first line whose first non-space character is a digit. For example, " 0 [PCH
// ]: ..." gives true, while "--- no soundcards ---" or a file that cannot be opened gives false.
bool AudioMixerPresent(const std::string& cardsFile)
{
    // Each card is a line " <n> [<id> ]: ..."; without cards the file says
    // "--- no soundcards ---".
    std::ifstream in(cardsFile);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(' ');
        // The cast keeps std::isdigit away from negative char values, which it does not accept.
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])))
            return true;
    }
    return false;
}

TPLForm::TPLForm(TPLFormHooks hooks, QWidget* parent) : TPLBasicForm(parent), hooks_(std::move(hooks))
{
    SetDefaultHooks();
    CreateComponents();
    FormCreate();
}

// Fills only the hooks the caller left empty, so any hook a test sets stays as given. The
// settings-dialog hooks get defaults only when SettingsForm is set; without it they stay empty,
// and callers must test them, as FormCreate does with RunFirstRun.
void TPLForm::SetDefaultHooks()
{
    auto& h = hooks_;
    if (!h.AudioPresent)
        h.AudioPresent = [] { return AudioMixerPresent(); };
    if (!h.InternetConnected)
        h.InternetConnected = [] { return IsInternetConnected(); };
    if (!h.OpenUrl)
        h.OpenUrl = [](const std::string& address) { return OpenURLInBrowser(address); };
    // Without injected workers, the window owns a TWorkerProcesses and points the hook at it.
    // ownProcesses_ is declared before dispatcher_, so it is destroyed after the dispatcher that
    // uses it.
    if (!h.Processes) {
        ownProcesses_ = std::make_unique<TWorkerProcesses>();
        h.Processes = ownProcesses_.get();
    }
    if (!h.FatalDialog)
        h.FatalDialog = [this](const QString& text) {
            QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Abort,
                            this);
            box.exec();
        };
    if (!h.Confirm)
        h.Confirm = [this](const QString& question) {
            return QMessageBox::question(this, QApplication::applicationDisplayName(), question,
                                         QMessageBox::Yes | QMessageBox::No)
                   == QMessageBox::Yes;
        };
    if (!h.MakeDeliveryServices)
        h.MakeDeliveryServices = [](TDeliveryComponents components) {
            return pl::app::MakeDeliveryServices(std::move(components));
        };
    if (!h.MakeSpeech)
        h.MakeSpeech = [] { return std::make_unique<TPL1Speech>(); };
    if (!h.ShowAbout)
        h.ShowAbout = [this] {
            if (aboutBox_ && aboutBox_->isVisible()) {
                aboutBox_->raise();
                aboutBox_->activateWindow();
                return;
            }
            // The unique_ptr deletes the box when exec returns, even though the window is also its
            // parent.
            std::unique_ptr<TAboutBox> box(new TAboutBox(this));
            aboutBox_ = box.get();
            box->exec();
        };
    // The dialog is captured by raw pointer and is not owned, so it must outlive every call of
    // these hooks.
    if (auto* dialog = h.SettingsForm) {
        if (!h.SettingsShowing)
            h.SettingsShowing = [dialog] { return dialog->isVisible(); };
        if (!h.RaiseSettings)
            h.RaiseSettings = [dialog] {
                dialog->raise();
                dialog->activateWindow();
            };
        if (!h.ShowSettings)
            h.ShowSettings = [dialog] { dialog->ShowModal(); };
        if (!h.SelectSettingsPage)
            h.SelectSettingsPage = [dialog](int page) { dialog->PageControl->setCurrentIndex(page); };
        if (!h.RunFirstRun)
            h.RunFirstRun = [dialog] { dialog->RunWizard(); };
        if (!h.LocalizeSettings)
            h.LocalizeSettings = [dialog] { dialog->LocalizeDialog(); };
        if (!h.CloseMainForm)
            h.CloseMainForm = [dialog] { dialog->close(); };
    }
    if (!h.IsAnalyzerAvailable)
        h.IsAnalyzerAvailable = [] { return pl::app::IsAnalyzerAvailable(); };
    if (!h.SetSrcFileName)
        h.SetSrcFileName = [](const std::string& file) { analyzer::SetSrcFileName(file); };
    if (!h.ShowTrainer)
        h.ShowTrainer = [this] {
            trainerJob_ = std::make_unique<TTrainerThread>("Trainer");
            trainerJob_->Run();
        };
    if (!h.TerminateTrainer)
        h.TerminateTrainer = [] { pl::app::TerminateTrainer(); };
    if (!h.SetSpellLanguages)
        h.SetSpellLanguages = [this](int scan, int second) {
            const auto& row = LanguageDefinition(scan);
            AddictSpell3->SetUILanguage(row.SpellCheckerUILanguage);
            Thesaurus3->SetUILanguage(row.ThesaurusUILanguage);
            const bool hasDictionary = TPLSpellChecker::OffersDictionary(scan);
            if (hasDictionary) {
                AddictSpell3->SetMainDictionary(scan);
                if (second != scan && TPLSpellChecker::OffersDictionary(second))
                    AddictSpell3->AddMainDictionary(second);
            }
            Thesaurus3->SetLanguage(scan);
            return hasDictionary;
        };
    if (!h.SpellSetup)
        h.SpellSetup = [this] { AddictSpell3->Setup(this); };
    if (!h.ClearCollection)
        h.ClearCollection = [this] {
            if (collectionFrame_)
                collectionFrame_->ClearImages();
        };
    if (!h.LoadCollection)
        h.LoadCollection = [this](const QString& file) -> std::optional<int> {
            if (!collectionFrame_)
                throw EPLError("The collection was not loaded");
            if (!collectionFrame_->LoadFromFile(file))
                return std::nullopt;
            return collectionFrame_->GetImageCount();
        };
    if (!h.SaveCollectionAs)
        h.SaveCollectionAs = [this]() -> std::optional<QString> {
            if (!collectionFrame_)
                return std::nullopt;
            // The frame names itself after the file it saved to.
            const QString before = collectionFrame_->windowTitle();
            // Clearing the title first makes a cancelled save-as visible: the title stays empty,
            // the old title is restored and nullopt is returned.
            collectionFrame_->setWindowTitle(QString());
            collectionFrame_->ActionFileSaveAsExecute();
            const QString saved = collectionFrame_->windowTitle();
            if (saved.isEmpty()) {
                collectionFrame_->setWindowTitle(before);
                return std::nullopt;
            }
            return saved;
        };
}

TPLForm::~TPLForm()
{
    // Also safe if FormDestroy already ran, because destroyed_ makes it run only once.
    FormDestroy();
}

void TPLForm::Log(const std::string& text)
{
    // Every message goes out at debug level and is tagged with Tag.
    logger_->Log(Tagged(Tag, text), TOVLogger::LevelDebug);
}

void TPLForm::CreateComponents()
{
    setObjectName("PLForm");
    // The central widget stacks its children with no margins or spacing: balloon line, page area,
    // preview strip and hints frame.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    AddictSpell3 = new TPLSpellChecker(platform::spell::HunspellBackend(),
                                       platform::spell::DefaultPersonalWordList(), this);
    AddictSpell3->setObjectName("AddictSpell3");
    Thesaurus3 = new TPLThesaurus(platform::spell::HunspellBackend(), this);
    Thesaurus3->setObjectName("Thesaurus3");
    // The thesaurus draws its stems from the spell checker, so the spell checker has to be made
    // first.
    Thesaurus3->SetStemSource(AddictSpell3);

    // Starts hidden; the switching tray presenter below receives this label and uses it when no
    // tray host is running.
    BalloonLine = new QLabel(central);
    BalloonLine->setObjectName("BalloonLine");
    BalloonLine->setWordWrap(true);
    BalloonLine->hide();
    layout->addWidget(BalloonLine);

    PageControl = new QTabWidget(central);
    PageControl->setObjectName("PageControl");
    // With the tab bar hidden, pages change only from code; CollectionPageActive treats index 1 as
    // the collection page.
    PageControl->tabBar()->hide();
    layout->addWidget(PageControl, 1);

    ImageOrig = new QLabel(central);
    ImageOrig->setObjectName("ImageOrig");
    ImageOrig->setScaledContents(true);
    // The picture is stretched into the label, so its width must not become
    // the label's (and the window's) minimum: a long swipe made the window
    // wider than the screen.
    ImageOrig->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ImageOrig->setFixedHeight(DesignedPreviewHeight);
    // Sets the starting width of 640; the height stays fixed at DesignedPreviewHeight.
    ImageOrig->resize(640, DesignedPreviewHeight);
    layout->addWidget(ImageOrig);

    FrameHints = new TFrameHints(central);
    FrameHints->setObjectName("FrameHints");
    layout->addWidget(FrameHints);
    setCentralWidget(central);

    statusBar = new QStatusBar(this);
    statusBar->setObjectName("statusBar");
    statusBar->setSizeGripEnabled(false);
    // Creates labels StatusPanel1 to StatusPanel5. Panel 0 holds the free text written by
    // SetStatusText, and the others get their widths from PanelWidths.
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i] = new QLabel(statusBar);
        panels_[i]->setObjectName(QString("StatusPanel%1").arg(i + 1));
        if (i == 0) {
            // The free-text panel takes what the others leave, by its
            // stretch: a width set from the bar's width at every resize
            // grew the window's minimum with it, and the window resized
            // itself without end.
            panels_[i]->setMinimumWidth(0);
            statusBar->addWidget(panels_[i], 1);
        } else {
            panels_[i]->setFixedWidth(PanelWidths[i]);
            statusBar->addWidget(panels_[i]);
        }
    }
    ButtonPreview = new QToolButton(statusBar);
    ButtonPreview->setObjectName("ButtonPreview");
    statusBar->addWidget(ButtonPreview);
    setStatusBar(statusBar);

    TimerMonitor = new QTimer(this);
    TimerMonitor->setObjectName("TimerMonitor");
    // 20 ms is only the starting period. Once the work folder is watched, TimerMonitorTimer
    // replaces it with the monitor's next poll delay.
    TimerMonitor->setInterval(20);
    connect(TimerMonitor, &QTimer::timeout, this, Guarded([this] { TimerMonitorTimer(); }));

    TimerBalloon = new QTimer(this);
    TimerBalloon->setObjectName("TimerBalloon");
    connect(TimerBalloon, &QTimer::timeout, this, Guarded([this] { TimerBalloonTimer(); }));

    // The menus must exist before Action looks up ActionPreview, since Action throws for an
    // unknown name, and before the tray presenter receives PopupMenuIcon.
    CreateMenus();
    CreateMainMenu();
    ButtonPreview->setDefaultAction(Action("ActionPreview"));

    // An injected presenter is taken to have a host, so the tray menu is never added to the menu
    // bar in this branch.
    if (hooks_.MakeTray) {
        tray_ = hooks_.MakeTray();
        trayHostPresent_ = true;
    } else {
        // Host availability is asked of QSystemTrayIcon. Later changes in the host reach
        // TrayHostChanged through the handler.
        auto tray = std::make_unique<TSwitchingTrayPresenter>(
            *this, *BalloonLine, [] { return QSystemTrayIcon::isSystemTrayAvailable(); });
        tray->SetHostChangedHandler([this](bool present) { TrayHostChanged(present); });
        trayHostPresent_ = tray->HostPresent();
        tray_ = std::move(tray);
        if (!trayHostPresent_) {
            // No tray host: the window is the program's face, with the tray
            // menu as its first menu.
            menuBar()->insertMenu(menuBar()->actions().value(0), PopupMenuIcon);
            PopupMenuIcon->setTitle("Penlyn");
        }
    }
    tray_->SetMenu(PopupMenuIcon);
    tray_->SetClickHandler([this] { TrayIconClick(); });
    SetTrayImages(ImageConnected);
    tray_->Show();
    // waitForm_ points either at the injected wait form or at the one this window owns in
    // ownWaitForm_.
    TfrmWait* waitForm = hooks_.WaitForm;
    if (!waitForm) {
        ownWaitForm_ = std::make_unique<TfrmWait>();
        waitForm = ownWaitForm_.get();
    }
    waitForm_ = waitForm;
    // logger_ is not assigned until FormCreate, so the notifier is given MainLogger() directly.
    waitNotifier_ = std::make_unique<TWaitNotifier>(MainLogger(), *waitForm, hooks_.WaitDelay);
    TimerMonitor->start();
}

// Any exception in the main block is recorded in failure instead of escaping. The steps after the
// block run in every case; only then does a failure show the fatal dialog and call Terminate.
// ConnectSession runs even after a failure.
void TPLForm::FormCreate()
{
    logger_ = &MainLogger();
    logger_->Name = Tag;
    logger_->LevelFlags = pl::Settings().GetLogLevelFlags();

    std::optional<std::string> failure;
    try {
        // Made first because the tray step below asks the dispatcher IsDisconnectedNow.
        dispatcher_ = std::make_unique<TScanDispatcher>(*logger_, *this, *hooks_.Processes, hooks_.Settle);

        // Reads the fixed height set in CreateComponents, so previewHeight_ is 64 here.
        previewHeight_ = ImageOrig->height();
        setWindowIcon(TrayImage(ImageConnected));
        trayHint_ = QApplication::applicationDisplayName();
        tray_->SetHint(trayHint_);

        Log("Initilizing Text to speach");
        speech_ = hooks_.MakeSpeech();
        speech_->InitVoice(this);

        Log("Processing Messages");
        // Lets pending events run in the middle of creation, including TimerMonitor ticks, which
        // find dispatcher_ already made.
        QCoreApplication::processEvents();

        try {
            Log("Looking for audion devices");
            audioPresent_ = hooks_.AudioPresent();
            // The voice stays enabled only when an audio card exists and the setting was already
            // on. When no card is found, false is written back to the settings.
            pl::Settings().SetVoiceEnabled(audioPresent_ && pl::Settings().GetVoiceEnabled());
            if (!audioPresent_)
                Log("No audion devices found");
            Log("system tray icon");
            // The starting icon and menu row follow the dispatcher's connection state at this
            // moment.
            if (dispatcher_->IsDisconnectedNow()) {
                SetTrayImages(ImageDisconnected);
                ApplyMenuEnableRow(TMenuRow::Disconnected);
            } else {
                SetTrayImages(ImageConnected);
                ApplyMenuEnableRow(MenuRowFor(false, effectiveMode_));
            }
        } catch (const std::exception& e) {
            // The workers must not outlive a window that cannot show them.
            const std::string message = e.what();
            dispatcher_.reset();
            // Rethrown with the same text, so the outer catch records it as the failure.
            throw EPLError(message);
        }

        TimerBalloon->setInterval(BalloonHideInterval);
        // The Window menu is hidden at start.
        MenuWindow->menuAction()->setVisible(false);

        Log("Initialize languages menu");
        BuildLanguageMenus();
        Log("Initialize seperators menu");
        BuildSeperatorMenus();
        Log("Set up preview image");
        DrawEmptyPreview();
        // minimalWidth_ comes from the paste whitespace padding setting; MinimalWidth returns it
        // to the delivery.
        minimalWidth_ = pl::Settings().GetPasteWhitespacePadding();
        FrameHints->LoadHints();
        RefreshLanguages();
        Log("Asuure modes");
        AssureModes();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }

    // Until a session end or a suspend sets it, closing the window only hides or minimises it.
    closeAllowed_ = false;
    analyserAvailable_ = hooks_.IsAnalyzerAvailable();
    // The analyser reads its source image from tmp/raw.bmp under the working directory.
    if (analyserAvailable_)
        hooks_.SetSrcFileName(WorkingDirectory() + "/tmp/raw.bmp");
    Log("Invoker for the scan analayzer to invoke warnings");
    invoker_ = std::make_unique<TTrainerInvoker>();
    if (pl::Settings().GetFirstTimeRun()) {
        // The first-run wizard runs only when the hook exists, that is, with a settings dialog or
        // an injected hook.
        if (hooks_.RunFirstRun)
            hooks_.RunFirstRun();
        RefreshCaptions();
        ShowBalloon(u"Icon click for options", 0, 0);
    }

    // creationFailed_ lets tests see the failure. The dialog text is the error entry's message
    // followed by the exception text in brackets and quotes, for example ["x"].
    if (failure) {
        creationFailed_ = true;
        hooks_.FatalDialog(QString::fromStdString(PLErrorType[6].Message + "[\"" + *failure + "\"]"));
        Terminate();
    }
    ConnectSession();
}

void TPLForm::FormDestroy()
{
    // A second call returns at once, so the destructor can run this after an earlier explicit
    // call.
    if (destroyed_)
        return;
    destroyed_ = true;
    if (auto* application = TPLApplication::Instance())
        application->SetTerminateHandler([](int) { QCoreApplication::quit(); });
    // Both timers stop before the members that their slots use are freed.
    TimerMonitor->stop();
    TimerBalloon->stop();
    speech_.reset();
    frames_.clear();
    hooks_.TerminateTrainer();
    ImageOrig->clear();
    invoker_.reset();
    // The wait notifier is freed before the dispatcher goes, following the same order that
    // ShowBalloon uses.
    FreeWaitNotifier();
    // Frees the monitor, which stops the workers.
    dispatcher_.reset();
}

void TPLForm::ConnectSession()
{
    // The end of the session, the termination signals and the system's
    // sleep reach the window as they would on a desktop that announces them.
    if (auto* application = TPLApplication::Instance())
        application->SetTerminateHandler([this](int) { RunGuarded([this] { QueryEndSession(); }); });
    // The session manager's commitDataRequest leads to the same QueryEndSession as a termination
    // signal does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, Guarded([this] { QueryEndSession(); }));
    auto bus = QDBusConnection::systemBus();
    // Without a system bus connection, sleep is not reported, and PowerBroadcast never runs from
    // here.
    if (bus.isConnected())
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                    "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
}

void TPLForm::PrepareForSleep(bool sleeping)
{
    // sleeping is true before the system sleeps and false after it wakes; both go to
    // PowerBroadcast.
    RunGuarded([&] { PowerBroadcast(sleeping); });
}

void TPLForm::Terminate()
{
    // The flag is set before the signal is emitted, so handlers of TerminateApplication already
    // see TerminateRequested as true.
    terminateRequested_ = true;
    emit TerminateApplication();
    QCoreApplication::quit();
}

void TPLForm::FreeWaitNotifier()
{
    if (waitNotifier_)
        waitNotifier_->Free();
}

void TPLForm::SetTrayImages(int index)
{
    // trayIconIndex_ records the last announced connection (12 or 14), while plTrayIconIndex_
    // follows the visible icon. For example, ScanEventScanStart shows 13 but leaves trayIconIndex_
    // at 12.
    trayIconIndex_ = index;
    SetPlTrayImage(index);
}

void TPLForm::SetPlTrayImage(int index)
{
    plTrayIconIndex_ = index;
    tray_->SetIcon(TrayImage(index));
}

void TPLForm::ShowBalloon(const std::u16string& message, std::int32_t ms, int severity)
{
    // The wait notifier is freed even when the text turns out empty and nothing is shown.
    FreeWaitNotifier();
    std::u16string text = message;
    // Exception text is written to the alert log, and the user sees a localised rescan request
    // with the warning icon instead.
    if (text.find(u"Exception:") != std::u16string::npos) {
        logger_->AddAlertLine(Utf16ToUtf8(text));
        text = LocalizedText(210, u"Could not recognize characters, please rescan");
        severity = 1;
    }
    if (text.empty())
        return;
    // The beep comes only after the empty-text check, so empty messages stay silent.
    tray_->Beep();
    const int seconds = BalloonTimeoutSeconds(ms);
    // Each new balloon restarts the hide timer. When the timeout works out to zero seconds, no
    // timer is started and the balloon is not hidden by this timer.
    TimerBalloon->stop();
    if (seconds > 0)
        TimerBalloon->start(BalloonHideInterval);
    // Only severity 1 maps to the warning icon; every other value, including the 2 sent by
    // ScanEventError, shows the information icon.
    tray_->ShowMessage("Penlyn", Q(text), severity == 1 ? TBalloonIcon::Warning : TBalloonIcon::Information,
                       seconds);
}

void TPLForm::TimerBalloonTimer()
{
    TimerBalloon->stop();
    // Hides the balloon by showing an empty message with no timeout.
    tray_->ShowMessage(QString(), QString(), TBalloonIcon::Information, 0);
}

// Both TimerMonitor and the work folder's socket notifier call this pass.
void TPLForm::TimerMonitorTimer()
{
    if (workFolderWatch_)
        workFolderWatch_->takeChanges();
    // Nothing more runs until the dispatcher exists and has a monitor.
    if (!dispatcher_ || !dispatcher_->Monitor())
        return;
    if (!workFolderWatch_) {
        // The pass runs when a file changes, and on the timer, at its short
        // period while swipes come and at a long one while nothing does.
        try {
            workFolderWatch_ = std::make_unique<platform::FolderWatch>(WorkFolder());
            workFolderNotifier_ = new QSocketNotifier(workFolderWatch_->fd(), QSocketNotifier::Read, this);
            connect(workFolderNotifier_, &QSocketNotifier::activated, this, Guarded([this] { TimerMonitorTimer(); }));
        } catch (const std::exception& e) {
            // After a failure the watch stays null, so the next pass tries again and the interval
            // stays at 20 ms.
            workFolderWatch_.reset();
            Log(std::string("Work folder not watched: ") + e.what());
        }
    }
    dispatcher_->Monitor()->Poll();
    // dispatcher_ and its monitor are tested again after Poll before the delay is read. The
    // interval follows the monitor's delay only while the folder is watched.
    if (workFolderWatch_ && dispatcher_ && dispatcher_->Monitor())
        TimerMonitor->setInterval(int(dispatcher_->Monitor()->NextPollDelay().count()));
}

void TPLForm::ScanEventConnect()
{
    Log("ScanEventConnect accepted");
    // Ignored while the hidden index already says connected, so repeated connect events bring no
    // new balloon.
    if (trayIconIndex_ == ImageConnected || trayIconIndex_ == ImageScanning)
        return;
    SetTrayImages(ImageConnected);
    Action("ActionSelectScanMode")->setIcon(TrayImage(ImageConnected));
    ApplyMenuEnableRow(MenuRowFor(false, effectiveMode_));
    ShowBalloon(LocalizedText(212, u"Penlyn scanner is now connected"), 6000, 0);
}

void TPLForm::ScanEventDisconnect()
{
    Log("ScanEventDisconnect accepted");
    // A second disconnect event is ignored in the same way.
    if (trayIconIndex_ == ImageDisconnected)
        return;
    SetTrayImages(ImageDisconnected);
    Action("ActionSelectScanMode")->setIcon(TrayImage(ImageDisconnected));
    ApplyMenuEnableRow(TMenuRow::Disconnected);
    ShowBalloon(LocalizedText(213, u"Penlyn scanner has been disconnected"), 6000, 0);
}

void TPLForm::ScanEventScanStart()
{
    Log("ScanEventScanStart accepted");
    SetPlTrayImage(ImageScanning);
    AssureModes();
    // Uses the mode chosen in the window while it is active, and otherwise the saved scan mode.
    // Mode 1 turns image mode on, 0 and 2 to 8 turn it off, and any other value, for example 9,
    // leaves the dispatcher as it was.
    const std::int32_t mode = windowActive_ ? selectedMode_ : pl::Settings().GetScanMode();
    if (mode == 1)
        dispatcher_->SetImageMode(true);
    else if (mode == 0 || (mode >= 2 && mode <= 8))
        dispatcher_->SetImageMode(false);
}

void TPLForm::ScanEventScanEnd()
{
    Log("ScanEventScanEnd accepted");
    AssureModes();
    SetPlTrayImage(ImageConnected);
    // Starts waiting for the result of the swipe; ShowBalloon, ScanEventError or FreeNotify free
    // the notifier again.
    waitNotifier_->Start();
}

void TPLForm::ScanEventError(const std::u16string& error)
{
    // Freeing the notifier and restoring the connected icon happen first, so an error also ends
    // the wait and the scanning icon.
    FreeWaitNotifier();
    SetPlTrayImage(ImageConnected);
    const std::string e = Utf16ToUtf8(error);
    logger_->Log(Tagged(Tag, Format("OnScanError accepted, message %s", {e})), TOVLogger::LevelError);
    // A language error logs the generic message as an alert, but the user sees the notice with the
    // warning icon.
    if (const auto notice = LanguageErrorNotice(e)) {
        // A scan language the OCR engine has no usable data for: the user
        // learns which, and what to install, instead of being asked to
        // swipe again.
        logger_->AddAlertLine(Format(PLErrorType[1].Message, {e, Tag}));
        ShowBalloon(Utf8ToUtf16(*notice), 6000, 1);
        return;
    }
    ShowBalloon(Utf8ToUtf16(Format(PLErrorType[1].Message, {e, Tag})), 6000, 2);
}

TResultDelivery& TPLForm::Delivery()
{
    if (!delivery_) {
        // Made on first use: the thesaurus component it may replace is the
        // window's, and exists from the creation on.
        deliveryServices_ = hooks_.MakeDeliveryServices(
            TDeliveryComponents{*AddictSpell3, Thesaurus3, this, [this] { return speech_.get(); }});
        delivery_ = std::make_unique<TResultDelivery>(*this, *deliveryServices_, *logger_);
    }
    return *delivery_;
}

void TPLForm::HandleImageReady(const TBitmap& lineImage)
{
    Delivery().HandleImageReady(lineImage);
}

void TPLForm::HandleAcceptedText(const std::u16string& text)
{
    Delivery().HandleAcceptedText(text);
}

void TPLForm::SetStatusText(const std::u16string& text)
{
    panels_[0]->setText(QString::fromStdU16String(text));
}

void TPLForm::CancelNotify()
{
    if (waitNotifier_)
        waitNotifier_->CancelNotify();
    HideWaitForm();
}

void TPLForm::HideWaitForm()
{
    if (waitForm_)
        waitForm_->hide();
}

TPLImageCollectorFrame* TPLForm::CollectionInFront()
{
    // The collection counts as in front only when the window is active and page 1 is current;
    // otherwise the result is null.
    return IsWindowActiveNow() && CollectionPageActive() ? collectionFrame_ : nullptr;
}

void TPLForm::ShowLastScanPreview()
{
    if (!dispatcher_)
        return;
    const auto image = dispatcher_->GetLastScanImage();
    // With no dispatcher or an empty image, the preview keeps its current picture.
    if (image && !image->Empty())
        ImageOrig->setPixmap(QPixmap::fromImage(ImageFromBitmap(*image)));
}

void TPLForm::DrawEmptyPreview()
{
    // The pixmap is at least 1 by 1 even when the label has no width or the preview is hidden.
    QPixmap pixmap(std::max(ImageOrig->width(), 1), std::max(previewHeight_, 1));
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    QFont font("Arial", 18, QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(192, 192, 192));
    const QString text = "Preview: Your free-hand scan appears here";
    const QFontMetrics metrics(font);
    // Centres the text. For example, a width of 640 and a text advance of 500 give x = 70; the
    // baseline is the top offset plus the ascent.
    const int x = (pixmap.width() - metrics.horizontalAdvance(text)) / 2;
    const int y = (previewHeight_ - metrics.height()) / 2;
    painter.drawText(x, y + metrics.ascent(), text);
    painter.end();
    ImageOrig->setPixmap(pixmap);
}

void TPLForm::TogglePreview()
{
    // A height of zero means the preview is hidden; showing it again restores previewHeight_.
    const bool shown = ImageOrig->height() > 0;
    ImageOrig->setFixedHeight(shown ? 0 : previewHeight_);
    update();
    // The action's own toggle has run already when it was triggered.
    Action("ActionPreview")->setChecked(!shown);
}

void TPLForm::TrayHostChanged(bool present)
{
    // Reports that repeat the current state are ignored.
    if (present == trayHostPresent_)
        return;
    trayHostPresent_ = present;
    if (present) {
        menuBar()->removeAction(PopupMenuIcon->menuAction());
        // When the host returns, the window stays visible only if it was shown normally when the
        // host vanished.
        if (!shownBeforeTrayLoss_)
            hide();
        return;
    }
    // Recorded before showNormal, so the later return of the host can restore this visibility.
    shownBeforeTrayLoss_ = isVisible() && !isMinimized();
    menuBar()->insertMenu(menuBar()->actions().value(0), PopupMenuIcon);
    PopupMenuIcon->setTitle("Penlyn");
    showNormal();
    raise();
}

bool TPLForm::FormCloseQuery()
{
    logger_->AddLogLine("Attempting shotdown");
    // Returns true only after a session end or a suspend. Otherwise the window goes to the tray,
    // or is minimised when there is no tray host, and closing is refused.
    if (closeAllowed_)
        return true;
    if (trayHostPresent_)
        hide();
    else
        showMinimized();
    AssureModes();
    return false;
}

void TPLForm::closeEvent(QCloseEvent* event)
{
    bool allowed = false;
    // Stays false when FormCloseQuery throws inside RunGuarded, so the close event is ignored.
    RunGuarded([&] { allowed = FormCloseQuery(); });
    if (allowed) {
        event->accept();
        Terminate();
    } else {
        event->ignore();
    }
}

void TPLForm::changeEvent(QEvent* event)
{
    TPLBasicForm::changeEvent(event);
    // Minimising is a close request: the window goes back to the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayHostPresent_)
        QTimer::singleShot(0, this, Guarded([this] {
                               if (!isMinimized())
                                   return;
                               // The minimised flag is cleared first, so the window comes back
                               // unminimised the next time it is shown.
                               setWindowState(windowState() & ~Qt::WindowMinimized);
                               if (FormCloseQuery())
                                   Terminate();
                           }));
}

void TPLForm::resizeEvent(QResizeEvent* event)
{
    TPLBasicForm::resizeEvent(event);
    RunGuarded([this] { FormResize(); });
}

void TPLForm::FormResize()
{
    // The preview button is held at 88 pixels on every resize.
    ButtonPreview->setFixedWidth(89 - 1);
}

void TPLForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on the preview strip toggles it; anywhere else, the base class handles the
    // click.
    if (ImageOrig->underMouse())
        RunGuarded([this] { TogglePreview(); });
    else
        TPLBasicForm::mouseDoubleClickEvent(event);
}

void TPLForm::QueryEndSession()
{
    logger_->AddLogLine("Logging off");
    // Setting the flag first makes FormCloseQuery return true, so Terminate runs.
    closeAllowed_ = true;
    if (FormCloseQuery())
        Terminate();
}

void TPLForm::EndSession()
{
    logger_->AddLogLine("Windows shutting down");
    // Only allows closing; the program ends at the next close request.
    closeAllowed_ = true;
}

void TPLForm::PowerBroadcast(bool suspend)
{
    logger_->AddLogLine("Power Change - that's fine");
    // A suspend allows closing and shows the disconnected balloon; a resume makes closing only
    // hide the window again.
    if (suspend) {
        closeAllowed_ = true;
        ShowBalloon(LocalizedText(213, u"Penlyn scanner has been disconnected"), 6000, 0);
    } else {
        closeAllowed_ = false;
    }
}

void TPLForm::TrayIconClick()
{
    PopupMenuIcon->popup(QCursor::pos());
}

QString TPLForm::StatusPanelText(int panel) const
{
    // Panels are numbered from 1. Panel 1 is the free-text label, and numbers outside 1 to 5 give
    // an empty string.
    if (panel < 1 || panel > static_cast<int>(panels_.size()))
        return QString();
    return panels_[static_cast<std::size_t>(panel - 1)]->text();
}

bool TPLForm::IsWindowActiveNow() const
{
    // An injected WindowActive hook replaces the window-system check.
    if (hooks_.WindowActive)
        return hooks_.WindowActive();
    return isVisible() && QApplication::activeWindow() == this;
}

bool TPLForm::CollectionPageActive() const
{
    // Index 1 exists only once SetUpPages has added the second page, hence the count check.
    return PageControl->count() > 1 && PageControl->currentIndex() == 1;
}

} // namespace pl::app

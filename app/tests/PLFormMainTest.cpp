// The main window: balloons, worker events, creation and its failure,
// closing, the session's end and the system's sleep.
#include "PLFormMainFixture.h"

#include "PLUtilFunctions.h"

#include "PLFrameImageCollector.h"

#include <QCloseEvent>
#include <QTabBar>
#include <QTabWidget>

namespace {

using pl::app::TBalloonIcon;
using pl::app::TPLForm;
using pltest::AnyLineEndsWith;
using namespace std::chrono_literals;

using MainWindow = pltest::MainWindowTest;

// AudioMixerPresent judges from the file at the given path: a line describing a card gives true,
// while the no-soundcards text, an empty file and a path with no file give false. The same file is
// rewritten each round, so each case reads only its own contents.
TEST(AudioMixerPresent, ACardLineMeansAudio)
{
    pltest::TempDir dir;
    struct Case {
        const char* contents;
        bool audio;
    };
    for (const auto& c : {Case{" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n", true},
                          Case{"--- no soundcards ---\n", false}, Case{"", false}}) {
        pltest::writeFile(dir / "cards", c.contents);
        EXPECT_EQ(pl::app::AudioMixerPresent((dir / "cards").string()), c.audio) << c.contents;
    }
    EXPECT_FALSE(pl::app::AudioMixerPresent((dir / "missing").string()));
}

// ShowBalloon takes milliseconds and shows whole seconds, rounding a half to the even neighbour:
// 2500 gives 2, 3500 gives 4, 6000 gives 6 and 0 stays 0. Each call beeps once. The hide timer
// starts only for a nonzero time, and then with a 6000 ms interval, whatever the balloon's own
// time.
TEST_F(MainWindow, BalloonTimeOutsRoundHalfToEvenAndOnlyATimeOutStartsTheHideTimer)
{
    Create();
    struct Case {
        int ms;
        int seconds;
    };
    for (const auto& c : {Case{2500, 2}, Case{3500, 4}, Case{6000, 6}, Case{0, 0}}) {
        // Read before each call, so the check sees exactly one beep per balloon.
        const int beeps = tray->beeps;
        form->ShowBalloon(u"Hello", c.ms, 0);
        ASSERT_FALSE(tray->messages.empty());
        const auto& m = tray->messages.back();
        EXPECT_EQ(m.Title, "Penlyn");
        EXPECT_EQ(m.Text, "Hello");
        EXPECT_EQ(m.Seconds, c.seconds) << c.ms;
        EXPECT_EQ(m.Icon, TBalloonIcon::Information);
        EXPECT_EQ(tray->beeps, beeps + 1);
        EXPECT_EQ(form->TimerBalloon->isActive(), c.seconds > 0) << c.ms;
        if (c.seconds > 0) {
            EXPECT_EQ(form->TimerBalloon->interval(), 6000);
        }
    }
    // The third argument picks the icon: 1 gives a warning, while 0 and 2 both give information.
    form->ShowBalloon(u"Careful", 2500, 1);
    EXPECT_EQ(tray->messages.back().Icon, TBalloonIcon::Warning);
    form->ShowBalloon(u"Note", 2500, 2);
    EXPECT_EQ(tray->messages.back().Icon, TBalloonIcon::Information);

    // The hide timer hides the balloon by an empty one, once.
    form->ShowBalloon(u"Going", 2500, 0);
    // Shrinking the interval to 1 ms lets the timer fire within the wait.
    form->TimerBalloon->setInterval(1);
    ASSERT_TRUE(pltest::waitUntil([&] { return tray->messages.back().Text.isEmpty(); }));
    EXPECT_FALSE(form->TimerBalloon->isActive());
}

// A text starting with "Exception:" is not shown as it stands. It goes to the alerts log, the user
// gets the rescan warning, and the wait notifier started by OnScanEnd stops.
TEST_F(MainWindow, AnExceptionTextGoesToTheAlertsLogAndTheUserSeesTheRescanWarning)
{
    Create(true);
    form->Dispatcher()->OnScanEnd();
    ASSERT_TRUE(form->WaitNotifier().Running());
    form->ShowBalloon(u"Exception: disk full encountered at X", 6000, 0);
    EXPECT_TRUE(AnyLineEndsWith(Alerts(), " Exception: disk full encountered at X"));
    EXPECT_EQ(tray->LastText(), "Could not recognize characters, please rescan");
    EXPECT_EQ(tray->messages.back().Icon, TBalloonIcon::Warning);
    EXPECT_FALSE(form->WaitNotifier().Running());

    // An empty text shows nothing, but the wait notifier is freed.
    form->Dispatcher()->OnScanEnd();
    ASSERT_TRUE(form->WaitNotifier().Running());
    // Counts taken before the empty text, so equal counts after it show that no balloon appeared
    // and no beep sounded.
    const auto shown = tray->messages.size();
    const int beeps = tray->beeps;
    form->ShowBalloon(u"", 6000, 0);
    EXPECT_EQ(tray->messages.size(), shown);
    EXPECT_EQ(tray->beeps, beeps);
    EXPECT_FALSE(form->WaitNotifier().Running());
}

// Started unplugged, the workers start once, both icon indexes read 14, no balloon is shown, and
// scan-mode selection is off while settings stay on.
TEST_F(MainWindow, WorkerEventsFromAnUnpluggedStartThroughASuspendToAWorkerError)
{
    Create(/*plugged=*/false);
    EXPECT_EQ(workers.starts, 1);
    EXPECT_EQ(form->TrayIconIndex(), 14);
    EXPECT_EQ(form->plTrayIconIndex(), 14);
    EXPECT_TRUE(tray->Shown().empty());
    EXPECT_FALSE(Action("ActionSelectScanMode")->isEnabled());
    EXPECT_TRUE(Action("ActionSettings")->isEnabled());

    auto& dispatcher = *form->Dispatcher();
    // A connect moves both indexes to 12, is announced for 6 seconds, and enables the text row and
    // the languages menu.
    dispatcher.OnConnect();
    EXPECT_EQ(form->TrayIconIndex(), 12);
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    EXPECT_EQ(tray->LastText(), "Penlyn scanner is now connected");
    EXPECT_EQ(tray->Shown().back().Seconds, 6);
    EXPECT_TRUE(Action("ActionToggleThesaurus")->isEnabled()) << "the text row";
    EXPECT_TRUE(Action("MenuLanguages")->isEnabled());

    // A second connect with no disconnect in between adds no balloon.
    dispatcher.OnConnect();
    EXPECT_EQ(tray->Shown().size(), 1u) << "a connect is announced only after a disconnect";

    // A suspend announces the disconnection but leaves the icons.
    form->PowerBroadcast(true);
    EXPECT_EQ(tray->Shown().size(), 2u);
    EXPECT_EQ(tray->LastText(), "Penlyn scanner has been disconnected");
    EXPECT_EQ(form->TrayIconIndex(), 12);
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    EXPECT_TRUE(form->CloseAllowed());
    // Resuming forbids closing again and logs the power change.
    form->PowerBroadcast(false);
    EXPECT_FALSE(form->CloseAllowed());
    EXPECT_TRUE(AnyLineEndsWith(MainLog(), " Power Change - that's fine"));

    // Unlike the suspend, a real disconnect moves the icons back to 14 and turns scan-mode
    // selection off. A second disconnect adds no balloon, and the next connect is announced again.
    dispatcher.OnDisconnect();
    EXPECT_EQ(tray->Shown().size(), 3u) << "the real disconnect is still announced";
    EXPECT_EQ(form->TrayIconIndex(), 14);
    EXPECT_FALSE(Action("ActionSelectScanMode")->isEnabled());
    dispatcher.OnDisconnect();
    EXPECT_EQ(tray->Shown().size(), 3u);
    dispatcher.OnConnect();
    EXPECT_EQ(tray->Shown().size(), 4u);

    // A scan start moves only plTrayIconIndex, to 13. The scan end puts it back to 12 and starts
    // the wait notifier, which the start alone does not.
    dispatcher.OnScanStart();
    EXPECT_EQ(form->plTrayIconIndex(), 13);
    EXPECT_EQ(form->TrayIconIndex(), 12);
    EXPECT_FALSE(form->WaitNotifier().Running());
    dispatcher.OnScanEnd();
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    EXPECT_TRUE(form->WaitNotifier().Running());

    dispatcher.OnScanStart();
    // An error during a scan puts the index back, stops the notifier and shows the rescan warning.
    // The message reaches the alerts log as an exception text and the main log at error level.
    dispatcher.OnScanError(u"PL.7.2.dat could not be read");
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    EXPECT_FALSE(form->WaitNotifier().Running());
    EXPECT_EQ(tray->LastText(), "Could not recognize characters, please rescan");
    EXPECT_EQ(tray->Shown().back().Icon, TBalloonIcon::Warning);
    EXPECT_TRUE(AnyLineEndsWith(Alerts(), " Exception: PL.7.2.dat could not be read encountered at PENLYN_APPLICATION"));
    EXPECT_TRUE(AnyLineEndsWith(MainLog(), "[ERROR] [PENLYN_APPLICATION] OnScanError accepted, message PL.7.2.dat "
                                           "could not be read"));
}

// When the report holds " | ", the balloon shows only the notice after it, which names the data
// file and the package to install; the alerts log keeps the whole report.
TEST_F(MainWindow, ALanguageWithoutOCRDataIsNamedWithWhatToInstall)
{
    Create(/*plugged=*/true);
    auto& dispatcher = *form->Dispatcher();
    const std::string notice = "The OCR data for Spanish is missing (/usr/share/tesseract-ocr/5/tessdata/spa.traineddata): "
                               "install the package tesseract-ocr-spa.";
    const std::string report = "Language: Cannot load library Spanish,English | " + notice;
    dispatcher.OnScanStart();
    dispatcher.OnScanError(pl::Utf8ToUtf16(report));
    EXPECT_EQ(tray->LastText(), notice);
    EXPECT_EQ(tray->Shown().back().Icon, TBalloonIcon::Warning);
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    EXPECT_FALSE(form->WaitNotifier().Running());
    EXPECT_TRUE(AnyLineEndsWith(Alerts(), " Exception: " + report + " encountered at PENLYN_APPLICATION"));
}

// Starting plugged shows the connected icon at once but no balloon, since a connect is announced
// only after a disconnect.
TEST_F(MainWindow, AStartWithThePenPluggedShowsTheConnectedIconWithoutABalloon)
{
    Create(/*plugged=*/true);
    EXPECT_EQ(form->TrayIconIndex(), 12);
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    EXPECT_TRUE(tray->Shown().empty());
    EXPECT_TRUE(Action("ActionSelectScanMode")->isEnabled());
}

// Each row sets whether the window is active, the page shown, the stored scan mode and the
// one-word flag, then reads the image mode OnScanStart gives the monitor. For example, an active
// window on the collection page gives image mode with stored mode 0, but not with 4.
TEST_F(MainWindow, TheImageModeFlagOfASwipeFollowsTheWindowThePageAndTheStoredMode)
{
    Create(true);
    struct Case {
        bool active;
        bool collectionPage;
        int stored;
        bool oneWord;
        bool imageMode;
    };
    const Case cases[] = {
        {false, false, 0, false, false}, {false, false, 1, false, true}, {false, true, 0, false, false},
        {true, true, 0, false, true},    {true, true, 4, false, false},  {true, false, 1, false, true},
        {true, false, 0, true, false},   {false, false, 7, true, false}, {true, true, 5, false, true},
    };
    for (const auto& c : cases) {
        windowActive = c.active;
        form->PageControl->setCurrentIndex(c.collectionPage ? 1 : 0);
        pl::Settings().SetScanMode(c.stored);
        pl::Settings().SetScanOneWord(c.oneWord);
        // Preset to the opposite of the expected mode, so a pass shows that OnScanStart set it.
        form->Dispatcher()->SetImageMode(!c.imageMode);
        form->Dispatcher()->OnScanStart();
        EXPECT_EQ(form->Dispatcher()->Monitor()->ImageMode(), c.imageMode)
            << c.active << c.collectionPage << c.stored << c.oneWord;
        form->Dispatcher()->OnScanEnd();
    }
}

// Mode 9 is out of range: AssureModes writes 0 back to the settings, and the effective mode is 0.
TEST_F(MainWindow, ModesOutOfRangeAreStoredAsText)
{
    Create(true);
    pl::Settings().SetScanMode(9);
    form->AssureModes();
    EXPECT_EQ(pl::Settings().GetScanMode(), 0);
    EXPECT_EQ(form->EffectiveMode(), 0);
}

// With the log level flags set to 31 before creation, creation logs its steps at Debug level. The
// strings must match the logged text exactly, spelling included.
TEST_F(MainWindow, CreationLogsItsStepsInOrder)
{
    WriteSettings([](auto& key) { key.writeDWord("Log level flags", 31); });
    Create();
    const std::vector<std::string> steps{
        "Initilizing Text to speach", "Processing Messages",     "Looking for audion devices",
        "system tray icon",           "Initialize languages menu", "Initialize seperators menu",
        "Set up preview image",       "Asuure modes",             "Invoker for the scan analayzer to invoke warnings",
    };
    // next walks the steps as a subsequence and moves on only when the expected step appears. A
    // missing or reordered step leaves it short, and the message names the first step not found.
    std::size_t next = 0;
    for (const auto& line : MainLog())
        if (next < steps.size() && line.ends_with("[Debug] [PENLYN_APPLICATION] " + steps[next]))
            ++next;
    EXPECT_EQ(next, steps.size()) << "missing or out of order: " << (next < steps.size() ? steps[next] : "");
}

// With the analyser available, the form hands it one file, tmp/raw.bmp under the working
// directory. Speech is initialised once and ready, the collection frame sits in the collection tab
// and the tab bar is hidden. Destroying the form stops the workers once and ends the trainer once.
TEST_F(MainWindow, TheWindowSetsTheVoiceAndTheAnalyserUpAndFreesItsComponentsAtTheEnd)
{
    analyser = true;
    Create(true);
    EXPECT_TRUE(form->AnalyserAvailable());
    EXPECT_EQ(analyserFiles, std::vector<std::string>{pl::WorkingDirectory() + "/tmp/raw.bmp"});
    EXPECT_NE(form->Invoker(), nullptr);
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(speech->Initialisations(), 1);
    EXPECT_TRUE(form->Speech()->Ready());
    ASSERT_NE(form->CollectionFrame(), nullptr);
    EXPECT_EQ(form->CollectionFrame()->parentWidget(), form->TabSheetCollection);
    EXPECT_EQ(form->PageControl->tabText(0), "Text editor");
    EXPECT_EQ(form->PageControl->tabText(1), "Scans collection");
    EXPECT_FALSE(form->PageControl->tabBar()->isVisible());
    form->Dispatcher()->OnScanEnd();
    form.reset();
    EXPECT_EQ(workers.stops, 1);
    EXPECT_EQ(trainerEnds, 1);
}

// A speech backend that fails to initialise gives one fatal message, the fixed text with the
// reason in brackets and quotes, and requests termination.
TEST_F(MainWindow, ASynthesiserThatCannotStartIsAFatalFailure)
{
    auto hooks = Hooks();
    hooks.MakeSpeech = [] {
        auto backend = std::make_unique<pl::platform::FakeSpeechBackend>();
        backend->SetFailInitialise(true);
        return std::make_unique<pl::app::TPL1Speech>(std::move(backend));
    };
    form = std::make_unique<TPLForm>(hooks);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_TRUE(fatal[0].starts_with("Fatal device failure.  Please check your installation before retrying. [\""));
    EXPECT_TRUE(form->TerminateRequested());
}

// Voice is on in the settings but there is no audio, so the form switches the stored setting off
// and disables both say-out-loud actions.
TEST_F(MainWindow, WithoutAudioTheVoiceIsOffAndSayOutLoudIsDisabled)
{
    pl::Settings().SetVoiceEnabled(true);
    audio = false;
    Create(true);
    EXPECT_FALSE(form->AudioPresent());
    EXPECT_FALSE(pl::Settings().GetVoiceEnabled());
    EXPECT_FALSE(Action("MenuSayOutLoud")->isEnabled());
    EXPECT_FALSE(Action("ActionSpeakout")->isEnabled());
}

// An exception from the AudioPresent hook during set-up gives one fatal message carrying its
// reason. It also frees the dispatcher, which stops the workers, requests termination and keeps
// closing refused.
TEST_F(MainWindow, AFailureInTheTraySetUpStopsTheWorkersShowsTheFatalDialogAndEndsTheProgram)
{
    auto hooks = Hooks();
    hooks.AudioPresent = []() -> bool { throw pl::EPLError("no mixer"); };
    form = std::make_unique<TPLForm>(hooks);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], "Fatal device failure.  Please check your installation before retrying. [\"no mixer\"]");
    EXPECT_EQ(form->Dispatcher(), nullptr);
    EXPECT_EQ(workers.stops, 1) << "the dispatcher was freed, which stops the workers";
    EXPECT_TRUE(form->TerminateRequested());
    EXPECT_FALSE(form->CloseAllowed());
    // The monitor timer goes on without touching the freed monitor.
    EXPECT_TRUE(form->TimerMonitor->isActive());
    // For 100 ms of events the monitor timer ticks with the dispatcher gone, and no error may be
    // presented.
    pltest::processEventsFor(100ms);
    EXPECT_TRUE(errorsShown.empty());
    form.reset();
    // Destroying the form afterwards does not stop the workers a second time.
    EXPECT_EQ(workers.stops, 1);
}

// A first run calls the first-run hook once and shows its hint with a zero time, so no hide timer
// starts.
TEST_F(MainWindow, TheFirstRunRunsTheWizardAndTellsTheUserToClickTheIcon)
{
    pl::Settings().SetFirstTimeRun(true);
    Create(true);
    EXPECT_EQ(firstRuns, 1);
    ASSERT_FALSE(tray->Shown().empty());
    EXPECT_EQ(tray->LastText(), "Icon click for options");
    EXPECT_EQ(tray->Shown().back().Seconds, 0);
    EXPECT_FALSE(form->TimerBalloon->isActive());
}

// While closing is not allowed, close() returns false, hides the window, logs the attempt and does
// not request termination.
TEST_F(MainWindow, ClosingHidesTheWindowUntilASuspendAndTheSessionsEndEndsTheProgram)
{
    Create(true);
    form->ShowImageCollector();
    ASSERT_TRUE(form->isVisible());
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->TerminateRequested());
    EXPECT_TRUE(AnyLineEndsWith(MainLog(), " Attempting shotdown"));

    // Minimising is a close request too.
    form->ShowImageCollector();
    form->showMinimized();
    // Hiding after a minimise is awaited, not checked at once.
    ASSERT_TRUE(pltest::waitUntil([&] { return !form->isVisible(); }));
    EXPECT_FALSE(form->TerminateRequested());

    // After a resume closing hides again; after a suspend it ends the program.
    form->PowerBroadcast(true);
    // After a suspend and then a resume, closing is refused again, so the window only hides.
    form->PowerBroadcast(false);
    form->ShowImageCollector();
    form->close();
    EXPECT_FALSE(form->TerminateRequested());
    // A suspend allows closing, so this close returns true and ends the program.
    form->PowerBroadcast(true);
    form->ShowImageCollector();
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(form->TerminateRequested());
}

TEST_F(MainWindow, TheEndOfTheSessionAndATerminationSignalEndTheProgram)
{
    Create(true);
    // QueryEndSession allows closing, requests termination and logs the log-off; EndSession then
    // logs the shutdown.
    form->QueryEndSession();
    EXPECT_TRUE(form->CloseAllowed());
    EXPECT_TRUE(form->TerminateRequested());
    EXPECT_TRUE(AnyLineEndsWith(MainLog(), " Logging off"));
    form->EndSession();
    EXPECT_TRUE(AnyLineEndsWith(MainLog(), " Windows shutting down"));

    form.reset();
    Create(true);
    ::raise(SIGTERM);
    // A fresh form receives SIGTERM, and its flags are read after waiting, not at once.
    ASSERT_TRUE(pltest::waitUntil([&] { return form->TerminateRequested(); }));
    EXPECT_TRUE(form->CloseAllowed());
}

// ActionExit allows closing and requests termination, and destroying the form then stops the
// workers once. ActionExitMain does the same and also calls the CloseMainForm hook once.
TEST_F(MainWindow, BothExitsEndTheProgramAndDestructionStopsTheWorkers)
{
    Create(true);
    Action("ActionExit")->trigger();
    EXPECT_TRUE(form->CloseAllowed());
    EXPECT_TRUE(form->TerminateRequested());
    form.reset();
    EXPECT_EQ(workers.stops, 1);

    auto hooks = Hooks();
    int mainFormCloses = 0;
    hooks.CloseMainForm = [&] { ++mainFormCloses; };
    form = std::make_unique<TPLForm>(hooks);
    Action("ActionExitMain")->trigger();
    EXPECT_EQ(mainFormCloses, 1);
    EXPECT_TRUE(form->CloseAllowed());
    EXPECT_TRUE(form->TerminateRequested());
}

// The tray's menu is the form's popup menu, and a click on the icon shows it; it is hidden again
// so no menu stays open.
TEST_F(MainWindow, AClickOnTheIconOpensTheTrayMenu)
{
    Create(true);
    EXPECT_EQ(tray->menu, form->PopupMenuIcon);
    tray->Click();
    EXPECT_TRUE(pltest::waitUntil([&] { return form->PopupMenuIcon->isVisible(); }));
    form->PopupMenuIcon->hide();
}

// Accepted text is typed as given, accented letters included, followed by the separator. It
// becomes the current text and stops the wait notifier started by the scan end.
TEST_F(MainWindow, AcceptedTextIsTypedAndEndsTheWait)
{
    Create(true);
    form->Dispatcher()->OnScanEnd();
    ASSERT_TRUE(form->WaitNotifier().Running());
    form->Dispatcher()->OnTextReady(u"Grüße aus Köln");
    // The text, then the separator (Enter by default).
    EXPECT_EQ(typed, (std::vector<std::string>{"Grüße aus Köln", "\r"}));
    EXPECT_EQ(form->CurrentText(), u"Grüße aus Köln");
    EXPECT_FALSE(form->WaitNotifier().Running());
}

// A record with text and a 200 × 128 scan image is published to the work folder's stage. Once the
// form has read it, shown by non-empty current text, ShowLastScanPreview displays that image.
TEST_F(MainWindow, TheLastScanImageBecomesThePreview)
{
    Create(true);
    pl::TBitmap image(200, 128, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    pl::DataToApplication record;
    record.Text = u"x";
    record.ScanImage = image.SaveToBytes();
    pl::StageFolder(pl::WorkFolder()).Publish(pl::StageFileName(1, 3), pl::EncodeDataToApplication(record));
    // Taken before the record arrives, so a new pixmap shows as a different key.
    const auto before = form->ImageOrig->pixmap().cacheKey();
    ASSERT_TRUE(pltest::waitUntil([&] { return !form->CurrentText().empty(); }));
    form->ShowLastScanPreview();
    EXPECT_NE(form->ImageOrig->pixmap().cacheKey(), before);
    EXPECT_EQ(form->ImageOrig->pixmap().width(), 200);
}

} // namespace

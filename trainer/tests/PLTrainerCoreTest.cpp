/*
 * Drives TPLTrainer the way the exports do. Each test gets a temporary home, fresh settings and a
 * trainer whose windows stay a minute unless the test shortens the interval. The tests cover the
 * string-table intervals, the windows' looks and focus rules, and how a tutorial and warnings
 * replace one another. They also cover movie choice and playback, failures that leave no window,
 * the GUI-thread rule, auto-close jobs and their cancelling, the check box's setting, the old
 * movie file, and the quit request sent to another process's player.
 */
#include "PLTrainerCore.h"

#include "PLFormWarning.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "plFormTrainer.h"

#include "instances/Instances.h"
#include "QtTestSupport.h"
#include "TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

using namespace pl::trainer;

class TrainerTest : public ::testing::Test {
protected:
    void SetUp() override { pl::InitializeSettings(); }
    void TearDown() override
    {
        // The trainer is destroyed first, while settings are still initialised. Its deferred
        // deletions then run, so no window outlives the test.
        trainer.reset();
        flushDeletes();
        pl::FinalizeSettings();
    }
    // Closed windows delete themselves later; sending the posted DeferredDelete events performs
    // those deletions now rather than at the next event-loop turn.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Visible windows of the trainer left in the application.
    static int visibleTrainerWindows()
    {
        flushDeletes();
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            count += qobject_cast<TTrainerForm*>(w) && w->isVisible();
        return count;
    }
    // Returns the message of an EPLError thrown by the call, or "no failure"; any other exception
    // escapes and fails the test.
    std::string failure(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const pl::EPLError& e) {
            return e.what();
        }
        return "no failure";
    }

    pltest::TempHome home;
    // Windows stay until a test closes them, unless it shortens the time.
    std::unique_ptr<TPLTrainer> trainer = std::make_unique<TPLTrainer>([] {
        TTrainerOptions options;
        options.IntervalMs = 60000;
        return options;
    }());
};

TEST(TrainerIntervals, FromTheStringTableOrTheFallback)
{
    const TStringTable& strings = LibraryStrings();
    // The library's table gives the tutorial 129000 ms rather than the 117000 fallback. Codes 1,
    // 2, 4, 16, 18 and 19 all come out at 7000 ms.
    EXPECT_EQ(AutoCloseInterval(strings, 0, TrainerFallbackMs), 129000);
    for (int code : {1, 2, 4})
        EXPECT_EQ(AutoCloseInterval(strings, code, WarningFallbackMs), 7000);
    for (int code : {16, 18, 19})
        EXPECT_EQ(AutoCloseInterval(strings, code, WarningFallbackMs), 7000);
    TStringTable withoutTrainer = strings;
    withoutTrainer.erase(0);
    // Without entry 0, the tutorial falls back to 117000 ms.
    EXPECT_EQ(AutoCloseInterval(withoutTrainer, 0, TrainerFallbackMs), 117000);
    EXPECT_EQ(AutoCloseInterval({{16, "3"}}, 16, WarningFallbackMs), 3000);
    // "3" gives 3 × 1000 = 3000 ms; "3 s" is not a plain number of seconds and falls back to 7000.
    EXPECT_EQ(AutoCloseInterval({{16, "3 s"}}, 16, WarningFallbackMs), 7000);
}

TEST_F(TrainerTest, TheFormsHaveTheirCaptionsSizesAndComponents)
{
    trainer->ShowTrainer(0);
    TfrmTrainer* tutorial = trainer->Trainer();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->windowTitle(), "Penlyn training animation");
    EXPECT_EQ(tutorial->size(), QSize(802, 602));
    EXPECT_NE(tutorial->findChild<QWidget*>("pnlFlashPlaer"), nullptr);
    EXPECT_NE(tutorial->findChild<TPLMoviePlayer*>("sfPlayer"), nullptr);
    EXPECT_TRUE(tutorial->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(tutorial->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(tutorial->isVisible());
    EXPECT_TRUE(tutorial->loaded);

    trainer->ShowWarning(18, "We suspect scan moved out of line. ");
    TfrmWarning* warning = trainer->Warning();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->windowTitle(), "Penlyn Scanning Note");
    EXPECT_EQ(warning->size(), QSize(406, 244));
    EXPECT_TRUE(warning->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(warning->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(warning->lblWarning->text(), "We suspect scan moved out of line. ");
    EXPECT_EQ(warning->lblWarning->height(), 70);
    EXPECT_TRUE(warning->lblWarning->wordWrap());
    EXPECT_EQ(warning->sfPlayer->size(), QSize(400, 150));
    EXPECT_EQ(warning->cbShowAsBaloon->text(), "Show Corrections as Animations");
    EXPECT_TRUE(warning->cbShowAsBaloon->isChecked());
    // Neither window asks to be activated when it appears (the offscreen
    // platform activates every window anyway), nor has a part that takes
    // the keyboard focus.
    EXPECT_TRUE(warning->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(warning->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(warning->cbShowAsBaloon->focusPolicy(), Qt::NoFocus);
    // Showing the warning closed the tutorial. Closing the warning and showing the tutorial again
    // lets the tutorial's attribute and children be checked.
    trainer->TerminateTrainer();
    trainer->ShowTrainer(0);
    EXPECT_TRUE(trainer->Trainer()->testAttribute(Qt::WA_ShowWithoutActivating));
    // Every child widget of the tutorial, the panel and the player included, must refuse focus.
    for (QWidget* window : {static_cast<QWidget*>(trainer->Trainer())})
        for (QWidget* child : window->findChildren<QWidget*>())
            EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << qPrintable(child->objectName());
}

TEST_F(TrainerTest, ASecondTutorialChangesNothing)
{
    trainer->ShowTrainer(1);
    TfrmTrainer* first = trainer->Trainer();
    ASSERT_NE(first, nullptr);
    // topmost 1 adds WindowStaysOnTopHint.
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    // A second show while a tutorial is open keeps the same window and adds no entry to Windows.
    trainer->ShowTrainer(1);
    EXPECT_EQ(trainer->Trainer(), first);
    EXPECT_EQ(trainer->Windows().size(), 1u);
    EXPECT_EQ(visibleTrainerWindows(), 1);
}

TEST_F(TrainerTest, AWarningReplacesTheTutorialAndAnEarlierWarning)
{
    trainer->ShowTrainer(0);
    EXPECT_TRUE(trainer->ShowWarning(16, "slow"));
    // A warning closes the tutorial; the next warning closes the first, so one window remains and
    // its label holds the newest text.
    EXPECT_EQ(trainer->Trainer(), nullptr);
    ASSERT_NE(trainer->Warning(), nullptr);
    EXPECT_TRUE(trainer->ShowWarning(19, "jerky"));
    ASSERT_EQ(trainer->Windows().size(), 1u);
    EXPECT_EQ(trainer->Warning()->lblWarning->text(), "jerky");
    EXPECT_EQ(visibleTrainerWindows(), 1);

    trainer->TerminateTrainer();
    EXPECT_TRUE(trainer->Windows().empty());
    EXPECT_EQ(visibleTrainerWindows(), 0);
    trainer->TerminateTrainer(true); // nothing open: returns at once
}

TEST_F(TrainerTest, EachWarningPlaysItsOwnMovieOnceAndTheTutorialLoops)
{
    // At 20 times the speed, each warning movie reaches its end within the wait. The test then
    // checks that it stays on the last frame.
    trainer->Options().PlaybackRate = 20;
    for (auto [code, movie] : {std::pair{16, "WARNINGSLOW"}, {18, "WARNINGOUTOFLINE"}, {19, "WARNINGJERKY"}}) {
        SCOPED_TRACE(code);
        trainer->ShowWarning(code, "message");
        TPLMoviePlayer* player = trainer->Warning()->sfPlayer;
        EXPECT_EQ(player->MovieFolder(), MovieFolder(movie));
        EXPECT_TRUE(player->IsPlaying());
        ASSERT_TRUE(pltest::waitUntil([&] { return !player->IsPlaying(); }));
        EXPECT_EQ(player->CurrentFrame(), player->FrameCount() - 1);
        pltest::processEventsFor(100ms);
        EXPECT_EQ(player->CurrentFrame(), player->FrameCount() - 1);
    }
    trainer->ShowTrainer(0);
    TPLMoviePlayer* player = trainer->Trainer()->sfPlayer;
    EXPECT_EQ(player->MovieFolder(), MovieFolder("TRAINER"));
    // wrapped is set when a frame number drops below the previous one, which only a loop back to
    // the start produces. The tutorial gets 20 s because it plays the longest.
    bool wrapped = false;
    int last = 0;
    QObject::connect(player, &TPLMoviePlayer::FrameShown, [&](int frame) {
        wrapped = wrapped || frame < last;
        last = frame;
    });
    ASSERT_TRUE(pltest::waitUntil([&] { return wrapped; }, 20s));
    EXPECT_TRUE(player->IsPlaying());
}

TEST_F(TrainerTest, CodesWithoutAMovieFailAndLeaveNoWindow)
{
    trainer->ShowTrainer(0);
    // None of these codes has a warning movie, so each fails with an empty name after "Failed to
    // load ". The tutorial shown before is gone from the first case on.
    for (int code : {0, 1, 17, 20, -1}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(failure([&] { trainer->ShowWarning(code, "x"); }), "Failed to load ");
        EXPECT_TRUE(trainer->Windows().empty());
        EXPECT_EQ(visibleTrainerWindows(), 0);
    }
}

TEST_F(TrainerTest, ADamagedMovieFailsTheShowAndLeavesNoWindow)
{
    const std::string frame = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\"/>";
    struct Case {
        const char* what;
        const char* index; // nullptr: none
        const char* frameText;
    };
    const Case cases[] = {
        {"no index", nullptr, nullptr},
        {"a bad index line", "100 a.svg 3\n", nullptr},
        {"a frame that is not SVG", "100 a.svg\n", "not a picture"},
        {"a missing frame", "100 b.svg\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pltest::TempDir root;
        // Both movies used below get the same damaged contents under the temporary root.
        for (const char* movie : {"TRAINER", "WARNINGSLOW"}) {
            std::filesystem::create_directory(root / movie);
            pltest::writeFile(root / movie / "a.svg", c.frameText ? c.frameText : frame);
            if (c.index)
                pltest::writeFile(root / movie / "index", c.index);
        }
        // MovieRoot points the trainer at these folders. The tutorial fails with the fixed name
        // "Trainer", the warning with its movie's name.
        trainer->Options().MovieRoot = QString::fromStdString(root.path().string());
        EXPECT_EQ(failure([&] { trainer->ShowTrainer(0); }), "Failed to load Trainer");
        EXPECT_EQ(visibleTrainerWindows(), 0);
        EXPECT_EQ(failure([&] { trainer->ShowWarning(16, "x"); }), "Failed to load WARNINGSLOW");
        EXPECT_EQ(visibleTrainerWindows(), 0);
        EXPECT_TRUE(trainer->Windows().empty());
    }
}

TEST_F(TrainerTest, OnlyTheGuiThreadMayShow)
{
    std::string error;
    // A show from another thread must throw EPLError and open nothing.
    std::thread other([&] { error = failure([&] { trainer->ShowTrainer(0); }); });
    other.join();
    EXPECT_NE(error, "no failure");
    EXPECT_TRUE(trainer->Windows().empty());
}

TEST_F(TrainerTest, AWindowClosesItselfAfterItsTime)
{
    // 200 ms replaces the table's time for both windows, so each closes itself shortly and leaves
    // Windows empty.
    trainer->Options().IntervalMs = 200;
    trainer->ShowWarning(16, "slow");
    QPointer<TfrmWarning> warning = trainer->Warning();
    ASSERT_TRUE(pltest::waitUntil([&] { return warning.isNull(); }));
    EXPECT_TRUE(trainer->Windows().empty());

    trainer->ShowTrainer(0);
    ASSERT_TRUE(pltest::waitUntil([&] { return trainer->Windows().empty(); }));
}

TEST_F(TrainerTest, AWindowClosedEarlyTakesItsJobAlong)
{
    // The first warning's job would fire after 300 ms; the warning is
    // closed by hand before, and the next one lives its own time.
    trainer->Options().IntervalMs = 300;
    trainer->ShowWarning(16, "first");
    trainer->Warning()->close();
    // Deletes the closed first warning now, before its 300 ms job would have fired.
    flushDeletes();
    trainer->Options().IntervalMs = 60000;
    trainer->ShowWarning(19, "second");
    QPointer<TfrmWarning> second = trainer->Warning();
    // 900 ms covers the earlier 300 ms job three times over, so only a job that died with its
    // window leaves the second warning open.
    pltest::processEventsFor(900ms);
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());

    // Replaced by a later warning: the earlier job goes with its window.
    trainer->Options().IntervalMs = 300;
    // The third warning, with a 300 ms job, is replaced at once by the fourth, with a 60 s job.
    trainer->ShowWarning(18, "third");
    trainer->Options().IntervalMs = 60000;
    trainer->ShowWarning(16, "fourth");
    QPointer<TfrmWarning> fourth = trainer->Warning();
    pltest::processEventsFor(900ms);
    ASSERT_FALSE(fourth.isNull());
    EXPECT_EQ(fourth->lblWarning->text(), "fourth");
    EXPECT_EQ(trainer->Windows().size(), 1u);
}

TEST_F(TrainerTest, TheCheckBoxWritesTheSettingAtOnce)
{
    // reader stands for another program sharing the setting; store reads the setting before each
    // write.
    pl::TSettings reader;
    auto store = [&](bool value) {
        reader.ReadShowWarningsAnimation();
        reader.SetShowWarningsAnimation(value);
    };
    // The window loads "false" but starts checked; another program then
    // stores "true": unchecking must still write "false".
    store(false);
    EXPECT_TRUE(trainer->ShowWarning(16, "slow"));
    QCheckBox* box = trainer->Warning()->cbShowAsBaloon;
    store(true);
    // Each click writes the box's new state at once, as reading it back through reader shows.
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(reader.ReadShowWarningsAnimation());
    box->click();
    EXPECT_TRUE(reader.ReadShowWarningsAnimation());
    box->click();
    EXPECT_FALSE(reader.ReadShowWarningsAnimation());
    // A new window starts checked again.
    EXPECT_TRUE(trainer->ShowWarning(19, "x"));
}

TEST_F(TrainerTest, AnOldMovieFileIsRemoved)
{
    const std::filesystem::path old = std::filesystem::path(pl::WorkingDirectory()) / "flashmovie.swf";
    // Any content will do; only whether the file still exists is checked.
    std::ofstream(old) << "old";
    trainer->ShowTrainer(0);
    EXPECT_FALSE(std::filesystem::exists(old));
}

TEST_F(TrainerTest, AShowMakesAPlayerOfAnotherProcessQuit)
{
    // The test itself holds the player class, in place of another process's player.
    auto player = pl::platform::InstanceLock::acquire(TutorialPlayerClass);
    ASSERT_TRUE(player);
    trainer->ShowTrainer(0);
    // takeQuitRequest consumes the request: a show sends one, TerminateTrainer(true) sends
    // another, and TerminateTrainer() sends none.
    EXPECT_TRUE(player->takeQuitRequest());
    trainer->TerminateTrainer(true);
    EXPECT_TRUE(player->takeQuitRequest());
    // Closing its own windows only: the player is left alone.
    trainer->TerminateTrainer();
    EXPECT_FALSE(player->takeQuitRequest());
}

} // namespace

/*
 * Tests the delayed wait form: a TWaitNotifier or TNotifyWaitThread is given the logger, the form
 * and a delay, and must show the form only once the delay passes without a cancel, and hide it on
 * Free. Each test's logger writes into a temporary folder, and the test reads that main log back
 * to check which of the popping, freeing and hiding lines appeared, and in what order. A
 * ShowCounter filters the form's Show events, so a show that was later hidden is still counted.
 * Some tests run the GUI event loop so that posted requests get handled; others wait without it so
 * that requests stay queued.
 */
#include "PLFormWait.h"
#include "PLWaitThread.h"

#include "PLLogger.h"
#include "QtTestSupport.h"
#include "TempDir.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pl::app::TfrmWait;
using pl::app::TNotifyWaitThread;
using pl::app::TWaitNotifier;

// Runs the event loop until the given instant, or returns at once if it has passed; the time left
// is rounded up to whole milliseconds, so 2.3 ms left runs 3 ms and never stops short.
void processEventsUntil(Clock::time_point until)
{
    const auto now = Clock::now();
    if (until > now)
        pltest::processEventsFor(std::chrono::ceil<std::chrono::milliseconds>(until - now));
}

// Counts the times the form is shown and remembers when it last was.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget& widget) { widget.installEventFilter(this); }
    int shows = 0;
    Clock::time_point lastShown;

protected:
    // Only counts; returning false lets the Show event reach the form unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++shows;
            lastShown = Clock::now();
        }
        return false;
    }
};

class WaitNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main log goes into the temporary folder, with the Debug and INFO levels on, because
        // the tests count lines of both kinds.
        logger = &pl::TOVLogger::Create(dir.path().string());
        logger->LevelFlags = pl::TOVLogger::LevelDebug | pl::TOVLogger::LevelInfo |
                             pl::TOVLogger::LevelError | pl::TOVLogger::LevelFatal;
    }

    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        // Reopens the file on each call, so every count reads the log as written so far.
        std::ifstream in(logger->MainLogPath());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int linesWith(const std::string& text) const
    {
        const auto lines = logLines();
        // A line counts when it holds the text anywhere, whatever comes before the marker.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    // Waits, without running the event loop, until the notifier has logged
    // that it pops the form (its request is then about to be posted).
    bool waitForPoppingLine(int count)
    {
        // Polls every 2 ms for up to 10 s, sleeping instead of processing events so that the
        // notifier's posted request stays queued in the GUI thread.
        const auto deadline = Clock::now() + 10s;
        while (linesWith(Popping) < count) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // The counts and order of these three lines are the tests' evidence of what the notifier did.
    static constexpr const char* Popping = "[INFO] [NOTIFY_WAIT] Popping wait form";
    static constexpr const char* Freeing = "[Debug] [PENLYN_APPLICATION] Free wait thread";
    static constexpr const char* Hiding = "[Debug] [PENLYN_APPLICATION] Hiding wait form";

    pltest::TempDir dir;
    pl::TOVLogger* logger = nullptr;
    TfrmWait form;
    // Declared after form, so it is built after, and destroyed before, the widget it filters.
    ShowCounter counter{form};
};

// With a cancel at a quarter of the 3000 ms delay, Free must take under 1500 ms, so it cannot have
// slept out the delay.
TEST_F(WaitNotifierTest, AResultWithinTheDelayShowsNothingAndTheFreeDoesNotWaitOutTheDelay)
{
    // A long delay, so that a free that waited it out could not go unseen.
    const auto delay = 3000ms;
    TWaitNotifier notifier(*logger, form, delay);
    const auto started = Clock::now();
    notifier.Start();
    pltest::processEventsFor(delay / 4);
    notifier.CancelNotify();

    const auto freeing = Clock::now();
    notifier.Free();
    const auto freeTook = Clock::now() - freeing;
    EXPECT_LT(freeTook, delay / 2);
    EXPECT_FALSE(notifier.Running());
    std::printf("free took %.3f ms\n",
                std::chrono::duration<double, std::milli>(freeTook).count());

    // Past the time the notifier would have fired: still nothing.
    processEventsUntil(started + delay + 500ms);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(linesWith(Popping), 0);
    // Free logs once and still hides, even though the form was never shown.
    EXPECT_EQ(linesWith(Freeing), 1);
    EXPECT_EQ(linesWith(Hiding), 1);
}

// With a 400 ms delay, the form must appear no sooner than the delay after Start, stay on top at
// the form's client size, survive a cancel, and go only on Free.
TEST_F(WaitNotifierTest, ALateResultFindsTheFormShownSinceTheDelayAndTheFreeHidesIt)
{
    const auto delay = 400ms;
    TWaitNotifier notifier(*logger, form, delay);
    const auto started = Clock::now();
    notifier.Start();
    ASSERT_TRUE(pltest::waitUntil([&] { return form.isVisible(); }));
    EXPECT_GE(counter.lastShown - started, delay);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.size(), QSize(TfrmWait::ClientWidth, TfrmWait::ClientHeight));

    // Runs events to 600 ms after Start, 200 ms past the show.
    processEventsUntil(started + delay * 3 / 2);
    // The result arrives: cancelling leaves the form up until it is handled.
    notifier.CancelNotify();
    pltest::processEventsFor(50ms);
    EXPECT_TRUE(form.isVisible());

    notifier.Free();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(counter.shows, 1);

    const auto lines = logLines();
    // Exactly three lines: popping, then freeing, then hiding.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(Popping), std::string::npos);
    EXPECT_NE(lines[1].find(Freeing), std::string::npos);
    EXPECT_NE(lines[2].find(Hiding), std::string::npos);
}

// The first run's pop request is posted but not yet handled when Start is called again; the form
// must show only once, and not before the second run's own delay.
TEST_F(WaitNotifierTest, TheFirstOfTwoScanEndsNeverPopsTheFormAfterTheSecondStarted)
{
    const auto delay = 300ms;
    TWaitNotifier notifier(*logger, form, delay);
    notifier.Start();
    // The first notifier has fired and posted its request, which waits in
    // the GUI thread's queue while the second scan ends.
    ASSERT_TRUE(waitForPoppingLine(1));
    const auto secondStart = Clock::now();
    notifier.Start();

    ASSERT_TRUE(pltest::waitUntil([&] { return form.isVisible(); }));
    EXPECT_EQ(counter.shows, 1);
    // The show comes at least the delay after the second Start, so the first run's stale request
    // did not cause it.
    EXPECT_GE(counter.lastShown - secondStart, delay);
    notifier.Free();
    EXPECT_FALSE(form.isVisible());
}

// A 1 ms delay fires at once, and no events run until both threads are gone, so both pop requests
// wait in the queue.
TEST_F(WaitNotifierTest, ARequestThatArrivesAfterACancelOrAFreeIsDropped)
{
    {
        TNotifyWaitThread thread(*logger, form, 1ms);
        ASSERT_TRUE(waitForPoppingLine(1));
        thread.CancelNotify();
        // After a cancel, Notify answers false.
        EXPECT_FALSE(thread.Notify());
    }
    {
        // This thread is destroyed with its request still queued and no cancel.
        TNotifyWaitThread thread(*logger, form, 1ms);
        ASSERT_TRUE(waitForPoppingLine(2));
    }
    // Only now are the queued requests handled, and both must be dropped.
    pltest::processEventsFor(200ms);
    EXPECT_EQ(counter.shows, 0);
}

// Free and CancelNotify before any Start log nothing; a second Start keeps it running, and leaving
// the scope must not wait out the 10 s delay.
TEST_F(WaitNotifierTest, FreeingWithoutANotifierDoesNothingAndDestructionNeverWaitsOutTheDelay)
{
    const auto delay = 10s;
    const auto started = Clock::now();
    {
        TWaitNotifier notifier(*logger, form, delay);
        notifier.Free();
        notifier.CancelNotify();
        EXPECT_EQ(linesWith(Freeing), 0);
        notifier.Start();
        notifier.Start();
        EXPECT_TRUE(notifier.Running());
    }
    // Under 5 s, half the delay.
    EXPECT_LT(Clock::now() - started, delay / 2);
    pltest::processEventsFor(100ms);
    EXPECT_EQ(counter.shows, 0);
}

} // namespace

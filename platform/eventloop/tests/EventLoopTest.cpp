/*
 * Tests EventLoop timers, quit requests, ending signals, the signal mask and watched descriptors,
 * and then FolderWatch and FolderTicker on top of the loop. Tests whose loop is ended by a signal
 * run in a forked child through inChild, so the signal lands on the child and its verdict comes
 * back as an exit status. Each loop that waits on something outside the test also gets a long
 * guard timer or wait, so a missed event fails the test instead of hanging it.
 */
#include "eventloop/EventLoop.h"
#include "eventloop/FolderTicker.h"
#include "eventloop/FolderWatch.h"
#include "instances/Instances.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <system_error>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using pl::platform::EventLoop;
using pl::platform::InstanceLock;

namespace {

// With a null new set, SIG_BLOCK changes nothing and only reports the thread's current mask.
bool sigtermBlocked()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGTERM);
}

// Runs body in a child process; returns its exit status (or -signal).
template <typename Body>
int inChild(Body body)
{
    // _exit hands the child's verdict back as its exit code and skips atexit handlers, so the
    // child does not run gtest's teardown a second time.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exits with 1 gives 1; one killed by SIGTERM gives -SIGTERM, which no exit code
    // can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

TEST(EventLoopTest, TimersFireUntilQuit)
{
    EventLoop loop;
    int fast = 0, slow = 0;
    // The fast timer quits on its 20th firing, about 20 ms in, long before the 1000 ms timer is
    // due, so slow must stay 0.
    loop.addTimer(1ms, [&] {
        if (++fast == 20)
            loop.quit();
    });
    loop.addTimer(1000ms, [&] { ++slow; });
    loop.run();
    EXPECT_EQ(fast, 20) << "no timer fires after quit";
    EXPECT_EQ(slow, 0);
    EXPECT_EQ(loop.endingSignal(), 0);
}

TEST(EventLoopTest, HandlerMayRemoveTimers)
{
    EventLoop loop;
    int once = 0, firedAfterRemoval = 0, rounds = 0;
    bool victimRemoved = false;
    EventLoop::TimerId self = 0, victim = 0;
    // self removes itself from inside its own handler and so must fire once. victim shares the 1
    // ms period until the 2 ms timer removes it, and victimRemoved makes any later firing count.
    self = loop.addTimer(1ms, [&] { ++once; loop.removeTimer(self); });
    victim = loop.addTimer(1ms, [&] { firedAfterRemoval += victimRemoved ? 1 : 0; });
    loop.addTimer(2ms, [&] {
        loop.removeTimer(victim);
        victimRemoved = true;
        if (++rounds == 5)
            loop.quit();
    });
    loop.run();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(firedAfterRemoval, 0) << "a removed timer kept firing";
}

TEST(EventLoopTest, ExceptionFromHandlerLeavesTheLoop)
{
    EventLoop loop;
    loop.addTimer(1ms, [] { throw std::runtime_error("tick failed"); });
    EXPECT_THROW(loop.run(), std::runtime_error);
    // Leaving run() by an exception must not look like a quit request.
    EXPECT_FALSE(loop.quitRequested());
}

TEST(EventLoopTest, InvalidPeriodIsRejected)
{
    EventLoop loop;
    EXPECT_THROW(loop.addTimer(0ms, [] {}), std::invalid_argument);
}

TEST(EventLoopTest, QuitRequestEndsARunningLoop)
{
    pltest::TempHome home;
    auto instance = InstanceLock::acquire("TfrmPLProcessorHost");
    ASSERT_TRUE(instance);
    EventLoop loop;
    loop.quitOn(*instance);
    int ticks = 0;
    bool timedOut = false;
    loop.addTimer(20ms, [&] { ++ticks; });
    // Guard timer: if the posted quit never arrives, this ends the loop after 10 s and marks
    // timedOut, so the test fails instead of hanging.
    loop.addTimer(10000ms, [&] { timedOut = true; loop.quit(); });

    // The quit comes from a forked child after 50 ms, so it arrives while run() waits. The child's
    // exit code tells whether postQuit succeeded.
    const pid_t sender = ::fork();
    if (sender == 0) {
        std::this_thread::sleep_for(50ms);
        ::_exit(pl::platform::postQuit("TfrmPLProcessorHost") ? 0 : 1);
    }
    loop.run();
    int status = 0;
    ::waitpid(sender, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(loop.quitRequested());
    EXPECT_EQ(loop.endingSignal(), 0);
}

TEST(EventLoopTest, EndingSignalsEndTheLoopCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        // Timer-driven shape: the signal arrives from outside while run() waits.
        const int timerDriven = inChild([signal] {
            EventLoop loop;
            bool timedOut = false;
            loop.addTimer(20ms, [] {});
            loop.addTimer(10000ms, [&] { timedOut = true; loop.quit(); });
            const pid_t self = ::getpid();
            // A detached thread sends the signal 50 ms later, so it arrives while run() is waiting
            // rather than before the loop starts.
            std::thread([self, signal] { std::this_thread::sleep_for(50ms); ::kill(self, signal); }).detach();
            loop.run();
            return (!timedOut && loop.endingSignal() == signal) ? 0 : 1;
        });
        EXPECT_EQ(timerDriven, 0) << "signal " << signal;

        // Self-driven shape: take messages, sleep, tick.
        const int selfDriven = inChild([signal] {
            EventLoop loop;
            int ticks = 0;
            // processPending is expected to return false once an ending signal has come. 2500
            // ticks of 4 ms, about 10 s, bound the wait, and exit code 2 marks that limit.
            while (loop.processPending()) {
                std::this_thread::sleep_for(4ms);
                if (++ticks == 5)
                    ::kill(::getpid(), signal);
                if (ticks > 2500)
                    return 2;
            }
            return loop.endingSignal() == signal ? 0 : 1;
        });
        EXPECT_EQ(selfDriven, 0) << "signal " << signal;
    }
}

TEST(EventLoopTest, SignalMaskIsRestoredAfterTheLoop)
{
    ASSERT_FALSE(sigtermBlocked());
    {
        EventLoop loop;
        // While the loop exists SIGTERM is expected to be blocked, and destroying the loop must
        // unblock it again.
        EXPECT_TRUE(sigtermBlocked());
    }
    EXPECT_FALSE(sigtermBlocked());
}

TEST(EventLoopTest, WatchedDescriptorIsHandled)
{
    EventLoop loop;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::string received;
    loop.watch(pipeFds[0], [&] {
        char c;
        if (::read(pipeFds[0], &c, 1) == 1)
            received += c;
        if (received == "ab")
            loop.quit();
    });
    loop.addTimer(10000ms, [&] { loop.quit(); });
    // Both bytes are written before run(). The handler reads one byte per call, so it must be
    // called again while the pipe stays readable, and it quits after "ab".
    ASSERT_EQ(::write(pipeFds[1], "ab", 2), 2);
    loop.run();
    EXPECT_EQ(received, "ab");
    loop.unwatch(pipeFds[0]);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// A loop that waits for the folder wakes when a file is made, written,
// renamed into or out of it, or removed, and a change taken is not seen
// again.
TEST(EventLoopTest, AFolderWatchWakesAWaitingLoopForEachChange)
{
    pltest::TempDir dir;
    EventLoop loop;
    pl::platform::FolderWatch watch(dir.path());
    int wakes = 0;
    loop.watch(watch.fd(), [&] {
        if (watch.takeChanges())
            ++wakes;
    });
    // With no change made yet, a zero wait must return true without calling the handler.
    EXPECT_TRUE(loop.processPending(0ms));
    EXPECT_EQ(wakes, 0);

    // One step for each kind of change the watch listens for: a file made and written, two renames
    // within the folder, and a removal.
    const std::function<void()> changes[] = {
        [&] { pltest::writeFile(dir.path() / ".a.tmp", "x"); },
        [&] { std::filesystem::rename(dir.path() / ".a.tmp", dir.path() / "a.dat"); },
        [&] { std::filesystem::rename(dir.path() / "a.dat", dir.path() / "a.dat.claimed"); },
        [&] { std::filesystem::remove(dir.path() / "a.dat.claimed"); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        // Long enough never to end by itself while the change is missed.
        EXPECT_TRUE(loop.processPending(30s));
        EXPECT_EQ(wakes, int(i) + 1);
        // The handler already took every waiting change, so a second take must find none.
        EXPECT_FALSE(watch.takeChanges()) << "the change was taken";
    }
    // A missing folder makes inotify_add_watch fail, so the constructor throws.
    EXPECT_THROW(pl::platform::FolderWatch(dir.path() / "missing"), std::system_error);
}

// A change in the folder ticks at once, whatever the period; a tick that
// found work brings the short period, one that found none the long one; a
// folder that cannot be watched is looked into at the short period.
TEST(FolderTickerTest, TicksOnChangesAndAtThePeriodItsLastTickCalledFor)
{
    pltest::TempDir dir;
    EventLoop loop;
    int ticks = 0;
    bool work = false;
    // Busy period 10 ms, idle period 1 h. Only a change or a tick that found work can bring a tick
    // within the test's 40 ms pauses.
    pl::platform::FolderTicker ticker(
        loop, dir.path(), 10ms, 1h,
        [&] {
            ++ticks;
            return work;
        },
        [](const std::exception& e) { ADD_FAILURE() << "not watched: " << e.what(); });

    // The change ticks at once. That tick finds no work, so the next timer tick is an hour away
    // and none comes in the 40 ms that follow.
    pltest::writeFile(dir.path() / "a.dat", "x");
    EXPECT_TRUE(loop.processPending(30s));
    EXPECT_EQ(ticks, 1);
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(loop.processPending());
    EXPECT_EQ(ticks, 1) << "an idle folder ticked at the short period";

    work = true;
    pltest::writeFile(dir.path() / "b.dat", "x");
    EXPECT_TRUE(loop.processPending(30s));
    EXPECT_EQ(ticks, 2);
    work = false;
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(loop.processPending());
    // The tick after b.dat found work, so the 10 ms period is set and a tick is due within 40 ms.
    // That tick finds none, so the period goes back to 1 h.
    EXPECT_EQ(ticks, 3) << "work found, but no tick at the short period";
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(loop.processPending());
    EXPECT_EQ(ticks, 3) << "no work found, but a tick at the short period";

    int unwatchedTicks = 0;
    int failures = 0;
    // The folder cannot be watched, so watchFailed is called once while the ticker is built and
    // the timer keeps the 10 ms period.
    pl::platform::FolderTicker unwatched(
        loop, dir.path() / "missing", 10ms, 1h,
        [&] {
            ++unwatchedTicks;
            return false;
        },
        [&](const std::exception&) { ++failures; });
    EXPECT_EQ(failures, 1);
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(loop.processPending());
    EXPECT_EQ(unwatchedTicks, 1);
}

// PLScanManager: the hidden worker that reads the pen. Its loop waits 4 ms
// (handling a quit request or SIGTERM as they come) and runs one tick. While
// there is nothing to read it waits longer instead: until the pen sends
// something or the next connection check is due, whichever comes first, so
// that an idle pen costs a few wake-ups a second rather than 250.

#include "PLLogger.h"
#include "PLScanManager.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "eventloop/EventLoop.h"
#include "instances/Instances.h"
#include "processes/Processes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr const char* kTag = "SCAN_MANAGER";
// The class the other programs know this one by.
constexpr const char* kInstanceClass = "PLScanManager";

constexpr std::chrono::milliseconds kTick{4};

// Turns the ticks an idle scan manager would spend reading nothing into one
// wait on the pen's descriptor, bounded by the next connection check.
class IdleWait {
public:
    explicit IdleWait(pl::platform::EventLoop& loop) : loop_(loop) {}
    ~IdleWait() { watch(-1); }
    IdleWait(const IdleWait&) = delete;
    IdleWait& operator=(const IdleWait&) = delete;

    // The wait before the next tick.
    std::chrono::milliseconds before(pl::TScanManager& manager)
    {
        const bool idle = manager.Idle();
        // A descriptor that woke the loop twice for nothing (a tty hung up,
        // say) is left alone until the next connection check, so that it
        // cannot make the loop spin.
        if (!idle || manager.TickCounter() % pl::TScanManager::ConnectionCheckTicks == 0)
            idleWakes_ = 0;
        if (woken_ && idle)
            ++idleWakes_;
        woken_ = false;
        skippable_ = idle ? manager.TicksBeforeNextCheck() : 0;
        watch(idle && idleWakes_ < 2 ? manager.WaitDescriptor() : -1);
        started_ = std::chrono::steady_clock::now();
        return kTick * (skippable_ + 1);
    }

    // Counts the ticks the wait stood for.
    void after(pl::TScanManager& manager)
    {
        if (skippable_ == 0)
            return;
        const auto waited = std::chrono::steady_clock::now() - started_;
        manager.SkipIdleTicks(int(std::min<long long>(waited / kTick, skippable_)));
    }

private:
    void watch(int fd)
    {
        if (fd == watched_)
            return;
        if (watched_ >= 0)
            loop_.unwatch(watched_);
        watched_ = fd;
        if (fd >= 0)
            loop_.watch(fd, [this] { woken_ = true; });
    }

    pl::platform::EventLoop& loop_;
    int watched_ = -1;
    bool woken_ = false;
    int idleWakes_ = 0;
    int skippable_ = 0;
    std::chrono::steady_clock::time_point started_;
};

int run()
{
    using namespace pl;
    // One scan manager per home (runtime folder): a second one ends
    // silently. The lock, not a look at the process list, decides, so that
    // two started at the same moment cannot both end, and the scan manager
    // of another home of the same user never counts.
    auto instance = platform::InstanceLock::acquire(kInstanceClass);
    if (!instance)
        return 0;
    platform::setOwnPriority(platform::Priority::High);

    InitializeSettings({.CheckByteValues = true, .Secrets = {}});
    TOVLogger& logger = TOVLogger::Create(WorkingDirectory());
    logger.Name = kTag;
    logger.LevelFlags = Settings().GetLogLevelFlags();
    logger.Log(Format("[%s] ScanManager Initilizing", {kTag}), TOVLogger::LevelDebug);

    platform::EventLoop loop;
    loop.quitOn(*instance);
    {
        TScanManager manager(logger, WorkFolder(), [] { return Settings().ReadScanFromLeft(); });
        try {
            IdleWait idle(loop);
            while (loop.processPending(idle.before(manager))) {
                idle.after(manager);
                manager.ManagerTick();
            }
        } catch (const std::exception& e) {
            logger.Alert(Format("[%s] Exiting on error: %s", {kTag, e.what()}), TOVLogger::LevelFatal);
        }
    }
    logger.Log(Format("[%s] Destroying ScanManager", {kTag}), TOVLogger::LevelDebug);
    FinalizeSettings();
    return 0;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const pl::EPLError& e) {
        std::printf("EPLError: %s\n", e.what());
    } catch (const std::exception& e) {
        std::printf("Exception: %s\n", e.what());
    }
    return 1;
}

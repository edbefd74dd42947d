// PLScanManager: the hidden worker that reads the pen. Its loop handles what
// is waiting (a quit request, SIGTERM), sleeps 4 ms and runs one tick.

#include "PLLogger.h"
#include "PLScanManager.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "eventloop/EventLoop.h"
#include "instances/Instances.h"
#include "processes/Processes.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace {

constexpr const char* kTag = "SCAN_MANAGER";
// The class the other programs know this one by.
constexpr const char* kInstanceClass = "PLScanManager";

int run()
{
    using namespace pl;
    // One scan manager per user: a second one ends silently. The lock, not
    // a look at the process list, decides, so that two started at the same
    // moment cannot both end.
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
            while (loop.processPending()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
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

#include "LinkPLProcesses.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFileUtils.h"
#include "PLLogger.h"
#include "PLUtilFunctions.h"
#include "instances/Instances.h"
#include "processes/Processes.h"

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pl::app {

namespace {

constexpr const char* Tag = "LINK_PROCESSES";

struct Worker {
    const char* program;
    const char* startError; // filled with the tag and the reason
    platform::Priority priority;
};

constexpr Worker ScanManager{ScanManagerProgram, "[%s] Error starting scan manager: %s",
                             platform::Priority::High};
constexpr Worker ProcessorHost{ProcessorHostProgram, "[%s] Error starting processor manager: %s",
                               platform::Priority::Normal};
constexpr Worker TextManager{TextManagerProgram, "[%s] Error starting text manager: %s",
                             platform::Priority::Normal};

// Workers whose last start failed, so that a failure is logged once until
// the worker runs again.
std::set<std::string>& FailedStarts()
{
    static std::set<std::string> failed;
    return failed;
}

// The workers this program started, by program name. A worker stopped
// moments after its start may not hold its class yet, so it is not found
// by its class; it is found by its process instead.
std::vector<std::pair<std::string, pid_t>>& StartedWorkers()
{
    static std::vector<std::pair<std::string, pid_t>> started;
    return started;
}

void Start(const Worker& worker)
{
    std::string path;
    try {
        path = ProgramFolder() + worker.program;
    } catch (const std::exception& e) {
        throw EPLError(Format(worker.startError, {Tag, e.what()}));
    }
    try {
        const pid_t pid = platform::startProgram(path, {}, worker.priority);
        StartedWorkers().emplace_back(worker.program, pid);
        FailedStarts().erase(worker.program);
    } catch (const std::exception& e) {
        if (FailedStarts().insert(worker.program).second)
            MainLogger().Alert(Format(worker.startError, {Tag, e.what()}), TOVLogger::LevelError);
    }
}

bool WaitUntilGone(const char* className, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (platform::instanceExists(className)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void StopWindowedWorker(const char* className, std::chrono::milliseconds grace)
{
    if (!platform::instanceExists(className))
        return;
    platform::postQuit(className);
    if (WaitUntilGone(className, grace))
        return;
    // A worker that does not answer (hung, or stopped) is ended by force.
    if (const auto holder = platform::instanceHolder(className))
        platform::stopProcess(*holder, std::chrono::milliseconds(1000));
    WaitUntilGone(className, std::chrono::milliseconds(1000));
}

} // namespace

bool StartLinkedProcesses()
{
    const bool hostFound = platform::instanceExists(ProcessorHostClass);
    const bool textManagerFound = platform::instanceExists(TextManagerClass);
    if (!IsProcessRunning(ScanManagerProgram, 0))
        Start(ScanManager);
    if (!hostFound)
        Start(ProcessorHost);
    if (!textManagerFound)
        Start(TextManager);
    return true;
}

bool StopLinkedProcesses(std::chrono::milliseconds grace)
{
    // The scan manager has no quit channel of its own to wait for: it is
    // ended by its name, SIGTERM first.
    platform::stopProcesses(ScanManagerProgram, grace);
    StopWindowedWorker(ProcessorHostClass, grace);
    StopWindowedWorker(TextManagerClass, grace);
    for (const auto& [program, pid] : StartedWorkers()) {
        for (const auto& process : platform::findProcesses(program))
            if (process.pid == pid)
                platform::stopProcess(pid, std::chrono::milliseconds(1000));
    }
    StartedWorkers().clear();
    return true;
}

} // namespace pl::app

#include "LinkPLProcesses.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFileUtils.h"
#include "PLLogger.h"
#include "PLUtilFunctions.h"
#include "instances/Instances.h"
#include "processes/Processes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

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
        // Started as our child, the worker ends with this program however
        // it ends, so that no worker outlives the session that started it.
        const pid_t pid = platform::startLinkedProgram(path, {}, worker.priority);
        StartedWorkers().emplace_back(worker.program, pid);
        FailedStarts().erase(worker.program);
    } catch (const std::exception& e) {
        if (FailedStarts().insert(worker.program).second)
            MainLogger().Alert(Format(worker.startError, {Tag, e.what()}), TOVLogger::LevelError);
    }
}

// The process that registered the exit handler; a forked copy that calls
// exit() must not stop the workers of its parent.
pid_t& ExitHandlerOwner()
{
    static pid_t owner = 0;
    return owner;
}

// The runtime folder whose workers the exit handler stops.
std::string& ExitHandlerFolder()
{
    static std::string folder;
    return folder;
}

// Runs at exit(), also at the one the X11 connection's loss ends this
// program with: the workers are stopped in order before it goes, rather
// than only by the signal the kernel sends them when it has gone. A
// process whose runtime folder changed meanwhile (a test that set up a home
// of its own and put the old one back) stops only the workers it started.
extern "C" void StopLinkedProcessesAtExit()
{
    if (ExitHandlerOwner() != ::getpid())
        return;
    try {
        if (platform::runtimeFolder().string() == ExitHandlerFolder()) {
            StopLinkedProcesses(std::chrono::seconds(1));
            return;
        }
        for (const auto& [program, pid] : StartedWorkers())
            for (const auto& process : platform::findProcesses(program))
                if (process.pid == pid)
                    platform::stopProcess(pid, std::chrono::milliseconds(1000));
        StartedWorkers().clear();
    } catch (...) {
        // Nothing can be reported this late; the workers still end by the
        // signal the kernel sends them.
    }
}

void RegisterExitHandler()
{
    if (ExitHandlerOwner() == ::getpid())
        return;
    // The statics the handler uses are made first, so that they are torn
    // down only after it ran.
    StartedWorkers();
    FailedStarts();
    ExitHandlerFolder() = platform::runtimeFolder().string();
    if (std::atexit(StopLinkedProcessesAtExit) == 0)
        ExitHandlerOwner() = ::getpid();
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

// Ends the workers of these classes: each is asked to quit, the reader of
// the pen first, and all of them are given the one grace period together,
// so that stopping three takes no longer than stopping one. A worker that
// does not answer (hung, or stopped) is then ended by force.
void StopWorkers(std::initializer_list<const char*> classNames, std::chrono::milliseconds grace)
{
    for (const char* className : classNames)
        if (platform::instanceExists(className))
            platform::postQuit(className);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (const char* className : classNames) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (WaitUntilGone(className, std::max(left, std::chrono::milliseconds(0))))
            continue;
        if (const auto holder = platform::instanceHolder(className))
            platform::stopProcess(*holder, std::chrono::milliseconds(1000));
        WaitUntilGone(className, std::chrono::milliseconds(1000));
    }
}

} // namespace

bool StartLinkedProcesses()
{
    RegisterExitHandler();
    // A worker that ended is reaped first: as a zombie it would still hold
    // its pid, and a claim it left would not count as abandoned.
    platform::reapEndedChildren();
    const bool hostFound = platform::instanceExists(ProcessorHostClass);
    const bool textManagerFound = platform::instanceExists(TextManagerClass);
    // Found by its lock in this home's runtime folder, never by its program
    // name: another home of the same user has a scan manager of its own.
    if (!platform::instanceExists(ScanManagerClass))
        Start(ScanManager);
    if (!hostFound)
        Start(ProcessorHost);
    if (!textManagerFound)
        Start(TextManager);
    return true;
}

bool StopLinkedProcesses(std::chrono::milliseconds grace)
{
    // Each worker of this home, whether this program started it or found it
    // running, by its class: the reader of the pen first.
    StopWorkers({ScanManagerClass, ProcessorHostClass, TextManagerClass}, grace);
    for (const auto& [program, pid] : StartedWorkers()) {
        for (const auto& process : platform::findProcesses(program))
            if (process.pid == pid)
                platform::stopProcess(pid, std::chrono::milliseconds(1000));
    }
    StartedWorkers().clear();
    return true;
}

} // namespace pl::app

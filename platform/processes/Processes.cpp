#include "processes/Processes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <linux/close_range.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pl::platform {

namespace {

constexpr int kHighNice = -10;

// Children this layer started; reaped here so that an ended worker does not
// stay a zombie of the program that supervises it.
std::mutex childrenMutex;
std::set<pid_t> children;

void reapChildren()
{
    std::lock_guard guard(childrenMutex);
    for (auto it = children.begin(); it != children.end();) {
        const pid_t result = ::waitpid(*it, nullptr, WNOHANG);
        if (result == *it || (result < 0 && errno == ECHILD))
            it = children.erase(it);
        else
            ++it;
    }
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

struct ProcStatus {
    char state = '?';
    uid_t realUid = uid_t(-1);
};

std::optional<ProcStatus> readStatus(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in)
        return std::nullopt;
    ProcStatus status;
    bool haveState = false, haveUid = false;
    std::string line;
    while (std::getline(in, line) && !(haveState && haveUid)) {
        if (line.rfind("State:", 0) == 0) {
            const auto at = line.find_first_not_of(" \t", 6);
            if (at != std::string::npos)
                status.state = line[at];
            haveState = true;
        } else if (line.rfind("Uid:", 0) == 0) {
            status.realUid = uid_t(std::strtoul(line.c_str() + 4, nullptr, 10));
            haveUid = true;
        }
    }
    if (!haveState || !haveUid)
        return std::nullopt;
    return status;
}

bool isOursAndAlive(pid_t pid)
{
    const auto status = readStatus(pid);
    return status && status->realUid == ::getuid() && status->state != 'Z' && status->state != 'X';
}

std::optional<std::filesystem::path> executableOf(pid_t pid)
{
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return std::nullopt;
    std::string text = target.string();
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
        text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
}

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Waits for the process behind pidfd to end (as a zombie or reaped).
bool waitForEnd(int pidfd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{pidfd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(std::max<long long>(0, left.count())));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

std::vector<ProcessInfo> findProcesses(const std::string& name)
{
    reapChildren();
    std::vector<ProcessInfo> found;
    if (name.empty())
        return found;
    const std::string wanted = upper(name);

    DIR* proc = ::opendir("/proc");
    if (!proc)
        throw std::system_error(errno, std::generic_category(), "cannot list processes");
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (!isOursAndAlive(pid_t(pid)))
            continue;
        const auto executable = executableOf(pid_t(pid));
        if (!executable)
            continue;
        if (upper(executable->filename().string()) == wanted || upper(executable->string()) == wanted)
            found.push_back({pid_t(pid), *executable});
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return found;
}

bool isProcessRunning(const std::string& name, pid_t skip)
{
    for (const auto& process : findProcesses(name))
        if (process.pid != skip)
            return true;
    return false;
}

namespace {

// The argument vector of `program` started with `arguments`, ending with a
// null pointer; its pointers point into `words`, which must outlive it.
std::vector<char*> argumentVector(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  std::vector<std::string>& words)
{
    words.clear();
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

} // namespace

pid_t startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   Priority priority)
{
    if (!program.is_absolute())
        throw std::invalid_argument("program path must be absolute: " + program.string());

    std::vector<std::string> words;
    std::vector<char*> argv = argumentVector(program, arguments, words);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);

    // A loop blocks SIGTERM in the parent, a GUI may ignore SIGPIPE: the
    // child starts with neither.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Locks, sockets and pipes of the parent that lack close-on-exec must not
    // keep living in the child: an inherited instance lock would make the
    // child look like the parent.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = 0;
    std::unique_lock guard(childrenMutex);
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (error == 0)
        children.insert(pid);
    guard.unlock();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot start " + program.string());

    setPriority(pid, priority);
    return pid;
}

pid_t startLinkedProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         Priority priority)
{
    if (!program.is_absolute())
        throw std::invalid_argument("program path must be absolute: " + program.string());

    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls may run in a copy of a threaded
    // program.
    std::vector<std::string> words;
    std::vector<char*> argv = argumentVector(program, arguments, words);
    const char* path = program.c_str();
    char** environment = environ;
    const pid_t parent = ::getpid();
    const long maxFd = std::max(::sysconf(_SC_OPEN_MAX), 1024L);

    // The child reports a failed exec through this pipe; it closes on a
    // successful one.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + program.string());

    std::unique_lock guard(childrenMutex);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ends with the thread that started it; a parent that went before
        // the request took hold leaves the child to init, so look again.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(127);
        struct sigaction defaults = {};
        defaults.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Locks, sockets and pipes of the parent that lack close-on-exec
        // must not live on in the child: an inherited instance lock would
        // make the child look like the parent.
        if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
            for (long fd = 3; fd < maxFd; ++fd)
                if (fd != report[1])
                    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        }
        ::execve(path, argv.data(), environment);
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    if (pid > 0)
        children.insert(pid);
    guard.unlock();
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw std::system_error(forkError, std::generic_category(), "cannot start " + program.string());
    }
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {
        reapChildren();
        throw std::system_error(error, std::generic_category(), "cannot start " + program.string());
    }
    setPriority(pid, priority);
    return pid;
}

void reapEndedChildren()
{
    reapChildren();
}

bool setPriority(pid_t pid, Priority priority)
{
    const int nice = priority == Priority::High ? kHighNice : 0;
    return ::setpriority(PRIO_PROCESS, id_t(pid), nice) == 0;
}

bool setOwnPriority(Priority priority)
{
    return setPriority(0, priority);
}

bool stopProcess(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0 || pid == ::getpid())
        return false;
    reapChildren();
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0)
        return errno == ESRCH;
    // Checked after the pidfd pins the process, so that a recycled pid of
    // another user's process can never be signalled.
    bool gone = false;
    if (!isOursAndAlive(pid)) {
        const auto status = readStatus(pid);
        gone = !status || status->state == 'Z' || status->state == 'X';
        ::close(pidfd);
        reapChildren();
        return gone;
    }
    if (pidfdSignal(pidfd, SIGTERM) == 0)
        gone = waitForEnd(pidfd, grace);
    if (!gone && pidfdSignal(pidfd, SIGKILL) == 0)
        gone = waitForEnd(pidfd, std::chrono::milliseconds(5000));
    ::close(pidfd);
    reapChildren();
    return gone;
}

int stopProcesses(const std::string& name, std::chrono::milliseconds grace)
{
    int stopped = 0;
    for (const auto& process : findProcesses(name))
        if (process.pid != ::getpid() && stopProcess(process.pid, grace))
            ++stopped;
    return stopped;
}

} // namespace pl::platform

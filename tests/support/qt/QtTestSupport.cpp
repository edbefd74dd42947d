/*
 * Helpers for Qt tests: spawning programs with an adjusted environment and redirected standard
 * streams, waits that keep the Qt event loop turning, and an Xvfb display with an optional tray
 * host, window manager, keyboard layout and clipboard owner. ChildProcess owns a pid, reaps it in
 * running() and caches the exit status there. TestDisplay owns three ChildProcess members and
 * registers itself in a file-level pointer that current() reads. The display must be built before
 * the QApplication, because its constructor sets DISPLAY; its queries each open a short-lived Xlib
 * connection.
 */
#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pltest {

namespace {

// Set by the TestDisplay constructor; the destructor clears it only when it still points at that
// display.
TestDisplay* currentDisplay = nullptr;

using Clock = std::chrono::steady_clock;

// The pointers refer into the strings' own buffers, so `strings` must outlive the result; the
// trailing null ends the array as exec-style calls expect.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

// Spawns argv[0] from PATH with the process's environment plus `extra`
// (NAME=value entries override), optionally with standard input from a fd
// and standard output to a fd. Answers the pid or -1.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra,
            int stdinFd, int stdoutFd)
{
    std::vector<std::string> env;
    // Any inherited entry whose name matches an entry in `extra` is dropped and `extra` is
    // appended, so with DISPLAY=:0 inherited and DISPLAY=:5 in `extra` the child sees only
    // DISPLAY=:5.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& x : extra)
            overridden = overridden || x.substr(0, x.find('=')) == name;
        if (!overridden)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    auto args = pointers(argv);
    auto envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    // Keep the children's chatter out of the test output.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error always goes to /dev/null, whatever fds the caller gives.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH and answers an error number rather than -1; pid is only
    // meaningful when rc is 0.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before any deadline check, so one that already holds answers true
    // even with a zero timeout; each round runs events for up to 10 ms and then sleeps 2 ms.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void processEventsFor(std::chrono::milliseconds time)
{
    const auto deadline = Clock::now() + time;
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

int runProgram(const std::vector<std::string>& argv)
{
    // If the program runs past 60 seconds, wait() answers -1 and the ChildProcess destructor then
    // stops it.
    ChildProcess child(argv);
    if (child.pid() < 0)
        return -1;
    return child.wait(std::chrono::seconds(60));
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment)
    : pid_(spawn(argv, environment))
{
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int stdinFd, int stdoutFd)
    : pid_(spawn(argv, environment, stdinFd, stdoutFd))
{
}

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), status_(other.status_)
{
    // With the source's pid set to -1, its destructor no longer stops the process this object has
    // taken over.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // A process this object already owns is stopped before the other one is taken over.
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

bool ChildProcess::running()
{
    if (pid_ < 0)
        return false;
    int status = 0;
    // WNOHANG: r equal to the pid means the child ended and is reaped, 0 means it still runs, and
    // -1 counts as not running. A child killed by SIGTERM (15) leaves status_ at 128 + 15 = 143.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    return r == 0;
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Polls every 2 ms; running() reaps the child and sets status_ as soon as it ends.
    while (running()) {
        if (Clock::now() >= deadline)
            return -1;
        ::usleep(2000);
    }
    return status_;
}

void ChildProcess::stop()
{
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    // wait() answers -1 on timeout; the pid_ > 0 check skips SIGKILL when running() has reaped the
    // child in the meantime.
    if (wait(std::chrono::seconds(3)) < 0 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

TestDisplay::TestDisplay()
{
    int fds[2];
    // Only the write end reaches Xvfb: the read end is marked close-on-exec, and the write end's
    // number goes on the command line.
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Xvfb picks a free display number and writes it to the descriptor, so
    // that test processes running side by side never share a server.
    // The screen is 1280x1024 unless PL_TEST_SCREEN gives another size
    // ("1366x768"); a test registered once per size checks what fits.
    const char* size = std::getenv("PL_TEST_SCREEN");
    // PL_TEST_SCREEN "1366x768" gives "1366x768x24", a 24-bit screen of that size.
    const std::string screen = std::string(size && *size ? size : "1280x1024") + "x24";
    server_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                            screen, "-nolisten", "tcp", "-noreset"});
    ::close(fds[1]);
    // Reads the display number one byte at a time until a newline, end of file or 20 seconds;
    // closing our write end first lets read see end of file if Xvfb exits without writing. Xvfb
    // writing "3\n" gives the name ":3".
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c;
        const auto n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty() || server_.pid() < 0)
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
    currentDisplay = this;
}

TestDisplay::~TestDisplay()
{
    // The clients go first, then the server they are connected to.
    tray_.stop();
    windowManager_.stop();
    server_.stop();
    if (currentDisplay == this)
        currentDisplay = nullptr;
}

TestDisplay& TestDisplay::current()
{
    if (!currentDisplay)
        throw std::logic_error("this test process has no X server (mark the test X11)");
    return *currentDisplay;
}

bool TestDisplay::selectionOwned(const char* selection) const
{
    // A fresh connection for each query, closed before returning; when it cannot be opened, the
    // selection counts as not owned.
    Display* display = XOpenDisplay(name_.c_str());
    if (!display)
        return false;
    const Atom atom = XInternAtom(display, selection, False);
    const bool owned = XGetSelectionOwner(display, atom) != None;
    XCloseDisplay(display);
    return owned;
}

bool TestDisplay::trayOwned() const { return selectionOwned("_NET_SYSTEM_TRAY_S0"); }

bool TestDisplay::clipboardOwned() const { return selectionOwned("CLIPBOARD"); }

bool TestDisplay::startTray(std::chrono::milliseconds timeout)
{
    // Move-assigning over tray_ stops any tray host started earlier.
    tray_ = ChildProcess({"trayer", "--expand", "true", "--widthtype", "request", "--height", "32",
                          "--SetDockType", "true", "--edge", "top", "--align", "right"},
                         {"DISPLAY=" + name_});
    return waitUntil([this] { return trayOwned(); }, timeout);
}

bool TestDisplay::windowManagerRunning() const
{
    Display* display = XOpenDisplay(name_.c_str());
    if (!display)
        return false;
    auto present = [&](const char* name) {
        const Atom property = XInternAtom(display, name, False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Fetches at most one item of any type; a type of None means the root window lacks the
        // property.
        const bool found = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False,
                                              AnyPropertyType, &type, &format, &items, &after, &data)
                               == Success
                           && type != None;
        if (data)
            XFree(data);
        return found;
    };
    // A window manager that follows the EWMH names its check window on the
    // root window; openbox names its theme once it has read it, right
    // before it manages windows.
    const bool running = present("_NET_SUPPORTING_WM_CHECK") && present("_OB_THEME");
    XCloseDisplay(display);
    return running;
}

bool TestDisplay::startWindowManager(std::chrono::milliseconds timeout)
{
    windowManager_ = ChildProcess({"openbox", "--sm-disable"}, {"DISPLAY=" + name_});
    return waitUntil([this] { return windowManagerRunning(); }, timeout);
}

void TestDisplay::stopTray()
{
    tray_.stop();
    // Waits up to 5 seconds for the tray selection to be let go; the outcome is not reported.
    waitUntil([this] { return !trayOwned(); }, std::chrono::seconds(5));
}

bool TestDisplay::setLayout(const std::string& layout)
{
    return runProgram({"setxkbmap", "-display", name_, layout}) == 0;
}

bool TestDisplay::ownClipboard(const std::string& text, std::chrono::milliseconds timeout)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // xclip reads its input, then serves the selection from a process of its
    // own in the background; the one we start ends at once.
    const pid_t pid = spawn({"xclip", "-display", name_, "-selection", "clipboard", "-loops", "1"},
                            {}, fds[0]);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return false;
    }
    const char* data = text.data();
    std::size_t left = text.size();
    // Writes until every byte is out or write fails; a short write resumes where it stopped.
    while (left > 0) {
        const auto n = ::write(fds[1], data, left);
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    // Reaps the xclip we started, which ends once its background copy has taken over the
    // selection; then the wait is for the selection to have an owner.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return waitUntil([this] { return clipboardOwned(); }, timeout);
}

} // namespace pltest

#pragma once

// Support for tests of Qt code: running events until something holds, and
// for tests marked X11, the X server of the test process with its tray host,
// keyboard layout and clipboard.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class QApplication;

namespace pltest {

// Makes the test program's application object. The default makes a plain
// QApplication; a test program that needs its own application class defines
// this function (the default is a weak symbol).
QApplication* CreateTestApplication(int& argc, char** argv);

using namespace std::chrono_literals;

// Runs the event loop until `condition` holds or `timeout` passes; answers
// whether it held. Tests wait for exact states this way instead of sleeping.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = 10s);

// Runs the event loop for the given time.
void processEventsFor(std::chrono::milliseconds time);

// Runs a program found on PATH with its arguments (no shell) and waits for
// it; answers its exit status, or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv);

// Spawns argv[0] from PATH (see ChildProcess); answers the pid or -1.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra,
            int stdinFd = -1, int stdoutFd = -1);

// A child process that lives as long as the object: SIGTERM, then SIGKILL.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {});
    // The same with standard input and output taken from the given fds
    // (-1: none, resp. /dev/null); the fds stay open in the caller.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 int stdinFd, int stdoutFd);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    pid_t pid() const { return pid_; }
    bool running();
    // Ends the process (SIGTERM, a bounded wait, SIGKILL) and reaps it.
    void stop();
    // Waits for the process to end by itself; answers its exit status, or
    // -1 when it did not end within `timeout` (it is then left running).
    int wait(std::chrono::milliseconds timeout = 10s);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The X server of an X11 test process. The test main starts it, and sets
// DISPLAY, before the QApplication exists.
class TestDisplay {
public:
    TestDisplay();
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    // The display of this process; throws when the process has none.
    static TestDisplay& current();

    const std::string& name() const { return name_; }

    // Starts the tray host and waits until it owns the tray selection.
    bool startTray(std::chrono::milliseconds timeout = 10s);
    void stopTray();
    bool trayOwned() const;

    // Starts the window manager (openbox) and waits until it manages windows.
    bool startWindowManager(std::chrono::milliseconds timeout = 30s);
    bool windowManagerRunning() const;

    // Sets the keyboard layout of the display ("us", "de", "ru").
    bool setLayout(const std::string& layout);

    // Makes xclip own the clipboard with `text` for one paste.
    bool ownClipboard(const std::string& text, std::chrono::milliseconds timeout = 10s);
    bool clipboardOwned() const;

private:
    bool selectionOwned(const char* selection) const;

    ChildProcess server_;
    ChildProcess tray_;
    ChildProcess windowManager_;
    std::string name_;
};

} // namespace pltest

/*
 * Sets up the QApplication subclass that routes errors and termination signals. A signal's handler
 * only writes the signal number into a non-blocking pipe. A QSocketNotifier on the pipe's read end
 * wakes the event loop, which drains the pipe and calls the terminate handler inside RunGuarded.
 * Exceptions escaping event delivery land in notify, while RunGuarded and ReportError pass theirs
 * to HandleException; it logs the message and then shows it, each step falling back to stderr.
 */
#include "PLApplication.h"

#include "PLLogger.h"
#include "PLSettings.h"

#include <QMessageBox>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pl::app {

namespace {

// The write end of the pipe through which the signal handler hands a
// signal's number to the event loop.
int signalPipe[2] = {-1, -1};

// These signals go through the pipe; the destructor restores the default action for the same
// three.
constexpr std::array<int, 3> TerminationSignals = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnTerminationSignal(int signal)
{
    // Only one write happens here, with errno saved and restored so the interrupted code sees its
    // own value.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Because the pipe is non-blocking, a full pipe drops the byte instead of blocking the
    // handler.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Rethrows the exception to read its message: what() for a std::exception, a fixed text for
// anything else.
std::string ExceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

TPLApplication::TPLApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Closing the last window does not end the program.
    setQuitOnLastWindowClosed(false);
    presenter_ = [](const QString& message) {
        QMessageBox::critical(nullptr, QStringLiteral("Penlyn"), message);
    };
    // exit() rather than quit(): before the main loop runs, quit() does
    // nothing, while a modal dialog of the start-up (the first-run wizard)
    // must end too.
    onTerminate_ = [](int) { QCoreApplication::exit(0); };

    // The pipe is made once per process. If making it fails, both ends are set to -1 and no
    // handler is installed, so the signals keep their default action.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] { TakeSignals(); });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted, instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : TerminationSignals)
        ::sigaction(signal, &action, nullptr);
}

// Only the signal actions are reset; the pipe stays open, and a later instance reuses it because
// of the constructor's check.
TPLApplication::~TPLApplication()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int signal : TerminationSignals)
        ::sigaction(signal, &action, nullptr);
}

TPLApplication* TPLApplication::Instance()
{
    return qobject_cast<TPLApplication*>(QCoreApplication::instance());
}

void TPLApplication::TakeSignals()
{
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, so several signals queued before one wake-up
    // each reach the handler.
    while (::read(signalPipe[0], &byte, 1) == 1) {
        // The flag is set before the handler runs, so TerminateRequested is true even if the
        // handler throws.
        terminateRequested_ = true;
        const int signal = byte;
        RunGuarded([&] { onTerminate_(signal); });
    }
}

// An exception escaping any event's delivery is reported, and the event counts as not handled
// while the loop goes on.
bool TPLApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(ExceptionText(std::current_exception()));
        return false;
    }
}

// Logging and showing are guarded separately, so a failing logger still lets the box show; either
// failure falls back to stderr.
void TPLApplication::HandleException(const std::string& message)
{
    try {
        auto& logger = MainLogger();
        logger.Alert("[PENLYN_APPLICATION] Unhandled error: " + message, TOVLogger::LevelError);
    } catch (...) {
        std::fprintf(stderr, "penlyn: %s\n", message.c_str());
    }
    try {
        if (presenter_)
            presenter_(QString::fromStdString(message));
    } catch (...) {
        std::fprintf(stderr, "penlyn: %s\n", message.c_str());
    }
}

TOVLogger& MainLogger()
{
    auto& logger = TOVLogger::Create(WorkingDirectory());
    // A zero LevelFlags is taken as not yet set, so the settings' flags are read once and then
    // kept.
    if (logger.LevelFlags == 0)
        logger.LevelFlags = Settings().GetLogLevelFlags();
    return logger;
}

void RunGuarded(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ReportError(ExceptionText(std::current_exception()));
    }
}

// Without a TPLApplication instance, the message goes to stderr.
void ReportError(const std::string& message) noexcept
{
    if (auto* application = TPLApplication::Instance())
        application->HandleException(message);
    else
        std::fprintf(stderr, "penlyn: %s\n", message.c_str());
}

} // namespace pl::app

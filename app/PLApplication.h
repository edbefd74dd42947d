#pragma once

// The application object of penlyn: one guard through which every handler
// of the program runs, so that an error escaping a slot, a timer or an event
// handler is logged and shown while the program goes on, and the session's
// termination signals delivered to the event loop as an ordinary event.

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

class QSocketNotifier;

namespace pl {
class TOVLogger;
}

namespace pl::app {

// The process's logger on the working directory, with the level flags of
// the settings ("Log level flags") once they are known.
TOVLogger& MainLogger();

class TPLApplication : public QApplication {
    Q_OBJECT
public:
    TPLApplication(int& argc, char** argv);
    ~TPLApplication() override;

    static TPLApplication* Instance();

    // The last resort: an exception that a handler let through ends up here.
    bool notify(QObject* receiver, QEvent* event) override;

    // Writes the error to the alerts log and shows it in the general error
    // box; the program goes on.
    void HandleException(const std::string& message);

    // Shows the general error box; tests replace it.
    using ErrorPresenter = std::function<void(const QString& message)>;
    void SetErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }

    // What a termination signal (SIGTERM, SIGINT, SIGHUP) does once it has
    // reached the event loop. Until a handler is set it ends the loop.
    using TerminateHandler = std::function<void(int signal)>;
    void SetTerminateHandler(TerminateHandler handler) { onTerminate_ = std::move(handler); }
    // True once a termination signal has arrived (also before the loop ran).
    bool TerminateRequested() const { return terminateRequested_; }

private:
    void TakeSignals();

    ErrorPresenter presenter_;
    TerminateHandler onTerminate_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool terminateRequested_ = false;
};

// Runs a handler inside the guard: an exception it raises is handled by the
// application object (or, without one, written to stderr) and goes no
// further.
void RunGuarded(const std::function<void()>& handler) noexcept;

// What the guard does with an error a handler let through, for a handler
// that catches its error itself: the alerts log and the general error box
// (or, without an application object, stderr).
void ReportError(const std::string& message) noexcept;

// Wraps a callable for connect(): the slot runs inside the guard. A handler
// that takes no arguments may stand for a signal that has some.
template <typename F>
auto Guarded(F handler)
{
    return [handler = std::move(handler)](auto&&... args) {
        RunGuarded([&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    };
}

} // namespace pl::app

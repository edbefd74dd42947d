#pragma once

// The delayed "Processing, please wait..." notifier. At the end of a scan
// the main window starts one; when the result has not been handled by the
// time its delay runs out, it logs that and has the GUI thread pop the wait
// form. The result handlers cancel it and free it, which hides the form.
//
// The thread only waits, tests its flag, logs and posts the request; every
// window operation runs on the GUI thread. Cancelling and freeing wake the
// thread, so neither ever waits out the delay, and a request that reaches
// the GUI thread after a cancel or a free is dropped there.

#include <chrono>
#include <memory>
#include <thread>

namespace pl {
class TOVLogger;
}

namespace pl::app {

class TfrmWait;

class TNotifyWaitThread {
public:
    static constexpr std::chrono::milliseconds DefaultDelay{2200};

    // Starts the thread at once; the form must outlive its pending requests
    // (a request for a form that is gone is dropped by Qt).
    TNotifyWaitThread(TOVLogger& logger, TfrmWait& waitForm,
                      std::chrono::milliseconds delay = DefaultDelay);
    // Cancels and waits for the thread, which ends at once.
    ~TNotifyWaitThread();
    TNotifyWaitThread(const TNotifyWaitThread&) = delete;
    TNotifyWaitThread& operator=(const TNotifyWaitThread&) = delete;

    // Clears notify: the form is not popped by this notifier any more.
    void CancelNotify();
    bool Notify() const;

private:
    struct State;
    void Execute();

    TOVLogger& logger_;
    TfrmWait& waitForm_;
    std::chrono::milliseconds delay_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The notifier the main window keeps: at most one at a time.
class TWaitNotifier {
public:
    TWaitNotifier(TOVLogger& logger, TfrmWait& waitForm,
                  std::chrono::milliseconds delay = TNotifyWaitThread::DefaultDelay);
    ~TWaitNotifier();
    TWaitNotifier(const TWaitNotifier&) = delete;
    TWaitNotifier& operator=(const TWaitNotifier&) = delete;

    // At the end of a scan: frees the kept notifier, if any, and starts a
    // new one.
    void Start();
    // A result has arrived: the kept notifier, if any, pops nothing more.
    void CancelNotify();
    // The result has been handled: frees the kept notifier, if any, and
    // hides the wait form; logs both steps at Debug.
    void Free();

    bool Running() const { return static_cast<bool>(thread_); }

private:
    TOVLogger& logger_;
    TfrmWait& waitForm_;
    std::chrono::milliseconds delay_;
    std::unique_ptr<TNotifyWaitThread> thread_;
};

} // namespace pl::app

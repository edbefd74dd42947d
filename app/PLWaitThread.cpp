#include "PLWaitThread.h"

#include "PLFormWait.h"
#include "PLLogger.h"
#include "PLUtilFunctions.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>

namespace pl::app {

namespace {

constexpr const char* ApplicationTag = "PENLYN_APPLICATION";
constexpr const char* NotifyTag = "NOTIFY_WAIT";

} // namespace

// Shared by the notifier and the requests it posts, so that a request still
// in the GUI thread's queue can see that its notifier was cancelled or freed.
struct TNotifyWaitThread::State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool notify = true;

    bool Get() const
    {
        std::lock_guard lock(mutex);
        return notify;
    }
    void Clear()
    {
        {
            std::lock_guard lock(mutex);
            notify = false;
        }
        wake.notify_all();
    }
};

TNotifyWaitThread::TNotifyWaitThread(TOVLogger& logger, TfrmWait& waitForm,
                                     std::chrono::milliseconds delay)
    : logger_(logger), waitForm_(waitForm), delay_(delay), state_(std::make_shared<State>())
{
    thread_ = std::thread([this] { Execute(); });
}

TNotifyWaitThread::~TNotifyWaitThread()
{
    state_->Clear();
    if (thread_.joinable())
        thread_.join();
}

void TNotifyWaitThread::CancelNotify()
{
    state_->Clear();
}

bool TNotifyWaitThread::Notify() const
{
    return state_->Get();
}

void TNotifyWaitThread::Execute()
{
    {
        std::unique_lock lock(state_->mutex);
        state_->wake.wait_for(lock, delay_, [this] { return !state_->notify; });
        if (!state_->notify)
            return;
    }
    try {
        logger_.Log(Format("[%s] Popping wait form", {NotifyTag}), TOVLogger::LevelInfo);
    } catch (...) {
        // The log line is a courtesy; the form still comes up.
    }
    // Posted with the form as context: Qt drops the request if the form is
    // destroyed before the GUI thread gets to it.
    TfrmWait* form = &waitForm_;
    QMetaObject::invokeMethod(
        form,
        [state = state_, form] {
            if (state->Get())
                form->PopUp();
        },
        Qt::QueuedConnection);
}

TWaitNotifier::TWaitNotifier(TOVLogger& logger, TfrmWait& waitForm, std::chrono::milliseconds delay)
    : logger_(logger), waitForm_(waitForm), delay_(delay)
{
}

TWaitNotifier::~TWaitNotifier() = default;

void TWaitNotifier::Start()
{
    thread_.reset();
    thread_ = std::make_unique<TNotifyWaitThread>(logger_, waitForm_, delay_);
}

void TWaitNotifier::CancelNotify()
{
    if (thread_)
        thread_->CancelNotify();
}

void TWaitNotifier::Free()
{
    if (!thread_)
        return;
    logger_.Log(Format("[%s] Free wait thread", {ApplicationTag}), TOVLogger::LevelDebug);
    thread_.reset();
    logger_.Log(Format("[%s] Hiding wait form", {ApplicationTag}), TOVLogger::LevelDebug);
    waitForm_.hide();
}

} // namespace pl::app

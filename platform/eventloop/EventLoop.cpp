/*
 * Blocks SIGTERM and SIGINT and receives them from a signalfd, then polls that descriptor along
 * with every watched one. Descriptor handlers run first and the timers that are due run after
 * them. run() waits up to the nearest timer, while processPending() waits as long as the caller
 * says. A quit set by a signal or a handler skips the rest of the current step. Handlers are
 * copied before each call because they may change the maps they come from.
 */
#include "eventloop/EventLoop.h"

#include "instances/Instances.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace pl::platform {

EventLoop::EventLoop()
{
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // The signals must be blocked before signalfd is created, so that they queue for the
    // descriptor instead of taking their default action. The caller's previous mask is saved for
    // the destructor.
    if (int error = pthread_sigmask(SIG_BLOCK, &ending, &oldMask_); error != 0)
        throw std::system_error(error, std::generic_category(), "cannot block SIGTERM");
    signalFd_ = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        const int error = errno;
        // Restores the previous mask before throwing, so a failed construction leaves the thread's
        // signals as they were.
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        throw std::system_error(error, std::generic_category(), "cannot watch SIGTERM");
    }
}

EventLoop::~EventLoop()
{
    ::close(signalFd_);
    // A signal taken but not read yet still ends the process, as it would
    // have without the loop.
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

EventLoop::TimerId EventLoop::addTimer(std::chrono::milliseconds period,
                                       std::function<void()> handler)
{
    if (period.count() <= 0)
        throw std::invalid_argument("timer period must be positive");
    // Each call takes a new id from a counter starting at 1.
    const TimerId id = nextId_++;
    // The first firing is one period after adding, not at once.
    timers_[id] = Timer{period, Clock::now() + period, std::move(handler)};
    return id;
}

void EventLoop::removeTimer(TimerId id)
{
    timers_.erase(id);
}

void EventLoop::watch(int fd, std::function<void()> handler)
{
    watched_[fd] = std::move(handler);
}

void EventLoop::unwatch(int fd)
{
    watched_.erase(fd);
}

void EventLoop::quitOn(InstanceLock& instance)
{
    // The instance is captured by reference, so it must outlive this watch.
    watch(instance.quitFd(), [this, &instance] {
        if (instance.takeQuitRequest())
            quit();
    });
}

void EventLoop::run()
{
    while (!quitRequested_)
        step(msUntilNextTimer());
}

bool EventLoop::processPending()
{
    return processPending(std::chrono::milliseconds(0));
}

bool EventLoop::processPending(std::chrono::milliseconds wait)
{
    if (!quitRequested_)
        step(int(std::clamp<long long>(wait.count(), 0, 60000)));
    return !quitRequested_;
}

int EventLoop::msUntilNextTimer() const
{
    if (timers_.empty())
        return -1;
    auto next = Clock::time_point::max();
    for (const auto& [id, timer] : timers_)
        next = std::min(next, timer.due);
    const auto now = Clock::now();
    if (next <= now)
        return 0;
    // Round up, so that a wake-up never comes before the timer is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return wait > 60000 ? 60000 : int(wait);
}

void EventLoop::step(int timeoutMs)
{
    std::vector<pollfd> fds;
    // The signal descriptor is always at index 0, so the watched descriptors start at index 1.
    fds.push_back({signalFd_, POLLIN, 0});
    for (const auto& [fd, handler] : watched_)
        fds.push_back({fd, POLLIN, 0});

    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    // On EINTR, ready is -1 and no handler runs, but the timers that are due still fire below.
    if (ready < 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "event loop poll failed");

    if (ready > 0) {
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            // The descriptor is non-blocking, so the loop drains every queued signal and stops
            // when read fails. If several signals are queued, endingSignal_ keeps the last one.
            while (::read(signalFd_, &info, sizeof info) == ssize_t(sizeof info)) {
                endingSignal_ = int(info.ssi_signo);
                quitRequested_ = true;
            }
        }
        for (size_t i = 1; i < fds.size() && !quitRequested_; ++i) {
            if (fds[i].revents == 0)
                continue;
            // A handler may have unwatched this descriptor meanwhile.
            auto found = watched_.find(fds[i].fd);
            if (found == watched_.end())
                continue;
            auto handler = found->second;
            // poll is level-triggered, so a handler that does not consume its data makes the next
            // poll return at once.
            handler();
        }
    }
    if (!quitRequested_)
        fireDueTimers();
}

void EventLoop::fireDueTimers()
{
    // The ids are collected first because handlers may add or remove timers, which would break
    // iteration over the map.
    std::vector<TimerId> due;
    const auto now = Clock::now();
    for (const auto& [id, timer] : timers_)
        if (timer.due <= now)
            due.push_back(id);
    for (TimerId id : due) {
        if (quitRequested_)
            return;
        auto found = timers_.find(id);
        if (found == timers_.end())
            continue; // removed by an earlier handler
        Timer& timer = found->second;
        // If a handler ran long, the timer is rescheduled from now. With period 20, due 100 and
        // now 145, due becomes 120, which is still past, so it becomes 165 and the timer fires
        // once, not twice.
        timer.due += timer.period;
        if (timer.due <= now)
            timer.due = now + timer.period;
        auto handler = timer.handler; // the handler may remove its own timer
        handler();
    }
}

} // namespace pl::platform

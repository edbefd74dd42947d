#pragma once

// The message loop of a hidden program: periodic timers, a quit flag, and
// the ways a program is told to end (SIGTERM, SIGINT, a quit request on its
// instance socket).
//
// Two shapes are served:
//   timer-driven   loop.addTimer(20ms, tick); loop.run();
//   self-driven    while (loop.processPending(4ms)) tick();

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <signal.h>

namespace pl::platform {

class InstanceLock;

class EventLoop {
public:
    using TimerId = std::uint64_t;
    using Clock = std::chrono::steady_clock;

    // Takes SIGTERM and SIGINT for the calling thread (they end the loop
    // instead of the process) until the loop is destroyed. Create the loop on
    // the main thread before starting other threads, so that the signals are
    // blocked in all of them.
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // A timer fires about every period after it was added, never twice for
    // one due time when a handler ran long. Handlers may add or remove
    // timers and call quit(); an exception from a handler leaves run() or
    // processPending().
    TimerId addTimer(std::chrono::milliseconds period, std::function<void()> handler);
    void removeTimer(TimerId id);

    // Calls handler whenever fd is readable. The descriptor stays the
    // caller's.
    void watch(int fd, std::function<void()> handler);
    void unwatch(int fd);

    // Ends the loop when the instance receives a quit request.
    void quitOn(InstanceLock& instance);

    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // The signal that ended the loop, or 0.
    int endingSignal() const { return endingSignal_; }

    // Runs timers, watched descriptors and signals until quit.
    void run();

    // Handles what is waiting now (signals, readable descriptors, timers
    // that are due) without sleeping; false once the loop should end.
    bool processPending();
    // The same, after waiting up to `wait` for a signal, a quit request or
    // a watched descriptor (timers do not shorten the wait).
    bool processPending(std::chrono::milliseconds wait);

private:
    struct Timer {
        std::chrono::milliseconds period;
        Clock::time_point due;
        std::function<void()> handler;
    };

    void step(int timeoutMs);
    void fireDueTimers();
    int msUntilNextTimer() const;

    int signalFd_ = -1;
    sigset_t oldMask_{}; // the caller's signal mask, restored on destruction
    bool quitRequested_ = false;
    int endingSignal_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
    std::map<int, std::function<void()>> watched_;
};

} // namespace pl::platform

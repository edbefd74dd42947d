#pragma once

// A tick that looks into one folder: run when the folder changes, and on a
// timer whose period is short while the ticks find work and long while they
// find none. Without a watch on the folder the timer keeps the short period.

#include "eventloop/EventLoop.h"
#include "eventloop/FolderWatch.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

namespace pl::platform {

class FolderTicker {
public:
    // tick answers whether it found work, so that another piece may wait.
    // watchFailed hears why the folder cannot be watched.
    FolderTicker(EventLoop& loop, const std::filesystem::path& folder, std::chrono::milliseconds busyPeriod,
                 std::chrono::milliseconds idlePeriod, std::function<bool()> tick,
                 const std::function<void(const std::exception&)>& watchFailed);
    ~FolderTicker();
    FolderTicker(const FolderTicker&) = delete;
    FolderTicker& operator=(const FolderTicker&) = delete;

private:
    void Tick();

    EventLoop& loop_;
    std::chrono::milliseconds busyPeriod_;
    std::chrono::milliseconds idlePeriod_;
    std::function<bool()> tick_;
    std::unique_ptr<FolderWatch> watch_;
    std::chrono::milliseconds period_ { 0 };
    EventLoop::TimerId timer_ = 0;
};

} // namespace pl::platform

/*
 * Runs a tick callback on a loop timer and, when a folder watch can be made, also whenever the
 * folder changes. With a watch, a tick that found something switches to the busy period and one
 * that found nothing switches back to the idle period. Without a watch, watchFailed is told and
 * ticking stays at the busy period. The destructor takes the timer and the watch off the loop.
 */
#include "eventloop/FolderTicker.h"

#include <utility>

namespace pl::platform {

FolderTicker::FolderTicker(EventLoop& loop, const std::filesystem::path& folder, std::chrono::milliseconds busyPeriod,
                           std::chrono::milliseconds idlePeriod, std::function<bool()> tick,
                           const std::function<void(const std::exception&)>& watchFailed)
    : loop_(loop), busyPeriod_(busyPeriod), idlePeriod_(idlePeriod), tick_(std::move(tick))
{
    try {
        watch_ = std::make_unique<FolderWatch>(folder);
        loop_.watch(watch_->fd(), [this] { Tick(); });
    } catch (const std::exception& e) {
        watch_.reset();
        watchFailed(e);
    }
    period_ = watch_ ? idlePeriod_ : busyPeriod_;
    timer_ = loop_.addTimer(period_, [this] { Tick(); });
}

FolderTicker::~FolderTicker()
{
    loop_.removeTimer(timer_);
    if (watch_)
        loop_.unwatch(watch_->fd());
}

void FolderTicker::Tick()
{
    // The changes are taken before the look, so that one made during the
    // look wakes the loop again.
    if (watch_)
        watch_->takeChanges();
    const bool found = tick_();
    if (!watch_)
        return;
    // Changing the period means re-adding the timer, so the next timed tick comes one new period
    // from now.
    const auto wanted = found ? busyPeriod_ : idlePeriod_;
    if (wanted != period_) {
        loop_.removeTimer(timer_);
        period_ = wanted;
        timer_ = loop_.addTimer(period_, [this] { Tick(); });
    }
}

} // namespace pl::platform

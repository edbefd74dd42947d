/*
 * Collects written samples in memory under one mutex. SetLimit can hold Write at a limit: the
 * write waits on changed_ until the limit allows it or Interrupt bumps a counter. Waiting reports
 * the held state to the test.
 */
#include "speech/MemoryAudioSink.h"

namespace pl::platform {

// Always succeeds; each call counts as an open, even when the sink is already open.
bool MemoryAudioSink::Open(int sampleRate, std::string&)
{
    std::lock_guard lock(mutex_);
    sampleRate_ = sampleRate;
    ++opens_;
    open_ = true;
    return true;
}

bool MemoryAudioSink::Write(std::span<const std::int16_t> samples, std::string& error)
{
    std::unique_lock lock(mutex_);
    if (!open_) {
        error = "the audio output is not open";
        return false;
    }
    // The counter at entry: only an Interrupt made during this write releases it, not one made
    // earlier.
    const unsigned interrupts = interrupts_;
    const auto fits = [&] { return !limit_ || samples_.size() + samples.size() <= *limit_; };
    // Set only when the write will actually have to wait at the limit.
    waiting_ = !fits();
    changed_.notify_all();
    // Woken by SetLimit or Interrupt; a raised or removed limit lets the write continue.
    changed_.wait(lock, [&] { return fits() || interrupts_ != interrupts; });
    waiting_ = false;
    // An interrupted write still returns true but keeps none of its samples.
    if (interrupts_ == interrupts)
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    return true;
}

void MemoryAudioSink::Close()
{
    std::lock_guard lock(mutex_);
    // Samples are kept on close; a later Open appends to the same buffer.
    open_ = false;
}

void MemoryAudioSink::Interrupt()
{
    {
        std::lock_guard lock(mutex_);
        ++interrupts_;
    }
    changed_.notify_all();
}

std::vector<std::int16_t> MemoryAudioSink::Samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

std::size_t MemoryAudioSink::Count() const
{
    std::lock_guard lock(mutex_);
    return samples_.size();
}

int MemoryAudioSink::SampleRate() const
{
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

int MemoryAudioSink::Opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

bool MemoryAudioSink::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

void MemoryAudioSink::SetLimit(std::optional<std::size_t> limit)
{
    {
        std::lock_guard lock(mutex_);
        limit_ = limit;
    }
    changed_.notify_all();
}

bool MemoryAudioSink::Waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace pl::platform

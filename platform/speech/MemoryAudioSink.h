#pragma once

// Keeps the speech it is given in memory, for tests. A test can also hold
// the player back: with a limit set, a write that would go past it waits
// until the limit is raised or the write is interrupted.

#include "speech/AudioSink.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace pl::platform {

class MemoryAudioSink : public AudioSink {
public:
    bool Open(int sampleRate, std::string& error) override;
    bool Write(std::span<const std::int16_t> samples, std::string& error) override;
    void Flush() override {}
    void Close() override;
    void Interrupt() override;

    // Every sample written so far.
    std::vector<std::int16_t> Samples() const;
    std::size_t Count() const;
    // The rate of the last Open; 0 before.
    int SampleRate() const;
    int Opens() const;
    bool IsOpen() const;

    // Writes that would take the count past `limit` wait (nothing: no limit).
    void SetLimit(std::optional<std::size_t> limit);
    // True while a write waits at the limit.
    bool Waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int16_t> samples_;
    std::optional<std::size_t> limit_;
    int sampleRate_ = 0;
    int opens_ = 0;
    bool open_ = false;
    bool waiting_ = false;
    unsigned interrupts_ = 0;
};

} // namespace pl::platform

#pragma once

// Where synthesised speech goes: 16-bit signed mono samples at the
// synthesiser's rate. Open, Write, Flush and Close are called by the one
// thread that plays; Interrupt may be called from any thread.

#include <cstdint>
#include <span>
#include <string>

namespace pl::platform {

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // False, with the reason, when no output can be opened.
    virtual bool Open(int sampleRate, std::string& error) = 0;
    // Plays the samples; may block while earlier ones play. False, with the
    // reason, when the output failed (the sink is then to be closed).
    virtual bool Write(std::span<const std::int16_t> samples, std::string& error) = 0;
    // Drops what was written but has not been heard yet.
    virtual void Flush() = 0;
    // Lets what was written play out, then releases the output.
    virtual void Close() = 0;
    // Ends a Write that is waiting, without playing the rest of its samples.
    virtual void Interrupt() {}
};

} // namespace pl::platform

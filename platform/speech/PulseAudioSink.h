#pragma once

// Plays speech through the PulseAudio (or PipeWire-Pulse) server of the
// session, with the simple synchronous client API. The stream's buffer is
// kept short, so that skipping silences the voice at once.

#include "speech/AudioSink.h"

#include <string>

struct pa_simple;

namespace pl::platform {

class PulseAudioSink : public AudioSink {
public:
    explicit PulseAudioSink(std::string applicationName = "penlyn");
    ~PulseAudioSink() override;

    bool Open(int sampleRate, std::string& error) override;
    bool Write(std::span<const std::int16_t> samples, std::string& error) override;
    void Flush() override;
    void Close() override;

private:
    std::string applicationName_;
    pa_simple* stream_ = nullptr;
};

} // namespace pl::platform

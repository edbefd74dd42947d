/*
 * Plays samples through PulseAudio's simple blocking API. Open creates one mono 16-bit playback
 * stream with a small target buffer. Write blocks in pa_simple_write until the server takes the
 * samples, Flush drops what is queued, and Close drains and then frees the stream.
 */
#include "speech/PulseAudioSink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace pl::platform {

namespace {

// About 100 ms of sound in the server's buffer: short enough that a skip is
// heard at once, long enough not to underrun between two writes.
constexpr int BufferedMilliseconds = 100;

} // namespace

PulseAudioSink::PulseAudioSink(std::string applicationName)
    : applicationName_(std::move(applicationName))
{
}

PulseAudioSink::~PulseAudioSink()
{
    // Frees without draining, so sound still queued is dropped.
    if (stream_)
        pa_simple_free(stream_);
}

bool PulseAudioSink::Open(int sampleRate, std::string& error)
{
    // A second Open while the stream exists keeps that stream, even when asked for a different
    // rate.
    if (stream_)
        return true;
    pa_sample_spec spec = {};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<std::uint32_t>(sampleRate);
    spec.channels = 1;
    pa_buffer_attr buffer = {};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    // Measured in bytes, not samples: two bytes per sample, one channel. At 22050 Hz that is 22050
    // × 2 × 100 / 1000 = 4410 bytes.
    buffer.tlength = static_cast<std::uint32_t>(sampleRate * 2 * BufferedMilliseconds / 1000);
    // (uint32)-1 leaves the attribute at the server's default.
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    int code = 0;
    stream_ = pa_simple_new(nullptr, applicationName_.c_str(), PA_STREAM_PLAYBACK, nullptr, "Speech",
                            &spec, nullptr, &buffer, &code);
    if (!stream_) {
        // stream_ stays null, so a later Write fails with "not open" and Flush and Close do
        // nothing.
        error = pa_strerror(code);
        return false;
    }
    return true;
}

bool PulseAudioSink::Write(std::span<const std::int16_t> samples, std::string& error)
{
    if (!stream_) {
        error = "the audio output is not open";
        return false;
    }
    int code = 0;
    if (pa_simple_write(stream_, samples.data(), samples.size_bytes(), &code) < 0) {
        error = pa_strerror(code);
        return false;
    }
    return true;
}

void PulseAudioSink::Flush()
{
    if (stream_)
        pa_simple_flush(stream_, nullptr);
}

void PulseAudioSink::Close()
{
    if (!stream_)
        return;
    // Blocks until the queued sound has been played, so the end of the last sentence is heard.
    pa_simple_drain(stream_, nullptr);
    pa_simple_free(stream_);
    stream_ = nullptr;
}

} // namespace pl::platform

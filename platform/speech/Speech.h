#pragma once

// Reading text aloud: the face of the speech stand-in. Text is queued and
// spoken asynchronously, one text after the other; what is being spoken can
// be skipped sentence by sentence.
//
// The default backend synthesises with espeak-ng (its default voice) in this
// process and plays through PulseAudio. Starting the voice needs no audio
// output: when nothing can be played, the backend's report says why and the
// text is dropped; speaking never raises.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace pl::platform {

class SpeechBackend;

// The voice could not be set up (the synthesiser or its data is missing).
class SpeechError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives the reason why a text could not be heard. It is called on the
// backend's own thread.
using SpeechReport = std::function<void(const std::string& reason)>;

class SpeechVoice {
public:
    static constexpr int MinVolume = 0;
    static constexpr int MaxVolume = 100;
    static constexpr int MinRate = -10;
    static constexpr int MaxRate = 10;

    explicit SpeechVoice(std::unique_ptr<SpeechBackend> backend);
    ~SpeechVoice();
    SpeechVoice(const SpeechVoice&) = delete;
    SpeechVoice& operator=(const SpeechVoice&) = delete;

    // Sets the synthesiser up; throws SpeechError when it cannot be.
    void Initialise();
    // Queues UTF-8 text behind what is being spoken, at a volume 0..100 and
    // a rate -10 (slowest) .. 10 (fastest); values outside are clamped.
    void Speak(const std::string& utf8, int volume, int rate);
    // Skips up to `sentences` sentences of the text being spoken, the
    // current one included; answers how many were skipped. Texts queued
    // behind it are still spoken.
    int Skip(int sentences);

    SpeechBackend& Backend() { return *backend_; }

private:
    std::unique_ptr<SpeechBackend> backend_;
};

// espeak-ng playing through PulseAudio.
std::unique_ptr<SpeechBackend> CreateDefaultSpeechBackend(SpeechReport report);

} // namespace pl::platform

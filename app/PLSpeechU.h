#pragma once

// Reading recognised text aloud. The voice is espeak-ng's default voice,
// played through the session's sound server; volume and rate come from the
// settings "TTSVolume" and "TTSSpeed", read anew for every text. Texts are
// queued: a new one is spoken after the one in progress.
//
// Setting the voice up needs no audio output. When a text cannot be heard
// (no sound server, say), one line in the alerts log says why; speaking
// never raises.

#include <QString>

#include <memory>

class QWidget;

namespace pl::platform {
class SpeechBackend;
class SpeechVoice;
} // namespace pl::platform

namespace pl::app {

class TPL1Speech {
public:
    // espeak-ng played through PulseAudio.
    TPL1Speech();
    // Another backend: tests hand in a memory sink or a fake.
    explicit TPL1Speech(std::unique_ptr<platform::SpeechBackend> backend);
    ~TPL1Speech();
    TPL1Speech(const TPL1Speech&) = delete;
    TPL1Speech& operator=(const TPL1Speech&) = delete;

    // Sets the voice up; throws EPLError when the synthesiser cannot start.
    // The owner is not needed here.
    void InitVoice(QWidget* owner = nullptr);
    bool Ready() const { return ready_; }

    // Queues the text; nothing unless the voice is set up and the text is
    // not empty.
    void Speak(const QString& text);

    // Skips the rest of the text being spoken (at most 10 sentences, the
    // current one included); answers the number skipped.
    int StopSpeaking();

private:
    std::unique_ptr<platform::SpeechVoice> voice_;
    bool ready_ = false;
};

} // namespace pl::app

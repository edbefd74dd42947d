#pragma once

// What a speech backend does for the face (Speech.h). The face has checked
// and clamped the arguments: volume 0..100, rate -10..10.

#include <string>

namespace pl::platform {

class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;

    // Throws SpeechError when the synthesiser cannot be set up. Called once,
    // before any other operation.
    virtual void Initialise() = 0;
    // Queues the text; returns at once.
    virtual void Speak(const std::string& utf8, int volume, int rate) = 0;
    // Skips up to `sentences` sentences of the current text, the one being
    // spoken included; answers the number skipped (0 when nothing speaks).
    virtual int Skip(int sentences) = 0;
};

} // namespace pl::platform

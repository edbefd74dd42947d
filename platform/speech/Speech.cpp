/*
 * SpeechVoice passes each call to the backend it owns, after clamping volume and rate into their
 * ranges and ignoring skip counts below one. CreateDefaultSpeechBackend joins an espeak-ng backend
 * to a new PulseAudio sink and to the caller's report.
 */
#include "speech/Speech.h"

#include "speech/EspeakBackend.h"
#include "speech/PulseAudioSink.h"
#include "speech/SpeechBackend.h"

#include <algorithm>

namespace pl::platform {

SpeechVoice::SpeechVoice(std::unique_ptr<SpeechBackend> backend)
    : backend_(std::move(backend))
{
}

SpeechVoice::~SpeechVoice() = default;

void SpeechVoice::Initialise()
{
    backend_->Initialise();
}

void SpeechVoice::Speak(const std::string& utf8, int volume, int rate)
{
    // For example, a volume of 150 reaches the backend as 100, and a rate of -20 reaches it as
    // -10.
    backend_->Speak(utf8, std::clamp(volume, MinVolume, MaxVolume),
                    std::clamp(rate, MinRate, MaxRate));
}

int SpeechVoice::Skip(int sentences)
{
    // A count of zero or less answers 0 without asking the backend.
    return sentences > 0 ? backend_->Skip(sentences) : 0;
}

std::unique_ptr<SpeechBackend> CreateDefaultSpeechBackend(SpeechReport report)
{
    return std::make_unique<EspeakBackend>(std::make_shared<PulseAudioSink>(), std::move(report));
}

} // namespace pl::platform

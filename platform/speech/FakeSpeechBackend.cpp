/*
 * Stands in for a speech backend in tests. Initialise, Speak and Skip only record their arguments
 * under one mutex, and the setters choose what Initialise and Skip do, so a test can read back
 * every call from any thread.
 */
#include "speech/FakeSpeechBackend.h"

#include "speech/Speech.h"

namespace pl::platform {

void FakeSpeechBackend::Initialise()
{
    std::lock_guard lock(mutex_);
    // A failed Initialise is not counted.
    if (failInitialise_)
        throw SpeechError("The speech synthesiser could not be started");
    ++initialisations_;
}

void FakeSpeechBackend::Speak(const std::string& utf8, int volume, int rate)
{
    std::lock_guard lock(mutex_);
    texts_.push_back({utf8, volume, rate});
}

int FakeSpeechBackend::Skip(int sentences)
{
    std::lock_guard lock(mutex_);
    skips_.push_back(sentences);
    // Every skip gets the same answer, 0 unless SetSkipAnswer was called, whatever count was asked
    // for.
    return skipAnswer_;
}

int FakeSpeechBackend::Initialisations() const
{
    std::lock_guard lock(mutex_);
    return initialisations_;
}

std::vector<FakeSpeechBackend::Spoken> FakeSpeechBackend::Texts() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while the backend goes on recording.
    return texts_;
}

std::vector<int> FakeSpeechBackend::Skips() const
{
    std::lock_guard lock(mutex_);
    return skips_;
}

void FakeSpeechBackend::SetSkipAnswer(int answer)
{
    std::lock_guard lock(mutex_);
    skipAnswer_ = answer;
}

void FakeSpeechBackend::SetFailInitialise(bool fail)
{
    std::lock_guard lock(mutex_);
    failInitialise_ = fail;
}

} // namespace pl::platform

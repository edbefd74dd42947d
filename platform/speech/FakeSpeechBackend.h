#pragma once

// A speech backend that speaks nothing and records every call, for tests of
// the code above the face.

#include "speech/SpeechBackend.h"

#include <mutex>
#include <string>
#include <vector>

namespace pl::platform {

class FakeSpeechBackend : public SpeechBackend {
public:
    struct Spoken {
        std::string utf8;
        int volume = 0;
        int rate = 0;
    };

    void Initialise() override;
    void Speak(const std::string& utf8, int volume, int rate) override;
    int Skip(int sentences) override;

    int Initialisations() const;
    std::vector<Spoken> Texts() const;
    std::vector<int> Skips() const;
    // What Skip answers.
    void SetSkipAnswer(int answer);
    // Makes Initialise throw SpeechError.
    void SetFailInitialise(bool fail);

private:
    mutable std::mutex mutex_;
    int initialisations_ = 0;
    std::vector<Spoken> texts_;
    std::vector<int> skips_;
    int skipAnswer_ = 0;
    bool failInitialise_ = false;
};

} // namespace pl::platform

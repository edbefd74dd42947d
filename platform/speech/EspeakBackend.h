#pragma once

// Speech synthesised in this process by espeak-ng and played through an
// audio sink on a thread of the backend's own. Texts wait in a queue and are
// spoken in order, sentence by sentence, so that a skip can drop the rest
// of the sentence being spoken and the sentences after it.
//
// espeak-ng keeps one engine per process: every backend shares it, and one
// sentence is synthesised at a time. Synthesis is much faster than speech,
// so a backend holds the engine only while it synthesises, never while it
// plays.

#include "speech/SpeechBackend.h"
#include "speech/Speech.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pl::platform {

class AudioSink;

class EspeakBackend : public SpeechBackend {
public:
    EspeakBackend(std::shared_ptr<AudioSink> sink, SpeechReport report = {});
    ~EspeakBackend() override;
    EspeakBackend(const EspeakBackend&) = delete;
    EspeakBackend& operator=(const EspeakBackend&) = delete;

    void Initialise() override;
    void Speak(const std::string& utf8, int volume, int rate) override;
    int Skip(int sentences) override;

    // The engine's output rate (22050 Hz with the voices of espeak-ng);
    // 0 before Initialise.
    int SampleRate() const;

    // Waits until every queued text has been spoken and the sink closed;
    // false when that did not happen within `timeout`.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);

    // Which text (counted from 1 in the order of Speak) and which of its
    // sentences (from 0) is being spoken; nothing while idle.
    struct Position {
        std::uint64_t text = 0;
        std::size_t sentence = 0;
    };
    std::optional<Position> Current() const;

    // The engine's volume (espeak-ng: 0..200, 100 normal) for 0..100.
    static int EngineVolume(int volume);
    // The engine's rate in words per minute for -10..10: 175 x 3^(rate/10),
    // kept within espeak-ng's 80..450.
    static int WordsPerMinute(int rate);
    // The sentences of a text: each ends after a run of ".", "!" or "?"
    // (with any closing quotes or brackets) that is followed by blank space
    // or the end; blank space around them is dropped, blank ones are left
    // out.
    static std::vector<std::string> SplitSentences(const std::string& utf8);

private:
    struct Text {
        std::uint64_t serial = 0;
        std::vector<std::string> sentences;
        int volume = 0;
        int rate = 0;
        std::size_t playing = 0; // the sentence being spoken
        std::size_t next = 1;    // the one after it, moved on by a skip
    };

    void Run();
    void Play(Text& text);
    bool Synthesise(const std::string& sentence, int volume, int rate, std::vector<std::int16_t>& out);
    void Report(const std::string& reason);

    std::shared_ptr<AudioSink> sink_;
    SpeechReport report_;
    int sampleRate_ = 0;
    bool sinkOpen_ = false; // player thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Text> queue_;
    std::optional<Text> current_;
    std::uint64_t serials_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    // Set while the sentence being spoken is to be cut short; read by the
    // synthesiser's callback and between two writes to the sink.
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

} // namespace pl::platform

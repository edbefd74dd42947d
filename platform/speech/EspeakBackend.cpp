/*
 * Speaks queued texts with espeak-ng on a player thread, one sentence at a time. Speak splits a
 * text into sentences and queues it. Run takes each text in turn, and Play synthesises each
 * sentence into memory through the shared engine's callback, then writes it to the sink in chunks.
 * Skip may be called on any thread: it moves the current text's next index and sets cut_, which
 * stops synthesis, the chunk loop and a waiting Write. mutex_ guards the queue, current_ and its
 * indices; the engine's own mutex lets only one backend point the callback at its buffers.
 */
#include "speech/EspeakBackend.h"

#include "speech/AudioSink.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pl::platform {

namespace {

// Samples handed to the sink at a time: about 46 ms at 22050 Hz, the
// longest a skip waits for the sentence being spoken to stop.
constexpr std::size_t ChunkSamples = 1024;

// The process's one espeak-ng engine.
struct Engine {
    // Held across a whole espeak_Synth, so output and cut belong to one backend at a time.
    std::mutex mutex;
    // Runs espeak_Initialize once per process. A failed start is not retried, so sampleRate stays
    // 0 and every later Initialise throws.
    std::once_flag started;
    int sampleRate = 0;
    // The sentence being synthesised; the callback appends to it.
    std::vector<std::int16_t>* output = nullptr;
    // Points at the synthesising backend's cut_; it is set and cleared together with output.
    const std::atomic<bool>* cut = nullptr;
};

Engine& engine()
{
    // A function-local static: built on first use and shared by every backend.
    static Engine instance;
    return instance;
}

// Runs inside espeak_Synth, on the thread that holds the engine.
int OnSynthesised(short* wave, int count, espeak_EVENT*)
{
    Engine& e = engine();
    // With no sentence in progress the callback asks espeak-ng to stop; a nonzero return aborts
    // synthesis.
    if (!e.output)
        return 1;
    // The callback can be called with no samples, so only real samples are appended.
    if (wave && count > 0)
        e.output->insert(e.output->end(), wave, wave + count);
    // Once a skip or shutdown sets cut_, returning 1 ends espeak_Synth early, so a long sentence
    // does not finish synthesising.
    return e.cut && e.cut->load() ? 1 : 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isSentenceEnd(char c)
{
    return c == '.' || c == '!' || c == '?';
}

// ASCII closing quotes and brackets, and the UTF-8 bytes of the typographic
// ones (a lone continuation byte never ends a sentence on its own).
bool isCloser(std::string_view text, std::size_t at, std::size_t& length)
{
    // The right double quote, right single quote and right guillemet, each matched as a whole byte
    // sequence starting at `at`.
    static constexpr std::string_view Multi[] = {"\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xBB"};
    const char c = text[at];
    if (c == '"' || c == '\'' || c == ')' || c == ']') {
        length = 1;
        return true;
    }
    for (const auto closer : Multi) {
        // substr clips at the end of the text, so a sequence cut off by the end never matches.
        if (text.substr(at, closer.size()) == closer) {
            length = closer.size();
            return true;
        }
    }
    return false;
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace

EspeakBackend::EspeakBackend(std::shared_ptr<AudioSink> sink, SpeechReport report)
    : sink_(std::move(sink)), report_(std::move(report))
{
}

EspeakBackend::~EspeakBackend()
{
    {
        // Set under the lock so that the player thread sees stopping_ and the empty queue together
        // when it wakes.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        // Makes the callback abort synthesis and stops the chunk loop before its next write.
        cut_ = true;
    }
    wake_.notify_all();
    // Releases a Write that is blocked, so join does not wait for the sentence to play out.
    sink_->Interrupt();
    if (thread_.joinable())
        thread_.join();
    // After join only this thread touches sinkOpen_.
    if (sinkOpen_)
        sink_->Close();
}

void EspeakBackend::Initialise()
{
    Engine& e = engine();
    std::call_once(e.started, [&e] {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (rate > 0) {
            espeak_SetSynthCallback(OnSynthesised);
            e.sampleRate = rate;
        }
    });
    // Checked on every call, so each backend learns of a failed engine start, not only the first
    // one.
    if (e.sampleRate <= 0)
        throw SpeechError("The speech synthesiser espeak-ng could not be started");
    std::lock_guard lock(mutex_);
    // A second Initialise on the same backend leaves the running thread alone.
    if (thread_.joinable())
        return;
    sampleRate_ = e.sampleRate;
    thread_ = std::thread([this] { Run(); });
}

int EspeakBackend::SampleRate() const
{
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

void EspeakBackend::Speak(const std::string& utf8, int volume, int rate)
{
    Text text;
    // The text is split before the lock is taken, so a long text does not hold up Skip or Current.
    text.sentences = SplitSentences(utf8);
    text.volume = volume;
    text.rate = rate;
    {
        std::lock_guard lock(mutex_);
        // Before Initialise, or for a text with no sentences, nothing is queued and no serial is
        // used.
        if (!thread_.joinable() || text.sentences.empty())
            return;
        // Serials start at 1 and go up by one for each queued text; Position::text reports them.
        text.serial = ++serials_;
        queue_.push_back(std::move(text));
        // Only Run clears this, once the queue is empty and the sink is closed; WaitUntilIdle
        // waits on it.
        busy_ = true;
    }
    wake_.notify_all();
}

int EspeakBackend::Skip(int sentences)
{
    if (sentences <= 0)
        return 0;
    std::size_t skipped = 0;
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->playing >= current_->sentences.size())
            return 0;
        // Example: with 5 sentences and sentence 2 playing, Skip(10) gives min(10, 3) = 3 and next
        // = 5, so Play finds no sentence left and the text ends. Skip(1) gives next = 3.
        skipped = std::min<std::size_t>(static_cast<std::size_t>(sentences),
                                        current_->sentences.size() - current_->playing);
        current_->next = current_->playing + skipped;
        // Cuts short the sentence being spoken; Play clears cut_ when it moves on to next.
        cut_ = true;
    }
    sink_->Interrupt();
    return static_cast<int>(skipped);
}

bool EspeakBackend::WaitUntilIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !busy_; });
}

std::optional<EspeakBackend::Position> EspeakBackend::Current() const
{
    std::lock_guard lock(mutex_);
    if (!current_ || current_->playing >= current_->sentences.size())
        return std::nullopt;
    return Position{current_->serial, current_->playing};
}

void EspeakBackend::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until a text is queued or the destructor sets stopping_; stopping takes
        // precedence over queued texts.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        current_ = std::move(queue_.front());
        queue_.pop_front();
        current_->playing = 0;
        current_->next = 1;
        // Without this, a cut left over from the previous text would stop this text's first
        // sentence.
        cut_ = false;
        // Play runs without mutex_ so that Skip and Current can take it; Play takes it only to
        // read and move the indices.
        lock.unlock();
        Play(*current_);
        lock.lock();
        current_.reset();
        if (queue_.empty() && !stopping_) {
            // Nothing more to say: let the sink play out and give the
            // output back until the next text.
            lock.unlock();
            // Close lets the sink play out what it holds, which can take a while, so it runs
            // outside the lock.
            if (sinkOpen_) {
                sink_->Close();
                sinkOpen_ = false;
            }
            lock.lock();
            // Speak may have queued a text while the sink was closing. busy_ then stays set, and
            // the loop plays that text, reopening the sink.
            if (queue_.empty()) {
                busy_ = false;
                idle_.notify_all();
            }
        }
    }
}

// Plays the current text; reads the fields a skip changes under the lock.
void EspeakBackend::Play(Text& text)
{
    // The sink stays open from one text to the next while texts are queued back to back; Run
    // closes it only when the queue runs dry.
    if (!sinkOpen_) {
        std::string error;
        if (!sink_->Open(sampleRate_, error)) {
            // The text is dropped; Run goes on to the next one, which tries to open the sink
            // again.
            Report("no audio output could be opened: " + error);
            return;
        }
        sinkOpen_ = true;
    }
    std::vector<std::int16_t> samples;
    for (;;) {
        std::string sentence;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || text.playing >= text.sentences.size())
                return;
            // Copied so that synthesis runs without the lock.
            sentence = text.sentences[text.playing];
        }
        samples.clear();
        // A cut aborts espeak_Synth on purpose, so a failure is reported only when no cut was
        // asked for.
        if (!Synthesise(sentence, text.volume, text.rate, samples) && !cut_.load())
            Report("the speech synthesiser failed on a sentence");
        bool cut = false;
        // cut_ is checked before each chunk, so a skip waits for at most one chunk. A Write that
        // is blocked inside the sink is ended by Interrupt.
        for (std::size_t at = 0; at < samples.size() && !(cut = cut_.load()); at += ChunkSamples) {
            const std::size_t count = std::min(ChunkSamples, samples.size() - at);
            std::string error;
            if (!sink_->Write(std::span(samples).subspan(at, count), error)) {
                Report("the audio output failed: " + error);
                // After a failed write the sink is closed and the text ends; the next text reopens
                // the sink.
                sink_->Close();
                sinkOpen_ = false;
                return;
            }
        }
        // A cut seen in the loop, or one that came after the last write, drops what the sink still
        // holds.
        if (cut || cut_.load())
            sink_->Flush();
        std::lock_guard lock(mutex_);
        // Without a skip, next is playing + 1; a skip has moved next further on. Both moves happen
        // under the lock with cut_ cleared, so a skip that arrives now applies to the new
        // sentence.
        text.playing = text.next;
        text.next = text.playing + 1;
        cut_ = false;
    }
}

bool EspeakBackend::Synthesise(const std::string& sentence, int volume, int rate,
                               std::vector<std::int16_t>& out)
{
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    // Both pointers are set under the engine mutex and cleared before it is released, so the
    // callback only writes into this call's buffer.
    e.output = &out;
    e.cut = &cut_;
    espeak_SetParameter(espeakVOLUME, EngineVolume(volume), 0);
    espeak_SetParameter(espeakRATE, WordsPerMinute(rate), 0);
    // With synchronous output, espeak_Synth returns only once the sentence is synthesised. The
    // size passed includes the terminating null.
    const espeak_ERROR result = espeak_Synth(sentence.c_str(), sentence.size() + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, nullptr);
    e.output = nullptr;
    e.cut = nullptr;
    return result == EE_OK;
}

void EspeakBackend::Report(const std::string& reason)
{
    // With no report function, the reason is dropped.
    if (report_)
        report_(reason);
}

int EspeakBackend::EngineVolume(int volume)
{
    return std::clamp(volume, SpeechVoice::MinVolume, SpeechVoice::MaxVolume);
}

int EspeakBackend::WordsPerMinute(int rate)
{
    const int clamped = std::clamp(rate, SpeechVoice::MinRate, SpeechVoice::MaxRate);
    // Example: rate 0 gives 175, rate 5 gives 175 × 3^0.5 ≈ 303, rate 10 gives 525 and rate -10
    // about 58. The final clamp holds the last two at 450 and 80.
    const double wpm = 175.0 * std::pow(3.0, clamped / 10.0);
    return std::clamp(static_cast<int>(std::lround(wpm)), 80, 450);
}

std::vector<std::string> EspeakBackend::SplitSentences(const std::string& utf8)
{
    std::vector<std::string> sentences;
    const std::string_view text(utf8);
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!isSentenceEnd(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && isSentenceEnd(text[end]))
            ++end;
        std::size_t length = 0;
        while (end < text.size() && isCloser(text, end, length))
            end += length;
        // A run not followed by blank space or the end, as in "3.5" or "Mr.Smith", stays part of
        // the sentence, and the scan goes on after it.
        if (end < text.size() && !isBlank(text[end])) {
            at = end;
            continue;
        }
        if (auto sentence = trimmed(text.substr(start, end - start)); !sentence.empty())
            sentences.push_back(std::move(sentence));
        // Example: "Hi. Mr.Smith went." gives "Hi." and "Mr.Smith went."; the blank space between
        // them is trimmed off the second.
        start = at = end;
    }
    // Text after the last sentence end, with no closing punctuation, still becomes a sentence.
    if (auto rest = trimmed(text.substr(start)); !rest.empty())
        sentences.push_back(std::move(rest));
    return sentences;
}

} // namespace pl::platform

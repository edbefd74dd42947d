/*
 * Tests EspeakBackend against a MemoryAudioSink that records every sample, so speech is measured
 * instead of heard. The rate, volume and sentence mappings are checked against tables. The audio
 * tests compare the length and loudness of texts spoken alone, each in a fresh Voice, with what
 * one shared voice produces when texts are queued or skipped. Timing is steered through the sink's
 * limit: a limited sink holds the player at a write until the limit is cleared, so a test can look
 * at the position and skip in the middle of a sentence.
 */
#include "speech/EspeakBackend.h"
#include "speech/MemoryAudioSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using pl::platform::EspeakBackend;
using pl::platform::MemoryAudioSink;
using Samples = std::vector<std::int16_t>;

// Root mean square of the samples in [begin, end). The end is clamped to the size, so SIZE_MAX
// means "to the end". An empty or inverted range gives 0 instead of dividing by zero.
double rms(const Samples& samples, std::size_t begin, std::size_t end)
{
    end = std::min(end, samples.size());
    if (begin >= end)
        return 0;
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - begin));
}

// The sample is widened to int before abs, so -32768 gives 32768 without overflow.
int peak(const Samples& samples)
{
    int result = 0;
    for (const auto s : samples)
        result = std::max(result, std::abs(int(s)));
    return result;
}

// Polls every 2 ms and gives up after 20 s, so a backend that never gets there fails the test
// instead of hanging it.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Each Voice has its own sink, so Samples() holds everything this voice has said. sink is declared
// before backend, so it already exists when the backend's initialiser reads it.
struct Voice {
    Voice() { backend.Initialise(); }
    Samples speak(const std::string& text, int volume = 100, int rate = 0)
    {
        backend.Speak(text, volume, rate);
        // EXPECT and not ASSERT: a timeout is recorded, but whatever samples arrived are still
        // returned.
        EXPECT_TRUE(backend.WaitUntilIdle(20s));
        return sink->Samples();
    }
    std::shared_ptr<MemoryAudioSink> sink = std::make_shared<MemoryAudioSink>();
    EspeakBackend backend{sink};
};

// What a text sounds like on its own, in a fresh voice.
Samples alone(const std::string& text, int volume = 100, int rate = 0)
{
    return Voice().speak(text, volume, rate);
}

TEST(EspeakBackendTest, VolumeAndRateMapOntoTheEngine)
{
    struct Case {
        int value;
        int volume;
        int wordsPerMinute;
    };
    // 175 x 3^(r/10) words per minute, kept within the engine's 80..450.
    const Case cases[] = {
        {-10, 0, 80}, {-5, 0, 101}, {0, 0, 175}, {5, 5, 303}, {10, 10, 450}, {50, 50, 450}, {100, 100, 450},
    };
    // Rate 5 gives 175 x 3^0.5 = 303.1, hence 303. Rate -5 gives 175 / 1.732 = 101.0. Rate 10
    // gives 525, cut to 450. Rate -10 gives 58.3, raised to 80. The same values go through
    // EngineVolume, which passes 0..100 through unchanged and maps the negative ones to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(EspeakBackend::WordsPerMinute(c.value), c.wordsPerMinute) << c.value;
        EXPECT_EQ(EspeakBackend::EngineVolume(c.value), c.volume) << c.value;
    }
}

TEST(EspeakBackendTest, TextsAreSplitIntoSentences)
{
    using List = std::vector<std::string>;
    // A sentence ends at . ! or ? followed by a blank or by the end. Closing quotes, ASCII or
    // guillemets, stay with their sentence, and runs such as "..." or "?!" stay together. A dot
    // followed by a digit does not split. Blank or empty text gives no sentence.
    const std::pair<std::string, List> cases[] = {
        {"Hello world.", {"Hello world."}},
        {"One. Two!  Three?\nFour", {"One.", "Two!", "Three?", "Four"}},
        {"Pi is 3.14 today. Really.", {"Pi is 3.14 today.", "Really."}},
        {"He said \"Stop.\" Then he left.", {"He said \"Stop.\"", "Then he left."}},
        {"Wait... what?! Yes", {"Wait...", "what?!", "Yes"}},
        {"Он сказал: «Стоп.» Потом ушёл.", {"Он сказал: «Стоп.»", "Потом ушёл."}},
        {"  \t\n ", {}},
        {"", {}},
    };
    for (const auto& [text, sentences] : cases)
        EXPECT_EQ(EspeakBackend::SplitSentences(text), sentences) << text;
}

TEST(EspeakBackendTest, HelloWorldGivesAudibleSpeechAt22kHz)
{
    Voice voice;
    const auto samples = voice.speak("Hello world");
    EXPECT_EQ(voice.backend.SampleRate(), 22050);
    EXPECT_EQ(voice.sink->SampleRate(), 22050);
    // More than a third of a second at 22050 Hz (over 7350 samples), with a peak above 5000.
    EXPECT_GT(samples.size(), 22050u / 3);
    EXPECT_GT(peak(samples), 5000);
    // The output is given back once everything has been said.
    EXPECT_FALSE(voice.sink->IsOpen());
}

TEST(EspeakBackendTest, RateAndVolumeChangeTheSpeech)
{
    const std::string text = "The quick brown fox jumps over the lazy dog.";
    // At rate 10 the text must take less than half the samples it takes at -10. At volume 100 its
    // RMS must be over three times that at volume 10.
    EXPECT_LT(alone(text, 100, 10).size() * 2, alone(text, 100, -10).size());
    EXPECT_GT(rms(alone(text, 100), 0, SIZE_MAX), 3 * rms(alone(text, 10), 0, SIZE_MAX));
}

TEST(EspeakBackendTest, TextsAreSpokenInTheOrderTheyCame)
{
    const std::string first = "This one is loud.";
    const std::string second = "And this one is quiet, very quiet indeed.";
    const auto firstLength = alone(first).size();
    const auto secondLength = alone(second, 10).size();

    Voice voice;
    // The first text waits at its first write until the second is queued, so
    // a slow test machine cannot finish it before the second arrives.
    voice.sink->SetLimit(0);
    // With a limit of 0 the first write blocks, and waitFor sees the player held there before the
    // second text is queued.
    voice.backend.Speak(first, 100, 0);
    ASSERT_TRUE(waitFor([&] { return voice.sink->Waiting(); }));
    voice.backend.Speak(second, 10, 0);
    // Clearing the limit releases the held write.
    voice.sink->SetLimit(std::nullopt);
    ASSERT_TRUE(voice.backend.WaitUntilIdle(20s));
    const auto samples = voice.sink->Samples();
    // The two texts together must last as long as their separate runs, within 10 %.
    EXPECT_NEAR(double(samples.size()), double(firstLength + secondLength),
                0.1 * double(firstLength + secondLength));
    // The first 90 % of the first text's span must be over three times louder than everything
    // after 110 % of it, which shows the loud text came first.
    EXPECT_GT(rms(samples, 0, firstLength * 9 / 10), 3 * rms(samples, firstLength * 11 / 10, SIZE_MAX));
    // Both texts went through one opening of the sink, with no close and reopen between queued
    // texts.
    EXPECT_EQ(voice.sink->Opens(), 1);
}

TEST(EspeakBackendTest, SkippingDropsTheRestOfTheTextButNotTheTextsQueuedBehindIt)
{
    const std::string one = "This is the first sentence.";
    const std::string two = "The second sentence is a good deal longer than the first one, and it goes on.";
    const std::string three = "The third sentence would take even longer to say, with many words that "
                              "nobody is going to hear today, nor tomorrow.";
    const std::string queued = "Queued behind it.";
    const auto lengthOne = alone(one).size();
    const auto lengthTwo = alone(two).size();
    const auto lengthThree = alone(three).size();
    const auto lengthQueued = alone(queued).size();
    // The third sentence is long enough that, if it were heard, the count after the skip would
    // fall far outside the tolerance set for the queued text.
    ASSERT_GT(lengthThree, 2 * lengthQueued);

    Voice voice;
    // Nothing is speaking yet, so the skip answers 0.
    EXPECT_EQ(voice.backend.Skip(10), 0);
    // Hold the player in the middle of the second sentence.
    voice.sink->SetLimit(lengthOne + lengthTwo / 2);
    voice.backend.Speak(one + " " + two + " " + three, 100, 0);
    voice.backend.Speak(queued, 100, 0);
    ASSERT_TRUE(waitFor([&] { return voice.sink->Waiting(); }));
    const auto position = voice.backend.Current();
    ASSERT_TRUE(position);
    // The player is held in the second sentence of the first queued text, which Current() reports
    // as text 1, sentence 1.
    EXPECT_EQ(position->text, 1u);
    EXPECT_EQ(position->sentence, 1u);
    const auto heard = voice.sink->Count();

    // Of the 10 asked for, only the second and third sentences remain, so 2 are skipped. The
    // queued text is left alone.
    EXPECT_EQ(voice.backend.Skip(10), 2);
    voice.sink->SetLimit(std::nullopt);
    ASSERT_TRUE(voice.backend.WaitUntilIdle(20s));
    // Only the queued text came after the skip.
    EXPECT_NEAR(double(voice.sink->Count() - heard), double(lengthQueued), 0.15 * double(lengthQueued));
}

TEST(EspeakBackendTest, ASkipOfOneSentenceGoesOnWithTheNext)
{
    const std::string one = "The first sentence is a good deal longer than the next one, and it goes on.";
    const std::string two = "A short one.";
    const auto lengthOne = alone(one).size();
    const auto lengthTwo = alone(two).size();

    Voice voice;
    voice.sink->SetLimit(lengthOne / 2);
    voice.backend.Speak(one + " " + two, 100, 0);
    ASSERT_TRUE(waitFor([&] { return voice.sink->Waiting(); }));
    const auto heard = voice.sink->Count();
    // Held halfway through the first sentence, one skip drops its rest and moves on to the second.
    // About lengthTwo samples should follow, within 15 %.
    EXPECT_EQ(voice.backend.Skip(1), 1);
    voice.sink->SetLimit(std::nullopt);
    ASSERT_TRUE(voice.backend.WaitUntilIdle(20s));
    EXPECT_NEAR(double(voice.sink->Count() - heard), double(lengthTwo), 0.15 * double(lengthTwo));
}

} // namespace

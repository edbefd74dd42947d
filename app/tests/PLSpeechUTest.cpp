/*
 * Tests the speech object over two back ends: a fake that records each text with the volume and
 * rate it came with, and espeak-ng playing into an in-memory sink. The checks cover nothing
 * reaching the engine before InitVoice or for an empty text, volume and rate taken from the
 * settings on every Speak and kept within range, UTF-8 text, stopping, an engine that fails to
 * start, and a missing sound server reported in one alert line. withFake and withEspeak keep a
 * plain pointer to the back end they hand over, so a test can inspect it while the speech object
 * owns it; the pointer is only good while that object lives.
 */
#include "PLSpeechU.h"

#include "PLApplication.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "speech/EspeakBackend.h"
#include "speech/FakeSpeechBackend.h"
#include "speech/MemoryAudioSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using pl::app::TPL1Speech;
using pl::platform::EspeakBackend;
using pl::platform::FakeSpeechBackend;
using pl::platform::MemoryAudioSink;

class SpeechTest : public ::testing::Test {
protected:
    // Each test starts from fresh settings, which Speak reads its volume and speed from.
    void SetUp() override { pl::InitializeSettings(); }
    void TearDown() override { pl::FinalizeSettings(); }

    // A speech object over a fake that records what reaches the engine.
    TPL1Speech withFake()
    {
        auto backend = std::make_unique<FakeSpeechBackend>();
        // Taken before the move, since ownership passes to the speech object.
        fake = backend.get();
        return TPL1Speech(std::move(backend));
    }
    // A speech object over espeak-ng that plays into memory.
    TPL1Speech withEspeak()
    {
        auto backend = std::make_unique<EspeakBackend>(sink);
        espeak = backend.get();
        return TPL1Speech(std::move(backend));
    }

    pltest::TempHome home;
    FakeSpeechBackend* fake = nullptr;
    EspeakBackend* espeak = nullptr;
    // Shared, so the test can still count what espeak played into it after handing it to the back
    // end.
    std::shared_ptr<MemoryAudioSink> sink = std::make_shared<MemoryAudioSink>();
};

TEST_F(SpeechTest, NothingIsSynthesisedBeforeInitVoiceNorForAnEmptyText)
{
    {
        // Each speech object sits in its own scope, so its back end is destroyed before the next
        // one is made.
        auto speech = withFake();
        speech.Speak(QStringLiteral("Too early."));
        EXPECT_FALSE(speech.Ready());
        speech.InitVoice();
        EXPECT_TRUE(speech.Ready());
        // A null and an empty string are both skipped.
        speech.Speak(QString());
        speech.Speak(QStringLiteral(""));
        EXPECT_TRUE(fake->Texts().empty());
        EXPECT_EQ(fake->Initialisations(), 1);
    }
    {
        auto speech = withEspeak();
        speech.Speak(QStringLiteral("Too early."));
        speech.InitVoice();
        speech.Speak(QString());
        // Synthesis can finish after Speak returns, so the sink is checked only once the engine is
        // idle.
        ASSERT_TRUE(espeak->WaitUntilIdle(10s));
        EXPECT_EQ(sink->Opens(), 0);
        EXPECT_EQ(sink->Count(), 0u);
    }
}

TEST_F(SpeechTest, VolumeAndRateAreReadForEveryTextAndPassedWithinTheirRanges)
{
    auto speech = withFake();
    speech.InitVoice();
    struct Case {
        int volume, speed;
        int expectedVolume, expectedRate;
    };
    // Volume passes through within 0 to 100 and the rate is clamped to -10 to 10: a speed of 25
    // arrives as 10 and -30 as -10.
    const Case cases[] = {
        {100, -10, 100, -10}, {0, 10, 0, 10}, {37, 3, 37, 3}, {50, 25, 50, 10}, {50, -30, 50, -10},
    };
    // The settings change between texts, so each recorded text carrying its own values shows they
    // are read on every Speak.
    for (const auto& c : cases) {
        pl::Settings().SetTTSVolume(c.volume);
        pl::Settings().SetTTSSpeed(c.speed);
        speech.Speak(QStringLiteral("Read aloud."));
    }
    const auto texts = fake->Texts();
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].volume, cases[i].expectedVolume) << i;
        EXPECT_EQ(texts[i].rate, cases[i].expectedRate) << i;
    }
}

TEST_F(SpeechTest, ARussianTextReachesTheEngineAsUtf8)
{
    const std::string russian = "Привет, мир. Это проверка.";
    auto speech = withFake();
    speech.InitVoice();
    // The byte count is passed so the whole string is decoded; the engine must get back the same
    // bytes.
    speech.Speak(QString::fromUtf8(russian.data(), qsizetype(russian.size())));
    ASSERT_EQ(fake->Texts().size(), 1u);
    EXPECT_EQ(fake->Texts()[0].utf8, russian);
}

TEST_F(SpeechTest, StopSpeakingSkipsUpToTenSentencesAndAnswersHowMany)
{
    auto speech = withFake();
    speech.InitVoice();
    // StopSpeaking answers what the engine reports (2 here), while the engine itself is asked to
    // skip 10.
    fake->SetSkipAnswer(2);
    EXPECT_EQ(speech.StopSpeaking(), 2);
    EXPECT_EQ(fake->Skips(), std::vector<int>{10});
}

TEST_F(SpeechTest, TheSettingsReachEspeak)
{
    auto speech = withEspeak();
    speech.InitVoice();
    const auto lengthAt = [&](int speed) {
        pl::Settings().SetTTSVolume(100);
        pl::Settings().SetTTSSpeed(speed);
        const auto before = sink->Count();
        speech.Speak(QStringLiteral("The quick brown fox jumps over the lazy dog."));
        EXPECT_TRUE(espeak->WaitUntilIdle(10s));
        return sink->Count() - before;
    };
    // The number of samples one sentence adds at full volume; the fastest rate must give fewer
    // than half the samples of the slowest.
    const auto fast = lengthAt(10);
    const auto slow = lengthAt(-10);
    EXPECT_GT(fast, 0u);
    EXPECT_LT(fast * 2, slow);
}

TEST_F(SpeechTest, AnEngineThatCannotStartFailsInitVoice)
{
    auto speech = withFake();
    fake->SetFailInitialise(true);
    // The failure surfaces as EPLError, Ready stays false, and later texts are dropped.
    EXPECT_THROW(speech.InitVoice(), pl::EPLError);
    EXPECT_FALSE(speech.Ready());
    speech.Speak(QStringLiteral("Unheard."));
    EXPECT_TRUE(fake->Texts().empty());
}

TEST_F(SpeechTest, WithoutASoundServerSpeakingWritesOneAlertsLineAndRaisesNothing)
{
    pltest::ScopedEnv env;
    // PULSE_SERVER points at a socket path that does not exist in the temporary home, so playback
    // has nowhere to go.
    env.set("PULSE_SERVER", "unix:" + (home.path() / "no-sound-server").string());
    TPL1Speech speech;
    ASSERT_NO_THROW(speech.InitVoice());
    ASSERT_NO_THROW(speech.Speak(QStringLiteral("Nobody hears this.")));

    const auto notHeard = [] {
        std::ifstream in(pl::app::MainLogger().AlertsLogPath());
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find("[PENLYN_APPLICATION] Speech was not heard: ") != std::string::npos;
        return count;
    };
    ASSERT_TRUE(pltest::waitUntil([&] { return notHeard() > 0; }));
    // After the first alert, events run for a while longer so a second one would have time to
    // appear.
    pltest::processEventsFor(200ms);
    EXPECT_EQ(notHeard(), 1);
}

} // namespace

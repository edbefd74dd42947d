/*
 * Wraps a speech voice for the application. The default constructor builds a backend whose failure
 * reports go to ReportNotHeard. InitVoice must succeed before Speak does anything, and each Speak
 * reads the current volume and speed from the settings.
 */
#include "PLSpeechU.h"

#include "PLApplication.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "speech/Speech.h"
#include "speech/SpeechBackend.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace pl::app {

namespace {

// The upper bound handed to Skip by StopSpeaking.
constexpr int SkippedSentences = 10;

// Called on the speech thread: the alerts line is written on the GUI
// thread, where the main logger lives.
void ReportNotHeard(const std::string& reason)
{
    const std::string line = Tagged("PENLYN_APPLICATION", "Speech was not heard: " + reason);
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued onto the application object, so the logger is used only on the GUI thread; the line
    // is captured by value because the caller's reason may be gone when it runs.
    QMetaObject::invokeMethod(
        application,
        [line] { RunGuarded([&] { MainLogger().Alert(line, TOVLogger::LevelError); }); },
        Qt::QueuedConnection);
}

} // namespace

TPL1Speech::TPL1Speech()
    : TPL1Speech(platform::CreateDefaultSpeechBackend(ReportNotHeard))
{
}

TPL1Speech::TPL1Speech(std::unique_ptr<platform::SpeechBackend> backend)
    : voice_(std::make_unique<platform::SpeechVoice>(std::move(backend)))
{
}

TPL1Speech::~TPL1Speech() = default;

void TPL1Speech::InitVoice(QWidget*)
{
    try {
        voice_->Initialise();
    } catch (const platform::SpeechError& e) {
        throw EPLError(e.what());
    }
    // Set only after Initialise returns, so a throw leaves Speak silent.
    ready_ = true;
}

void TPL1Speech::Speak(const QString& text)
{
    if (!ready_ || text.isEmpty())
        return;
    const auto& settings = Settings();
    voice_->Speak(text.toStdString(), settings.GetTTSVolume(), settings.GetTTSSpeed());
}

int TPL1Speech::StopSpeaking()
{
    return voice_->Skip(SkippedSentences);
}

} // namespace pl::app

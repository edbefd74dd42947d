#include "PLTrainerCore.h"

#include "instances/Instances.h"
#include "PLConsts.h"
#include "PLFormWarning.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "plFormTrainer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace pl::trainer {

namespace {

// Requires the caller to be the GUI thread of a widget application: the
// windows live there and its event loop runs their timers.
void RequireGuiThread()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        throw EPLError("The trainer must be called on the GUI thread of a running application");
}

// The auto-close job of one window: a child of the window, so that it goes
// with the window and a window closed early takes its timer with it. It can
// therefore neither touch a destroyed window nor close a later one.
class TEventHandler : public QObject {
public:
    TEventHandler(TTrainerForm* window, int intervalMs, TPLTrainer& trainer)
        : QObject(window), window_(window), trainer_(trainer)
    {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setInterval(intervalMs);
        connect(timer_, &QTimer::timeout, this, [this] { RunHandler("TEventHandler", [this] { OnTimer(); }); });
        // The window is deleted a little after it closed; its job ends at
        // once.
        connect(window, &TTrainerForm::Closed, timer_, &QTimer::stop);
        timer_->start();
    }

private:
    void OnTimer()
    {
        timer_->stop();
        if (window_ && window_->isVisible())
            window_->close();
        trainer_.TerminateTrainer();
        deleteLater();
    }

    QTimer* timer_;
    QPointer<TTrainerForm> window_;
    TPLTrainer& trainer_;
};

} // namespace

const TStringTable& LibraryStrings()
{
    static const TStringTable strings{{0, "129"}, {1, "7"}, {2, "7"}, {4, "7"}};
    return strings;
}

int AutoCloseInterval(const TStringTable& strings, int id, int fallbackMs)
{
    const auto found = strings.find(id);
    if (found == strings.end())
        return fallbackMs;
    const std::string& text = found->second;
    int seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > 24 * 3600)
        return fallbackMs;
    return seconds * 1000;
}

TPLTrainer::TPLTrainer(TTrainerOptions options) : options_(std::move(options)) {}

TPLTrainer::~TPLTrainer()
{
    const std::vector<QPointer<TTrainerForm>> windows = std::move(windows_);
    windows_.clear();
    for (const QPointer<TTrainerForm>& window : windows)
        delete window.data();
}

template <class Form>
Form* TPLTrainer::FindOpen() const
{
    for (const QPointer<TTrainerForm>& window : windows_)
        if (auto* form = qobject_cast<Form*>(window.data()))
            return form;
    return nullptr;
}

template <class Form>
void TPLTrainer::CloseAll()
{
    // Close and look again, until none is left or one refuses to close.
    QWidget* last = nullptr;
    while (Form* form = FindOpen<Form>()) {
        if (form == last)
            break;
        last = form;
        form->close();
    }
}

void TPLTrainer::TerminateTrainer(bool otherProcesses)
{
    CloseAll<TfrmTrainer>();
    CloseAll<TfrmWarning>();
    if (otherProcesses) {
        try {
            platform::postQuit(TutorialPlayerClass);
        } catch (const std::exception&) {
            // No usable runtime folder: no player can be running either.
        }
    }
}

std::vector<TTrainerForm*> TPLTrainer::Windows() const
{
    std::vector<TTrainerForm*> result;
    for (const QPointer<TTrainerForm>& window : windows_)
        if (window)
            result.push_back(window.data());
    return result;
}

TfrmTrainer* TPLTrainer::Trainer() const { return FindOpen<TfrmTrainer>(); }
TfrmWarning* TPLTrainer::Warning() const { return FindOpen<TfrmWarning>(); }

void TPLTrainer::Register(TTrainerForm* form)
{
    windows_.emplace_back(form);
    QObject::connect(form, &TTrainerForm::Closed, &context_, [this](QWidget* window) {
        std::erase_if(windows_, [window](const QPointer<TTrainerForm>& w) { return !w || w.data() == window; });
    });
    QObject::connect(form, &QObject::destroyed, &context_, [this] {
        std::erase_if(windows_, [](const QPointer<TTrainerForm>& w) { return !w; });
    });
}

void TPLTrainer::StartAutoClose(TTrainerForm* form, int intervalMs)
{
    new TEventHandler(form, options_.IntervalMs.value_or(intervalMs), *this);
}

QString TPLTrainer::Movie(const QString& name) const
{
    return options_.MovieRoot.isEmpty() ? MovieFolder(name) : options_.MovieRoot + '/' + name;
}

void TPLTrainer::DeleteFlashMovie()
{
    // An older build played its movies from this file; it is removed
    // whenever a movie is shown, and a failure changes nothing.
    try {
        if (!settings_)
            settings_ = std::make_unique<TSettings>();
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(settings_->GetWorkingDirectory()) / "flashmovie.swf", ignored);
    } catch (const std::exception&) {
    }
}

void TPLTrainer::ShowTrainer(int topmost)
{
    RequireGuiThread();
    if (Trainer())
        return;
    TerminateTrainer(true);

    auto form = std::make_unique<TfrmTrainer>();
    try {
        form->sfPlayer->LoadMovie(Movie(QStringLiteral("TRAINER")));
    } catch (const std::exception&) {
        throw EPLError("Failed to load Trainer");
    }
    form->sfPlayer->SetLoop(true);
    form->sfPlayer->SetPlaybackRate(options_.PlaybackRate);
    if (topmost == 1)
        form->setWindowFlag(Qt::WindowStaysOnTopHint);
    form->CenterOnDesktop();
    TfrmTrainer* shown = form.release();
    Register(shown);
    shown->show();
    if (topmost == 1)
        shown->raise();
    shown->loaded = true;
    StartAutoClose(shown, AutoCloseInterval(options_.Strings, 0, TrainerFallbackMs));
    shown->sfPlayer->Play();
    DeleteFlashMovie();
}

bool TPLTrainer::ShowWarning(int code, const QString& message)
{
    RequireGuiThread();
    TerminateTrainer(true);

    const std::string movie =
        code >= 0 && code < static_cast<int>(PLErrorType.size()) ? PLErrorType[static_cast<std::size_t>(code)].WarningKey
                                                                 : std::string();
    const std::string failure = "Failed to load " + movie;
    if (movie.empty())
        throw EPLError(failure);

    auto form = std::make_unique<TfrmWarning>();
    try {
        form->sfPlayer->LoadMovie(Movie(QString::fromStdString(movie)));
    } catch (const std::exception&) {
        throw EPLError(failure);
    }
    form->sfPlayer->SetLoop(false);
    form->sfPlayer->SetPlaybackRate(options_.PlaybackRate);
    form->lblWarning->setText(message);
    // The window's own settings, which its check box writes through.
    form->settings = std::make_unique<TSettings>();
    form->CenterOnDesktop();
    TfrmWarning* shown = form.release();
    Register(shown);
    shown->show();
    shown->loaded = true;
    StartAutoClose(shown, AutoCloseInterval(options_.Strings, code, WarningFallbackMs));
    shown->sfPlayer->Play();
    DeleteFlashMovie();
    return shown->cbShowAsBaloon->isChecked();
}

TPLTrainer& LibraryTrainer()
{
    // Never destroyed: its windows belong to the caller's application,
    // which may be gone by the time static objects are destroyed.
    static TPLTrainer* trainer = new TPLTrainer;
    return *trainer;
}

} // namespace pl::trainer

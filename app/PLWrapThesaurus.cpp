/*
 * Auto-closes the spelling and thesaurus dialogs: each run creates a job parented to the
 * application, and the job filters every event of the application. The first matching top-level
 * window shown during the run becomes the job's dialog, and each key, mouse-button, wheel or
 * input-method event inside it restarts the job's single-shot timer. When the timer fires, the job
 * posts a click on the dialog's one button that holds its text, then deletes its timer and itself
 * later. RunScope ends the job's binding when the run returns, but the job lives on until its
 * timer fires.
 */
#include "PLWrapThesaurus.h"

#include "PLApplication.h"
#include "PLSpellComponents.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace pl::app {

namespace {

// Only presses count as input; releases, moves and hover do not restart the count.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// Ends the job's binding when the run returns, also by an exception.
class RunScope {
public:
    // A QPointer because the job may already have freed itself while the modal dialog was open,
    // and then no RunEnded call is made.
    explicit RunScope(QPointer<TEventHandler> job) : job_(std::move(job)) {}
    ~RunScope()
    {
        if (job_)
            job_->RunEnded();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    QPointer<TEventHandler> job_;
};

} // namespace

QString WindowClassName(const QWidget* widget)
{
    // For example, "pl::app::TSpellDialog" has its last "::" at index 7, so mid(9) answers
    // "TSpellDialog"; a name without "::" is returned whole.
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    const qsizetype colon = name.lastIndexOf("::");
    return colon < 0 ? name : name.mid(colon + 2);
}

QList<QAbstractButton*> ButtonsContaining(const QWidget* window, const QString& text)
{
    QList<QAbstractButton*> buttons;
    // findChildren searches the whole subtree, not just direct children; the contains test keeps
    // each button only once.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text().contains(text, Qt::CaseSensitive) && !buttons.contains(button))
            buttons << button;
    return buttons;
}

// ---------------------------------------------------------------------------

TEventHandler::TEventHandler(QString dialogClass, std::optional<QString> dialogCaption, QString buttonText,
                             std::chrono::milliseconds interval)
    : QObject(QCoreApplication::instance()), DialogClass(std::move(dialogClass)),
      DialogCaption(std::move(dialogCaption)), ButtonText(std::move(buttonText)), timer_(new QTimer(this))
{
    // Single-shot: a later start(), on user input, restarts the full interval.
    timer_->setSingleShot(true);
    // A coarse timer of this length would fire up to a second late.
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(interval);
    connect(timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TEventHandler::Start()
{
    running_ = true;
    // Installed on the application, the filter sees events of every object, not only the dialog's.
    QCoreApplication::instance()->installEventFilter(this);
    timer_->start();
}

bool TEventHandler::Matches(const QWidget* window) const
{
    return window->isWindow() && WindowClassName(window) == DialogClass &&
           (!DialogCaption || window->windowTitle() == *DialogCaption);
}

// Always answers false, so no event is ever consumed; the filter only observes.
bool TEventHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!dialog_) {
        // Only a Show while the run is still going can bind the dialog, and only the first
        // matching window is taken; once dialog_ is set, later windows are ignored.
        if (running_ && event->type() == QEvent::Show && Matches(widget))
            dialog_ = widget;
    } else if (timer_ && IsUserInput(event->type()) && (widget == dialog_ || dialog_->isAncestorOf(widget))) {
        // timer_ is null once the timer has fired, so input after that point restarts nothing.
        timer_->start();
    }
    return false;
}

// Clicks the one button of the job's dialog that holds the job's text;
// several such buttons, or none, and nothing is clicked. The click is
// posted, as a user's would be, so that the dialog's loop ends it.
void TEventHandler::TimerTimer()
{
    // The timer is detached before acting so that eventFilter, which tests timer_, cannot restart
    // it.
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
    RunGuarded([this] {
        QWidget* dialog = dialog_;
        // The dialog may have closed or been destroyed (the QPointer is then null) before the
        // interval ran out; in either case nothing is clicked.
        if (!dialog || !dialog->isVisible() || !Matches(dialog))
            return;
        const QList<QAbstractButton*> buttons = ButtonsContaining(dialog, ButtonText);
        if (buttons.size() != 1)
            return;
        QAbstractButton* button = buttons.front();
        // Queued, so the click runs after this handler returns, inside the dialog's own event
        // loop.
        QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
    });
    deleteLater();
}

// ---------------------------------------------------------------------------

TThesaurusWrapper::TThesaurusWrapper(std::chrono::milliseconds interval) : interval_(interval) {}

QPointer<TEventHandler> TThesaurusWrapper::StartJob(const QString& dialogClass, std::optional<QString> caption,
                                                    const QString& buttonText)
{
    auto* job = new TEventHandler(dialogClass, std::move(caption), buttonText, interval_);
    // Timer is a QPointer, so it turns null once the job deletes its timer.
    Timer = job->Timer();
    job->Start();
    return job;
}

void TThesaurusWrapper::RunSpellDialog(TPLSpellChecker& spell, QString& text, QWidget* parent)
{
    // The scope is built before the modal call and its destructor runs when CheckInteractive
    // returns or throws. This dialog must also carry the caption "Spelling".
    RunScope run(StartJob("TSpellDialog", QString("Spelling"), "Cancel"));
    text = spell.CheckInteractive(text, parent);
}

QString TThesaurusWrapper::RunThesaurusDialog(TPLThesaurus& thesaurus, const QString& text, QWidget* parent)
{
    RunScope run(StartJob("TThesDialog", std::nullopt, "&Close"));
    return thesaurus.LookUp(text, parent);
}

} // namespace pl::app

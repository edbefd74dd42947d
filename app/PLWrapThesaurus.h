#pragma once

// Runs the spelling and thesaurus dialogs of the thesaurus scan mode so that
// they close by themselves when the user leaves them alone: each run starts
// an auto-close job whose timer clicks the dialog's Cancel or Close button.
// A job acts only on the dialog of its own run, and every input of the user
// in that dialog starts its count again.

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class QAbstractButton;
class QTimer;
class QWidget;

namespace pl::app {

class TPLSpellChecker;
class TPLThesaurus;

// A widget's class name without its namespace ("TSpellDialog").
QString WindowClassName(const QWidget* widget);

// The buttons anywhere below the window whose text holds `text`
// (case-sensitive), each once.
QList<QAbstractButton*> ButtonsContaining(const QWidget* window, const QString& text);

// The auto-close job of one dialog run. It frees itself once its timer has
// fired, also when acting failed.
class TEventHandler : public QObject {
    Q_OBJECT
public:
    TEventHandler(QString dialogClass, std::optional<QString> dialogCaption, QString buttonText,
                  std::chrono::milliseconds interval);

    const QString DialogClass;
    const std::optional<QString> DialogCaption; // none: any caption
    const QString ButtonText;

    QTimer* Timer() const { return timer_; }
    // Enables the timer; the first matching window shown from now on is the
    // job's dialog.
    void Start();
    // The run has returned: no later window is the job's dialog.
    void RunEnded() { running_ = false; }
    QWidget* Dialog() const { return dialog_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Matches(const QWidget* window) const;
    void TimerTimer();

    QTimer* timer_;
    QPointer<QWidget> dialog_;
    bool running_ = false;
};

class TThesaurusWrapper {
public:
    static constexpr std::chrono::milliseconds DefaultInterval{12000};

    explicit TThesaurusWrapper(std::chrono::milliseconds interval = DefaultInterval);

    // The timer of the latest run; owned by its job, gone once it fired.
    QPointer<QTimer> Timer;

    // The interactive check of the text ("TSpellDialog" captioned
    // "Spelling", closed by its "Cancel"); the text keeps every correction.
    void RunSpellDialog(TPLSpellChecker& spell, QString& text, QWidget* parent = nullptr);
    // The thesaurus look-up of the text ("TThesDialog", any caption, closed
    // by its "&Close"); answers the chosen word, empty when none.
    QString RunThesaurusDialog(TPLThesaurus& thesaurus, const QString& text, QWidget* parent = nullptr);

private:
    QPointer<TEventHandler> StartJob(const QString& dialogClass, std::optional<QString> caption,
                                     const QString& buttonText);

    std::chrono::milliseconds interval_;
};

} // namespace pl::app

#pragma once

// What the trainer library's exports do, as a class that tests drive
// directly: the tutorial and warning windows, their auto-close jobs, and
// closing them all.

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace pl {
class TSettings;
}

namespace pl::trainer {

class TTrainerForm;
class TfrmTrainer;
class TfrmWarning;

// The library's string table: display times in seconds by id (0 the
// tutorial, otherwise a warning code).
using TStringTable = std::map<int, std::string>;
const TStringTable& LibraryStrings();

inline constexpr int TrainerFallbackMs = 117000;
inline constexpr int WarningFallbackMs = 7000;
// The number in string `id` times 1000 ms; `fallbackMs` when there is no
// such string or it is not a number of seconds.
int AutoCloseInterval(const TStringTable& strings, int id, int fallbackMs);

// The class by which the tutorial player of another process is told to quit.
inline constexpr const char* TutorialPlayerClass = "PLTutorialPlayer";

struct TTrainerOptions {
    TStringTable Strings = LibraryStrings();
    // Replaces every auto-close interval (tests).
    std::optional<int> IntervalMs;
    // Movies play this many times faster (tests).
    double PlaybackRate = 1.0;
    // A folder holding the movies' folders instead of the compiled-in ones
    // (tests of damaged movies).
    QString MovieRoot;
};

class TPLTrainer {
public:
    explicit TPLTrainer(TTrainerOptions options = {});
    ~TPLTrainer();
    TPLTrainer(const TPLTrainer&) = delete;
    TPLTrainer& operator=(const TPLTrainer&) = delete;

    TTrainerOptions& Options() { return options_; }

    // Shows the tutorial unless a tutorial window is open; with topmost 1
    // it stays above other windows. Throws EPLError "Failed to load Trainer".
    void ShowTrainer(int topmost);
    // Shows the warning movie of error row `code` under the message. True
    // when the window's check box is checked on return. Throws EPLError
    // "Failed to load " + the row's movie name (empty for a row without one
    // and a code outside the table).
    bool ShowWarning(int code, const QString& message);
    // Closes every tutorial window, then every warning window of this
    // process; with otherProcesses, also tells a tutorial player of another
    // process to quit.
    void TerminateTrainer(bool otherProcesses = false);

    // The open windows, oldest first.
    std::vector<TTrainerForm*> Windows() const;
    TfrmTrainer* Trainer() const;
    TfrmWarning* Warning() const;

private:
    template <class Form>
    Form* FindOpen() const;
    template <class Form>
    void CloseAll();
    void Register(TTrainerForm* form);
    void StartAutoClose(TTrainerForm* form, int intervalMs);
    void DeleteFlashMovie();
    QString Movie(const QString& name) const;

    TTrainerOptions options_;
    std::vector<QPointer<TTrainerForm>> windows_;
    std::unique_ptr<TSettings> settings_;
    // Receives the windows' signals; connections end with the trainer.
    QObject context_;
};

// The exports' trainer, made at the first call.
TPLTrainer& LibraryTrainer();

} // namespace pl::trainer

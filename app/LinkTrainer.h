#pragma once

// The tray program's bindings to the trainer library libPLTrainer.so and to
// the tutorial player PLTutorialPlayer, both in the program folder. The
// library is opened at its first use and never closed; without it, the
// trainer's commands do nothing.

#include <cstdint>
#include <optional>
#include <string>

namespace pl::app {

// The trainer library's exports (declared in trainer/PLTrainer.h).
struct TTrainerLibrary {
    std::int32_t (*ShowTrainer)(std::int32_t topmost);
    std::int32_t (*ShowWarning)(std::int32_t code, const char16_t* message);
    void (*TerminateTrainer)();
    const char16_t* (*TrainerLastError)();
};

// The library of the current program folder; nothing when it is missing or
// lacks one of its exports.
std::optional<TTrainerLibrary> TrainerLibrary();

// Closes every trainer and warning window, the tutorial player's included
// (when the main window goes). Nothing without the library.
void TerminateTrainer();

// The job of the "Show Trainer" command.
class TTrainerThread {
public:
    explicit TTrainerThread(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    // With the name "Trainer" (exactly), shows the tutorial on the calling
    // GUI thread and returns once it is shown. Throws EPLError with the
    // library's text when it failed.
    void Run();

private:
    std::string name_;
};

// Starts the tutorial player for the scan warnings.
class TTrainerInvoker {
public:
    // The warning code handed to the player; the caller sets it first.
    std::int32_t code = 0;

    // Closes the program's own trainer and warning windows, then starts
    // <program folder>/PLTutorialPlayer with the arguments <code> and
    // <file>, without a shell and without waiting. False when the player
    // could not be started: the caller shows the warning as a balloon.
    bool RunTutorialPlayer(const std::string& file);
};

// Writes the player's message file "warning.txt" in the working directory:
// the message in UTF-8 and CR LF, through a private temporary file renamed
// into place. Answers its path; throws EPLError when it cannot be written.
std::string WriteWarningFile(const std::string& workingDirectory, const std::u16string& message);

} // namespace pl::app

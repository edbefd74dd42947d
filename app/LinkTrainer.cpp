/*
 * Resolves the trainer library's four exports with dlopen and dlsym at each use, runs its trainer
 * window, starts the tutorial player as a separate program and writes the player's message file.
 * TrainerLibrary answers either all four exports or nothing, so a caller checks once and may then
 * call any of them. RunTutorialPlayer closes the library's windows before it starts the player.
 */
#include "LinkTrainer.h"

#include "PLConsts.h"
#include "PLUtilFunctions.h"
#include "processes/Processes.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pl::app {

namespace {

// Stores the symbol cast to the member's function-pointer type. Answers false when the library
// does not export it, which leaves the member null.
template <class F>
bool Find(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(handle, name));
    return function != nullptr;
}

} // namespace

std::optional<TTrainerLibrary> TrainerLibrary()
{
    // Opened by its path in the current program folder (tests point it
    // elsewhere); the loader hands back the library already loaded from
    // there, which is never closed.
    const std::string path = (std::filesystem::path(ProgramFolder()) / "libPLTrainer.so").string();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    TTrainerLibrary library{};
    // The exports are checked in order and the check stops at the first missing one; any miss
    // throws away the partly filled table.
    if (!Find(handle, "ShowTrainer", library.ShowTrainer) || !Find(handle, "ShowWarning", library.ShowWarning) ||
        !Find(handle, "TerminateTrainer", library.TerminateTrainer) ||
        !Find(handle, "TrainerLastError", library.TrainerLastError))
        return std::nullopt;
    return library;
}

void TerminateTrainer()
{
    if (const std::optional<TTrainerLibrary> library = TrainerLibrary())
        library->TerminateTrainer();
}

void TTrainerThread::Run()
{
    if (name_ != "Trainer")
        return;
    const std::optional<TTrainerLibrary> library = TrainerLibrary();
    if (!library)
        return;
    // A zero result is treated as failure. TrainerLastError's UTF-16 text is then converted to
    // UTF-8 for the error.
    if (library->ShowTrainer(0) == 0)
        throw EPLError(QString::fromStdU16String(library->TrainerLastError()).toStdString());
}

bool TTrainerInvoker::RunTutorialPlayer(const std::string& file)
{
    // One trainer or warning window on the desktop: the player's replaces
    // the program's own.
    TerminateTrainer();
    const std::filesystem::path program = std::filesystem::path(ProgramFolder()) / "PLTutorialPlayer";
    try {
        // The code comes first and the file second, each as its own argument. A failure to start
        // is turned into false.
        platform::startProgram(program, {std::to_string(code), file});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string WriteWarningFile(const std::string& workingDirectory, const std::u16string& message)
{
    const std::filesystem::path target = std::filesystem::path(workingDirectory) / "warning.txt";
    const std::string bytes = QString::fromStdU16String(message).toStdString() + "\r\n";
    std::string temporary = (std::filesystem::path(workingDirectory) / ".warning.txt.XXXXXX").string();
    // mkstemp replaces XXXXXX in place, so `temporary` then names the created file. That file sits
    // beside the target, so the rename stays within one directory.
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        throw EPLError("Cannot write " + target.string() + ": " + std::strerror(errno));
    bool written = ::fchmod(fd, 0600) == 0;
    // Loops over partial writes. EINTR retries; an error or a zero-byte write stops the loop with
    // `written` false.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is kept before unlink can change it, so the message names the earlier failure.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw EPLError("Cannot write " + target.string() + ": " + std::strerror(error));
    }
    return target.string();
}

} // namespace pl::app

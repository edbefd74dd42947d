#pragma once

// Finding, starting and stopping the product's programs. Only processes of
// the calling user are ever seen or touched.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pl::platform {

struct ProcessInfo {
    pid_t pid;
    std::filesystem::path executable; // full path of the running program
};

enum class Priority { Normal, High };

// Running (not zombie) processes of the calling user whose executable's file
// name, or full path, equals name without regard to case. A program whose
// file was replaced while it runs still counts under its old path.
std::vector<ProcessInfo> findProcesses(const std::string& name);

// True when a process other than skip matches name as above.
bool isProcessRunning(const std::string& name, pid_t skip = 0);

// Starts program (an absolute path) with the arguments, without a shell. The
// child inherits the environment, the current folder and the standard
// streams, no other descriptor, the default signal mask and dispositions.
// Priority is best effort. Throws std::system_error when the program cannot
// be started. The child is reaped by this layer when it ends.
pid_t startProgram(const std::filesystem::path& program,
                   const std::vector<std::string>& arguments = {},
                   Priority priority = Priority::Normal);

// Starts program as startProgram does, as a child that ends with the
// calling thread: the kernel sends it SIGTERM when that thread ends, which
// for a single-threaded caller, or one calling from its main thread, is when
// the process ends, by whatever way (exit, SIGKILL, a crash). A caller that
// is already gone by the time the child is set up makes the child end at
// once. Throws std::system_error when the program cannot be started.
pid_t startLinkedProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments = {},
                         Priority priority = Priority::Normal);

// Reaps the children started here that have ended, so that none stays a
// zombie (which still counts as running to whoever looks at its pid). The
// functions above that look at processes do it too.
void reapEndedChildren();

// Best effort: false when the system refused (an unprivileged user cannot
// raise priority without a nice limit that allows it).
bool setPriority(pid_t pid, Priority priority);
bool setOwnPriority(Priority priority);

// SIGTERM, then up to grace for the process to end, then SIGKILL and a
// short wait for it to go. True when the process is gone.
bool stopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// Stops every process findProcesses(name) lists, except the caller itself;
// the number that were stopped.
int stopProcesses(const std::string& name,
                  std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

} // namespace pl::platform

#pragma once

// Hidden programs of the product find one another by a class name, the way
// top-level windows are found by their class elsewhere. A program "has a
// window of a class" while it holds an flock on <class>.lock in the private
// runtime folder; it is told to quit with a datagram on <class>.sock.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/types.h>

namespace pl::platform {

// A runtime folder that exists but cannot be trusted, or cannot be made.
class InstanceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user runtime folder: $XDG_RUNTIME_DIR/penlyn when XDG_RUNTIME_DIR
// names an absolute folder, else /tmp/penlyn-<uid>. Created with mode 0700
// when missing. Throws InstanceError when the path is a symbolic link, not a
// folder, not owned by the calling user, or open to group or others: another
// user could then plant or read the locks and sockets.
std::filesystem::path runtimeFolder();

// Held for the life of a program: the program's "window" of a class. The
// caption is stored in the lock file so that a search by class and caption
// (the main program's single-instance test) can tell two owners of one class
// apart. Only one process holds a class at a time.
class InstanceLock {
public:
    // Takes the class, or returns nothing when another process holds it.
    // Throws InstanceError when the runtime folder or the files in it fail.
    static std::unique_ptr<InstanceLock> acquire(const std::string& className,
                                                 const std::string& caption = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& className() const { return className_; }

    // The datagram socket on which quit requests arrive; readable when one
    // may be waiting. For an event loop to watch.
    int quitFd() const { return sockFd_; }

    // Reads every waiting datagram; true when one of them was a quit request
    // from a process of the same user. Never blocks.
    bool takeQuitRequest();

private:
    InstanceLock(std::string className, int lockFd, int sockFd, std::filesystem::path sockPath);
    std::string className_;
    int lockFd_;
    int sockFd_;
    std::filesystem::path sockPath_;
};

// True while some process holds the class; with a caption, only when the
// holder's caption equals it without regard to case.
bool instanceExists(const std::string& className,
                    const std::optional<std::string>& caption = std::nullopt);

// The process that holds the class, read from the kernel's lock table; none
// when nobody holds it.
std::optional<pid_t> instanceHolder(const std::string& className);

// Sends the quit request to the holder of the class, waiting up to about a
// second for a holder that is still starting to open its socket. False when
// no process holds the class or the request could not be delivered.
bool postQuit(const std::string& className);

} // namespace pl::platform

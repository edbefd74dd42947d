/*
 * Sets up an inotify descriptor on one folder and drains the events queued on it. The loop only
 * needs to know that some change happened, so the events are read and dropped, never parsed.
 */
#include "eventloop/FolderWatch.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/inotify.h>
#include <unistd.h>

namespace pl::platform {

FolderWatch::FolderWatch(const std::filesystem::path& folder)
{
    // Non-blocking, so takeChanges can read until the queue is empty and then return instead of
    // waiting for the next change.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot watch " + folder.string());
    constexpr std::uint32_t changes = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE
                                      | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd_, folder.c_str(), changes) < 0) {
        // errno is saved first because close may overwrite it before the exception is built.
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "cannot watch " + folder.string());
    }
}

FolderWatch::~FolderWatch()
{
    ::close(fd_);
}

bool FolderWatch::takeChanges()
{
    bool any = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, events, sizeof events);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return any;
    }
}

} // namespace pl::platform

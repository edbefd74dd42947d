#pragma once

// Wakes a loop when something changes in one folder, so that a program that
// looks into the folder need not look again and again on a short timer.

#include <filesystem>

namespace pl::platform {

class FolderWatch {
public:
    // Watches folder for files made, written, renamed into or out of it and
    // removed. Throws std::system_error when the watch cannot be set up.
    explicit FolderWatch(const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Readable while a change waits to be taken. For a loop to watch.
    int fd() const { return fd_; }

    // Takes every waiting change without blocking; true when there was one.
    // Take the changes before looking into the folder, so that a change made
    // after the look makes the descriptor readable again.
    bool takeChanges();

private:
    int fd_ = -1;
};

} // namespace pl::platform

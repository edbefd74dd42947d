/*
 * Appends timestamped lines to the main and alerts logs under one recursive mutex. Log and Alert
 * filter by level and format "[name] message", then pass the line to AddLogLine or AddAlertLine.
 * Those lock again and call Append, which stamps the line and opens, writes and closes the file
 * for that line. Construct must run through Create before lines are written, since Append skips a
 * path that is still empty.
 */
#include "PLLogger.h"

#include "PLUtilFunctions.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace pl {

namespace {

// Indexed by the level's highest set bit: bit 0 is Debug, and so on up to bit 4, FATAL.
constexpr const char* kLevelNames[] = {"Debug", "INFO", "WARNING", "ERROR", "FATAL"};
constexpr const char* kFlagsNotSet =
    "[Logger] Log flags property not set. Automatically setting level to ERROR + FATAL";

// One attempt to append bytes as a single write. A short write (only
// possible for huge lines or a full disk) is completed, so nothing is lost
// that the system accepted.
bool appendOnce(const std::string& file, const std::string& bytes)
{
    // The file is opened anew for each line with O_APPEND, so each write lands at the current end
    // even when other processes append too; mode 0600 applies only when the file is created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a zero-byte or failed write ends this attempt as
        // failed.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

TOVLogger& TOVLogger::Create(const std::string& folder)
{
    return TSingletonList::Instance().Create<TOVLogger>(folder);
}

void TOVLogger::Construct(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    folder_ = folder + "/";
    mainLog_ = folder_ + "penlyn.log";
    alertsLog_ = folder_ + "alerts.log";
    // Flags go back to 0, so the first filtered call after re-initialisation writes the not-set
    // notice and falls back to ERROR + FATAL.
    LevelFlags = 0;
}

const char* TOVLogger::LevelName(std::uint8_t level)
{
    // Level 12 (WARNING | ERROR) has highest bit 3 and gives "ERROR"; level 32 gives index 5 and
    // throws.
    const int index = IntLog2(level & 0x7F);
    if (index >= static_cast<int>(std::size(kLevelNames)))
        throw EPLError("Range check error");
    return kLevelNames[index];
}

std::string TOVLogger::TimeStamp()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char buffer[32];
    // Milliseconds come from the nanoseconds, so 123456789 ns prints as 123.
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_mday,
                  local.tm_mon + 1, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return buffer;
}

bool TOVLogger::Filter(std::uint8_t level)
{
    if (LevelFlags == 0) {
        AddAlertLine(kFlagsNotSet);
        LevelFlags = DefaultLevelFlags;
    }
    // Called only for its throw, so an invalid level fails before it is tested against the flags.
    LevelName(level);
    const std::uint8_t bits = level & 0x7F;
    // Every bit of the level must be enabled: with flags 8|16, level 24 passes but level 12 does
    // not.
    return (bits & LevelFlags) == bits;
}

void TOVLogger::Log(const std::string& message, std::uint8_t level)
{
    // The mutex is recursive because Filter and AddLogLine lock it again while it is held here.
    std::lock_guard lock(mutex_);
    if (Filter(level))
        AddLogLine(Format("[%s] %s", {LevelName(level), message}));
}

void TOVLogger::Alert(const std::string& message, std::uint8_t level)
{
    std::lock_guard lock(mutex_);
    if (Filter(level))
        AddAlertLine(Format("[%s] %s", {LevelName(level), message}));
}

void TOVLogger::AddLogLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    Append(mainLog_, line);
}

void TOVLogger::AddAlertLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    Append(alertsLog_, line);
}

void TOVLogger::Append(const std::string& file, const std::string& line)
{
    if (file.empty())
        return;
    const std::string bytes = TimeStamp() + " " + line + "\n";
    // At most two attempts; after that the line is dropped, since a log
    // that cannot be written must never stop the program.
    if (!appendOnce(file, bytes))
        appendOnce(file, bytes);
}

} // namespace pl

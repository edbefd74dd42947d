#pragma once

// The product's two shared logs in the working directory: penlyn.log and
// alerts.log. Every process appends to them; each line is one append of its
// own (O_APPEND, one write), so lines of different processes interleave
// line by line but never inside a line. Log-file errors never reach the
// caller: a line that cannot be written after two attempts is dropped.
//
// A line is "dd/mm/yy hh:nn:ss.zzz <text>" (local time). Log and Alert
// filter by level and write "[<level name>] <message>"; AddLogLine and
// AddAlertLine write their text unchanged.

#include "SingletonImpl.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace pl {

class TOVLogger : public TSingletonName {
public:
    enum Level : std::uint8_t {
        LevelDebug = 1,
        LevelInfo = 2,
        LevelWarning = 4,
        LevelError = 8,
        LevelFatal = 16,
    };
    static constexpr std::uint8_t DefaultLevelFlags = LevelError | LevelFatal;

    // The process's logger; every call re-initialises the one instance for
    // folder (level flags 0 = not set).
    static TOVLogger& Create(const std::string& folder);

    // Writes message when every bit of level's low 7 bits is enabled in
    // LevelFlags. With LevelFlags 0, first notes that in the alerts log and
    // enables ERROR + FATAL. A level without any of its low 7 bits throws
    // EPLError "Invalid input to logarithm function."; one above FATAL
    // throws EPLError "Range check error".
    void Log(const std::string& message, std::uint8_t level);
    void Alert(const std::string& message, std::uint8_t level);

    void AddLogLine(const std::string& line);
    void AddAlertLine(const std::string& line);

    // Enabled levels; 0 means "not set". Owners copy the setting "Log level
    // flags" here.
    std::uint8_t LevelFlags = 0;

    const std::string& MainLogPath() const { return mainLog_; }
    const std::string& AlertsLogPath() const { return alertsLog_; }

    // "Debug", "INFO", "WARNING", "ERROR" or "FATAL": the name of level's
    // highest bit; throws as Log does.
    static const char* LevelName(std::uint8_t level);

    // "dd/mm/yy hh:nn:ss.zzz" of the current local time.
    static std::string TimeStamp();

private:
    friend class TSingletonList;
    TOVLogger() = default;
    void Construct(const std::string& folder);
    bool Filter(std::uint8_t level);
    void Append(const std::string& file, const std::string& line);

    std::recursive_mutex mutex_;
    std::string folder_;
    std::string mainLog_;
    std::string alertsLog_;
};

} // namespace pl

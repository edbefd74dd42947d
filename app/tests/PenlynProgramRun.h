#pragma once

// penlyn run as a program by a test or a benchmark: the settings of a user
// who has run the wizard already, whether its workers run, and its main log
// read from outside: the texts it accepted from the pen.

#include "HomeProcesses.h"
#include "LinkPLProcesses.h"
#include "PLSettings.h"
#include "TempDir.h"

#include "instances/Instances.h"
#include "processes/Processes.h"
#include "registry/Registry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pltest {

// Writes the settings of a user who has run the wizard already, in text mode
// with Enter as the separator, speech off and every log line on, into the
// registry of the current (temporary) home; answers the path of penlyn's
// main log there.
inline std::filesystem::path PreparePenlynUser()
{
    auto key = pl::platform::RegistryKey::create(
        pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    key.writeDWord("FirstTimeRun", 0);
    key.writeDWord("Log level flags", 31);
    key.writeDWord("Scan Mode", 0);
    key.writeDWord("Line Seperator", 2);
    key.writeDWord("Voice Enabled", 0);
    pl::InitializeSettings();
    const std::filesystem::path log
        = std::filesystem::path(pl::WorkFolder()).parent_path() / "penlyn.log";
    pl::FinalizeSettings();
    return log;
}

// Whether penlyn's main log, at `log`, says that its message loop runs.
inline bool PenlynLoopRuns(const std::filesystem::path& log)
{
    return pltest::readFile(log).find("[main execuatable] Run") != std::string::npos;
}

inline bool AllPenlynWorkersRun()
{
    return !pltest::homeProcesses(pl::app::ScanManagerProgram).empty()
        && pl::platform::instanceExists(pl::app::ProcessorHostClass)
        && pl::platform::instanceExists(pl::app::TextManagerClass);
}

// The texts of the log's "Accepted text" lines, in order; a line still being
// written is left out.
inline std::vector<std::string> AcceptedTexts(const std::string& log)
{
    const std::string marker = "Accepted text: \"";
    std::vector<std::string> texts;
    std::size_t at = 0;
    while ((at = log.find(marker, at)) != std::string::npos) {
        const std::size_t start = at + marker.size();
        const std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.back() != '"')
            break;
        line.pop_back();
        texts.push_back(line);
        at = end;
    }
    return texts;
}

} // namespace pltest

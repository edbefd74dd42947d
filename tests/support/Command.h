#pragma once

// Running a shell command from a test and reading what it printed.

#include <string>

namespace pltest {

struct CommandResult {
    int status = -1; // the exit status; -1 when it could not run or did not exit
    std::string output; // its standard output, to the end
};

// Runs `command` with /bin/sh; add " 2>&1" to read its errors too.
CommandResult RunCommand(const std::string& command);

// The standard output of `command`; throws std::runtime_error when it
// cannot be started.
std::string CommandOutput(const std::string& command);

} // namespace pltest

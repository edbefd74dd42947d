/*
 * Runs a shell command through popen and collects its whole standard output. RunCommand returns
 * what was gathered, with status -1 when the command cannot be started, while CommandOutput throws
 * in that case and returns only the output.
 */
#include "Command.h"

#include <cstdio>
#include <stdexcept>

#include <sys/wait.h>

namespace pltest {

namespace {

// Runs `command`, reading its output into `result`; false when it cannot be
// started.
bool Run(const std::string& command, CommandResult& result)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[65536];
    // fread returns 0 at end of output or on error, which ends the loop; each chunk of up to 64
    // KiB is appended.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Only a normal exit yields its code; a process ended by a signal, or a failed pclose, reports
    // -1.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

} // namespace

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    Run(command, result);
    return result;
}

std::string CommandOutput(const std::string& command)
{
    CommandResult result;
    if (!Run(command, result))
        throw std::runtime_error("cannot run " + command);
    return std::move(result.output);
}

} // namespace pltest

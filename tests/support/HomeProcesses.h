#pragma once

// The running processes of a program that belong to this test's home: those
// whose XDG_RUNTIME_DIR is the one the test set. Tests that run beside
// others on one machine count only their own workers this way.

#include <string>
#include <vector>

#include <sys/types.h>

namespace pltest {

// Processes (not zombies) whose executable's file name is `program` and
// whose environment holds this process's XDG_RUNTIME_DIR.
std::vector<pid_t> homeProcesses(const std::string& program);

} // namespace pltest

/*
 * Finds processes of one program that share this process's XDG_RUNTIME_DIR by walking /proc. Each
 * numeric entry is checked for its executable name, then its zombie state, then its environment,
 * and the matching pids come back sorted. Without XDG_RUNTIME_DIR set the list is empty.
 */
#include "HomeProcesses.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pltest {

namespace {

bool isZombie(const std::filesystem::path& proc)
{
    std::ifstream stat(proc / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name in stat sits in parentheses and may hold ')' or spaces, so the state letter
    // is read two characters after the last ')'; "12 (a b) Z" gives Z, and an unreadable or short
    // line counts as a zombie.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

} // namespace

std::vector<pid_t> homeProcesses(const std::string& program)
{
    std::vector<pid_t> pids;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime)
        return pids;
    const std::string wanted = std::string("XDG_RUNTIME_DIR=") + runtime;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::error_code linkError;
        // A process whose exe link cannot be read is skipped.
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).filename().string();
        if (linkError)
            continue;
        // A replaced executable reads as "name (deleted)"; the suffix is cut so it still matches.
        if (const auto deleted = exe.find(" (deleted)"); deleted != std::string::npos)
            exe.resize(deleted);
        if (exe != program || isZombie(entry.path()))
            continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        std::size_t at = 0;
        while (at < all.size()) {
            const auto end = all.find('\0', at);
            // environ is a run of NUL-separated NAME=value entries; each entry is compared whole,
            // so a longer path that only begins with ours does not match.
            if (all.compare(at, (end == std::string::npos ? all.size() : end) - at, wanted) == 0) {
                pids.push_back(static_cast<pid_t>(std::stoi(name)));
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace pltest

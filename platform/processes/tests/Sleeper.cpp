// A stand-in program for the process tests.
//   Sleeper [--ignore-term] [--report FILE] [--exit] [arguments...]
// --report writes the arguments (one per line), then "fds:" and the open
// descriptors, then "nice:" and the nice value, then "blocked:" and whether
// SIGTERM is blocked; --exit ends at once, else it sleeps until stopped.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    bool ignoreTerm = false, exitNow = false;
    const char* report = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-term") == 0)
            ignoreTerm = true;
        else if (std::strcmp(argv[i], "--exit") == 0)
            exitNow = true;
        else if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc)
            report = argv[++i];
    }
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    if (report) {
        std::string text;
        for (int i = 0; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        text += "fds:";
        if (DIR* fds = opendir("/proc/self/fd")) {
            const int own = dirfd(fds);
            while (dirent* entry = readdir(fds)) {
                if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                    continue;
                text += std::string(" ") + entry->d_name;
            }
            closedir(fds);
        }
        errno = 0;
        text += "\nnice: " + std::to_string(getpriority(PRIO_PROCESS, 0)) + "\n";
        sigset_t mask;
        sigprocmask(SIG_BLOCK, nullptr, &mask);
        text += std::string("blocked: ") + (sigismember(&mask, SIGTERM) ? "yes" : "no") + "\n";
        const std::string temporary = std::string(report) + ".part";
        if (FILE* out = std::fopen(temporary.c_str(), "w")) {
            std::fputs(text.c_str(), out);
            std::fclose(out);
            std::rename(temporary.c_str(), report);
        }
    }
    if (exitNow)
        return 0;
    for (;;)
        pause();
}

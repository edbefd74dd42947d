// stagetext: takes the finished swipes (stage-3 files) from the work folder
// in swipe order, as the main program does, and prints each recognised text.
// The demo and the benchmarks use it where the tray program would stand.

#include "PLSettings.h"
#include "PLStageFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Prints the help to the given stream: stdout for --help, stderr after a bad argument.
void usage(std::FILE* to)
{
    std::fputs("Usage: stagetext [--work DIR] [--count N] [--timeout SECONDS]\n"
               "\n"
               "Takes the finished swipes (PL.<n>.3.dat) from the work folder, lowest\n"
               "swipe number first, deletes them and prints one line per swipe:\n"
               "the swipe number, a tab and the recognised text (UTF-8).\n"
               "\n"
               "  --work DIR         the work folder (default: the one of the settings)\n"
               "  --count N          stop after N swipes (default: wait until the timeout)\n"
               "  --timeout SECONDS  give up after this long without N swipes (default 30)\n"
               "\n"
               "Exit status: 0 when N swipes were printed (or, without --count, at the\n"
               "timeout), 1 when fewer than N came, 2 on bad arguments.\n",
               to);
}

// Accepts only a whole, non-negative base-10 number: "12" gives 12, while "", "12x" and "-3" are
// refused. value is written even when the text is refused.
bool parseInt(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string work;
    // A count of -1 means no limit: printed starts at 0 and only grows, so it never equals -1 and
    // only the deadline ends the loop.
    long count = -1, timeout = 30;
    for (int i = 1; i < argc; ++i) {
        // Each option takes the next argument as its value; an option given last, without one,
        // falls through to the bad-argument branch.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--work") && hasValue) {
            work = argv[++i];
        } else if (!std::strcmp(argv[i], "--count") && hasValue && parseInt(argv[i + 1], count)) {
            ++i;
        } else if (!std::strcmp(argv[i], "--timeout") && hasValue && parseInt(argv[i + 1], timeout)) {
            ++i;
        } else {
            std::fprintf(stderr, "stagetext: bad argument \"%s\"\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }

    try {
        // Settings are initialised only to find the default work folder; with --work they are not
        // touched.
        if (work.empty()) {
            pl::InitializeSettings();
            work = pl::WorkFolder();
        }
        const pl::StageFolder folder(work);
        // A timeout of 0 puts the deadline at the start, so the loop may end before claiming
        // anything.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        long printed = 0;
        while (printed != count && std::chrono::steady_clock::now() < deadline) {
            auto file = folder.ClaimNext(3);
            // Nothing claimable yet: poll again every 20 ms until the deadline.
            if (!file) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            try {
                // The record is decoded before Finish, so a file that fails to decode is set aside
                // instead; such a swipe still prints a line and counts toward --count.
                const auto record = pl::DecodeDataToApplication(file->bytes);
                folder.Finish(*file);
                std::printf("%d\t%s\n", file->scanNumber, pl::Utf16ToUtf8(record.Text).c_str());
            } catch (const pl::EStageFileError& error) {
                folder.SetAside(*file);
                std::printf("%d\t(unreadable: %s)\n", file->scanNumber, error.what());
            }
            // Flushing after every line lets a process reading the pipe see each swipe as it
            // arrives.
            std::fflush(stdout);
            ++printed;
        }
        return count < 0 || printed == count ? 0 : 1;
    } catch (const std::exception& error) {
        // Errors outside one file's decoding, such as from the settings or the folder, end the run
        // with status 1.
        std::fprintf(stderr, "stagetext: %s\n", error.what());
        return 1;
    }
}

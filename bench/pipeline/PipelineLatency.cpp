// Time from the end of a swipe to its stage file, with the worker programs
// running on the virtual pen in a temporary home.
//
// The end of a swipe is the pen's first empty read, the moment the virtual
// pen renames the swipe to *.swipe.done; the stage file is complete when its
// producer renames it into the work folder. Both renames are timed by the
// files' change times (inotify only says when to look; its wake-up may come
// after both events). Change times tick with the kernel's coarse clock, a
// few milliseconds, which bounds the resolution of every figure.
// Swipes are fed one at a time, each after the previous one's stage file,
// so the figures hold no queueing.
//
//   pipeline_latency [--swipes N] [--stage 1|2|3|app]
//
// Stage 3 (the default) needs all three workers; stage 1 times the scan
// manager alone. "app" runs the main program's work-folder monitor, which
// starts the workers, polled every 20 ms as the main window polls it, and
// times both the stage-3 file and the text event of every swipe in the same
// run.

#include "LinkFileMonitor.h"
#include "PLApplication.h"
#include "PLConsts.h"
#include "PLScanDispatcher.h"
#include "PLSettings.h"
#include "PLStageFiles.h"
#include "TempDir.h"
#include "processes/Processes.h"
#include "swipegen/SwipeGen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog",
    "Pack my box with five dozen liquor jugs",
    "Sphinx of black quartz, judge my vow",
    "How vexingly quick daft zebras jump",
    "Reading one printed line at a time",
    "Hello world",
    "A pen scanner types what it reads",
    "Bright vixens jump; dozy fowl quack",
    "Twelve apples and 345 pears",
    "Waltz, bad nymph, for quick jigs vex",
};

// Names that appear in watched folders, with the time they appeared.
class Watcher {
public:
    Watcher() : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ < 0)
            throw std::runtime_error("inotify: " + std::string(std::strerror(errno)));
    }
    ~Watcher() { ::close(fd_); }

    void watch(const fs::path& folder)
    {
        if (::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("inotify " + folder.string() + ": " + std::strerror(errno));
    }

    // Waits up to `limit` for `name` to appear; true when it did.
    bool waitFor(const std::string& name, std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            for (auto it = seen_.begin(); it != seen_.end(); ++it) {
                if (*it == name) {
                    seen_.erase(it);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p {fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) > 0)
                drain();
        }
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    seen_.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int fd_;
    std::vector<std::string> seen_;
};

// The programs started, stopped however the run ends.
struct Started {
    ~Started()
    {
        for (const pid_t pid : pids)
            pl::platform::stopProcess(pid);
    }
    std::vector<pid_t> pids;
};

// When the file was last renamed or written, in nanoseconds.
std::optional<std::int64_t> changeTime(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const std::size_t low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

// Writes swipe i of the run into the virtual pen's folder; answers the name
// the pen gives it once it has read it to the end.
fs::path feedSwipe(const fs::path& pen, int i)
{
    swipegen::SwipeOptions options;
    options.text = kSentences[static_cast<std::size_t>(i) % std::size(kSentences)];
    options.linesPerPixel = 2.5 + (i % 4) * 0.5;
    options.seed = static_cast<std::uint64_t>(i + 1);
    char name[32];
    std::snprintf(name, sizeof name, "%04d", i);
    swipegen::writeFiles(swipegen::generate(options), (pen / (std::string(name) + ".swipe")).string(), "", "");
    return pen / (std::string(name) + ".swipe.done");
}

int run(int swipes, int stage)
{
    pltest::TempHome home;
    pltest::TempDir pen;
    ::setenv("PENLYN_VIRTUAL_PEN", pen.path().c_str(), 1);
    const fs::path work = fs::path(pl::GetDefaultWorkingDirectory()) / "tmp";
    const fs::path bin = PL_BIN_DIR;

    std::vector<std::string> programs {"PLScanManager"};
    if (stage >= 2)
        programs.push_back("PLProcessorHost");
    if (stage >= 3)
        programs.push_back("PLTextManager");
    for (const auto& program : programs) {
        if (!fs::exists(bin / program)) {
            std::fprintf(stderr, "pipeline_latency: %s is not built\n", (bin / program).c_str());
            return 2;
        }
    }

    Watcher watcher;
    watcher.watch(pen.path());
    watcher.watch(work);
    Started started;
    for (const auto& program : programs)
        started.pids.push_back(pl::platform::startProgram(bin / program));
    pltest::writeFile(pen / "plugged", "");

    std::vector<double> latencies;
    int failures = 0;
    // Swipe 0 warms the workers up (the OCR engine loads on first use) and
    // is not counted.
    for (int i = 0; i <= swipes; ++i) {
        const fs::path doneSwipe = feedSwipe(pen.path(), i);
        const fs::path stageFile = work / pl::StageFileName(i, stage);
        const bool ended = watcher.waitFor(doneSwipe.filename(), std::chrono::seconds(60));
        if (!ended || !watcher.waitFor(stageFile.filename(), std::chrono::seconds(60))) {
            ++failures;
            std::fprintf(stderr, "pipeline_latency: swipe %d gave no stage-%d file\n", i, stage);
            continue;
        }
        const auto endTime = changeTime(doneSwipe);
        const auto stageTime = changeTime(stageFile);
        if (!endTime || !stageTime) {
            ++failures;
            std::fprintf(stderr, "pipeline_latency: the files of swipe %d went before they were timed\n", i);
            continue;
        }
        if (i > 0)
            latencies.push_back(static_cast<double>(*stageTime - *endTime) / 1e6);
    }
    if (latencies.empty()) {
        std::printf("pipeline_latency: no swipe came through\n");
        return 1;
    }
    std::printf("end of swipe -> PL.<n>.%d.dat over %zu swipes: median %.1f ms, 95th percentile %.1f ms, "
                "max %.1f ms; %d lost\n",
                stage, latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95),
                *std::max_element(latencies.begin(), latencies.end()), failures);
    return failures == 0 ? 0 : 1;
}

std::int64_t realtimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct TextTimes : pl::app::TScanEventHandlers {
    void ScanEventConnect() override {}
    void ScanEventDisconnect() override {}
    void ScanEventScanStart() override {}
    void ScanEventScanEnd() override {}
    void HandleImageReady(const pl::TBitmap&) override {}
    void HandleAcceptedText(const std::u16string&) override { times.push_back(realtimeNow()); }
    void ScanEventError(const std::u16string&) override {}
    std::vector<std::int64_t> times;
};

void printFigures(const char* what, const std::vector<double>& latencies)
{
    std::printf("end of swipe -> %s over %zu swipes: median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n", what,
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95),
                *std::max_element(latencies.begin(), latencies.end()));
}

// The main program's stage: the monitor starts the workers and is polled
// every 20 ms. Just before each pass the stage-3 file, if one waits, is
// timed by its change time (the pass claims it); the text event by the
// clock when the handler runs.
int runThroughMonitor(int swipes)
{
    pltest::TempHome home;
    pltest::TempDir pen;
    ::setenv("PENLYN_VIRTUAL_PEN", pen.path().c_str(), 1);
    pl::InitializeSettings();
    pl::SetProgramFolder(PL_BIN_DIR);
    const fs::path work = pl::WorkFolder();
    pltest::writeFile(pen / "plugged", "");

    TextTimes handlers;
    pl::app::TWorkerProcesses workers;
    std::vector<double> toStage3, toText;
    int failures = 0;
    {
        pl::app::TScanDispatcher dispatcher(pl::app::MainLogger(), handlers, workers);
        for (int i = 0; i <= swipes; ++i) {
            const fs::path doneSwipe = feedSwipe(pen.path(), i);
            const std::size_t texts = handlers.times.size();
            std::optional<std::int64_t> stage3;
            const auto deadline = Clock::now() + std::chrono::seconds(120);
            while (handlers.times.size() == texts && Clock::now() < deadline) {
                const auto next = Clock::now() + std::chrono::milliseconds(20);
                if (!stage3)
                    stage3 = changeTime(work / pl::StageFileName(i, 3));
                dispatcher.Monitor()->Poll();
                std::this_thread::sleep_until(next);
            }
            const auto endTime = changeTime(doneSwipe);
            if (handlers.times.size() == texts || !stage3 || !endTime) {
                ++failures;
                std::fprintf(stderr, "pipeline_latency: swipe %d was not timed through the monitor\n", i);
                continue;
            }
            if (i > 0) {
                toStage3.push_back(static_cast<double>(*stage3 - *endTime) / 1e6);
                toText.push_back(static_cast<double>(handlers.times.back() - *endTime) / 1e6);
            }
        }
    }
    pl::FinalizeSettings();
    if (toText.empty()) {
        std::printf("pipeline_latency: no swipe came through\n");
        return 1;
    }
    printFigures("PL.<n>.3.dat", toStage3);
    printFigures("the main program's text event", toText);
    std::printf("main program's stage: median %.1f ms above stage 3; %d lost\n",
                percentile(toText, 0.5) - percentile(toStage3, 0.5), failures);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int swipes = 50;
    int stage = 3;
    bool throughMonitor = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--swipes" && i + 1 < argc) {
            swipes = std::atoi(argv[++i]);
        } else if (arg == "--stage" && i + 1 < argc && std::string(argv[i + 1]) == "app") {
            throughMonitor = true;
            ++i;
        } else if (arg == "--stage" && i + 1 < argc) {
            stage = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: pipeline_latency [--swipes N] [--stage 1|2|3|app]\n");
            return 2;
        }
    }
    if (swipes < 1 || stage < 1 || stage > 3) {
        std::fprintf(stderr, "pipeline_latency: --swipes must be at least 1, --stage 1, 2 or 3\n");
        return 2;
    }
    try {
        return throughMonitor ? runThroughMonitor(swipes) : run(swipes, stage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pipeline_latency: %s\n", e.what());
        return 1;
    }
}

// What penlyn and its three workers cost while nothing happens, and how
// their memory goes over many swipes. penlyn is started as a user starts it,
// in a temporary home, with the workers on the virtual pen.
//
// For each process (and all four together), over each idle stretch: the
// share of one core it used (user and system time from /proc/<pid>/stat),
// its wake-ups per second (voluntary and involuntary context switches of
// all its threads, from /proc/<pid>/task/*/status) and its resident memory
// at the end (VmRSS). Then it feeds swipes one at a time, each after penlyn
// handled the one before, and prints each process's resident memory after
// every 100. The swipes come as a user's do, with changes on the way: the
// scan language every 10 swipes (through eight languages), "Enhance OCR
// accuracy" on and off every 30, the scan mode between text and picture
// every 50 (the settings files every process reads anew).
//
//   idle_cost [--idle SECONDS] [--swipes N] [--bin FOLDER]
//
// --bin runs the penlyn of another build's program folder, for a figure
// to compare with.
//
// Starts an X server of its own (Xvfb) with a tray host (trayer).

#include "PenlynProgramRun.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Process {
    std::string name;
    pid_t pid;
};

struct Sample {
    double cpuSeconds = 0;
    long long switches = 0;
    long long rssKb = 0;
};

Sample sample(pid_t pid)
{
    Sample s;
    const fs::path proc = "/proc/" + std::to_string(pid);
    {
        std::ifstream stat(proc / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(line.substr(close + 2));
            std::string field;
            // Fields from the state on: utime and stime are the 12th and 13th.
            long long utime = 0, stime = 0;
            for (int i = 1; i <= 13 && fields >> field; ++i) {
                if (i == 12)
                    utime = std::atoll(field.c_str());
                if (i == 13)
                    stime = std::atoll(field.c_str());
            }
            s.cpuSeconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
        }
    }
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                s.switches += std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            s.rssKb = std::atoll(line.c_str() + 6);
    return s;
}

void measureIdle(const char* title, const std::vector<Process>& processes, std::chrono::seconds length)
{
    std::vector<Sample> before;
    for (const auto& p : processes)
        before.push_back(sample(p.pid));
    const auto start = Clock::now();
    std::this_thread::sleep_for(length);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s, %.0f s:\n", title, seconds);
    double cpu = 0, wakeups = 0;
    long long rss = 0;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const Sample after = sample(processes[i].pid);
        const double share = (after.cpuSeconds - before[i].cpuSeconds) / seconds * 100;
        const double perSecond = double(after.switches - before[i].switches) / seconds;
        std::printf("  %-16s CPU %5.2f %%  wake-ups %7.1f/s  resident %7.1f MB\n", processes[i].name.c_str(), share,
                    perSecond, double(after.rssKb) / 1024);
        cpu += share;
        wakeups += perSecond;
        rss += after.rssKb;
    }
    std::printf("  %-16s CPU %5.2f %%  wake-ups %7.1f/s  resident %7.1f MB\n", "all four", cpu, wakeups,
                double(rss) / 1024);
    std::fflush(stdout);
}

void printMemory(int swipes, const std::vector<Process>& processes)
{
    std::printf("  after %4d swipes:", swipes);
    for (const auto& p : processes)
        std::printf("  %s %.1f MB", p.name.c_str(), double(sample(p.pid).rssKb) / 1024);
    std::printf("\n");
    std::fflush(stdout);
}

// The number of swipes penlyn has handled: texts it accepted and pictures
// it pasted.
std::size_t HandledSwipes(const std::string& log)
{
    std::size_t pictures = 0;
    for (std::size_t at = 0; (at = log.find("on image ready called", at)) != std::string::npos; ++at)
        ++pictures;
    return pltest::AcceptedTexts(log).size() + pictures;
}

// Rows of the scan languages the swipes go through: English (US), French,
// Spanish, German, Dutch, Russian, Greek, Digits.
constexpr int kLanguages[] = {0, 2, 3, 5, 6, 10, 13, 15};

// The settings a user changes on the way, before swipe i (from 1).
void ChangeSettings(int i)
{
    auto key = pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    const int n = i - 1;
    if (n % 10 == 0)
        key.writeDWord("Language", std::uint32_t(kLanguages[(n / 10) % std::size(kLanguages)]));
    if (n % 30 == 0)
        key.writeDWord("Enhance OCR accuracy", (n / 30) % 2);
    if (n % 50 == 0)
        key.writeDWord("Scan Mode", (n / 50) % 2);
}

const char* const kLines[] = {
    "Every swipe ends in the focused window",
    "Seven ducks float past the old mill",
    "Quiet rivers carry maps of the sky",
    "Bring forty lemons to the night market",
    "A clear line of text reads itself",
};

int run(std::chrono::seconds idle, int swipes, const std::string& bin)
{
    pltest::TempHome home;
    pltest::VirtualPen pen;
    const fs::path log = pltest::PreparePenlynUser();
    // Every log line stays on: the accepted texts are read from the log.
    pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
        .writeDWord("Show splash", 0);
    pltest::ChildProcess penlyn({bin + "/penlyn"}, {"QT_QPA_PLATFORM=xcb"});
    if (!pltest::waitUntil(pltest::AllPenlynWorkersRun, 90s)) {
        std::fprintf(stderr, "idle_cost: penlyn and its workers did not start\n");
        return 2;
    }
    std::vector<Process> processes{{"penlyn", penlyn.pid()}};
    for (const char* program : {pl::app::ScanManagerProgram, pl::app::ProcessorHostProgram,
                                pl::app::TextManagerProgram}) {
        const auto pids = pltest::homeProcesses(program);
        if (pids.size() != 1) {
            std::fprintf(stderr, "idle_cost: %zu processes of %s\n", pids.size(), program);
            return 2;
        }
        processes.push_back({program, pids.front()});
    }
    pen.plug();
    // The start-up settles: the OCR engine's warm-up, the first checks.
    std::this_thread::sleep_for(5s);

    measureIdle("idle, pen plugged", processes, idle);
    pen.unplug();
    std::this_thread::sleep_for(1s);
    measureIdle("idle, pen unplugged", processes, idle);
    pen.plug();
    std::this_thread::sleep_for(1s);

    std::vector<std::vector<std::uint8_t>> prepared;
    for (std::size_t i = 0; i < 10; ++i) {
        swipegen::SwipeOptions options;
        options.text = kLines[i % std::size(kLines)];
        options.linesPerPixel = 2.5 + double(i % 4) * 0.5;
        options.seed = i + 1;
        prepared.push_back(swipegen::generate(options).usbBytes);
    }
    std::printf("resident memory over %d swipes (language, enhancement and scan mode changed on the way):\n",
                swipes);
    printMemory(0, processes);
    int lost = 0;
    std::size_t handled = HandledSwipes(pltest::readFile(log));
    const auto started = Clock::now();
    for (int i = 1; i <= swipes; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d", i);
        ChangeSettings(i);
        pen.addSwipe(name, prepared[std::size_t(i) % prepared.size()]);
        // A text or a picture, or the swipe given up for lost once its file
        // is read and nothing came for a while.
        const bool came = pltest::waitUntil([&] { return HandledSwipes(pltest::readFile(log)) > handled; }, 60s);
        if (came)
            ++handled;
        else
            ++lost;
        if (i % 100 == 0)
            printMemory(i, processes);
    }
    std::printf("  %d swipes in %.0f s, %d without a text or picture\n", swipes,
                std::chrono::duration<double>(Clock::now() - started).count(), lost);

    ::kill(penlyn.pid(), SIGTERM);
    const int status = penlyn.wait(30s);
    return status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 60;
    int swipes = 500;
    std::string bin = PL_BIN_DIR;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--swipes") == 0 && i + 1 < argc)
            swipes = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--bin") == 0 && i + 1 < argc)
            bin = argv[++i];
        else {
            std::fprintf(stderr, "usage: idle_cost [--idle SECONDS] [--swipes N] [--bin FOLDER]\n");
            return 2;
        }
    }
    pltest::TestDisplay display;
    if (!display.startTray())
        std::fprintf(stderr, "idle_cost: no tray host (trayer); penlyn runs without its icon\n");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return run(std::chrono::seconds(idleSeconds), swipes, bin);
}

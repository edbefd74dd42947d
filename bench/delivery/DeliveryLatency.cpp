// Time from the end of a swipe to its text typed into another program by
// the penlyn program itself: penlyn started as a user starts it, in a
// temporary home, with the workers on the virtual pen, typing into the
// receiver window, which has the keyboard focus.
//
// The end of a swipe is the pen's first empty read, the moment the virtual
// pen renames the swipe to *.swipe.done (its change time); the arrival is
// the moment the receiver window reports its text with the last character
// of the text and of its separator (a Return), read on the same clock
// (CLOCK_REALTIME). Each received line is checked against the text penlyn
// logged as accepted for the swipe. Swipes are fed one at a time, each
// after the previous one arrived.
//
//   delivery_latency [--swipes N]
//
// Starts an X server of its own (Xvfb) with a tray host (trayer).

#include "PenlynProgramRun.h"

#include "QtTestSupport.h"
#include "Receivers.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"
#include "unicode/Unicode.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <time.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kLines[] = {
    "Every swipe ends in the focused window",
    "Seven ducks float past the old mill",
    "Quiet rivers carry maps of the sky",
    "Bring forty lemons to the night market",
    "A clear line of text reads itself",
};

std::int64_t realtimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<std::int64_t> changeTime(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double rank = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

std::u32string receiverText(const std::string& utf8)
{
    const std::u16string wide = pl::platform::Utf8ToUtf16(utf8);
    return std::u32string(wide.begin(), wide.end()) + U"\n";
}

int run(int swipes)
{
    pltest::TempHome home;
    pltest::VirtualPen pen;
    const fs::path log = pltest::PreparePenlynUser();
    // No splash over the receiver window at the start.
    pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
        .writeDWord("Show splash", 0);

    pltest::ReceiverWindow receiver;
    if (!receiver.waitReady()) {
        std::fprintf(stderr, "delivery_latency: the receiver window did not start\n");
        return 2;
    }
    pltest::ChildProcess penlyn({PL_BIN_DIR "/penlyn"}, {"QT_QPA_PLATFORM=xcb"});
    if (!pltest::waitUntil(pltest::AllPenlynWorkersRun, 90s)
        || !pltest::waitUntil([&] { return pltest::readFile(log).find("[main execuatable] Run") != std::string::npos; },
                              60s)) {
        std::fprintf(stderr, "delivery_latency: penlyn and its workers did not start\n");
        return 2;
    }
    pen.plug();
    if (!receiver.focus()) {
        std::fprintf(stderr, "delivery_latency: the receiver window did not get the focus back\n");
        return 2;
    }

    std::vector<double> latencies;
    int failures = 0;
    std::size_t accepted = 0;
    // Swipe 0 warms the workers up (the OCR engine loads on first use) and
    // is not counted.
    for (int i = 0; i <= swipes; ++i) {
        if (!receiver.clear()) {
            std::fprintf(stderr, "delivery_latency: the receiver window did not empty\n");
            return 2;
        }
        swipegen::SwipeOptions options;
        options.text = kLines[static_cast<std::size_t>(i) % std::size(kLines)];
        options.linesPerPixel = 2.5 + (i % 4) * 0.5;
        options.seed = static_cast<std::uint64_t>(i + 1);
        char name[32];
        std::snprintf(name, sizeof name, "%04d", i);
        pen.addSwipe(name, swipegen::generate(options).usbBytes);

        // The separator is the last key: the line is complete once the
        // receiver's text ends with it.
        std::optional<std::int64_t> arrival;
        const auto deadline = Clock::now() + 120s;
        while (!arrival && Clock::now() < deadline) {
            receiver.poll();
            const std::u32string text = receiver.text();
            if (!text.empty() && text.back() == U'\n')
                arrival = realtimeNow();
            else
                std::this_thread::sleep_for(1ms);
        }
        const auto endTime = changeTime(pen.path() / (std::string(name) + ".swipe.done"));
        std::vector<std::string> texts;
        pltest::waitUntil([&] { return (texts = pltest::AcceptedTexts(pltest::readFile(log))).size() > accepted; },
                          10s);
        const bool matches = texts.size() == accepted + 1 && receiver.text() == receiverText(texts.back());
        accepted = texts.size();
        if (!arrival || !endTime || !matches) {
            ++failures;
            std::fprintf(stderr, "delivery_latency: swipe %d did not arrive in the receiver as accepted\n", i);
            continue;
        }
        if (i > 0)
            latencies.push_back(static_cast<double>(*arrival - *endTime) / 1e6);
    }

    ::kill(penlyn.pid(), SIGTERM);
    const int status = penlyn.wait(30s);
    if (status != 0)
        std::fprintf(stderr, "delivery_latency: penlyn ended with status %d\n", status);
    if (latencies.empty()) {
        std::printf("delivery_latency: no swipe came through\n");
        return 1;
    }
    std::printf("end of swipe -> text and separator in the receiver, penlyn and its workers, over %zu swipes: "
                "median %.1f ms, 95th percentile %.1f ms, max %.1f ms; %d lost\n",
                latencies.size(), quantile(latencies, 0.5), quantile(latencies, 0.95),
                *std::max_element(latencies.begin(), latencies.end()), failures);
    return failures == 0 && status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int swipes = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--swipes") == 0 && i + 1 < argc)
            swipes = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: delivery_latency [--swipes N]\n");
            return 2;
        }
    }
    // An X server of its own with a tray host, as a desktop has one.
    pltest::TestDisplay display;
    if (!display.startTray())
        std::fprintf(stderr, "delivery_latency: no tray host (trayer); penlyn runs without its icon\n");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return run(swipes);
}

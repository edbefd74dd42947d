// Time from the end of a swipe to its text in another program: the workers
// on the virtual pen in a temporary home, the main program's work-folder
// monitor polled every 20 ms as the main window polls it, the text delivery
// with the program's services typing into the receiver window.
//
// The end of a swipe is the pen's first empty read, the moment the virtual
// pen renames the swipe to *.swipe.done (its change time); the arrival is
// the moment the receiver window reports its text with the last character
// of the text and of its separator (a Return), read on the same clock.
// Swipes are fed one at a time, each after the previous one arrived.
//
//   delivery_latency [--swipes N]
//
// Needs an X server ($DISPLAY); the script beside it starts one.

#include "PLResultDeliveryTestWindow.h"

#include "PLConsts.h"
#include "QtTestSupport.h"
#include "Receivers.h"
#include "TempDir.h"
#include "swipegen/SwipeGen.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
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
    pltest::TempDir pen;
    ::setenv("PENLYN_VIRTUAL_PEN", pen.path().c_str(), 1);
    pl::InitializeSettings();
    pl::SetProgramFolder(PL_BIN_DIR);
    pl::Settings().SetVoiceEnabled(false);
    pl::Settings().SetLineSeperator(2);

    pltest::ReceiverWindow receiver;
    if (!receiver.waitReady()) {
        std::fprintf(stderr, "delivery_latency: the receiver window did not start\n");
        return 2;
    }
    deliverytest::DeliveryWindow window(
        [](pl::app::TDeliveryComponents components) { return pl::app::MakeDeliveryServices(std::move(components)); });
    pl::app::TWorkerProcesses workers;
    std::vector<double> latencies;
    int failures = 0;
    {
        pl::app::TScanDispatcher dispatcher(pl::app::MainLogger(), window, workers);
        window.dispatcher = &dispatcher;
        pltest::writeFile(pen / "plugged", "");
        // Swipe 0 warms the workers up (the OCR engine loads on first use)
        // and is not counted.
        for (int i = 0; i <= swipes; ++i) {
            receiver.clear();
            swipegen::SwipeOptions options;
            options.text = kLines[static_cast<std::size_t>(i) % std::size(kLines)];
            options.linesPerPixel = 2.5 + (i % 4) * 0.5;
            options.seed = static_cast<std::uint64_t>(i + 1);
            char name[32];
            std::snprintf(name, sizeof name, "%04d", i);
            const fs::path doneSwipe = pen / (std::string(name) + ".swipe.done");
            const std::size_t texts = window.texts.size();
            swipegen::writeFiles(swipegen::generate(options), (pen / (std::string(name) + ".swipe")).string(), "",
                                 "");

            std::optional<std::int64_t> arrival;
            auto nextPoll = Clock::now();
            const auto deadline = Clock::now() + 120s;
            while (!arrival && Clock::now() < deadline) {
                if (Clock::now() >= nextPoll) {
                    dispatcher.Monitor()->Poll();
                    nextPoll += 20ms;
                }
                QCoreApplication::processEvents();
                receiver.poll();
                if (window.texts.size() > texts && receiver.text() == receiverText(window.texts.back()))
                    arrival = realtimeNow();
                else
                    std::this_thread::sleep_for(1ms);
            }
            const auto endTime = changeTime(doneSwipe);
            if (!arrival || !endTime) {
                ++failures;
                std::fprintf(stderr, "delivery_latency: swipe %d did not arrive in the receiver\n", i);
                continue;
            }
            if (i > 0)
                latencies.push_back(static_cast<double>(*arrival - *endTime) / 1e6);
        }
        window.dispatcher = nullptr;
    }
    pl::FinalizeSettings();
    if (latencies.empty()) {
        std::printf("delivery_latency: no swipe came through\n");
        return 1;
    }
    std::printf("end of swipe -> text and separator in the receiver over %zu swipes: median %.1f ms, "
                "95th percentile %.1f ms, max %.1f ms; %d lost\n",
                latencies.size(), quantile(latencies, 0.5), quantile(latencies, 0.95),
                *std::max_element(latencies.begin(), latencies.end()), failures);
    return failures == 0 ? 0 : 1;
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
    QApplication app(argc, argv);
    return run(swipes);
}

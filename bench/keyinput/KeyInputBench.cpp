// Typing speed: 60-character lines typed with the XTest injector into the
// receiver window on an X server of the benchmark's own, each timed from the
// call to the moment the window reports the whole line. Before every run the
// keycodes bound by the last one are given back, as they are between two
// scans, so every line that needs them pays its keymap change.
//
// Prints per line: the median and the slowest milliseconds per line, the
// characters per second at the median, and the keymap changes per line.
#include "QtTestSupport.h"
#include "Receivers.h"
#include "keyinput/XTestKeyInjector.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
    const char* name;
    const char* layout;
    std::u32string text;
};

std::u32string u32(const char* utf8) { return QString::fromUtf8(utf8).toStdU32String(); }

// Cuts or repeats a text to exactly 60 characters.
std::u32string sixty(std::u32string text)
{
    while (text.size() < 60)
        text += text;
    text.resize(60);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = 20;
    std::unique_ptr<pltest::TestDisplay> display;
    try {
        display = std::make_unique<pltest::TestDisplay>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no X server: %s\n", e.what());
        return 1;
    }
    const std::vector<Line> lines = {
        {"English on us", "us", sixty(u32("The quick brown fox jumps over the lazy dog; 0123456789! "))},
        {"Russian on us", "us", sixty(u32("Съешь же ещё этих мягких французских булок, да выпей чаю. "))},
        {"German on de", "de", sixty(u32("Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich. "))},
        {"mixed scripts, emoji, on us", "us",
         sixty(u32("Grüße, Привет, Γειά, 漢字 and \U0001F600 in one line: ok? "))},
    };

    pltest::ReceiverWindow receiver;
    if (!receiver.waitReady()) {
        std::fprintf(stderr, "the receiver window did not take the focus\n");
        return 1;
    }
    pl::platform::XTestKeyInjector injector;
    std::printf("%-30s %10s %10s %12s %16s\n", "line (60 characters)", "median ms", "max ms", "chars/s",
                "keymap changes");
    bool allArrived = true;
    for (const auto& line : lines) {
        if (!display->setLayout(line.layout)) {
            std::fprintf(stderr, "setxkbmap %s failed\n", line.layout);
            return 1;
        }
        std::vector<double> times;
        int changes = 0;
        for (int run = 0; run < runs; ++run) {
            injector.RestoreKeymap();
            if (!receiver.clear()) {
                std::fprintf(stderr, "the receiver window did not clear\n");
                return 1;
            }
            const int changesBefore = injector.KeymapChanges();
            const auto start = Clock::now();
            injector.TypeKeys(line.text);
            changes += injector.KeymapChanges() - changesBefore;
            // Not waitForText: its event processing would blur the end time.
            while (receiver.text() != line.text) {
                if (Clock::now() - start > std::chrono::seconds(10)) {
                    allArrived = false;
                    break;
                }
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        injector.RestoreKeymap();
        std::sort(times.begin(), times.end());
        const double median = (times[runs / 2 - 1] + times[runs / 2]) / 2;
        std::printf("%-30s %10.1f %10.1f %12.0f %16.1f\n", line.name, median, times.back(),
                    60.0 / (median / 1000.0), double(changes) / runs);
    }
    if (!allArrived)
        std::printf("some line did not arrive exactly within 10 s\n");
    return allArrived ? 0 : 1;
}

// The barcode reader on a matrix of generated swipes: Code 39 and Code 93,
// 3 to 12 characters, 2 to 5 lines per pixel, speed jitter, both directions,
// across and along the bars. Prints the decode rate per way of swiping
// (targets: 95 % across, 80 % along), then times one barcode call sequence
// (init, capacity, data, processing until done, event) on a typical swipe.
#include "BarcodeSwipe.h"

#include "BenchWorkFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using swipegen::SwipeWay;
using swipegen::Symbology;

// A xorshift generator (shifts 12, 25, 27) with a multiplied output picks each character, so one
// seed always gives the same string and every run swipes the same data.
std::string dataOfLength(int length, uint64_t seed)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    std::string out;
    uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (int i = 0; i < length; ++i) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        // The top 31 bits of the product are taken modulo 43, the number of characters in the
        // alphabet without its terminating null.
        out += alphabet[(x * 0x2545F4914F6CDD1DULL >> 33) % 43];
    }
    return out;
}

// Only along the bars are bar height and module width set; across keeps the defaults of
// BarcodeOptions. Jitter is 0.15 for every swipe.
swipegen::SwipeOptions options(
    Symbology s, SwipeWay way, int length, double lpp, swipegen::Direction d, uint64_t seed)
{
    swipegen::SwipeOptions o;
    o.barcode = swipegen::BarcodeOptions {};
    o.barcode->symbology = s;
    o.barcode->data = dataOfLength(length, seed);
    o.barcode->way = way;
    if (way == SwipeWay::AlongBars) {
        o.barcode->barHeightPx = 0;
        o.barcode->modulePx = 4;
    }
    o.linesPerPixel = lpp;
    o.speedJitter = 0.15;
    o.direction = d;
    o.seed = seed;
    return o;
}

void decodeRates()
{
    for (SwipeWay way : { SwipeWay::AcrossBars, SwipeWay::AlongBars }) {
        const bool along = way == SwipeWay::AlongBars;
        int tried = 0;
        int read = 0;
        int perSymbology[2] = { 0, 0 };
        // Each way tries 2 symbologies × 10 lengths × 4 lines per pixel × 2 directions = 160
        // swipes; with the pre-increment, seeds run 2 to 161 across and 5001 to 5160 along, so the
        // two ways use different seeds.
        uint64_t seed = along ? 5000 : 1;
        for (Symbology s : { Symbology::Code39, Symbology::Code93 }) {
            for (int length = 3; length <= 12; ++length) {
                for (double lpp : { 2.0, 3.0, 4.0, 5.0 }) {
                    for (auto d :
                        { swipegen::Direction::LeftToRight, swipegen::Direction::RightToLeft }) {
                        const auto swipe
                            = swipegen::generate(options(s, way, length, lpp, d, ++seed));
                        const auto r = scantest::readBarcodeSwipe(swipe.libraryInput, along);
                        // A swipe counts only when the reader succeeds and its characters equal
                        // the generated truth.
                        const bool ok
                            = r.succeeded() && r.characters(s) == swipe.truth.barcodeCharacters;
                        ++tried;
                        read += ok ? 1 : 0;
                        perSymbology[s == Symbology::Code39 ? 0 : 1] += ok ? 1 : 0;
                    }
                }
            }
        }
        // tried / 2 is the count per symbology, 80, since each gets half of the cases.
        std::printf("%s the bars: %d of %d decoded (%.1f %%; Code 39 %d, Code 93 %d of %d each), "
                    "target %d %%\n",
            along ? "along " : "across", read, tried, 100.0 * read / tried, perSymbology[0],
            perSymbology[1], tried / 2, along ? 80 : 95);
    }
    // Flushed so the rates appear before the benchmark library's own output.
    std::fflush(stdout);
}

void runSequence(benchmark::State& state, SwipeWay way)
{
    // One fixed swipe (Code 39, 8 characters, 3 lines per pixel, left to right, seed 7) is read in
    // every iteration; a failed read marks the run with an error.
    const auto swipe = swipegen::generate(
        options(Symbology::Code39, way, 8, 3, swipegen::Direction::LeftToRight, 7));
    const bool along = way == SwipeWay::AlongBars;
    for (auto _ : state) {
        const auto r = scantest::readBarcodeSwipe(swipe.libraryInput, along);
        if (!r.succeeded())
            state.SkipWithError("the swipe was not read");
        benchmark::DoNotOptimize(r.event);
    }
    state.counters["lines"] = static_cast<double>(swipe.truth.lines);
}

void BM_BarcodeAcross(benchmark::State& state)
{
    runSequence(state, SwipeWay::AcrossBars);
}
// Nine repetitions, with only their aggregates reported rather than each run.
BENCHMARK(BM_BarcodeAcross)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_BarcodeAlong(benchmark::State& state)
{
    runSequence(state, SwipeWay::AlongBars);
}
BENCHMARK(BM_BarcodeAlong)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

// The work folder is the current directory for both the decode rates and the timed runs, and its
// destructor restores the old directory after Shutdown; if it could not be made, nothing runs.
int main(int argc, char** argv)
{
    // The library writes its files below the current directory.
    const BenchWorkFolder folder("barcode-bench");
    if (!folder.ok())
        return 1;
    benchmark::Initialize(&argc, argv);
    decodeRates();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The library's whole call sequence as the scan processor runs it (init,
// capacity, data, processing until done, event, line image), on a swipe of
// 16,000 lines and on a typical one-line swipe. Prints the median time and
// the lines per second. The files the library leaves go to a temporary
// folder.
#include "OvScanAlg.h"
#include "swipegen/SwipeGen.h"

#include "BenchWorkFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> swipeOfLines(size_t targetLines)
{
    swipegen::SwipeOptions o;
    o.text = "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
             "How vexingly quick daft zebras jump. Sphinx of black quartz, judge my vow.";
    o.linesPerPixel = 3;
    const swipegen::Swipe probe = swipegen::generate(o);
    const double inkLines = static_cast<double>(targetLines - probe.truth.leadLines) - o.trailLines;
    o.linesPerPixel = inkLines / (probe.truth.textWidthPx + 1);
    return swipegen::generate(o).libraryInput;
}

std::vector<uint8_t> typicalSwipe()
{
    swipegen::SwipeOptions o;
    o.text = "The old man walked slowly along the river bank.";
    o.linesPerPixel = 3;
    return swipegen::generate(o).libraryInput;
}

void scanOnce(const std::vector<uint8_t>& data, std::vector<uint8_t>& buffer, std::vector<uint8_t>& image)
{
    xOVScanInitAlg(5, 14, 0, 0, buffer.data());
    xSetLOICapacity(static_cast<uint32_t>(buffer.size()));
    xDataScannedEvent(data.data(), static_cast<int32_t>(data.size()), 0, 1);
    while (xAlgDoProc() > 0) {
    }
    int32_t event = 1;
    int32_t width = 0;
    int32_t height = 0;
    xGetOVEvent(&event, &width, &height);
    if (event >= 1 && event <= 0xFFFF)
        xGetLOI(image.data());
    benchmark::DoNotOptimize(event);
}

void runSwipe(benchmark::State& state, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> buffer(2 * data.size());
    std::vector<uint8_t> image(buffer.size());
    for (auto _ : state)
        scanOnce(data, buffer, image);
    const double lines = static_cast<double>(data.size() / 16);
    state.counters["lines"] = lines;
    state.counters["lines_per_second"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Swipe16000Lines(benchmark::State& state)
{
    static const std::vector<uint8_t> data = swipeOfLines(16000);
    runSwipe(state, data);
}
BENCHMARK(BM_Swipe16000Lines)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_TypicalOneLineSwipe(benchmark::State& state)
{
    static const std::vector<uint8_t> data = typicalSwipe();
    runSwipe(state, data);
}
BENCHMARK(BM_TypicalOneLineSwipe)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // The library writes its files below the current directory.
    const BenchWorkFolder folder("scanalg-bench");
    if (!folder.ok())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Time of one Run (load, binarise, the four analysers) on the raw.bmp of
// generated swipes, by picture width; the peak memory of a Run is about
// 13 bytes per pixel (work images, spacing table, marks) and is printed as
// a counter.
#include "LineSense.h"
#include "OvScanAlg.h"
#include "Pipeline.h"
#include "TempDir.h"
#include "swipegen/SwipeGen.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Generates a swipe, runs it through the scan-line library in a work folder
// and returns the path of the raw.bmp it left.
std::string rawBmp(const pltest::TempDir& dir, double linesPerPixel, const char* text)
{
    swipegen::SwipeOptions o;
    o.text = text;
    o.linesPerPixel = linesPerPixel;
    const auto swipe = swipegen::generate(o);
    const auto old = std::filesystem::current_path();
    std::filesystem::create_directories(dir.path() / "tmp");
    std::filesystem::current_path(dir.path());
    std::vector<uint8_t> lineImage(swipe.libraryInput.size() * 2 + 4096);
    xOVScanInitAlg(5, 14, 0, 0, lineImage.data());
    xSetLOICapacity(static_cast<uint32_t>(lineImage.size()));
    xDataScannedEvent(swipe.libraryInput.data(), static_cast<int32_t>(swipe.libraryInput.size()), 0, 1);
    while (xAlgDoProc() > 0) {
    }
    std::filesystem::current_path(old);
    return (dir.path() / "tmp" / "raw.bmp").string();
}

void BM_Run(benchmark::State& state)
{
    pltest::TempDir dir;
    const double speed = static_cast<double>(state.range(0));
    const std::string path = rawBmp(dir, speed, "The quick brown fox jumps over the lazy dog");
    linesense::BmpImage image;
    linesense::LoadBmp(path.c_str(), image);
    SetSrcFileName(path.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(Run());
    state.counters["width"] = image.width;
    state.counters["pixels"] = static_cast<double>(image.width) * image.height;
    state.SetLabel(Run());
}
// Lines per image pixel: 1 fast, 3 usual, 8 slow, 14 close to the longest swipe.
BENCHMARK(BM_Run)->Arg(1)->Arg(3)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

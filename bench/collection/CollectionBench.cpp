// What one repaint of a collection cell costs (the grey copy and the block
// averages), and reading and writing a collection of line images.
#include "PLFrameImageCollectorDraw.h"
#include "PLFrameImageCollectorFile.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

using namespace pl;
using namespace pl::app;

// A scanned line as the post-processor leaves it: 8 bits, grey palette.
TBitmap lineImage(int width)
{
    TBitmap bitmap(width, 128, TPixelFormat::pf8bit, CreateGrayPalette());
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 13 + y * 7) & 0xFF);
    return bitmap;
}

void BM_DrawCell(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    const TBitmap image = lineImage(3000);
    const int w = RoundHalfEven(3000 * zoom / 100.0);
    const int h = RoundHalfEven(128 * zoom / 100.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawScaledImage(image, w, h));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawCell)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_SaveAndLoad100Lines(benchmark::State& state)
{
    TPLScrollCollection collection;
    collection.Clock = [] { return 46000.0; };
    for (int i = 0; i < 100; ++i)
        collection.InsertImage(i, lineImage(2000));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = collection.SaveToBytes();
        bytes = file.size();
        std::istringstream in(std::string(file.begin(), file.end()));
        TPLScrollCollection loaded;
        loaded.LoadFromStream(in, file.size(), 0, {});
        benchmark::DoNotOptimize(loaded.GetImageCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaveAndLoad100Lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The whole post-processing of one 2,000 x 64 line image: loading loi.bmp,
// every stage of the product's pass and writing loi-toOCR.bmp and
// loi-toUser.bmp; and the stages alone, without the files. Each runs in
// repetitions and prints the median.
#include "PLPostProcessor.h"

#include "TempDir.h"
#include "swipegen/SwipeGen.h"
#include "swipegen/TextRender.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace pl;

constexpr int kWidth = 2000;
constexpr int kHeight = 64;

// Rendered text, slanted by 5 columns over its height, in a white line
// image of 2,000 x 64 with blank margins, as the scan-line library writes it.
TBitmap lineImage()
{
    const auto rendered = swipegen::detail::renderLine(
        swipegen::kDefaultFont,
        "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly, "
        "and a sphinx of black quartz judges my vow.",
        30);
    TImageRec image;
    SetImageSize(image, kWidth, kHeight);
    const int top = (kHeight - rendered.picture.height) / 2;
    const int width = std::min(rendered.picture.width, kWidth - 80);
    for (int y = 0; y < rendered.picture.height; ++y)
        for (int x = 0; x < width; ++x)
            if (rendered.picture.at(x, y))
                image.Rows[top + y][40 + x] = 0;
    ShearImageRect(image, {0, 0, kWidth - 1, kHeight - 1}, 5);
    TBitmap bitmap(kWidth, kHeight, TPixelFormat::pf1bit, CreateMonochromePalette());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bitmap.SetPixelIndex(x, y, image.Rows[y][x] == 0 ? 0 : 1);
    return bitmap;
}

TOVParameters passParameters(std::uint16_t stages)
{
    TOVParameters parameters {};
    SetStageSet(parameters, stages);
    parameters[4] = 1;
    return parameters;
}

void BM_WholePostProcessing(benchmark::State& state)
{
    pltest::TempDir dir;
    lineImage().SaveToFile(dir / "loi.bmp");
    TOVProcessor processor;
    processor.SetOutputFiles(dir / "loi-toOCR.bmp", dir / "loi-toUser.bmp");
    for (auto _ : state) {
        processor.Load(dir / "loi.bmp");
        processor.SetParameters(passParameters(DefaultStageSet));
        benchmark::DoNotOptimize(processor.RunStages());
    }
    state.counters["output_width"] = processor.GetOutputImage().Width;
}
BENCHMARK(BM_WholePostProcessing)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_StagesWithoutFiles(benchmark::State& state)
{
    pltest::TempDir dir;
    lineImage().SaveToFile(dir / "loi.bmp");
    TOVProcessor processor;
    for (auto _ : state) {
        state.PauseTiming();
        processor.Load(dir / "loi.bmp");
        processor.SetParameters(passParameters(DefaultStageSet & ~(1u << 12)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(processor.RunStages());
    }
}
BENCHMARK(BM_StagesWithoutFiles)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

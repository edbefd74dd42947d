// Recognition of one rendered line (English, 40 characters) through the
// wrapper (a TOVOCR per line, as the text manager makes one: settings read,
// languages set, the engine's recognition, text and positions) against
// libtesseract called directly on the same file with the same settings
// (single-line page, line model, one OpenMP thread), in the same run.
// Prints both medians and their ratio.
#include "LineImages.h"
#include "unicode/Unicode.h"
#include "PLOCR.h"
#include "PLSettings.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

std::string g_file;

void wrapper(benchmark::State& state)
{
    for (auto _ : state) {
        pl::TOVOCR ocr;
        ocr.RecognizeLine(g_file, 0, 1, 0, 0);
        if (ocr.IsEmpty()) {
            state.SkipWithError("nothing recognised");
            return;
        }
        benchmark::DoNotOptimize(ocr.GetText().data());
    }
}

void direct(benchmark::State& state)
{
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init("/usr/share/tesseract-ocr/5/tessdata", "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        state.SkipWithError("no English data");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    for (auto _ : state) {
        Pix* pix = pixRead(g_file.c_str());
        api.SetImage(pix);
        api.SetSourceResolution(300);
        api.Recognize(nullptr);
        std::unique_ptr<char[]> text(api.GetUTF8Text());
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        int boxes = 0;
        if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
            do {
                int l, t, r, b;
                boxes += it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b) ? 1 : 0;
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
        benchmark::DoNotOptimize(boxes);
        api.Clear();
        pixDestroy(&pix);
        if (!text || text[0] == 0) {
            state.SkipWithError("nothing recognised");
            return;
        }
    }
    api.End();
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    // The OpenMP run time reads its thread limit when it is loaded, which
    // for this program (linked with libtesseract) is before main: the
    // limit the engine sets for itself must already hold at start-up.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    pltest::TempHome home;
    pl::InitializeSettings();
    pl::SetOCREngineFolder(PL_BIN_DIR "/Kestrom8");
    pltest::TempDir dir;
    g_file = (dir / "loi-toOCR.bmp").string();
    ocrtest::WriteLineImage(g_file, "The pen reads one printed line at a time", 40);
    {
        pl::TOVOCR warmUp;
        warmUp.RecognizeLine(g_file, 0, 1, 0, 0);
        std::printf("recognised: %s\n", pl::platform::Utf16ToUtf8(warmUp.GetText()).c_str());
    }

    benchmark::RegisterBenchmark("wrapper", wrapper)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("direct", direct)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["wrapper"];
    const double theirs = reporter.medians["direct"];
    std::printf("\nwrapper median %.3f ms, libtesseract direct median %.3f ms, ratio %.3f\n", ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    benchmark::Shutdown();
    pl::UnloadOCREngine();
    pl::FinalizeSettings();
    return 0;
}

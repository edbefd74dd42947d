// One idle pass of the work-folder monitor: what the main window pays fifty
// times a second while nothing happens.
#include "LinkFileMonitor.h"
#include "PLApplication.h"
#include "PLSettings.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

namespace {

struct NoWorkers : pl::app::TLinkedProcesses {
    void Start() override {}
    void Stop() override {}
};

struct NoEvents : pl::app::TScanEventDispatcher {
    void OnConnect() override {}
    void OnDisconnect() override {}
    void OnScanStart() override {}
    void OnScanEnd() override {}
    void OnImageReady(const pl::TBitmap&) override {}
    void OnTextReady(const std::u16string&) override {}
    void OnScanError(const std::u16string&) override {}
    bool IsDisconnected() override { return false; }
    std::optional<pl::TBitmap> GetLastScanImage() override { return std::nullopt; }
    std::u16string GetLastText() override { return {}; }
    void SetImageMode(bool) override {}
};

void IdlePoll(benchmark::State& state)
{
    pltest::TempHome home;
    pl::InitializeSettings();
    {
        NoWorkers workers;
        NoEvents events;
        pl::app::TFileMonitor monitor(events, pl::app::MainLogger(), workers, std::chrono::milliseconds(0));
        // A connected pen: the pass looks at both markers.
        pl::StageFolder(pl::WorkFolder()).CreateMarker(pl::kStatusMarker);
        for (auto _ : state)
            monitor.Poll();
    }
    pl::FinalizeSettings();
}
BENCHMARK(IdlePoll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// What every program pays at start (loading the settings, first run and
// later runs) and per log line (written, and filtered out).
#include "PLLogger.h"
#include "PLSettings.h"

#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace pl;

// Each iteration gets a fresh, empty temporary home made and removed while timing is paused, so
// only the TSettings construction of a first run is measured; the secret store is shared by every
// iteration.
void BM_SettingsFirstLoad(benchmark::State& state)
{
    auto secrets = std::make_shared<TMemorySecretStore>();
    for (auto _ : state) {
        state.PauseTiming();
        {
            pltest::TempHome home;
            state.ResumeTiming();
            TSettings settings({false, secrets});
            benchmark::DoNotOptimize(settings.GetTTSSpeed());
            // Pausing before the block closes keeps the temporary home's removal out of the
            // measured time.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsFirstLoad)->Unit(benchmark::kMillisecond);

void BM_SettingsLoad(benchmark::State& state)
{
    pltest::TempHome home;
    auto secrets = std::make_shared<TMemorySecretStore>();
    // Constructed once before the loop so that the home already holds settings and each timed
    // construction is a later run.
    TSettings first({false, secrets});
    for (auto _ : state) {
        TSettings settings({false, secrets});
        benchmark::DoNotOptimize(settings.GetTTSSpeed());
    }
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);

void BM_LogWritten(benchmark::State& state)
{
    pltest::TempDir dir;
    TOVLogger& logger = TOVLogger::Create(dir.path().string());
    logger.LevelFlags = 31;
    for (auto _ : state)
        logger.Log("[SCAN_MANAGER] a line of a typical length for the product's logs", TOVLogger::LevelError);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWritten)->Unit(benchmark::kMicrosecond);

void BM_LogFiltered(benchmark::State& state)
{
    pltest::TempDir dir;
    TOVLogger& logger = TOVLogger::Create(dir.path().string());
    logger.LevelFlags = 24;
    for (auto _ : state)
        logger.Log("[SCAN_MANAGER] a debug line that is filtered out", TOVLogger::LevelDebug);
    state.SetItemsProcessed(state.iterations());
}
// No unit is set, so the library reports this much cheaper filtered call in its default
// nanoseconds.
BENCHMARK(BM_LogFiltered);

} // namespace

BENCHMARK_MAIN();

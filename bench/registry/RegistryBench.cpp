// Cost of one value read and one value write (lock, read, parse, temporary
// file, fsync, rename) in a key of a realistic size.
#include "registry/Registry.h"

#include "TempDir.h"

#include <benchmark/benchmark.h>

namespace {

using pl::platform::RegistryHive;
using pl::platform::RegistryKey;

RegistryKey filledKey(int values)
{
    RegistryKey key = RegistryKey::create(RegistryHive::CurrentUser, "Software\\Orvane\\Settings");
    for (int i = 0; i < values; ++i)
        key.writeString("Value " + std::to_string(i), "some text of a setting");
    return key;
}

void BM_ReadDWord(benchmark::State& state)
{
    pltest::TempHome home;
    RegistryKey key = filledKey(static_cast<int>(state.range(0)));
    key.writeDWord("Scan From Left", 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.readDWord("Scan From Left"));
}
BENCHMARK(BM_ReadDWord)->Arg(45);

void BM_WriteDWord(benchmark::State& state)
{
    pltest::TempHome home;
    RegistryKey key = filledKey(static_cast<int>(state.range(0)));
    std::uint32_t n = 0;
    for (auto _ : state)
        key.writeDWord("Scan Mode", ++n);
}
BENCHMARK(BM_WriteDWord)->Arg(45)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

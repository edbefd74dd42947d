// How fast bytes pass through the ring buffer, and through the whole reader
// path (completion on the reader thread, ring buffer, host reads in 640-byte
// chunks as the scan manager does). The pen delivers about 160 KB/s.

#include "BulkScanReader.h"
#include "FakePenBackend.h"
#include "ScanRingBuffer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using ovintrf::BulkScanReader;
using ovintrf::DeviceClass;
using ovintrf::TransferStatus;

void RingBufferWriteThenRead(benchmark::State& state)
{
    const std::size_t write = static_cast<std::size_t>(state.range(0));
    ovintrf::ScanRingBuffer ring;
    ring.allocate(BulkScanReader::kRingCapacity);
    std::vector<std::uint8_t> in(write, 0x5A);
    std::array<std::uint8_t, 640> out{};
    for (auto _ : state) {
        ring.write(in.data(), in.size());
        while (ring.read(out.data(), out.size()) != 0) {
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * write));
}
BENCHMARK(RingBufferWriteThenRead)->Arg(640)->Arg(4500)->Arg(180000);

// One iteration: a batch of 40 reads of 4500 bytes completes on the reader
// thread while the host drains the ring buffer.
void ReaderPathCompletionsToHost(benchmark::State& state)
{
    auto world = std::make_shared<ovintrf::fake::FakeWorld>();
    world->setPresent(DeviceClass::Bulk, true);
    ovintrf::fake::FakeBackend backend(world);
    ovintrf::HostMessageQueue messages;
    BulkScanReader reader(messages);
    reader.setUp();
    reader.start(backend);
    world->waitInFlight(BulkScanReader::kReadsInFlight);
    const std::vector<std::uint8_t> block(BulkScanReader::kReadSize, 0xA5);
    constexpr std::size_t kBatch = 40;
    std::array<std::uint8_t, 640> chunk{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBatch; ++i)
            world->complete(TransferStatus::Completed, block);
        std::size_t received = 0;
        while (received < kBatch * block.size())
            received += reader.readChunk(chunk.data(), chunk.size());
    }
    reader.stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatch * block.size()));
    state.counters["reads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}
BENCHMARK(ReaderPathCompletionsToHost)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Cost of the client's call frame around one bridge call (memory-manager
// switch, two floating-point environment swaps, result check), of the
// private heap's small and big blocks, and of opening a document through the
// real bridge.
#include "APDFLClient.h"
#include "BridgeFolder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using PdfIntake::APDFLClient;
using pltest::BridgeFolder;

// With the real bridge switched off and a canned answer set on the test link, each iteration times
// the client's frame around one call rather than work in a library; the handle 1 passed to
// GetPageCount is not an opened document.
void BM_BridgeCallFrame(benchmark::State& state)
{
    BridgeFolder folder(BridgeFolder::Bridge::Test);
    pltest::TestBridgeLink bridge(folder.bridgeFile());
    bridge.useRealBridge(false);
    bridge.answerCode(11, 0);
    APDFLClient client(folder.folder());
    // Loading happens once here, so its cost stays out of the timed loop.
    client.EnsureLoaded();
    for (auto _ : state)
        benchmark::DoNotOptimize(client.GetPageCount(1));
}
BENCHMARK(BM_BridgeCallFrame);

void BM_PrivateHeapSmallBlock(benchmark::State& state)
{
    PdfIntake::CMemoryManager heap;
    // Each block is freed before the next Alloc, so the heap holds at most one block and the loop
    // times one allocation and release pair.
    for (auto _ : state) {
        void* block = heap.Alloc(static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(block);
        heap.Free(block);
    }
}
BENCHMARK(BM_PrivateHeapSmallBlock)->Arg(64)->Arg(4096);

void BM_PrivateHeapBigBlock(benchmark::State& state)
{
    PdfIntake::CMemoryManager heap;
    for (auto _ : state) {
        void* block = heap.Alloc(static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(block);
        heap.Free(block);
    }
}
// The big sizes are 64 KiB and 4 MiB (1 << 22 = 4,194,304 bytes).
BENCHMARK(BM_PrivateHeapBigBlock)->Arg(65536)->Arg(1 << 22);

void BM_OpenAndCloseDocument(benchmark::State& state)
{
    BridgeFolder folder(BridgeFolder::Bridge::Real);
    APDFLClient client(folder.folder());
    client.EnsureLoaded();
    const std::string path = std::string(PL_PDF_FIXTURES) + "/three-pages.pdf";
    // Each iteration opens, counts pages and closes, so the figure includes all three calls.
    for (auto _ : state) {
        PdfBridge::BridgeHandle document = client.OpenDocument(path.c_str(), nullptr, "");
        benchmark::DoNotOptimize(client.GetPageCount(document));
        client.CloseDocument(document);
    }
}
BENCHMARK(BM_OpenAndCloseDocument);

void BM_LoadAndUnloadRealBridge(benchmark::State& state)
{
    BridgeFolder folder(BridgeFolder::Bridge::Real);
    APDFLClient client(folder.folder());
    for (auto _ : state) {
        client.EnsureLoaded();
        client.Unload();
    }
}
// Every iteration unloads and reloads the whole bridge, hence milliseconds.
BENCHMARK(BM_LoadAndUnloadRealBridge)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// What one scan-manager tick costs on the virtual pen: an empty read while
// finished swipes pile up in the folder, and the reads of a whole swipe; and
// one connection check (device count) of each backend.
#include "usbxpress/SiUSBXp.h"
#include "usbxpress/TtyBackend.h"
#include "usbxpress/UsbXpressBackend.h"

#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Points the virtual pen at a fresh temporary folder, marks it plugged, counts devices and opens
// device 0. SI return codes are not checked here.
struct Pen {
    Pen()
    {
        pl::usbxpress::resetBackend();
        // The environment variable is set before the first SI call, after the backend reset.
        env.set(SI_VIRTUAL_PEN_ENV, dir.path().string());
        pltest::writeFile(dir / "plugged", "");
        std::uint32_t count = 0;
        SI_GetNumDevices(&count);
        SI_Open(0, &handle);
    }
    ~Pen()
    {
        // Resetting the backend again keeps the next benchmark from inheriting this one's state.
        SI_Close(handle);
        pl::usbxpress::resetBackend();
    }
    pltest::TempDir dir;
    pltest::ScopedEnv env;
    SI_HANDLE handle = nullptr;
};

// Pre-creates 0, 50 or 1000 finished swipe files, showing how an empty read's cost grows as they
// pile up in the folder.
void BM_VirtualPenEmptyRead(benchmark::State& state)
{
    Pen pen;
    for (int i = 0; i < state.range(0); ++i)
        pltest::writeFile(pen.dir / ("swipe-" + std::to_string(i) + ".swipe.done"), "x");
    std::uint8_t buffer[640];
    std::uint32_t got = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SI_Read(pen.handle, buffer, sizeof buffer, &got, nullptr));
}
BENCHMARK(BM_VirtualPenEmptyRead)->Arg(0)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A swipe of 1000 columns: 25 reads of 640 bytes and the empty read.
void BM_VirtualPenSwipe(benchmark::State& state)
{
    Pen pen;
    const std::string bytes(static_cast<std::size_t>(state.range(0)), '\x55');
    std::uint8_t buffer[640];
    for (auto _ : state) {
        // Deleting the previous iteration's finished file and writing the new swipe are kept out
        // of the timing.
        state.PauseTiming();
        fs::remove(pen.dir / "s.swipe.done");
        pltest::writeFile(pen.dir / "s.swipe", bytes);
        state.ResumeTiming();
        std::uint32_t got = 0;
        // Reads until a read returns no bytes; at 640 bytes per read, 16000 bytes take 25 reads
        // plus the empty one.
        do
            SI_Read(pen.handle, buffer, sizeof buffer, &got, nullptr);
        while (got > 0);
    }
}
BENCHMARK(BM_VirtualPenSwipe)->Arg(16000)->Unit(benchmark::kMicrosecond);

void BM_VirtualPenCount(benchmark::State& state)
{
    Pen pen;
    std::uint32_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SI_GetNumDevices(&count));
}
BENCHMARK(BM_VirtualPenCount)->Unit(benchmark::kMicrosecond);

// Four usb-serial ports in a sysfs-like tree, one of them the pen.
void BM_TtyCount(benchmark::State& state)
{
    // Builds a sysfs-like tree of four ports under a temporary root, linked by relative symlinks
    // so the tree stays valid wherever the root is.
    pltest::TempDir root;
    const fs::path sys = root.path() / "sys";
    const fs::path bus = sys / "bus/usb-serial/devices";
    const fs::path drivers = sys / "bus/usb-serial/drivers/cp210x";
    fs::create_directories(bus);
    fs::create_directories(drivers);
    for (int i = 0; i < 4; ++i) {
        const fs::path device = sys / "devices/usb1" / ("1-" + std::to_string(i));
        const fs::path port = device / ("1-" + std::to_string(i) + ":1.0") / ("ttyUSB" + std::to_string(i));
        fs::create_directories(port);
        // Port 3 gets vendor and product IDs different from the other three.
        pltest::writeFile(device / "idVendor", i == 3 ? "1bcc\n" : "10c4\n");
        pltest::writeFile(device / "idProduct", i == 3 ? "0014\n" : "ea60\n");
        fs::create_directory_symlink(fs::relative(drivers, port), port / "driver");
        fs::create_directory_symlink(fs::relative(port, bus), bus / ("ttyUSB" + std::to_string(i)));
    }
    // The backend reads the fake sys tree and a dev folder under the same root.
    pl::usbxpress::installBackend(std::make_unique<pl::usbxpress::TtyBackend>(sys, root.path() / "dev"));
    std::uint32_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SI_GetNumDevices(&count));
    // Reset before the check, so a failed run still leaves the default backend installed.
    pl::usbxpress::resetBackend();
    // The last count must be 1, so only one of the four ports may be taken as the pen.
    if (count != 1)
        state.SkipWithError("the pen was not found");
}
BENCHMARK(BM_TtyCount)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

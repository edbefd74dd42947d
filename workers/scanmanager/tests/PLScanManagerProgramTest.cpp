// The PLScanManager program itself, started as the main program starts it,
// with the virtual pen.

#include "PLSettings.h"
#include "PLStageFiles.h"
#include "VirtualPen.h"
#include "instances/Instances.h"
#include "processes/Processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The program as built next to the tests, under the build's binary directory.
const fs::path kProgram = fs::path(PL_BIN_DIR) / "PLScanManager";

// Generous: CI runs tests in parallel on two cores.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s)
{
    // Polls every 10 ms and tests once more after the deadline, so a condition that turns true
    // during the last sleep still counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// Zombies do not count: a child that ended is not reaped before the
// process layer looks.
bool running(pid_t pid)
{
    // A pid that belongs to any other program name counts as not running.
    for (const auto& process : pl::platform::findProcesses("PLScanManager"))
        if (process.pid == pid)
            return true;
    return false;
}

class ScanManagerProgram : public ::testing::Test {
protected:
    // Stops every started instance still alive, so a failed assertion does not leave a scan
    // manager running into the next test.
    void TearDown() override
    {
        for (const pid_t pid : started)
            if (running(pid))
                pl::platform::stopProcess(pid);
    }

    pid_t start()
    {
        // The pid is recorded before the test goes on, so TearDown reaches it even if a later
        // assertion aborts the test.
        const pid_t pid = pl::platform::startProgram(kProgram);
        started.push_back(pid);
        return pid;
    }

    bool exists(const std::string& name) const { return fs::exists(work / name); }

    pltest::TempHome home;
    pltest::VirtualPen pen;
    // Declared after home, so it is computed once the temporary home exists.
    fs::path work = fs::path(pl::GetDefaultWorkingDirectory()) / "tmp";
    std::vector<pid_t> started;
};

TEST_F(ScanManagerProgram, ReadsSwipesIntoStageFilesAndEndsOnAQuitRequest)
{
    // Plugged before the start, so the program's first check can find the pen and write the status
    // marker.
    pen.plug();
    const pid_t pid = start();
    ASSERT_TRUE(waitFor([&] { return exists(pl::kStatusMarker); }));

    // A second instance ends at once and leaves the first one alone.
    const pid_t second = start();
    EXPECT_TRUE(waitFor([&] { return !running(second); }));
    EXPECT_TRUE(running(pid));

    // 3000 bytes span several reads, 640 bytes exactly one full read, and 48 bytes less than one.
    const std::vector<Bytes> swipes {pltest::patternBytes(3000), Bytes(640, 0xFF), pltest::patternBytes(48)};
    for (std::size_t i = 0; i < swipes.size(); ++i)
        pen.addSwipe("swipe" + std::to_string(i), swipes[i]);
    // The work folder starts empty, so the swipes are numbered 0, 1 and 2, and the last one's file
    // appears last.
    ASSERT_TRUE(waitFor([&] { return exists(pl::StageFileName(2, 1)); }));
    for (std::size_t i = 0; i < swipes.size(); ++i) {
        const std::string bytes = pltest::readFile(work / pl::StageFileName(static_cast<int>(i), 1));
        const auto record = pl::DecodeDataToProcessor(Bytes(bytes.begin(), bytes.end()));
        // Each stage-1 record holds that swipe's bytes in the kept form.
        EXPECT_EQ(record.RawData, pltest::keptBytes(swipes[i], true)) << i;
    }
    EXPECT_FALSE(exists(pl::kErrorFile));

    pen.unplug();
    // Removing the status marker is how the program shows that the pen is gone.
    EXPECT_TRUE(waitFor([&] { return !exists(pl::kStatusMarker); }));

    // A quit request addressed by program name; the program is to end by itself.
    ASSERT_TRUE(pl::platform::postQuit("PLScanManager"));
    EXPECT_TRUE(waitFor([&] { return !running(pid); }));
}

TEST_F(ScanManagerProgram, EndsOnSigtermAndLeavesTheMarkers)
{
    pen.plug();
    const pid_t pid = start();
    ASSERT_TRUE(waitFor([&] { return exists(pl::kStatusMarker); }));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(waitFor([&] { return !running(pid); }));
    // Unlike unplugging, ending on SIGTERM leaves the status marker in place.
    EXPECT_TRUE(exists(pl::kStatusMarker));
}

} // namespace

// penlyn as a program: started as a user starts it, with the real workers
// from the program folder, in a temporary home.
#include "LinkPLProcesses.h"
#include "PLSettings.h"
#include "PLStageFiles.h"

#include "HomeProcesses.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Penlyn = PL_BIN_DIR "/penlyn";

// The workers of this test's home only: other tests run workers too.
std::vector<pid_t> workerPids()
{
    std::vector<pid_t> pids;
    for (const char* program : {pl::app::ScanManagerProgram, pl::app::ProcessorHostProgram,
                                pl::app::TextManagerProgram})
        for (const pid_t pid : pltest::homeProcesses(program))
            pids.push_back(pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool allWorkersRun()
{
    return !pltest::homeProcesses(pl::app::ScanManagerProgram).empty()
           && pl::platform::instanceExists(pl::app::ProcessorHostClass)
           && pl::platform::instanceExists(pl::app::TextManagerClass);
}

class PenlynProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A user who has run the wizard already, with every log line on.
        auto key = pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
        key.writeDWord("FirstTimeRun", 0);
        key.writeDWord("Log level flags", 31);
        key.writeDWord("Show splash", 0);
        pl::InitializeSettings();
        W = pl::WorkFolder();
        pl::FinalizeSettings();
    }

    pltest::ChildProcess start(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv{Penlyn};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return pltest::ChildProcess(argv, {"QT_QPA_PLATFORM=offscreen"});
    }

    std::string log() const { return pltest::readFile(fs::path(W).parent_path() / "penlyn.log"); }

    pltest::TempHome home;
    pltest::VirtualPen pen;
    std::string W;
};

TEST_F(PenlynProgram, WithTheThirdSwitchItStartsAndStopsTheWorkersWithoutItsLoop)
{
    pltest::writeFile(fs::path(W) / "PL.7.3.dat", "left from an earlier run");
    auto penlyn = start({"n", "x"});
    ASSERT_EQ(penlyn.wait(60s), 0);
    EXPECT_TRUE(workerPids().empty());
    EXPECT_FALSE(fs::exists(fs::path(W) / "PL.7.3.dat"));
    const std::string text = log();
    for (const char* line : {"[main execuatable] Creating forms", "[main execuatable] Showing splash",
                             "[main execuatable] Adding document to Image Collector",
                             "[main execuatable] Setting title to show version", "[main execuatable] Run"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The workers were started: the text manager recognised its sample line.
    EXPECT_NE(text.find("[TEXT_CONVERTER]"), std::string::npos) << text;
}

TEST_F(PenlynProgram, EndsWithStatusZeroOnSigtermAlsoDuringTheFirstRunWizard)
{
    auto penlyn = start();
    ASSERT_TRUE(pltest::waitUntil(allWorkersRun, 60s));
    ::kill(penlyn.pid(), SIGTERM);
    EXPECT_EQ(penlyn.wait(10s), 0);
    EXPECT_TRUE(pltest::waitUntil([] { return workerPids().empty(); }, 20s));

    // A first run waits in the wizard; the end of the session ends it too.
    auto key = pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    key.writeDWord("FirstTimeRun", 1);
    auto firstRun = start();
    ASSERT_TRUE(pltest::waitUntil(allWorkersRun, 60s));
    pltest::processEventsFor(500ms);
    ::kill(firstRun.pid(), SIGTERM);
    EXPECT_EQ(firstRun.wait(10s), 0);
    EXPECT_TRUE(pltest::waitUntil([] { return workerPids().empty(); }, 20s));
}

TEST_F(PenlynProgram, ASecondCopyEndsAtOnceAndLeavesTheFirstOneAlone)
{
    auto first = start();
    ASSERT_TRUE(pltest::waitUntil(allWorkersRun, 60s));
    const auto pids = workerPids();
    pltest::writeFile(fs::path(W) / "PL.9.3.dat", "waiting for the first copy");
    // The first copy takes it on its next poll; a file it does not read stays.
    pltest::writeFile(fs::path(W) / "keep.txt", "x");

    auto second = start();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(second.wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "a second copy ends at once";
    EXPECT_EQ(workerPids(), pids);
    EXPECT_TRUE(fs::exists(fs::path(W) / "keep.txt"));

    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(30s), 0);
    EXPECT_TRUE(pltest::waitUntil([] { return workerPids().empty(); }, 20s));
}

} // namespace

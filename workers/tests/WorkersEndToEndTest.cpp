// The real processor host and text manager on generator swipes: the
// recognised texts of 20 swipes come out as stage-3 files, in swipe order.

#include "PLSettings.h"
#include "PLStageFiles.h"
#include "TempDir.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "swipegen/SwipeGen.h"
#include "EditDistance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const Lines[] = {
    "The quick brown fox",   "jumps over the lazy dog", "Pack my box with",   "five dozen liquor jugs",
    "Sphinx of black quartz", "judge my vow",           "How vexingly quick", "daft zebras jump",
    "Bright vixens jump",    "dozy fowl quack",         "Quick wafting zephyrs", "vex bold Jim",
    "Waltz bad nymph",       "for quick jigs vex",      "Glib jocks quiz",    "nymph to vex dwarf",
    "Jackdaws love my",      "big sphinx of quartz",    "The five boxing",    "wizards jump quickly",
};
// Must match the number of entries in Lines, which every loop indexes with it.
constexpr int Count = 20;

// Sleeps 20 ms between checks and tests once more after the deadline.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(WorkersEndToEnd, TwentySwipesBecomeTheirTextsInSwipeOrder)
{
    // Created before InitializeSettings, so the work folder lies inside the temporary home.
    pltest::TempHome home;
    pl::InitializeSettings();
    const fs::path W = pl::WorkFolder();
    const pl::StageFolder folder(W);

    std::vector<pl::Bytes> raw;
    for (int n = 0; n < Count; ++n) {
        swipegen::SwipeOptions options;
        options.text = Lines[n];
        // A distinct, fixed seed per swipe gives each swipe different but repeatable bytes.
        options.seed = static_cast<std::uint64_t>(n) + 1;
        // libraryInput is what a stage-1 record's RawData is expected to hold.
        raw.push_back(swipegen::generate(options).libraryInput);
    }

    std::vector<pid_t> pids;
    // Both programs start before any file is published, so they must pick up files that appear
    // while they run.
    for (const char* program : { "PLProcessorHost", "PLTextManager" })
        pids.push_back(pl::platform::startProgram(fs::path(PL_BIN_DIR) / program));
    // Swipes are published in number order as stage-1 records with an empty scan image.
    for (int n = 0; n < Count; ++n)
        folder.Publish(pl::StageFileName(n, 1), pl::EncodeDataToProcessor({ raw[n], {} }));

    auto done = [&] {
        for (int n = 0; n < Count; ++n)
            if (!fs::exists(W / pl::StageFileName(n, 3)))
                return false;
        return true;
    };
    // Only the appearance of all twenty stage-3 files counts as done.
    const bool allOut = waitUntil(done, 300s);
    // The programs are asked to quit and then stopped with a 10-second allowance before the result
    // is asserted, so a timeout does not leave them running.
    for (const char* className : { "TfrmPLProcessorHost", "TfrmTextManagerForm" })
        pl::platform::postQuit(className);
    for (pid_t pid : pids)
        pl::platform::stopProcess(pid, 10000ms);
    // On a timeout, the message carries the contents of errors.dat if it exists.
    ASSERT_TRUE(allOut) << (fs::exists(W / "errors.dat") ? pltest::readFile(W / "errors.dat") : "");

    std::size_t errors = 0, characters = 0;
    std::vector<std::pair<std::int64_t, int>> published;
    for (int n = 0; n < Count; ++n) {
        const std::string file = pltest::readFile(W / pl::StageFileName(n, 3));
        const auto result = pl::DecodeDataToApplication(pl::Bytes(file.begin(), file.end()));
        // The raw bytes must travel unchanged through both stages.
        EXPECT_EQ(result.RawData, raw[n]);
        EXPECT_FALSE(result.LineImage.empty()) << n;
        const std::string text = pl::Utf16ToUtf8(result.Text);
        // Edit distances are summed over all swipes rather than checked per swipe, so a single
        // misread line can pass.
        errors += pltest::EditDistance(text, std::string(Lines[n]));
        characters += std::string(Lines[n]).size();
        if (text != Lines[n])
            std::cout << "swipe " << n << " read as: " << text << "\n";
        struct stat st {};
        ASSERT_EQ(::stat((W / pl::StageFileName(n, 3)).c_str(), &st), 0);
        // The status-change time in nanoseconds stands for the moment each stage-3 file was
        // published.
        published.emplace_back(std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, n);
    }
    // Pairs sort by time and then by swipe number, so after sorting the numbers must read 0 to 19.
    std::sort(published.begin(), published.end());
    for (int i = 0; i < Count; ++i)
        EXPECT_EQ(published[i].second, i);
    // Character error rate: for example, 12 edits over 400 characters give 0.03, which passes.
    EXPECT_LE(double(errors) / double(characters), 0.05) << errors << " of " << characters;
    pl::FinalizeSettings();
}

} // namespace

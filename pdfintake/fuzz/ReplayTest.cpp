// Replays the kept fuzz corpus through the walk the fuzz target runs: each
// input must walk to its end (its exceptions are counted, not failures),
// and once the plug-in is unloaded its bridge must be gone too.
#include "LxHost.h"
#include "PdfWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

std::vector<std::filesystem::path> KeptInputs()
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(PL_FUZZ_CORPUS))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

TEST(FuzzReplay, EveryKeptInputWalksToTheEnd)
{
    const std::vector<std::filesystem::path> inputs = KeptInputs();
    ASSERT_GE(inputs.size(), 50u);
    pltest::PluginFolder folder(pltest::PluginFolder::Options {
        {}, { { PL_REAL_BRIDGE_FILE, "libPdfLibBridge.so" } }, std::nullopt });
    folder.load();
    {
        auto service = pdfwalk::CreateService();
        ASSERT_TRUE(service);
        const pdfwalk::WalkOptions options = pdfwalk::FuzzWalkOptions();
        for (const auto& input : inputs) {
            const pdfwalk::WalkReport report = pdfwalk::WalkDocument(*service, input, options);
            std::printf("%-44s pdf %d opened %d pages %3d visited %5lld exceptions: %s\n",
                input.filename().c_str(), report.isPdf, report.opened, report.pageCount,
                static_cast<long long>(report.visited), report.exceptionSummary().c_str());
        }
    }
    LxObj::CallReleaseCallbacks();
    folder.unload();
    EXPECT_FALSE(pltest::isLoaded(folder.folder() / "libPdfLibBridge.so"));
}

} // namespace

// The whole product on an X server of the test's own with a tray host: the
// penlyn program as a user starts it, in a temporary home, with the virtual
// pen, typing what it reads into the receiver window, which has the focus.
#include "HomeProcesses.h"
#include "../PenlynProgramRun.h"

#include "EditDistance.h"
#include "QtTestSupport.h"
#include "Receivers.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "processes/Processes.h"
#include "swipegen/SwipeGen.h"
#include "unicode/Unicode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Penlyn = PL_BIN_DIR "/penlyn";

bool anyWorkerRuns()
{
    for (const char* program :
        { pl::app::ScanManagerProgram, pl::app::ProcessorHostProgram, pl::app::TextManagerProgram })
        if (!pltest::homeProcesses(program).empty())
            return true;
    return false;
}

std::u32string toU32(const std::string& utf8)
{
    const std::u16string wide = pl::platform::Utf8ToUtf16(utf8);
    return std::u32string(wide.begin(), wide.end()); // the test texts are in the BMP
}

TEST(PenlynEndToEnd, TypesEachAcceptedTextWithItsSeparatorAndEndsOnSigterm)
{
    ASSERT_TRUE(pltest::TestDisplay::current().startTray());
    pltest::TempHome home;
    pltest::VirtualPen pen;
    const fs::path log = pltest::PreparePenlynUser();

    pltest::ReceiverWindow receiver;
    ASSERT_TRUE(receiver.waitReady());
    pltest::ChildProcess penlyn({ Penlyn }, { "QT_QPA_PLATFORM=xcb" });
    ASSERT_TRUE(pltest::waitUntil(pltest::AllPenlynWorkersRun, 90s));
    pen.plug();
    // The splash and the tray icon come and go; the receiver keeps the focus.
    ASSERT_TRUE(pltest::waitUntil([&] { return pltest::PenlynLoopRuns(log); }, 60s));
    ASSERT_TRUE(receiver.focus());

    const std::vector<std::string> sentences { "The quick brown fox jumps",
        "Pack my box with five dozen jugs", "Sphinx of black quartz",
        "How vexingly quick daft zebras", "Bright vixens jump over the wall" };
    std::u32string expected;
    std::size_t errors = 0, characters = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        swipegen::SwipeOptions options;
        options.text = sentences[i];
        options.seed = 61 + i;
        pen.addSwipe("s" + std::to_string(i + 1), swipegen::generate(options).usbBytes);
        std::vector<std::string> accepted;
        ASSERT_TRUE(pltest::waitUntil(
            [&] {
                accepted = pltest::AcceptedTexts(pltest::readFile(log));
                return accepted.size() > i;
            },
            90s))
            << sentences[i] << "\n"
            << pltest::readFile(log);
        ASSERT_EQ(accepted.size(), i + 1) << "one accepted text per swipe";
        expected += toU32(accepted[i]) + U"\n";
        EXPECT_TRUE(receiver.waitForText(expected, 30s)) << sentences[i];
        errors += pltest::EditDistance(accepted[i], sentences[i]);
        characters += sentences[i].size();
    }
    EXPECT_LE(errors * 100, characters * 3) << "more than 3 % of the characters misread";

    ::kill(penlyn.pid(), SIGTERM);
    EXPECT_EQ(penlyn.wait(30s), 0);
    EXPECT_TRUE(pltest::waitUntil([] { return !anyWorkerRuns(); }, 20s));
}

} // namespace

// The tutorial player as a process under the offscreen platform, and how it
// reads its request.
#include "PLTrainerCore.h"
#include "TutorialPlayerRequest.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "instances/Instances.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using pl::trainer::EPlayerArguments;
using pl::trainer::ParsePlayerArguments;
using pl::trainer::ReadWarningLine;

// The built player program, run as a separate process by the fixture.
const std::string kPlayer = PL_BIN_DIR "/PLTutorialPlayer";

// True while some process holds the player class's single instance.
bool playerHolds() { return pl::platform::instanceExists(pl::trainer::TutorialPlayerClass); }

TEST(TutorialPlayerRequest, OnlyTheFirstLineIsTheMessage)
{
    pltest::TempDir dir;
    struct Case {
        std::string bytes;
        std::u16string message;
    };
    // CRLF and LF both end the line, a text without a line end is taken whole, and a leading line
    // break or an empty file give an empty message. The two-byte UTF-8 sequence becomes one UTF-16
    // unit.
    const Case cases[] = {
        {"Scan was too slow\r\nsecond line\r\n", u"Scan was too slow"},
        {"one\nsecond", u"one"},
        {"no line end", u"no line end"},
        {"\r\nafter an empty line", u""},
        {"", u""},
        {"Zu langsam gescannt \xc3\xa4\r\n", u"Zu langsam gescannt \u00e4"},
    };
    for (const Case& c : cases) {
        pltest::writeFile(dir / "warning.txt", c.bytes);
        EXPECT_EQ(ReadWarningLine(dir / "warning.txt"), c.message) << c.bytes;
    }
    // A missing file and a directory both throw EPlayerArguments instead of giving an empty
    // message.
    EXPECT_THROW(ReadWarningLine(dir / "missing.txt"), EPlayerArguments);
    EXPECT_THROW(ReadWarningLine(dir.path()), EPlayerArguments);
}

TEST(TutorialPlayerRequest, TheCodeMustBeANumber)
{
    pltest::TempDir dir;
    const std::string file = (dir / "warning.txt").string();
    pltest::writeFile(file, "message\r\n");
    EXPECT_EQ(ParsePlayerArguments({"16", file}).Code, 16);
    EXPECT_EQ(ParsePlayerArguments({"0", file}).Code, 0);
    // Rejected: empty, letters, trailing text, a leading space, a decimal and a value too large
    // for the code.
    for (const char* code : {"", "x", "16x", " 16", "1.5", "99999999999"})
        EXPECT_THROW(ParsePlayerArguments({code, file}), EPlayerArguments) << code;
    // Exactly two arguments are accepted: one too few or one too many both throw.
    EXPECT_THROW(ParsePlayerArguments({"16"}), EPlayerArguments);
    EXPECT_THROW(ParsePlayerArguments({"16", file, "extra"}), EPlayerArguments);
}

class TutorialPlayerProcess : public ::testing::Test {
protected:
    pltest::ChildProcess start(const std::string& code)
    {
        return pltest::ChildProcess({kPlayer, code, (dir / "warning.txt").string()});
    }
    // Every test gets a fresh home and folder, with a two-line request file in place before start
    // is called.
    void SetUp() override { pltest::writeFile(dir / "warning.txt", "Scan was too slow\r\nsecond line\r\n"); }

    pltest::TempHome home;
    pltest::TempDir dir;
};

TEST_F(TutorialPlayerProcess, ANewerPlayerReplacesTheRunningOne)
{
    pltest::ChildProcess first = start("16");
    ASSERT_TRUE(pltest::waitUntil([&] { return playerHolds(); }));
    pltest::ChildProcess second = start("19");
    // The first one quits, the second one takes the instance.
    EXPECT_EQ(first.wait(10s), 0);
    ASSERT_TRUE(pltest::waitUntil([&] { return playerHolds(); }));
    EXPECT_TRUE(second.running());
}

TEST_F(TutorialPlayerProcess, TheTrayProgramsTerminateTrainerEndsIt)
{
    pltest::ChildProcess player = start("18");
    ASSERT_TRUE(pltest::waitUntil([&] { return playerHolds(); }));
    // The trainer object in this test process acts as the tray program; TerminateTrainer(true)
    // makes the player exit with 0 and free the instance.
    pl::trainer::TPLTrainer trainer;
    trainer.TerminateTrainer(true);
    EXPECT_EQ(player.wait(10s), 0);
    EXPECT_FALSE(playerHolds());
}

TEST_F(TutorialPlayerProcess, BadRequestsEndWithStatus2AndLeaveTheRunningPlayerAlone)
{
    // A player that runs already (played by the test) is told nothing.
    auto running = pl::platform::InstanceLock::acquire(pl::trainer::TutorialPlayerClass);
    ASSERT_TRUE(running);
    // A missing file, a non-numeric code and a missing argument each end with status 2.
    EXPECT_EQ(pltest::runProgram({kPlayer, "16", (dir / "missing.txt").string()}), 2);
    EXPECT_EQ(pltest::runProgram({kPlayer, "slow", (dir / "warning.txt").string()}), 2);
    EXPECT_EQ(pltest::runProgram({kPlayer, "16"}), 2);
    // No quit request arrived, so none of the bad runs touched the running instance.
    EXPECT_FALSE(running->takeQuitRequest());
}

TEST_F(TutorialPlayerProcess, ACodeWithoutAMovieFails)
{
    // Code 0 parses as a number but has no movie: the player exits with 1 and never takes the
    // instance.
    EXPECT_EQ(pltest::runProgram({kPlayer, "0", (dir / "warning.txt").string()}), 1);
    EXPECT_FALSE(playerHolds());
}

} // namespace

#include "PLLogger.h"
#include "PLScanManager.h"
#include "PLStageFiles.h"
#include "VirtualPen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class ScanManagerTicks : public ::testing::Test {
protected:
    ScanManagerTicks()
    {
        fs::create_directories(work);
        logger.LevelFlags = pl::TOVLogger::DefaultLevelFlags;
    }

    pl::TScanManager& manager()
    {
        if (!manager_)
            manager_ = std::make_unique<pl::TScanManager>(logger, work.string(), [this] { return scanFromLeft; });
        return *manager_;
    }

    // Ticks until the condition holds; false after maxTicks.
    bool tickUntil(const std::function<bool()>& condition, int maxTicks = 200)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (condition())
                return true;
            manager().ManagerTick();
        }
        return condition();
    }

    void tick(int count)
    {
        for (int i = 0; i < count; ++i)
            manager().ManagerTick();
    }

    bool exists(const std::string& name) const { return fs::exists(work / name); }

    pl::DataToProcessor stageOne(int n) const
    {
        const std::string bytes = pltest::readFile(work / pl::StageFileName(n, 1));
        return pl::DecodeDataToProcessor(Bytes(bytes.begin(), bytes.end()));
    }

    pltest::TempHome home;
    pltest::VirtualPen pen;
    fs::path work = home.path() / "work" / "tmp";
    pl::TOVLogger& logger = pl::TOVLogger::Create((home.path() / "work").string());
    bool scanFromLeft = true;
    std::unique_ptr<pl::TScanManager> manager_;
};

TEST_F(ScanManagerTicks, APenAttachedBeforeTheStartIsSeenOnTheFirstTick)
{
    pen.plug();
    tick(1);
    EXPECT_TRUE(exists(pl::kStatusMarker));
}

// The tick counter runs 0..1000 and then starts again at 1; the pen is
// looked at whenever it is a multiple of 40.
TEST_F(ScanManagerTicks, ConnectionChecksFollowTheTickCounter)
{
    EXPECT_EQ(manager().TickCounter(), 0);
    tick(1000);
    EXPECT_EQ(manager().TickCounter(), 1000);
    tick(1);
    EXPECT_EQ(manager().TickCounter(), 1);

    // Counter 1: a plug is noticed at counter 40, 39 ticks later.
    pen.plug();
    tick(39);
    EXPECT_FALSE(exists(pl::kStatusMarker));
    tick(1);
    EXPECT_TRUE(exists(pl::kStatusMarker));
    EXPECT_EQ(manager().TickCounter(), 41);
}

// Ticks left out while idle still count, and never carry the counter past
// a connection check: the checks come at the same counter values as when
// every tick runs.
TEST_F(ScanManagerTicks, IdleTicksLeftOutNeverSkipAConnectionCheck)
{
    const struct {
        int counter;   // counter before
        int skip;      // ticks left out
        int before;    // TicksBeforeNextCheck before the skip
        int after;     // the counter after the skip
    } cases[] = {
        {0, 10, 0, 0},       // the next tick checks: nothing may be left out
        {1, 5, 39, 6},
        {1, 100, 39, 40},    // stops at the check
        {41, 39, 39, 80},
        {999, 5, 1, 1000},   // 1000 is a multiple of 40
        {1000, 3, 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        manager_.reset();
        tick(c.counter);
        ASSERT_EQ(manager().TickCounter(), c.counter);
        EXPECT_EQ(manager().TicksBeforeNextCheck(), c.before);
        manager().SkipIdleTicks(c.skip);
        EXPECT_EQ(manager().TickCounter(), c.after);
    }
    // After 1000 the counter goes on at 1: 39 ticks to the check at 40.
    manager_.reset();
    tick(1001);
    EXPECT_EQ(manager().TicksBeforeNextCheck(), 39);
}

// The loop may wait only after a tick that read nothing and changed
// nothing: not while a swipe comes in, not right after it ended (the next
// swipe may wait already), not when the pen was just found.
TEST_F(ScanManagerTicks, IdleOnlyWhenNothingCameAndNothingChanged)
{
    tick(1);
    EXPECT_TRUE(manager().Idle()) << "no pen";
    EXPECT_EQ(manager().WaitDescriptor(), -1) << "no pen, nothing to wait on";

    pen.plug();
    ASSERT_TRUE(tickUntil([&] { return exists(pl::kStatusMarker); }));
    EXPECT_FALSE(manager().Idle()) << "the pen was just found";
    tick(1);
    EXPECT_TRUE(manager().Idle()) << "the pen sent nothing";
    EXPECT_GE(manager().WaitDescriptor(), 0);

    pen.addSwipe("a", pltest::patternBytes(4000));
    pen.addSwipe("b", pltest::patternBytes(2000));
    tick(1);
    EXPECT_FALSE(manager().Idle()) << "a swipe began";
    ASSERT_TRUE(tickUntil([&] { return pen.delivered("a"); }));
    EXPECT_FALSE(manager().Idle()) << "a swipe ended; the next one waits";
    ASSERT_TRUE(tickUntil([&] { return pen.delivered("b"); }));
    tick(1);
    EXPECT_TRUE(manager().Idle());
    EXPECT_TRUE(exists(pl::StageFileName(1, 1)));
}

TEST_F(ScanManagerTicks, EverySwipeBecomesOneStageOneFileInOrder)
{
    pen.plug();
    tick(1);
    const Bytes first = pltest::patternBytes(1700);
    const Bytes second(96, 0xF0);
    pen.addSwipe("1", first);

    ASSERT_TRUE(tickUntil([&] { return exists(pl::kScanningMarker); }));
    EXPECT_FALSE(exists(pl::StageFileName(0, 1)));
    ASSERT_TRUE(tickUntil([&] { return exists(pl::StageFileName(0, 1)); }));
    EXPECT_FALSE(exists(pl::kScanningMarker));

    pen.addSwipe("2", second);
    ASSERT_TRUE(tickUntil([&] { return exists(pl::StageFileName(1, 1)); }));

    const auto record0 = stageOne(0);
    EXPECT_EQ(record0.RawData, pltest::keptBytes(first, true));
    ASSERT_FALSE(record0.ScanImage.empty());
    EXPECT_EQ(stageOne(1).RawData, pltest::keptBytes(second, true));
    EXPECT_EQ(manager().ScanNumber(), 2);
    EXPECT_TRUE(exists(pl::kStatusMarker));
    EXPECT_FALSE(exists(pl::kErrorFile));
}

// A swipe ending in the tick that also checks the connection is written
// before the check; pulling the pen out then removes "status.dat".
TEST_F(ScanManagerTicks, ASwipeFollowedByUnpluggingIsKeptAndTheMarkerGoes)
{
    pen.plug();
    tick(1);
    pen.addSwipe("1", pltest::patternBytes(640));
    ASSERT_TRUE(tickUntil([&] { return exists(pl::StageFileName(0, 1)); }));
    pen.unplug();
    ASSERT_TRUE(tickUntil([&] { return !exists(pl::kStatusMarker); }, 41));
    EXPECT_EQ(stageOne(0).RawData, pltest::keptBytes(pltest::patternBytes(640), true));

    pen.plug();
    ASSERT_TRUE(tickUntil([&] { return exists(pl::kStatusMarker); }, 41));
    pen.addSwipe("2", Bytes(160, 0xFF));
    ASSERT_TRUE(tickUntil([&] { return exists(pl::StageFileName(1, 1)); }));
    EXPECT_EQ(stageOne(1).RawData, pltest::keptBytes(Bytes(160, 0xFF), true));
}

// Pulled out mid-swipe: what came is delivered as one swipe.
TEST_F(ScanManagerTicks, UnpluggingMidSwipeDeliversWhatCame)
{
    pen.plug();
    tick(1);
    pen.addSwipe("1", pltest::patternBytes(6400));
    ASSERT_TRUE(tickUntil([&] { return exists(pl::kScanningMarker); }));
    tick(2);
    pen.unplug();
    ASSERT_TRUE(tickUntil([&] { return exists(pl::StageFileName(0, 1)); }, 5));
    const auto record = stageOne(0);
    EXPECT_EQ(record.RawData.size(), 3u * 640u);
    EXPECT_FALSE(exists(pl::kScanningMarker));
    ASSERT_TRUE(tickUntil([&] { return !exists(pl::kStatusMarker); }, 41));
}

TEST_F(ScanManagerTicks, ARemovedStatusMarkerComesBackAtTheNextCheck)
{
    pen.plug();
    tick(1);
    fs::remove(work / pl::kStatusMarker);
    ASSERT_TRUE(tickUntil([&] { return exists(pl::kStatusMarker); }, 40));
}

// Swipe numbers go on from the highest number of any stage file still in W,
// so that a restarted scan manager never overwrites a swipe on its way.
TEST_F(ScanManagerTicks, NumbersNeverCollideWithFilesInTheWorkFolder)
{
    pltest::writeFile(work / pl::StageFileName(4, 2), "x");
    pen.plug();
    tick(1);
    EXPECT_EQ(manager().ScanNumber(), 5);
    pltest::writeFile(work / pl::StageFileName(7, 3), "x");
    pen.addSwipe("1", Bytes(32, 0xFF));
    ASSERT_TRUE(tickUntil([&] { return exists(pl::StageFileName(8, 1)); }));
    EXPECT_EQ(manager().ScanNumber(), 9);
}

} // namespace

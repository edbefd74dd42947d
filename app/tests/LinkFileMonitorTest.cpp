// The work-folder monitor on hand-made stage files, with the workers
// replaced by a recording stand-in.
#include "LinkFileMonitor.h"

#include "PLApplication.h"
#include "PLSettings.h"
#include "PLStageFiles.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "processes/Processes.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using pl::app::TFileMonitor;

struct RecordingProcesses : pl::app::TLinkedProcesses {
    void Start() override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    void Stop() override { ++stops; }
    int starts = 0;
    int stops = 0;
    std::function<void()> onStart;
};

// Records every event as one word; a test may act inside a handler.
struct RecordingDispatcher : pl::app::TScanEventDispatcher {
    void OnConnect() override { events.push_back("connect"); }
    void OnDisconnect() override { events.push_back("disconnect"); }
    void OnScanStart() override { events.push_back("start"); }
    void OnScanEnd() override { events.push_back("end"); }
    void OnImageReady(const pl::TBitmap& image) override
    {
        events.push_back("image " + std::to_string(image.Width()));
    }
    void OnTextReady(const std::u16string& text) override
    {
        events.push_back("text " + pl::Utf16ToUtf8(text));
        if (onText)
            onText();
    }
    void OnScanError(const std::u16string& error) override
    {
        events.push_back("error " + pl::Utf16ToUtf8(error));
    }
    bool IsDisconnected() override { return false; }
    std::optional<pl::TBitmap> GetLastScanImage() override { return std::nullopt; }
    std::u16string GetLastText() override { return {}; }
    void SetImageMode(bool) override {}

    std::vector<std::string> events;
    std::function<void()> onText;
};

pl::Bytes lineImage(int width)
{
    pl::TBitmap image(width, 4, pl::TPixelFormat::pf8bit, pl::CreateGrayPalette());
    return image.SaveToBytes();
}

class FileMonitor : public ::testing::Test {
protected:
    void SetUp() override { pl::InitializeSettings(); }
    void TearDown() override { pl::FinalizeSettings(); }

    fs::path W() const { return pl::WorkFolder(); }
    pl::StageFolder folder() const { return pl::StageFolder(W()); }

    TFileMonitor& monitor()
    {
        if (!monitor_)
            monitor_ = std::make_unique<TFileMonitor>(dispatcher, pl::app::MainLogger(), processes, 0ms);
        return *monitor_;
    }

    void result(int n, const std::string& text, int width = 0)
    {
        pl::DataToApplication record;
        record.Text = pl::Utf8ToUtf16(text);
        if (width > 0)
            record.LineImage = lineImage(width);
        folder().Publish(pl::StageFileName(n, 3), pl::EncodeDataToApplication(record));
    }

    std::vector<std::string> poll()
    {
        dispatcher.events.clear();
        monitor().Poll();
        return dispatcher.events;
    }

    pltest::TempHome home;
    RecordingProcesses processes;
    RecordingDispatcher dispatcher;
    std::unique_ptr<TFileMonitor> monitor_;
};

using Events = std::vector<std::string>;

TEST_F(FileMonitor, CreationClearsTheFolderStartsTheWorkersAndTakesTheConnectionSilently)
{
    result(0, "left over");
    folder().WriteErrorFile("old error");
    // The scan manager marks the pen connected once it runs.
    processes.onStart = [this] { folder().CreateMarker(pl::kStatusMarker); };
    monitor();
    EXPECT_EQ(processes.starts, 1);
    EXPECT_TRUE(monitor().Connected());
    EXPECT_FALSE(fs::exists(W() / pl::StageFileName(0, 3)));
    EXPECT_FALSE(fs::exists(W() / "errors.dat"));
    EXPECT_EQ(poll(), Events{});
    monitor_.reset();
    EXPECT_EQ(processes.stops, 1);
}

TEST_F(FileMonitor, PollCases)
{
    monitor();
    // Swipe markers count only while the pen is connected.
    folder().CreateMarker(pl::kScanningMarker);
    EXPECT_EQ(poll(), Events{});
    folder().CreateMarker(pl::kStatusMarker);
    EXPECT_EQ(poll(), (Events{"connect", "start"}));
    EXPECT_EQ(poll(), Events{});
    folder().DeleteMarker(pl::kScanningMarker);
    EXPECT_EQ(poll(), Events{"end"});

    // One result per pass, the lowest swipe first; a result before an error.
    result(5, "second");
    result(4, "first");
    folder().WriteErrorFile("[TEXT_SERVER] it failed");
    EXPECT_EQ(poll(), (Events{"text first", "error [TEXT_SERVER] it failed"}));
    EXPECT_EQ(poll(), Events{"text second"});
    EXPECT_FALSE(fs::exists(W() / "errors.dat"));

    // Image mode reports the line image, and still keeps the text.
    monitor().SetImageMode(true);
    result(6, "in a picture", 33);
    EXPECT_EQ(poll(), Events{"image 33"});
    EXPECT_EQ(monitor().LastText(), u"in a picture");
    result(7, "no line image");
    EXPECT_EQ(poll(), Events{"image 0"});
    monitor().SetImageMode(false);

    // The disconnect comes first in its pass; while disconnected the swipe
    // markers are not looked at.
    folder().DeleteMarker(pl::kStatusMarker);
    folder().CreateMarker(pl::kScanningMarker);
    result(8, "after");
    EXPECT_EQ(poll(), (Events{"disconnect", "text after"}));
}

TEST_F(FileMonitor, UnreadableFilesAreReportedOnceAndSetAside)
{
    monitor();
    // A result whose text length runs past its end.
    const pl::Bytes damaged{0xFF, 0xFF, 0, 0, 'a'};
    folder().Publish(pl::StageFileName(3, 3), damaged);
    const auto events = poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("error [FILE_MONITOR] Unreadable result PL.3.3.dat.bad")) << events[0];
    EXPECT_TRUE(fs::exists(W() / "PL.3.3.dat.bad"));
    EXPECT_EQ(poll(), Events{});

    // An error file too large to be one is reported once and removed.
    pltest::writeFile(W() / "errors.dat", "x");
    fs::resize_file(W() / "errors.dat", 300u * 1024 * 1024);
    const auto errors = poll();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("error [FILE_MONITOR] Unreadable error file")) << errors[0];
    EXPECT_FALSE(fs::exists(W() / "errors.dat"));
    EXPECT_EQ(poll(), Events{});
}

TEST_F(FileMonitor, AHandlerThatPollsAgainGetsNoNestedPass)
{
    monitor();
    result(1, "one");
    result(2, "two");
    dispatcher.onText = [this] { monitor().Poll(); };
    EXPECT_EQ(poll(), Events{"text one"});
    EXPECT_EQ(poll(), Events{"text two"});
}

TEST_F(FileMonitor, TheRestartPassComesEveryFiftyCountedPasses)
{
    monitor();
    for (int i = 0; i < 49; ++i)
        monitor().Poll();
    EXPECT_EQ(processes.starts, 1);
    monitor().Poll();
    EXPECT_EQ(processes.starts, 2);
    for (int i = 0; i < 50; ++i)
        monitor().Poll();
    EXPECT_EQ(processes.starts, 3);
}

// Passes come seldom while nothing happens (the folder's watch wakes the
// poll): a worker that ended is still started again within about a second,
// however few passes ran.
TEST_F(FileMonitor, TheRestartPassAlsoComesOnceASecondHasPassed)
{
    monitor();
    poll();
    EXPECT_EQ(processes.starts, 1);
    std::this_thread::sleep_for(TFileMonitor::RestartPeriod + 50ms);
    poll();
    EXPECT_EQ(processes.starts, 2);
    poll();
    EXPECT_EQ(processes.starts, 2);
}

// The next pass comes soon after one that found something, since another
// result may wait; after a quiet one it may wait long.
TEST_F(FileMonitor, TheNextPassWaitsLongOnlyAfterAQuietOne)
{
    monitor();
    poll();
    EXPECT_EQ(monitor().NextPollDelay(), TFileMonitor::IdlePeriod);
    result(0, "one");
    result(1, "two");
    EXPECT_EQ(poll(), Events{"text one"});
    EXPECT_EQ(monitor().NextPollDelay(), TFileMonitor::ActivePeriod);
    EXPECT_EQ(poll(), Events{"text two"});
    EXPECT_EQ(monitor().NextPollDelay(), TFileMonitor::ActivePeriod);
    EXPECT_EQ(poll(), Events{});
    EXPECT_EQ(monitor().NextPollDelay(), TFileMonitor::IdlePeriod);
    folder().CreateMarker(pl::kStatusMarker);
    EXPECT_EQ(poll(), Events{"connect"});
    EXPECT_EQ(monitor().NextPollDelay(), TFileMonitor::ActivePeriod);
}

TEST_F(FileMonitor, AClaimLeftByAWorkerThatEndedIsReportedOnceAsALostSwipe)
{
    monitor();
    // A process that has ended: its pid is free now.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    pltest::writeFile(W() / ("PL.9.2.dat." + std::to_string(gone) + ".claimed"), "x");
    // A claim whose swipe went on is not a loss.
    pltest::writeFile(W() / ("PL.10.1.dat." + std::to_string(gone) + ".claimed"), "x");
    result(10, "went on");
    // A claim of a running process is left alone.
    pltest::writeFile(W() / ("PL.11.2.dat." + std::to_string(::getpid()) + ".claimed"), "x");

    std::vector<std::string> all;
    for (int i = 0; i < 100; ++i) {
        const auto events = poll();
        all.insert(all.end(), events.begin(), events.end());
    }
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "text went on");
    EXPECT_EQ(all[1], "error [FILE_MONITOR] Swipe 9 was lost: the worker that held it ended (kept as PL.9.2.dat.bad)");
    EXPECT_TRUE(fs::exists(W() / ("PL.11.2.dat." + std::to_string(::getpid()) + ".claimed")));
}

} // namespace

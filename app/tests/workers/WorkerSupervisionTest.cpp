// The monitor with the real workers from the program folder, the virtual pen
// and generated swipes, in a temporary home.
#include "LinkPLProcesses.h"
#include "PLApplication.h"
#include "PLConsts.h"
#include "PLScanDispatcher.h"
#include "PLSettings.h"
#include "PLStageFiles.h"

#include "EditDistance.h"
#include "HomeProcesses.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using pl::app::ProcessorHostClass;
using pl::app::TextManagerClass;

// Records each event the dispatcher reports as a short tag in events, in order of arrival.
// Accepted texts also go into texts, converted to UTF-8. Errors go only into errors, so the event
// order and the error count can be checked apart.
struct RecordingHandlers : pl::app::TScanEventHandlers {
    void ScanEventConnect() override { events.push_back("connect"); }
    void ScanEventDisconnect() override { events.push_back("disconnect"); }
    void ScanEventScanStart() override { events.push_back("start"); }
    void ScanEventScanEnd() override { events.push_back("end"); }
    void HandleImageReady(const pl::TBitmap&) override { events.push_back("image"); }
    void HandleAcceptedText(const std::u16string& text) override
    {
        events.push_back("text");
        texts.push_back(pl::Utf16ToUtf8(text));
    }
    void ScanEventError(const std::u16string& error) override { errors.push_back(pl::Utf16ToUtf8(error)); }

    std::vector<std::string> events;
    std::vector<std::string> texts;
    std::vector<std::string> errors;
};

// The workers of this test's home only: other tests run workers too.
std::vector<pid_t> pidsOf(const std::string& program)
{
    return pltest::homeProcesses(program);
}

// True once this home has no scan manager process left and neither the processor host nor the text
// manager holds its instance class.
bool noWorkerRuns()
{
    return pidsOf(pl::app::ScanManagerProgram).empty() && !pl::platform::instanceExists(ProcessorHostClass)
           && !pl::platform::instanceExists(TextManagerClass);
}

// The dispatcher is declared last and created only by start(), after the home, pen, handlers and
// processes it refers to, so it is destroyed before them.
class WorkerSupervision : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        pl::SetProgramFolder(PL_BIN_DIR);
    }
    void TearDown() override
    {
        // The dispatcher goes first: destroying it ends the workers while the settings and program
        // folder from SetUp are still in place.
        dispatcher.reset();
        pl::FinalizeSettings();
    }

    void start()
    {
        // Workers appear only once the dispatcher exists; allRunning() then waits for all of them.
        dispatcher = std::make_unique<pl::app::TScanDispatcher>(pl::app::MainLogger(), handlers, processes);
    }

    // Polls every 20 ms, as the main window's timer does, until the
    // condition holds; generous, since CI runs on two loaded cores.
    bool pollUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Nothing else polls the monitor in this test, so each round drives it by hand before
            // letting Qt events run.
            dispatcher->Monitor()->Poll();
            pltest::processEventsFor(20ms);
        }
        return true;
    }

    // Waits until every worker runs and the text manager has loaded its
    // engine (it holds its class from then on).
    bool allRunning()
    {
        return pollUntil([] {
            return !pidsOf(pl::app::ScanManagerProgram).empty() && pl::platform::instanceExists(ProcessorHostClass)
                   && pl::platform::instanceExists(TextManagerClass);
        });
    }

    // A fixed seed gives the same strokes on every run. The generated USB bytes are dropped into
    // the virtual pen under the given file name.
    void swipe(const std::string& name, const std::string& text, std::uint64_t seed)
    {
        swipegen::SwipeOptions options;
        options.text = text;
        options.seed = seed;
        pen.addSwipe(name, swipegen::generate(options).usbBytes);
    }

    // Counts the recorded tags of one kind; for example, count("connect") is 1 after the first
    // plug.
    std::size_t count(const std::string& event) const
    {
        return static_cast<std::size_t>(std::count(handlers.events.begin(), handlers.events.end(), event));
    }

    pltest::TempHome home;
    pltest::VirtualPen pen;
    RecordingHandlers handlers;
    pl::app::TWorkerProcesses processes;
    std::unique_ptr<pl::app::TScanDispatcher> dispatcher;
};

TEST_F(WorkerSupervision, SwipesBecomeEventsAndTextsFromPlugToUnplug)
{
    start();
    ASSERT_TRUE(allRunning());
    // Before any plug, the dispatcher reports the disconnected state.
    EXPECT_TRUE(dispatcher->IsDisconnectedNow());
    pen.plug();
    ASSERT_TRUE(pollUntil([&] { return count("connect") == 1; }));

    const std::vector<std::string> lines{"The quick brown fox", "Pack my box with", "judge my vow"};
    std::size_t errors = 0, characters = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Seeds 11, 12 and 13 give each line its own strokes. Each text is awaited before the next
        // swipe, so texts[i] belongs to lines[i].
        swipe("s" + std::to_string(i) + ".swipe", lines[i], i + 11);
        ASSERT_TRUE(pollUntil([&] { return handlers.texts.size() == i + 1; })) << i;
        errors += pltest::EditDistance(handlers.texts[i], lines[i]);
        characters += lines[i].size();
    }
    // The lines have 19, 16 and 12 characters, 47 in all. Since errors*100 must not exceed 141,
    // the summed edit distance may be at most 1.
    EXPECT_LE(errors * 100, characters * 3) << "more than 3 % of the characters misread";
    // Every swipe: start, end, then its text.
    const std::vector<std::string> swipeEvents(handlers.events.begin() + 1, handlers.events.end());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < lines.size(); ++i)
        expected.insert(expected.end(), {"start", "end", "text"});
    EXPECT_EQ(swipeEvents, expected);
    // The dispatcher keeps the last accepted text, and it must match what the handlers received.
    EXPECT_EQ(dispatcher->GetLastText(), pl::Utf8ToUtf16(handlers.texts.back()));
    const auto scanImage = dispatcher->GetLastScanImage();
    ASSERT_TRUE(scanImage.has_value());
    EXPECT_EQ(scanImage->Height(), 128);
    EXPECT_FALSE(dispatcher->GetLastScanImage().has_value()) << "the scan image is handed over once";

    pen.unplug();
    ASSERT_TRUE(pollUntil([&] { return count("disconnect") == 1; }));
    EXPECT_TRUE(handlers.errors.empty());

    // Destroying the dispatcher must end all three workers; the wait allows 20 s.
    dispatcher.reset();
    EXPECT_TRUE(pltest::waitUntil(noWorkerRuns, 20s));
}

TEST_F(WorkerSupervision, KilledWorkersRunAgainAndALostSwipeIsReportedOnce)
{
    start();
    ASSERT_TRUE(allRunning());
    pen.plug();
    ASSERT_TRUE(pollUntil([&] { return count("connect") == 1; }));

    // Each worker killed: the restart pass brings it back and the next
    // swipe is read.
    for (const auto* program : {pl::app::ScanManagerProgram, pl::app::ProcessorHostProgram,
                                pl::app::TextManagerProgram}) {
        const auto before = pidsOf(program);
        // Exactly one worker of this program runs in this home. The poll then waits for a single
        // process with a different pid, which is the restarted worker.
        ASSERT_EQ(before.size(), 1u) << program;
        ::kill(before[0], SIGKILL);
        ASSERT_TRUE(pollUntil([&] {
            const auto now = pidsOf(program);
            return now.size() == 1 && now[0] != before[0];
        })) << program;
        ASSERT_TRUE(allRunning());
        const auto texts = handlers.texts.size();
        // The same text and seed are used for every worker; only the number of texts is checked,
        // not their content.
        swipe(std::string("after-") + program + ".swipe", "Sphinx of black quartz", 5);
        ASSERT_TRUE(pollUntil([&] { return handlers.texts.size() == texts + 1; })) << program;
    }
    EXPECT_TRUE(handlers.errors.empty());

    // The text manager killed while it recognises a swipe: the claim it
    // leaves is found, and the swipe reported lost once.
    const auto textManager = pidsOf(pl::app::TextManagerProgram);
    ASSERT_EQ(textManager.size(), 1u);
    const fs::path W = pl::WorkFolder();
    // A file in the work folder ending in .2.dat.<pid>.claimed is the claim of the text manager
    // with that pid. Killing it while such a file exists loses the swipe.
    const std::string claimSuffix = ".2.dat." + std::to_string(textManager[0]) + ".claimed";
    swipe("lost.swipe", "How vexingly quick", 9);
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The loop has no sleep, so the kill comes as soon as the claim shows. It gives up after 60 s.
    while (!killed && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator(W))
            if (entry.path().filename().string().ends_with(claimSuffix)) {
                ::kill(textManager[0], SIGKILL);
                killed = true;
                break;
            }
        // The scan manager's markers must still be followed meanwhile.
        if (!killed)
            dispatcher->Monitor()->Poll();
    }
    ASSERT_TRUE(killed);
    // Exactly one error must follow, and its text must mention the lost swipe.
    ASSERT_TRUE(pollUntil([&] { return handlers.errors.size() == 1; }));
    EXPECT_NE(handlers.errors[0].find("was lost"), std::string::npos) << handlers.errors[0];
    // Two more restart passes report nothing more.
    for (int i = 0; i < 120; ++i) {
        dispatcher->Monitor()->Poll();
        pltest::processEventsFor(1ms);
    }
    EXPECT_EQ(handlers.errors.size(), 1u);
}

TEST_F(WorkerSupervision, StoppingEndsEveryWorkerAlsoAStoppedOne)
{
    start();
    ASSERT_TRUE(allRunning());
    // The pid of the process holding the processor host's class.
    const auto host = pl::platform::instanceHolder(ProcessorHostClass);
    ASSERT_TRUE(host.has_value());
    ::kill(*host, SIGSTOP);
    dispatcher.reset();
    // A quit request's grace, then the forced end; generous for two loaded
    // cores.
    EXPECT_TRUE(pltest::waitUntil(noWorkerRuns, 20s));
}

} // namespace

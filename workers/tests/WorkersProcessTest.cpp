// The processor host and the text manager as running programs on a work
// folder of their own: hand-over of many swipes, a worker killed and
// started again, damaged files, and how they end.

#include "FakeStages.h"
#include "PLSettings.h"
#include "PLStageFiles.h"
#include "TempDir.h"
#include "instances/Instances.h"
#include "processes/Processes.h"
#include "registry/Registry.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pl::Bytes;

namespace {

struct Worker {
    const char* program;
    const char* className;
};
const Worker Host { PL_FAKE_PROCESSORHOST, "TfrmPLProcessorHost" };
const Worker TextManager { PL_FAKE_TEXTMANAGER, "TfrmTextManagerForm" };

// Generous: the machine may be busy with other tests.
constexpr auto Deadline = 60s;

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = Deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The process has ended (reaping it if it is our zombie) and its class is
// free again.
bool gone(pid_t pid, const Worker& worker)
{
    const bool ended = ::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0;
    return ended && !pl::platform::instanceExists(worker.className);
}

std::string swipeText(int n)
{
    return "Swipe number " + std::to_string(n);
}

const Bytes& swipeBytes(int n)
{
    static std::map<int, Bytes> cache;
    auto& bytes = cache[n];
    if (bytes.empty()) {
        swipegen::SwipeOptions options;
        options.text = swipeText(n);
        options.seed = static_cast<std::uint64_t>(n) + 1;
        bytes = swipegen::generate(options).libraryInput;
    }
    return bytes;
}

Bytes scanImageOf(int n)
{
    Bytes image { 'B', 'M' };
    image.resize(30, static_cast<std::uint8_t>(n));
    return image;
}

class WorkersProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        W = pl::WorkFolder();
        // INFO lines show which swipes the host took, and how often.
        pl::platform::RegistryKey::open(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
            ->writeDWord("Log level flags", 2 | 8 | 16);
    }
    void TearDown() override
    {
        // Every worker the test started, also one that failed to end.
        for (pid_t pid : started)
            pl::platform::stopProcess(pid);
        pl::FinalizeSettings();
    }

    pid_t start(const Worker& worker)
    {
        const pid_t pid = pl::platform::startProgram(worker.program);
        pids[worker.className] = pid;
        started.push_back(pid);
        EXPECT_TRUE(waitUntil([&] { return pl::platform::instanceExists(worker.className); }))
            << worker.program << " did not start";
        return pid;
    }

    void publishSwipe(int n)
    {
        pl::StageFolder(W).Publish(pl::StageFileName(n, 1),
                                   pl::EncodeDataToProcessor({ swipeBytes(n), scanImageOf(n) }));
    }

    std::vector<int> numbersOf(int stage, const std::string& suffix = "")
    {
        std::vector<int> numbers;
        for (const auto& e : fs::directory_iterator(W)) {
            std::string name = e.path().filename().string();
            if (!suffix.empty()) {
                if (!name.ends_with(suffix))
                    continue;
                name.resize(name.size() - suffix.size());
            }
            if (const auto n = pl::ParseStageFileName(name, stage))
                numbers.push_back(*n);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // Checks a stage-3 file against the swipe it must come from.
    void expectResultOf(int n)
    {
        SCOPED_TRACE("swipe " + std::to_string(n));
        const std::string file = pltest::readFile(W / pl::StageFileName(n, 3));
        const auto result = pl::DecodeDataToApplication(Bytes(file.begin(), file.end()));
        EXPECT_EQ(pl::Utf16ToUtf8(result.Text), plfake::Fingerprint(swipeBytes(n)));
        EXPECT_EQ(result.RawData, swipeBytes(n));
        EXPECT_EQ(result.ScanImage, scanImageOf(n));
        EXPECT_EQ(result.LineImage, plfake::TextImage(plfake::Fingerprint(swipeBytes(n))));
    }

    // How often the host's log says it took swipe n.
    int timesTaken(int n)
    {
        const std::string log = pltest::readFile(fs::path(pl::WorkingDirectory()) / "penlyn.log");
        const std::string line = "Processing image - " + (W / pl::StageFileName(n, 1)).string() + "\n";
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    pltest::TempHome home;
    fs::path W;
    std::map<std::string, pid_t> pids; // the latest of each class
    std::vector<pid_t> started;
};

std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

TEST_F(WorkersProcessTest, TwentySwipesComeOutOnceEachInSwipeOrder)
{
    start(Host);
    start(TextManager);
    for (int n = 0; n < 20; ++n)
        swipeBytes(n);
    for (int n = 0; n < 20; ++n)
        publishSwipe(n);

    ASSERT_TRUE(waitUntil([&] { return numbersOf(3).size() == 20; })) << numbersOf(3).size();
    EXPECT_EQ(numbersOf(3), range(0, 20));
    std::vector<std::pair<std::int64_t, int>> published;
    for (int n = 0; n < 20; ++n) {
        expectResultOf(n);
        EXPECT_EQ(timesTaken(n), 1) << "swipe " << n;
        struct stat st {};
        ASSERT_EQ(::stat((W / pl::StageFileName(n, 3)).c_str(), &st), 0);
        published.emplace_back(std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, n);
    }
    // Each stage-3 file got its name when it was finished: in swipe order.
    std::sort(published.begin(), published.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(published[i].second, i);
    EXPECT_TRUE(numbersOf(1).empty());
    EXPECT_TRUE(numbersOf(2).empty());
    EXPECT_FALSE(fs::exists(W / "errors.dat"));
}

TEST_F(WorkersProcessTest, AKilledWorkerLosesAtMostTheSwipeItHeld)
{
    for (const Worker* victim : { &Host, &TextManager }) {
        SCOPED_TRACE(victim->program);
        for (const auto& e : fs::directory_iterator(W))
            fs::remove(e.path());
        fs::remove(fs::path(pl::WorkingDirectory()) / "penlyn.log");
        start(Host);
        start(TextManager);
        for (int n = 0; n < 20; ++n)
            publishSwipe(n);
        ASSERT_TRUE(waitUntil([&] { return numbersOf(3).size() >= 3; }));
        const pid_t pid = pids[victim->className];
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return gone(pid, *victim); }));
        start(*victim);

        // Done when all 20 are out, or when nothing waits any more and no
        // result has come for a long while (the lost swipe is never coming).
        auto quietSince = std::chrono::steady_clock::now();
        std::size_t lastCount = 0;
        waitUntil([&] {
            const std::size_t count = numbersOf(3).size();
            if (count == 20)
                return true;
            const bool waiting = !numbersOf(1).empty() || !numbersOf(2).empty();
            if (count != lastCount || waiting) {
                lastCount = count;
                quietSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - quietSince > 5s;
        });
        const auto out = numbersOf(3);
        EXPECT_GE(out.size(), 19u);
        for (int n : out)
            expectResultOf(n);
        for (int n = 0; n < 20; ++n)
            EXPECT_LE(timesTaken(n), 1) << "swipe " << n;

        for (const Worker* worker : { &Host, &TextManager }) {
            const pid_t p = pids[worker->className];
            EXPECT_TRUE(waitUntil([&] { return pl::platform::postQuit(worker->className); }));
            EXPECT_TRUE(waitUntil([&] { return gone(p, *worker); }));
        }
    }
}

TEST_F(WorkersProcessTest, ADamagedStageFileIsSetAsideAndTheNextSwipeStillComesOut)
{
    start(Host);
    start(TextManager);
    // Published as the scan manager publishes, whole, so that the host never
    // sees it half written (which is another fault with another message).
    const std::uint8_t damaged[] = { 0xff, 0xff, 0, 0, 0, 0, 0, 0, 's', 'h', 'o', 'r', 't' };
    pl::StageFolder(W).Publish(pl::StageFileName(0, 1), damaged);
    publishSwipe(1);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(W / "PL.1.3.dat"); }));
    expectResultOf(1);
    EXPECT_TRUE(fs::exists(W / "PL.0.1.dat.bad"));
    EXPECT_EQ(pltest::readFile(W / "errors.dat")
                  .rfind("[SCAN_INTERPRETER] Error prcessing image: stage-1 file has a length past the end", 0),
              0u);
}

// Both ways of being told to end, for both workers; the deadline is far
// beyond the second the workers need, so that a busy machine does not fail
// the test.
TEST_F(WorkersProcessTest, EachWorkerEndsOnAQuitRequestAndOnSigterm)
{
    for (const Worker* worker : { &Host, &TextManager }) {
        for (const bool bySignal : { false, true }) {
            SCOPED_TRACE(std::string(worker->program) + (bySignal ? " SIGTERM" : " quit request"));
            const pid_t pid = start(*worker);
            if (bySignal)
                ASSERT_EQ(::kill(pid, SIGTERM), 0);
            else // The class is taken a moment before its socket is bound.
                ASSERT_TRUE(waitUntil([&] { return pl::platform::postQuit(worker->className); }));
            EXPECT_TRUE(waitUntil([&] { return gone(pid, *worker); }, 20s));
        }
    }
}

TEST_F(WorkersProcessTest, ASecondStartEndsAtOnce)
{
    for (const Worker* worker : { &Host, &TextManager }) {
        SCOPED_TRACE(worker->program);
        start(*worker);
        const pid_t second = ::fork();
        if (second == 0) {
            ::execl(worker->program, worker->program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        EXPECT_TRUE(waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(pl::platform::instanceExists(worker->className));
    }
}

} // namespace

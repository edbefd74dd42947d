// The workers live and die with the penlyn that started them, and two penlyn
// of one user in different homes, on X servers of their own, never touch
// each other's workers.
#include "HomeProcesses.h"
#include "../PenlynProgramRun.h"

#include "QtTestSupport.h"
#include "TempDir.h"
#include "VirtualPen.h"
#include "swipegen/SwipeGen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Penlyn = PL_BIN_DIR "/penlyn";

const char* const Workers[]
    = { pl::app::ScanManagerProgram, pl::app::ProcessorHostProgram, pl::app::TextManagerProgram };

// An X server of its own that the test may take away under penlyn.
class OwnXServer {
public:
    OwnXServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        server_ = pltest::ChildProcess({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
            "1024x768x24", "-nolisten", "tcp", "-noreset" });
        ::close(fds[1]);
        std::string number;
        for (int i = 0; i < 200; ++i) {
            pollfd p { fds[0], POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(fds[0], &c, 1) <= 0 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        display_ = "DISPLAY=:" + number;
    }

    const std::string& display() const { return display_; }
    void kill() { ::kill(server_.pid(), SIGKILL); }

private:
    pltest::ChildProcess server_;
    std::string display_;
};

// One user's home with its pen, its X server and its penlyn. The home's
// environment is the process's while the object is the newest of its kind.
class PenlynHome {
public:
    PenlynHome()
        : log_(pltest::PreparePenlynUser())
        , runtime_(std::getenv("XDG_RUNTIME_DIR"))
        , penlyn_({ Penlyn }, { "QT_QPA_PLATFORM=xcb", x_.display() })
    {
    }

    pltest::VirtualPen& pen() { return pen_; }
    pltest::ChildProcess& penlyn() { return penlyn_; }
    OwnXServer& x() { return x_; }

    // The workers of this home that run now, of every kind.
    std::vector<pid_t> workers() const
    {
        pltest::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", runtime_);
        std::vector<pid_t> all;
        for (const char* program : Workers)
            for (const pid_t pid : pltest::homeProcesses(program))
                all.push_back(pid);
        return all;
    }

    bool allWorkersRun() const
    {
        pltest::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", runtime_);
        return pltest::AllPenlynWorkersRun();
    }

    std::vector<std::string> accepted() const
    {
        return pltest::AcceptedTexts(pltest::readFile(log_));
    }

    // Swipes `text` and waits until penlyn has accepted one more text.
    ::testing::AssertionResult reads(const std::string& text, int seed)
    {
        const std::size_t before = accepted().size();
        swipegen::SwipeOptions options;
        options.text = text;
        options.seed = seed;
        pen_.addSwipe("s" + std::to_string(++swipes_), swipegen::generate(options).usbBytes);
        if (pltest::waitUntil([&] { return accepted().size() > before; }, 90s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no text accepted for \"" << text << "\"\n"
                                             << pltest::readFile(log_);
    }

private:
    pltest::TempHome home_;
    pltest::VirtualPen pen_;
    fs::path log_;
    std::string runtime_;
    OwnXServer x_;
    pltest::ChildProcess penlyn_;
    int swipes_ = 0;
};

::testing::AssertionResult startsItsWorkers(PenlynHome& home)
{
    if (!pltest::waitUntil([&] { return home.allWorkersRun(); }, 90s))
        return ::testing::AssertionFailure() << "the workers did not start";
    home.pen().plug();
    return ::testing::AssertionSuccess();
}

// Penlyn ended however it ends: no worker of its home is left three seconds
// later.
TEST(WorkerLifetime, WorkersEndWithinThreeSecondsOfPenlynWhateverEndsIt)
{
    const struct {
        const char* name;
        void (*end)(PenlynHome&);
    } cases[] = {
        { "X server killed", [](PenlynHome& home) { home.x().kill(); } },
        { "penlyn killed", [](PenlynHome& home) { ::kill(home.penlyn().pid(), SIGKILL); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PenlynHome home;
        ASSERT_TRUE(startsItsWorkers(home));
        ASSERT_TRUE(home.reads("Pack my box", 7));
        ASSERT_EQ(home.workers().size(), 3u);
        c.end(home);
        EXPECT_NE(home.penlyn().wait(10s), -1) << "penlyn did not end";
        EXPECT_TRUE(pltest::waitUntil([&] { return home.workers().empty(); }, 3s))
            << home.workers().size() << " workers left";
    }
}

TEST(WorkerLifetime, TwoHomesOfOneUserKeepTheirOwnWorkers)
{
    auto first = std::make_unique<PenlynHome>();
    ASSERT_TRUE(startsItsWorkers(*first));
    PenlynHome second;
    ASSERT_TRUE(startsItsWorkers(second));

    // Each reads its own swipes, and only its own.
    ASSERT_TRUE(first->reads("Sphinx of black quartz", 11));
    ASSERT_TRUE(second.reads("The quick brown fox", 12));
    EXPECT_EQ(first->accepted().size(), 1u);
    EXPECT_EQ(second.accepted().size(), 1u);

    const auto kept = second.workers();
    ASSERT_EQ(kept.size(), 3u);
    ::kill(first->penlyn().pid(), SIGTERM);
    EXPECT_EQ(first->penlyn().wait(30s), 0);
    EXPECT_TRUE(pltest::waitUntil([&] { return first->workers().empty(); }, 10s));
    first.reset();

    EXPECT_EQ(second.workers(), kept) << "the other home's workers were touched";
    EXPECT_TRUE(second.reads("Bright vixens jump", 13));
}

} // namespace

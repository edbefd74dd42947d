/*
 * Tests the process functions against copies of the Sleeper program. The fixture copies the
 * program into a temporary folder, and startReported starts it with startProgram or
 * startLinkedProgram, as linked_ chooses, then waits for the report file that Sleeper writes.
 * Sleeper writes the report under a ".part" name and renames it, so once the file exists it is
 * complete. TearDown kills whatever copies are still running. Tests that need root skip themselves
 * when run without it.
 */
#include "processes/Processes.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace pl::platform;

namespace {

// Each test runs its own copy of the stand-in program under a name no other
// test uses, so that tests running in parallel never see each other's.
class ProcessesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name_ = "Sleeper-" + std::to_string(::getpid());
        program_ = dir_ / name_;
        fs::copy_file(PL_SLEEPER, program_);
    }
    void TearDown() override
    {
        // Matching by full path finds only this test's copy, never the copies of tests running in
        // parallel. This also kills a child that a failed assertion left running.
        for (const auto& process : findProcesses(program_.string()))
            ::kill(process.pid, SIGKILL);
    }

    // Starts the program and waits until it has written its report.
    pid_t startReported(std::vector<std::string> arguments, fs::path* reportOut = nullptr,
                        Priority priority = Priority::Normal)
    {
        // The counter gives each start a new report file, so the wait below can never return early
        // on an older report.
        const fs::path report = dir_ / ("report" + std::to_string(++reports_));
        // "--report" goes first, so the report lists the program path, "--report", the report
        // path, and then the caller's arguments in that order.
        arguments.insert(arguments.begin(), {"--report", report.string()});
        const pid_t pid = linked_ ? startLinkedProgram(program_, arguments, priority)
                                  : startProgram(program_, arguments, priority);
        // Waits at most 1000 × 5 ms, about 5 seconds. On a timeout the pid is still returned, and
        // the read of the report fails later.
        for (int i = 0; i < 1000 && !fs::exists(report); ++i)
            std::this_thread::sleep_for(5ms);
        if (reportOut)
            *reportOut = report;
        return pid;
    }

    // Signal 0 only checks that the pid exists. A zombie still passes this check, so alive() is
    // false only once the child has been reaped.
    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

    pltest::TempDir dir_;
    std::string name_;
    fs::path program_;
    int reports_ = 0;
    bool linked_ = false; // start with startLinkedProgram
};

std::vector<pid_t> pidsOf(const std::vector<ProcessInfo>& processes)
{
    std::vector<pid_t> pids;
    for (const auto& p : processes)
        pids.push_back(p.pid);
    return pids;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

std::string lower(std::string text)
{
    // The cast to unsigned char is there because std::tolower is undefined for negative char
    // values.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST_F(ProcessesTest, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "independent");
        linked_ = linked;
        const std::vector<std::string> arguments = {
            "two words", "$HOME", "; rm -rf /nonexistent", "\"quoted\"", "*", ""};
        fs::path report;
        const pid_t pid = startReported(arguments, &report);
        const std::string text = pltest::readFile(report);
        std::string expected = program_.string() + "\n--report\n" + report.string() + "\n";
        for (const auto& argument : arguments)
            expected += argument + "\n";
        // Only the prefix is compared, since the report goes on with the fds, nice and blocked
        // lines.
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        EXPECT_TRUE(stopProcess(pid, 1000ms));
    }
}

TEST_F(ProcessesTest, ChildGetsOnlyTheStandardStreamsAndDefaultSignals)
{
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "independent");
        linked_ = linked;
        // A descriptor without close-on-exec, and SIGTERM blocked the way an
        // event loop blocks it: neither may reach the child.
        const int leaky = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(leaky, 0);
        // SIGTERM is blocked in this thread only for the start, and the old mask is restored right
        // after it.
        sigset_t term, old;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &old);

        fs::path report;
        const pid_t pid = startReported({}, &report);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::close(leaky);

        const std::string text = pltest::readFile(report);
        EXPECT_NE(text.find("fds: "), std::string::npos);
        // Reading stops at the first word that is not a number, which is "nice:" on the next line.
        std::istringstream fdsLine(text.substr(text.find("fds:") + 4));
        std::vector<int> fds;
        for (int fd; fdsLine >> fd;)
            fds.push_back(fd);
        std::sort(fds.begin(), fds.end());
        // Any descriptor of 3 or above fails the test, including the leaky one.
        EXPECT_TRUE(std::all_of(fds.begin(), fds.end(), [](int fd) { return fd <= 2; }))
            << text;
        EXPECT_NE(text.find("blocked: no"), std::string::npos) << text;
        EXPECT_TRUE(stopProcess(pid, 1000ms));
    }
}

// A child started by another process (the "parent"), which is then killed:
// a linked child ends within seconds, an independent one lives on.
TEST_F(ProcessesTest, LinkedChildEndsWhenItsParentIsKilled)
{
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "independent");
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        // An intermediate process starts the child, so that killing that process, and not the
        // test, is what ends the child's parent.
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(channel[0]);
            pid_t child = -1;
            try {
                child = linked ? startLinkedProgram(program_) : startProgram(program_);
            } catch (...) {
            }
            // Sends -1 when the start threw, which makes the ASSERT_GT below fail.
            [[maybe_unused]] const auto written = ::write(channel[1], &child, sizeof child);
            for (;;)
                ::pause();
        }
        ::close(channel[1]);
        pid_t child = -1;
        ASSERT_EQ(::read(channel[0], &child, sizeof child), ssize_t(sizeof child));
        ::close(channel[0]);
        ASSERT_GT(child, 0);
        // findProcesses leaves out zombies, so a child that ended but was not yet reaped already
        // counts as not running.
        const auto runs = [&] {
            const auto found = findProcesses(program_.string());
            return std::any_of(found.begin(), found.end(), [&](const ProcessInfo& p) { return p.pid == child; });
        };
        ASSERT_TRUE(runs());
        ::kill(parent, SIGKILL);
        ::waitpid(parent, nullptr, 0);
        bool ended = false;
        // Polls for up to 300 × 10 ms, 3 seconds. A linked child gets SIGTERM from the kernel,
        // which Sleeper does not ignore here.
        for (int i = 0; i < 300 && !ended; ++i) {
            ended = !runs();
            if (!ended)
                std::this_thread::sleep_for(10ms);
        }
        // An independent child must still be running, so it is killed by hand.
        EXPECT_EQ(ended, linked);
        if (!ended)
            ::kill(child, SIGKILL);
    }
}

TEST_F(ProcessesTest, FoundByFileNameOrFullPathInAnyCase)
{
    const pid_t pid = startReported({});
    // The file name, the lowercased file name and the lowercased full path all match, since the
    // names are compared case-insensitively.
    for (const std::string& name : {name_, lower(name_), lower(program_.string())}) {
        const auto found = findProcesses(name);
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].pid, pid);
        EXPECT_EQ(found[0].executable, program_);
        EXPECT_TRUE(isProcessRunning(name)) << name;
        EXPECT_FALSE(isProcessRunning(name, pid)) << "the skipped process is the only one";
    }
    // "Sleeper" is only a prefix of the name, the ".exe" form adds a suffix, and "/" plus the name
    // is neither the file name nor the full path. The empty name returns nothing.
    for (const std::string& name : {std::string("Sleeper"), name_ + ".exe", std::string("/") + name_, std::string()})
        EXPECT_TRUE(findProcesses(name).empty()) << name;
    EXPECT_TRUE(stopProcess(pid, 1000ms));
    // Passes only because stopProcess reaped its own child, which would otherwise still count as
    // running.
    EXPECT_FALSE(isProcessRunning(name_)) << "the stopped child was reaped, not left as a zombie";
}

TEST_F(ProcessesTest, ZombiesAreSkipped)
{
    // This test's own program, once as a running process (the test itself)
    // and once as a child that ended and was never waited for.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    // Gives the forked child time to exit. It is not waited for, so it stays a zombie.
    std::this_thread::sleep_for(50ms);
    const auto self = fs::read_symlink("/proc/self/exe");
    const auto pids = pidsOf(findProcesses(self.string()));
    EXPECT_TRUE(contains(pids, ::getpid()));
    EXPECT_FALSE(contains(pids, zombie));
    // stopProcess reports a zombie as gone but does not reap it, since this fork did not go
    // through the start functions, so the test reaps it with waitpid.
    EXPECT_TRUE(stopProcess(zombie, 100ms)) << "a zombie has already ended";
    ::waitpid(zombie, nullptr, 0);
}

TEST_F(ProcessesTest, OtherUsersProcessesAreNeitherSeenNorStopped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        // The group is set before the user, because after setuid an unprivileged process can no
        // longer change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    std::this_thread::sleep_for(50ms);
    const auto self = fs::read_symlink("/proc/self/exe");
    EXPECT_FALSE(contains(pidsOf(findProcesses(self.string())), stranger));
    // The process is alive but not ours, so stopProcess returns false without signalling it.
    EXPECT_FALSE(stopProcess(stranger, 100ms));
    EXPECT_EQ(::kill(stranger, 0), 0) << "another user's process was stopped";
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

TEST_F(ProcessesTest, ProcessIgnoringSigtermIsGoneAfterTheBoundedWait)
{
    const pid_t stubborn = startReported({"--ignore-term"});
    ASSERT_TRUE(alive(stubborn));
    // After the 200 ms grace ends with SIGTERM ignored, stopProcess falls back to SIGKILL.
    EXPECT_TRUE(stopProcess(stubborn, 200ms));
    EXPECT_FALSE(alive(stubborn));
    EXPECT_FALSE(isProcessRunning(name_));
}

TEST_F(ProcessesTest, StopByNameStopsEveryInstance)
{
    const pid_t first = startReported({});
    // The second instance ignores SIGTERM, so stopping both needs both the SIGTERM path and the
    // SIGKILL path.
    const pid_t second = startReported({"--ignore-term"});
    EXPECT_EQ(findProcesses(name_).size(), 2u);
    EXPECT_EQ(stopProcesses(name_, 200ms), 2);
    EXPECT_FALSE(alive(first));
    EXPECT_FALSE(alive(second));
    EXPECT_EQ(stopProcesses(name_, 200ms), 0);
}

TEST_F(ProcessesTest, StoppingNothingOrItselfFails)
{
    // Pids 0 and -1 name process groups and every process to kill(), so stopProcess rejects them,
    // and it also rejects the caller's own pid.
    EXPECT_FALSE(stopProcess(0));
    EXPECT_FALSE(stopProcess(-1));
    EXPECT_FALSE(stopProcess(::getpid()));
}

TEST_F(ProcessesTest, ProgramThatCannotStartIsReported)
{
    EXPECT_THROW(startProgram(name_), std::invalid_argument) << "a relative path";
    EXPECT_THROW(startProgram(dir_ / "missing"), std::system_error);
    const fs::path notExecutable = dir_ / "data";
    // The script is never given execute permission, so exec refuses it and the start functions
    // must throw.
    pltest::writeFile(notExecutable, "#!/bin/sh\n");
    EXPECT_THROW(startProgram(notExecutable), std::system_error);
    EXPECT_THROW(startLinkedProgram(name_), std::invalid_argument) << "a relative path";
    EXPECT_THROW(startLinkedProgram(dir_ / "missing"), std::system_error);
    EXPECT_THROW(startLinkedProgram(notExecutable), std::system_error);
}

TEST_F(ProcessesTest, PriorityOfTheStartedProgram)
{
    fs::path report;
    const pid_t normal = startReported({}, &report, Priority::Normal);
    // Sleeper reports its own getpriority value, which is 0 at normal priority.
    EXPECT_NE(pltest::readFile(report).find("nice: 0\n"), std::string::npos);
    EXPECT_TRUE(stopProcess(normal, 1000ms));

    if (::geteuid() != 0)
        GTEST_SKIP() << "raising priority needs a privilege; it is best effort";
    const pid_t high = startProgram(program_, {}, Priority::High);
    std::this_thread::sleep_for(20ms);
    // errno is cleared because -1 is a valid result of getpriority.
    errno = 0;
    EXPECT_LT(::getpriority(PRIO_PROCESS, id_t(high)), 0);
    EXPECT_TRUE(stopProcess(high, 1000ms));
}

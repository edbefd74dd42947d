#include "instances/Instances.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using pl::platform::InstanceError;
using pl::platform::InstanceLock;
using pl::platform::instanceExists;
using pl::platform::instanceHolder;
using pl::platform::postQuit;
using pl::platform::runtimeFolder;

namespace {

class InstancesTest : public ::testing::Test {
protected:
    pltest::TempHome home;
};

// Runs body in a child process that reports "ready" through a pipe and then
// waits to be killed. Returns the child's pid once it is ready.
template <typename Body>
pid_t forkReadyChild(Body body)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const char verdict = body() ? 'y' : 'n';
        if (::write(ready[1], &verdict, 1) != 1)
            ::_exit(3);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char verdict = 0;
    const bool ok = ::read(ready[0], &verdict, 1) == 1 && verdict == 'y';
    ::close(ready[0]);
    if (!ok) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool sendDatagram(const fs::path& socketPath, const std::string& payload)
{
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool sent = ::sendto(sock, payload.data(), payload.size(), 0,
                               reinterpret_cast<sockaddr*>(&address), sizeof address)
        == ssize_t(payload.size());
    ::close(sock);
    return sent;
}

} // namespace

TEST_F(InstancesTest, RuntimeFolderIsPrivateAndUnderXdgRuntimeDir)
{
    const fs::path folder = runtimeFolder();
    EXPECT_EQ(folder, home.path() / "run" / "penlyn");
    struct stat info{};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(runtimeFolder(), folder) << "a second call accepts the folder it made";
}

TEST_F(InstancesTest, RuntimeFolderFallsBackToTmpWithoutAbsoluteXdgRuntimeDir)
{
    pltest::ScopedEnv env;
    const fs::path expected = "/tmp/penlyn-" + std::to_string(::getuid());
    for (const char* value : {"", "relative/run", "/nonexistent-penlyn-runtime"}) {
        env.set("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(runtimeFolder(), expected) << "XDG_RUNTIME_DIR=" << value;
    }
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(runtimeFolder(), expected);
}

TEST_F(InstancesTest, UntrustworthyRuntimeFolderIsRefused)
{
    const fs::path folder = home.path() / "run" / "penlyn";
    const fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);

    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"symbolic link to a private folder", [&] { fs::create_directory_symlink(elsewhere, folder); }},
        {"plain file", [&] { pltest::writeFile(folder, "x"); }},
        {"readable by others", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms(0755)); }},
        {"writable by group", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms(0770)); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        c.make();
        EXPECT_THROW(runtimeFolder(), InstanceError) << c.name;
        EXPECT_THROW(InstanceLock::acquire("TfrmPLProcessorHost"), InstanceError) << c.name;
        EXPECT_THROW(instanceExists("TfrmPLProcessorHost"), InstanceError) << c.name;
    }
}

TEST_F(InstancesTest, RuntimeFolderOwnedByAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const fs::path folder = home.path() / "run" / "penlyn";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(runtimeFolder(), InstanceError);
}

TEST_F(InstancesTest, OnlyOneHolderPerClass)
{
    EXPECT_FALSE(instanceExists("TfrmPLProcessorHost"));
    auto first = InstanceLock::acquire("TfrmPLProcessorHost");
    ASSERT_TRUE(first);
    EXPECT_TRUE(instanceExists("TfrmPLProcessorHost"));
    EXPECT_FALSE(instanceExists("TfrmTextManagerForm"));
    EXPECT_FALSE(InstanceLock::acquire("TfrmPLProcessorHost"));
    EXPECT_TRUE(instanceExists("TfrmPLProcessorHost")) << "a failed attempt leaves the holder";

    first.reset();
    EXPECT_FALSE(instanceExists("TfrmPLProcessorHost"));
    EXPECT_TRUE(InstanceLock::acquire("TfrmPLProcessorHost"));
}

TEST_F(InstancesTest, CaptionIsComparedWithoutRegardToCase)
{
    auto settings = InstanceLock::acquire("TSettingsForm", "Penlyn Settings");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(instanceExists("TSettingsForm", std::string("Penlyn settings")));
    EXPECT_TRUE(instanceExists("TSettingsForm", std::string("PENLYN SETTINGS")));
    EXPECT_TRUE(instanceExists("TSettingsForm"));
    EXPECT_FALSE(instanceExists("TSettingsForm", std::string("Penlyn settings dialog")));
    EXPECT_FALSE(instanceExists("TSettingsForm", std::string("")));
}

TEST_F(InstancesTest, ClassNamesThatEscapeTheFolderAreRejected)
{
    for (const char* name : {"", ".", "..", "../TSettingsForm", "a/b"}) {
        EXPECT_THROW(InstanceLock::acquire(name), InstanceError) << name;
        EXPECT_THROW(instanceExists(name), InstanceError) << name;
    }
}

TEST_F(InstancesTest, HolderKilledWithSigkillNoLongerCounts)
{
    const pid_t holder = forkReadyChild([] {
        static std::unique_ptr<InstanceLock> lock;
        lock = InstanceLock::acquire("TfrmTextManagerForm");
        return lock != nullptr;
    });
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(instanceExists("TfrmTextManagerForm"));
    EXPECT_EQ(instanceHolder("TfrmTextManagerForm"), holder);
    EXPECT_FALSE(InstanceLock::acquire("TfrmTextManagerForm"));

    killAndReap(holder);
    EXPECT_FALSE(instanceExists("TfrmTextManagerForm"));
    EXPECT_EQ(instanceHolder("TfrmTextManagerForm"), std::nullopt);
    EXPECT_FALSE(postQuit("TfrmTextManagerForm")) << "nobody holds the class";

    // The successor replaces the socket the killed holder left behind.
    auto successor = InstanceLock::acquire("TfrmTextManagerForm");
    ASSERT_TRUE(successor);
    EXPECT_TRUE(postQuit("TfrmTextManagerForm"));
    EXPECT_TRUE(successor->takeQuitRequest());
}

TEST_F(InstancesTest, QuitRequestIsTakenOnce)
{
    auto lock = InstanceLock::acquire("TfrmPLProcessorHost");
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->takeQuitRequest());
    EXPECT_TRUE(postQuit("TfrmPLProcessorHost"));
    EXPECT_TRUE(postQuit("TfrmPLProcessorHost"));
    EXPECT_TRUE(lock->takeQuitRequest());
    EXPECT_FALSE(lock->takeQuitRequest()) << "both requests were read at once";
}

TEST_F(InstancesTest, QuitReachesAHolderThatIsStillOpeningItsSocket)
{
    // A holder between taking its lock and binding its socket.
    const fs::path folder = runtimeFolder();
    const int lockFd = ::open((folder / "TfrmTextManagerForm.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "TfrmTextManagerForm.sock").c_str(), sizeof address.sun_path - 1);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    });

    EXPECT_TRUE(postQuit("TfrmTextManagerForm"));
    holder.join();
    char received[16] = {};
    EXPECT_GT(::recv(sock, received, sizeof received, MSG_DONTWAIT), 0);
    ::close(sock);
    ::close(lockFd);
    EXPECT_FALSE(postQuit("TfrmTextManagerForm")) << "nobody holds the class any more";
}

TEST_F(InstancesTest, OtherDatagramsAreNotQuitRequests)
{
    auto lock = InstanceLock::acquire("TfrmPLProcessorHost");
    ASSERT_TRUE(lock);
    const fs::path socketPath = runtimeFolder() / "TfrmPLProcessorHost.sock";
    for (const std::string& payload : std::vector<std::string>{"quit\n", "QUIT", "qui", "quitquit", std::string(200, 'q')}) {
        ASSERT_TRUE(sendDatagram(socketPath, payload));
        EXPECT_FALSE(lock->takeQuitRequest()) << payload;
    }
}

TEST_F(InstancesTest, QuitRequestFromAnotherUserIsIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    auto lock = InstanceLock::acquire("TfrmPLProcessorHost");
    ASSERT_TRUE(lock);
    const fs::path socketPath = runtimeFolder() / "TfrmPLProcessorHost.sock";

    const pid_t child = ::fork();
    if (child == 0) {
        // Connect while still allowed into the private folder, then send as
        // somebody else: only the credential check can stop this one.
        const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(::send(sock, "quit", 4, 0) == 4 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(lock->takeQuitRequest());
}

TEST_F(InstancesTest, LockIsNotInheritedByProgramsItStarts)
{
    auto lock = InstanceLock::acquire("TfrmPLProcessorHost");
    ASSERT_TRUE(lock);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Between fork and exec the child shares the lock; only the exec drops it.
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        const auto exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
        if (!error && exe.filename() == "sleep")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    lock.reset();
    EXPECT_FALSE(instanceExists("TfrmPLProcessorHost")) << "the started program took the lock along";
    killAndReap(child);
}

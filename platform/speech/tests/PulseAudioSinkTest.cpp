/*
 * End-to-end tests of PulseAudioSink through EspeakBackend. The first test starts a separate
 * pulseaudio server with a null sink and records that sink's monitor on a second thread while the
 * backend speaks; it then checks that loud samples arrived and that no report was made. The second
 * test points PULSE_SERVER at a socket where no server listens and checks that the text is dropped
 * with exactly one report that names the missing output. PULSE_SERVER is set before the backend is
 * built, so the sink connects to the chosen server and not to the session's.
 */
#include "speech/EspeakBackend.h"
#include "speech/PulseAudioSink.h"

#include "TempDir.h"

#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment. It is copied into the server's environment, minus the variables
// replaced below.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using pl::platform::EspeakBackend;
using pl::platform::PulseAudioSink;
using Clock = std::chrono::steady_clock;

// Name of the null sink; its monitor source is this name plus ".monitor".
constexpr const char* SinkName = "penlyn_test";

// A PulseAudio server of the test's own: a null sink, and a socket in a
// private runtime folder that takes clients without a cookie. It runs as
// root too (it only warns).
class PrivatePulseServer {
public:
    PrivatePulseServer()
    {
        // The folder is made owner-only before it serves as the server's home and runtime
        // directory.
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        socket_ = (dir_ / "native").string();
        // -n skips the default configuration, so only the two modules loaded with -L exist.
        // --daemonize=no keeps the server in the foreground, so the pid from posix_spawnp is the
        // server itself. --exit-idle-time=-1 keeps it running while no client is connected.
        std::vector<std::string> args = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disable-shm=yes", "--log-target=stderr",
            "-L", std::string("module-null-sink sink_name=") + SinkName,
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        std::vector<std::string> env;
        // Drops HOME, XDG_RUNTIME_DIR and every PULSE_ variable. The private server therefore
        // neither finds nor touches the session server's files, and all of these now point into
        // the temporary folder.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name.rfind("PULSE_", 0) != 0)
                env.push_back(entry);
        }
        const auto home = dir_.path().string();
        env.push_back("HOME=" + home);
        env.push_back("XDG_RUNTIME_DIR=" + home);
        env.push_back("PULSE_RUNTIME_PATH=" + home + "/pulse");
        env.push_back("PULSE_STATE_PATH=" + home + "/state");
        auto argv = pointers(args);
        auto envp = pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto log = (dir_ / "server.log").string();
        // Standard output goes to server.log, and standard error is duplicated onto it, so log()
        // can show why the server failed.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // A failed spawn leaves pid_ at -1; started() then reports false and the destructor does
        // nothing.
        if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PrivatePulseServer()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        // After SIGTERM, polls up to 500 times at 10 ms (5 s) for the server to exit and reaps it.
        // Only if it is still running does it send SIGKILL and wait with blocking.
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ > 0; }
    std::string server() const { return "unix:" + socket_; }
    std::string log() const { return pltest::readFile(dir_ / "server.log"); }

private:
    // Points into the strings, which must outlive the spawn, and ends with the null entry that
    // argv and envp need.
    static std::vector<char*> pointers(std::vector<std::string>& strings)
    {
        std::vector<char*> result;
        for (auto& s : strings)
            result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    }

    pltest::TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
};

// Opens a recording of the null sink's monitor, waiting for the server to
// come up.
pa_simple* openMonitor(const std::string& server)
{
    pa_sample_spec spec = {};
    spec.format = PA_SAMPLE_S16LE;
    // Mono 16-bit samples at 22050 Hz, the rate the backend speaks at.
    spec.rate = 22050;
    spec.channels = 1;
    const std::string monitor = std::string(SinkName) + ".monitor";
    const auto deadline = Clock::now() + 20s;
    // Connecting fails until the server has made its socket, so it retries every 50 ms for up to
    // 20 s.
    while (Clock::now() < deadline) {
        int error = 0;
        if (auto* stream = pa_simple_new(server.c_str(), "penlyn test", PA_STREAM_RECORD, monitor.c_str(),
                                         "monitor", &spec, nullptr, nullptr, &error))
            return stream;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

TEST(PulseAudioSinkTest, SpeechReachesTheSinkOfAPrivateServer)
{
    PrivatePulseServer server;
    ASSERT_TRUE(server.started());
    pltest::TempHome home;
    pltest::ScopedEnv env;
    env.set("PULSE_SERVER", server.server());

    pa_simple* monitor = openMonitor(server.server());
    ASSERT_NE(monitor, nullptr) << server.log();
    std::atomic<int> loudest{0};
    std::atomic<bool> stop{false};
    // Reads 1024-sample blocks until a sample above 3000 is heard, a read fails, stop is set or 30
    // s pass. loudest is atomic because the main thread polls it while this thread writes it.
    std::thread recorder([&] {
        std::int16_t block[1024];
        const auto deadline = Clock::now() + 30s;
        while (!stop && Clock::now() < deadline) {
            if (pa_simple_read(monitor, block, sizeof block, nullptr) < 0)
                break;
            for (const auto s : block)
                loudest = std::max(loudest.load(), std::abs(int(s)));
            if (loudest > 3000)
                break;
        }
    });

    std::vector<std::string> reports;
    std::mutex reportsMutex;
    {
        // The backend is destroyed at the end of this block, before the main thread waits for the
        // recorder.
        EspeakBackend backend(std::make_shared<PulseAudioSink>("penlyn test"), [&](const std::string& r) {
            std::lock_guard lock(reportsMutex);
            reports.push_back(r);
        });
        backend.Initialise();
        backend.Speak("Hello from the speaker test.", 100, 0);
        EXPECT_TRUE(backend.WaitUntilIdle(30s));
    }
    // The recorder ends as soon as it has heard the voice.
    const auto deadline = Clock::now() + 10s;
    while (loudest <= 3000 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    stop = true;
    recorder.join();
    pa_simple_free(monitor);

    EXPECT_GT(loudest.load(), 3000);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST(PulseAudioSinkTest, WithoutAServerTheTextIsDroppedAndTheReasonReported)
{
    pltest::TempHome home;
    pltest::ScopedEnv env;
    // A socket path inside the empty temporary home, where no server answers.
    env.set("PULSE_SERVER", "unix:" + (home.path() / "no-server").string());
    std::vector<std::string> reports;
    std::mutex reportsMutex;
    EspeakBackend backend(std::make_shared<PulseAudioSink>(), [&](const std::string& r) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(r);
    });
    backend.Initialise();
    backend.Speak("Nobody hears this.", 100, 0);
    ASSERT_TRUE(backend.WaitUntilIdle(20s));
    std::lock_guard lock(reportsMutex);
    ASSERT_EQ(reports.size(), 1u);
    // The text still counts as finished, so WaitUntilIdle succeeds, and the single report must say
    // that no audio output was found.
    EXPECT_NE(reports[0].find("no audio output"), std::string::npos) << reports[0];
}

} // namespace

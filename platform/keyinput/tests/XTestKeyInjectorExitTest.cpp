#include "keyinput/XTestKeyInjector.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string socketPath(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

bool readAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A display that breaks right after the connection is set up: it passes the
// client's setup to the test's X server, hands the answer back and closes, so
// Xlib finds the connection broken while XOpenDisplay is still at work.
class BreakingDisplay {
public:
    BreakingDisplay()
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        for (number_ = 700; number_ < 800; ++number_) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socketPath(number_).copy(address.sun_path, sizeof address.sun_path - 1);
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
        }
        ::listen(listener_, 1);
    }
    ~BreakingDisplay()
    {
        ::close(listener_);
        ::unlink(socketPath(number_).c_str());
    }

    std::string name() const { return ":" + std::to_string(number_); }

    // Serves one client; false when none came or the setup failed.
    bool serveOne(const std::string& serverDisplay)
    {
        pollfd waiting{ listener_, POLLIN, 0 };
        if (::poll(&waiting, 1, 10000) != 1)
            return false;
        const int client = ::accept(listener_, nullptr, nullptr);
        const int server = connectTo(socketPath(std::atoi(serverDisplay.c_str() + 1)));
        const bool ok = client >= 0 && server >= 0 && relaySetup(client, server);
        ::close(client);
        ::close(server);
        return ok;
    }

private:
    static int padded(int n) { return (n + 3) & ~3; }

    static bool relaySetup(int client, int server)
    {
        // The request: byte order, protocol version, authorisation name and
        // data lengths, then both, padded to four bytes.
        char request[12];
        if (!readAll(client, request, sizeof request) || request[0] != 'l')
            return false;
        const auto u16 = [](const char* p) {
            return static_cast<int>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
        };
        std::string rest(static_cast<size_t>(padded(u16(request + 6)) + padded(u16(request + 8))), '\0');
        if (!readAll(client, rest.data(), rest.size()) || !writeAll(server, request, sizeof request)
            || !writeAll(server, rest.data(), rest.size()))
            return false;
        // The answer: eight bytes, the last two its length in four bytes.
        char answer[8];
        if (!readAll(server, answer, sizeof answer))
            return false;
        std::string body(static_cast<size_t>(4 * u16(answer + 6)), '\0');
        return readAll(server, body.data(), body.size()) && answer[0] == 1 && writeAll(client, answer, sizeof answer)
               && writeAll(client, body.data(), body.size());
    }

    int listener_ = -1;
    int number_ = 0;
};

// Xlib ends the program with exit() when a connection breaks while it is
// being opened, that is inside one of the injector's calls, with its lock
// held and its restorer waiting; exit() then destroys the injector. The
// program must still end.
TEST(XTestKeyInjectorExit, AProgramEndedByXlibInsideACallStillEnds)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    BreakingDisplay breaking;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        static pl::platform::XTestKeyInjector injector(breaking.name());
        std::this_thread::sleep_for(100ms); // the restorer waits by now
        injector.HasFocusWindow();
        ::_exit(0);
    }
    EXPECT_TRUE(breaking.serveOne(display));

    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "Xlib did not end it from inside the call";
}

} // namespace

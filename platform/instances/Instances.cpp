#include "instances/Instances.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pl::platform {

namespace {

const char kQuitMessage[] = "quit";

[[noreturn]] void fail(const std::string& what, int error)
{
    throw InstanceError(what + ": " + std::strerror(error));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }
private:
    int fd_;
};

void checkClassName(const std::string& className)
{
    if (className.empty() || className == "." || className == ".."
        || className.find('/') != std::string::npos || className.find('\0') != std::string::npos)
        throw InstanceError("invalid instance class name \"" + className + "\"");
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

sockaddr_un socketAddress(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path))
        throw InstanceError("runtime folder path too long for a socket: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Probes take a shared lock for an instant; a starting program that meets
// one of them must not mistake it for another instance, so it tries again
// for a short while before it gives up.
bool lockExclusively(int fd)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            fail("cannot lock instance file", errno);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

std::filesystem::path runtimeFolder()
{
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat base{};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &base) == 0 && S_ISDIR(base.st_mode))
        folder = std::filesystem::path(runtime) / "penlyn";
    else
        folder = "/tmp/penlyn-" + std::to_string(::getuid());

    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create runtime folder " + folder.string(), errno);

    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0)
        fail("cannot inspect runtime folder " + folder.string(), errno);
    if (S_ISLNK(info.st_mode))
        throw InstanceError("runtime folder " + folder.string() + " is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        throw InstanceError("runtime folder " + folder.string() + " is not a folder");
    if (info.st_uid != ::getuid())
        throw InstanceError("runtime folder " + folder.string() + " is owned by another user");
    if ((info.st_mode & 077) != 0)
        throw InstanceError("runtime folder " + folder.string() + " is open to other users");
    return folder;
}

InstanceLock::InstanceLock(std::string className, int lockFd, int sockFd,
                           std::filesystem::path sockPath)
    : className_(std::move(className)), lockFd_(lockFd), sockFd_(sockFd),
      sockPath_(std::move(sockPath))
{
}

InstanceLock::~InstanceLock()
{
    // The socket goes first, while the lock still keeps a successor from
    // binding its own in its place.
    ::unlink(sockPath_.c_str());
    ::close(sockFd_);
    ::close(lockFd_);
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& className,
                                                    const std::string& caption)
{
    checkClassName(className);
    const auto folder = runtimeFolder();
    const auto lockPath = folder / (className + ".lock");
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        fail("cannot open " + lockPath.string(), errno);
    if (!lockExclusively(lock.get()))
        return nullptr;

    if (::ftruncate(lock.get(), 0) != 0
        || ::pwrite(lock.get(), caption.data(), caption.size(), 0) != ssize_t(caption.size()))
        fail("cannot write " + lockPath.string(), errno);

    const auto sockPath = folder / (className + ".sock");
    const sockaddr_un address = socketAddress(sockPath);
    Fd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0)
        fail("cannot create quit socket", errno);
    int on = 1;
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        fail("cannot ask for sender credentials", errno);
    // A socket left behind by a holder that was killed; we hold the lock, so
    // nobody else can be bound to it.
    ::unlink(sockPath.c_str());
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("cannot bind " + sockPath.string(), errno);

    return std::unique_ptr<InstanceLock>(
        new InstanceLock(className, lock.release(), sock.release(), sockPath));
}

bool InstanceLock::takeQuitRequest()
{
    bool quit = false;
    for (;;) {
        char payload[64];
        iovec io{payload, sizeof payload};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(sockFd_, &message, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return quit;
        }
        const ucred* sender = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS
                && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        }
        const bool fromUs = sender && sender->uid == ::getuid();
        if (fromUs && (message.msg_flags & MSG_TRUNC) == 0
            && std::string_view(payload, size_t(got)) == kQuitMessage)
            quit = true;
    }
}

std::optional<pid_t> instanceHolder(const std::string& className)
{
    checkClassName(className);
    const auto lockPath = runtimeFolder() / (className + ".lock");
    struct stat st {};
    if (::lstat(lockPath.c_str(), &st) != 0)
        return std::nullopt;
    // Lines such as "3: FLOCK  ADVISORY  WRITE 4711 00:2a:123456 0 EOF": the
    // holder's pid, then the device (major:minor in hex) and the inode.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        unsigned long long inode = 0;
        unsigned int major = 0, minor = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> device) || kind != "FLOCK")
            continue;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (inode == st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && pid > 0)
            return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

bool instanceExists(const std::string& className, const std::optional<std::string>& caption)
{
    checkClassName(className);
    const auto lockPath = runtimeFolder() / (className + ".lock");
    Fd lock(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() < 0) {
        if (errno == ENOENT)
            return false;
        fail("cannot open " + lockPath.string(), errno);
    }
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0)
        return false; // closing the descriptor releases the probe
    if (errno != EWOULDBLOCK)
        fail("cannot probe " + lockPath.string(), errno);
    if (!caption)
        return true;

    std::string stored;
    char buffer[256];
    ssize_t got;
    off_t offset = 0;
    while ((got = ::pread(lock.get(), buffer, sizeof buffer, offset)) > 0 && stored.size() < 4096) {
        stored.append(buffer, size_t(got));
        offset += got;
    }
    return sameIgnoringCase(stored, *caption);
}

bool postQuit(const std::string& className)
{
    const sockaddr_un address = socketAddress(runtimeFolder() / (className + ".sock"));
    Fd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return false;
    // A holder binds its socket just after taking the lock; while it is
    // starting, the socket may be missing or not yet bound. Keep trying for
    // as long as the class is held, up to about a second.
    for (int attempt = 0; attempt < 100 && instanceExists(className); ++attempt) {
        const ssize_t sent = ::sendto(sock.get(), kQuitMessage, sizeof kQuitMessage - 1, MSG_DONTWAIT,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent == ssize_t(sizeof kQuitMessage - 1))
            return true;
        if (errno != ENOENT && errno != ECONNREFUSED)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace pl::platform

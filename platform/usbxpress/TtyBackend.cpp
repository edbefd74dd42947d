/*
 * Finds the pen's USB serial bridges through sysfs and drives each one as a Linux tty with
 * termios. devices() walks the usb-serial device links and keeps ports bound to cp210x whose USB
 * device has the accepted vendor and product ids, ordered by tty number. open() puts the chosen
 * tty into raw, non-blocking 8N1 mode. Attribute, flush and modem-line calls go through a TtyIo
 * shared by the backend and every TtyPort; each call returns 0 or the errno left behind. Later
 * settings are made by reading the attributes, editing them and writing them back; reads poll
 * until the read timeout ends and then drain what is waiting.
 */
#include "usbxpress/TtyBackend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pl::usbxpress {

namespace fs = std::filesystem;

int TtyIo::getAttributes(int fd, termios& attributes)
{
    return ::tcgetattr(fd, &attributes) == 0 ? 0 : errno;
}

int TtyIo::setAttributes(int fd, const termios& attributes)
{
    return ::tcsetattr(fd, TCSANOW, &attributes) == 0 ? 0 : errno;
}

int TtyIo::flush(int fd, int queue) { return ::tcflush(fd, queue) == 0 ? 0 : errno; }

// raise and lower are TIOCM_* bit masks; a mask of zero skips its ioctl. Lines are raised before
// others are lowered.
int TtyIo::setModemLines(int fd, int raise, int lower)
{
    if (raise && ::ioctl(fd, TIOCMBIS, &raise) != 0)
        return errno;
    if (lower && ::ioctl(fd, TIOCMBIC, &lower) != 0)
        return errno;
    return 0;
}

namespace {

constexpr const char* kDriver = "cp210x";
// Compared with the lowercased sysfs value, so "1BCC" matches as well.
constexpr const char* kVendor = "1bcc";
constexpr const char* kProducts[] = {"0012", "0014"};

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first line of a sysfs attribute, or nothing.
std::string attribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing whitespace such as the newline is stripped. A missing file reads as an empty
    // string, which matches no vendor.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// The tty's number, for "ttyUSB2" before "ttyUSB10".
std::pair<unsigned long, std::string> orderKey(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string number = name.substr(digits);
    // Names with no trailing digits, or with more than nine (which could exceed unsigned long),
    // sort after all numbered names; equal numbers fall back to the name. ttyUSB2 gives {2,
    // "ttyUSB2"}, which sorts before {10, "ttyUSB10"}.
    if (number.empty() || number.size() > 9)
        return {~0ul, name};
    return {std::stoul(number), name};
}

speed_t speedOf(std::uint32_t baudRate)
{
    switch (baudRate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    // B0 marks a rate with no termios constant; the caller turns it into SI_INVALID_PARAMETER.
    default: return B0;
    }
}

// These errno values are taken to mean the tty has vanished, which is reported as
// SI_DEVICE_IO_FAILED rather than SI_READ_ERROR.
bool deviceGone(int error) { return error == EIO || error == ENODEV || error == ENXIO || error == EBADF; }

class TtyPort : public Port {
public:
    TtyPort(int fd, std::shared_ptr<TtyIo> io) : fd_(fd), io_(std::move(io)) {}
    // The port owns fd_ and closes it on destruction; copying is deleted so the descriptor is
    // closed only once.
    ~TtyPort() override { ::close(fd_); }
    int waitDescriptor() override { return fd_; }
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    SI_STATUS setBaudRate(std::uint32_t baudRate) override
    {
        const speed_t speed = speedOf(baudRate);
        if (speed == B0)
            return SI_INVALID_PARAMETER;
        return change([&](termios& t) {
            ::cfsetispeed(&t, speed);
            ::cfsetospeed(&t, speed);
        });
    }

    SI_STATUS setLineControl(const LineControl& line) override
    {
        return change([&](termios& t) {
            constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
            // Size, parity and stop flags are cleared first so that nothing from an earlier call
            // remains. dataBits 5..8 selects sizes[0..3]; the Driver has already checked the
            // range.
            t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) | sizes[line.dataBits - 5];
            switch (line.parity) {
            case Parity::None: break;
            case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
            case Parity::Even: t.c_cflag |= PARENB; break;
            // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), and without PARODD it
            // is 0 (space).
            case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
            case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
            }
            if (line.extraStopBits)
                t.c_cflag |= CSTOPB;
        });
    }

    SI_STATUS setFlowControl(const FlowControl& flow) override
    {
        const SI_STATUS status = change([&](termios& t) {
            // CRTSCTS switches the CTS and RTS handshake on or off together.
            t.c_cflag = flow.hardwareHandshake ? (t.c_cflag | CRTSCTS) : (t.c_cflag & ~CRTSCTS);
            t.c_iflag = flow.xonXoff ? (t.c_iflag | IXON | IXOFF) : (t.c_iflag & ~(IXON | IXOFF | IXANY));
        });
        if (status != SI_SUCCESS)
            return status;
        // Under the hardware handshake the driver moves RTS itself.
        int raise = flow.dtrActive ? TIOCM_DTR : 0;
        // DTR is always driven, either high or low.
        int lower = flow.dtrActive ? 0 : TIOCM_DTR;
        if (!flow.hardwareHandshake)
            (flow.rtsActive ? raise : lower) |= TIOCM_RTS;
        return io_->setModemLines(fd_, raise, lower) == 0 ? SI_SUCCESS : SI_DEVICE_IO_FAILED;
    }

    SI_STATUS flush(bool transmit, bool receive) override
    {
        // The Driver never calls this with both false, so TCIFLUSH here means the receive queue
        // only.
        const int queue = transmit && receive ? TCIOFLUSH : transmit ? TCOFLUSH : TCIFLUSH;
        return io_->flush(fd_, queue) == 0 ? SI_SUCCESS : SI_DEVICE_IO_FAILED;
    }

    SI_STATUS read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t timeoutMs, std::uint32_t& got) override
    {
        got = 0;
        pollfd waiting{fd_, POLLIN, 0};
        // The deadline is fixed once, so a poll retried after EINTR waits only the time that is
        // left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A negative remainder clamps to 0, which makes poll return at once; a timeout of 0
            // therefore checks only once.
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(0, left.count())));
            // A result of 0 (the timeout ran out) also ends the loop; revents is then 0, and the
            // read succeeds with 0 bytes.
            if (ready >= 0)
                break;
            if (errno != EINTR)
                return SI_READ_ERROR;
        }
        if (waiting.revents & POLLNVAL)
            return SI_DEVICE_IO_FAILED;
        if (waiting.revents & POLLIN) {
            // Bytes that arrived before a hang-up are still handed out.
            while (got < size) {
                const ssize_t n = ::read(fd_, buffer + got, size - got);
                if (n > 0) {
                    got += static_cast<std::uint32_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                // The loop stops on EAGAIN once the input is drained, or when end of file or an
                // error follows some bytes. Those bytes are returned, and the failure shows on the
                // next read.
                if (got > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                    break;
                // End of file on a tty is its hang-up.
                if (n == 0 || deviceGone(errno))
                    return SI_DEVICE_IO_FAILED;
                return SI_READ_ERROR;
            }
            if (got > 0)
                return SI_SUCCESS;
        }
        // Reached with no bytes: a hang-up or error reported by poll means the device is gone.
        if (waiting.revents & (POLLHUP | POLLERR))
            return SI_DEVICE_IO_FAILED;
        return SI_SUCCESS;
    }

private:
    template <typename Edit>
    SI_STATUS change(Edit edit)
    {
        // Read-modify-write, so each setter changes only its own flags.
        termios t{};
        if (io_->getAttributes(fd_, t) != 0)
            return SI_DEVICE_IO_FAILED;
        edit(t);
        return io_->setAttributes(fd_, t) == 0 ? SI_SUCCESS : SI_DEVICE_IO_FAILED;
    }

    int fd_;
    std::shared_ptr<TtyIo> io_;
};

} // namespace

TtyBackend::TtyBackend(fs::path sysfsRoot, fs::path devRoot, std::shared_ptr<TtyIo> io)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), io_(std::move(io))
{
}

std::vector<DeviceId> TtyBackend::devices()
{
    // Every port of a USB serial driver is listed here, linked to its place
    // below the USB interface, whose parent is the USB device with the ids.
    std::vector<std::pair<std::pair<unsigned long, std::string>, DeviceId>> found;
    std::error_code ec;
    // An iteration error, such as a missing directory, ends the loop and leaves the list empty.
    for (fs::directory_iterator it(sysfsRoot_ / "bus/usb-serial/devices", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code linkError;
        // canonical follows the link into the device tree so that its parent directories can be
        // climbed.
        const fs::path port = fs::canonical(it->path(), linkError);
        // Ports whose driver link is missing or names another driver are skipped.
        if (linkError || fs::read_symlink(port / "driver", linkError).filename() != kDriver || linkError)
            continue;
        fs::path usbDevice = port.parent_path();
        // Climbs at most three levels to the directory that holds idVendor. If none is found, the
        // ids read as empty and the port is filtered out below.
        for (int up = 0; up < 3 && !fs::exists(usbDevice / "idVendor", linkError); ++up)
            usbDevice = usbDevice.parent_path();
        DeviceId device{attribute(usbDevice / "idVendor"), attribute(usbDevice / "idProduct"),
                        (devRoot_ / name).string()};
        if (lower(device.vendor) != kVendor
            || std::find(std::begin(kProducts), std::end(kProducts), device.product) == std::end(kProducts))
            continue;
        found.emplace_back(orderKey(name), std::move(device));
    }
    // Orders by tty number, then by name.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DeviceId> devices;
    for (auto& entry : found)
        devices.push_back(std::move(entry.second));
    return devices;
}

SI_STATUS TtyBackend::open(const DeviceId& device, std::unique_ptr<Port>& port)
{
    // No controlling tty, and no wait for carrier; reads never block.
    const int fd = ::open(device.location.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SI_DEVICE_IO_FAILED;
    termios t{};
    if (io_->getAttributes(fd, t) != 0) {
        ::close(fd);
        return SI_DEVICE_IO_FAILED;
    }
    // Raw 8N1 without flow control; a read returns what is waiting.
    ::cfmakeraw(&t);
    // CLOCAL makes the port ignore the modem status lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw sets 8 data bits without parity but does not clear the stop-bit, hardware-flow or
    // CMSPAR flags, so these are cleared here.
    t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB | CMSPAR);
    // cfmakeraw clears only IXON; IXOFF and IXANY are cleared here.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With O_NONBLOCK and VMIN = VTIME = 0, read() returns at once; any waiting happens in poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (io_->setAttributes(fd, t) != 0) {
        ::close(fd);
        // No port owns the descriptor yet, so each failure path closes it itself.
        return SI_DEVICE_IO_FAILED;
    }
    // The port shares io_ and takes ownership of fd.
    port = std::make_unique<TtyPort>(fd, io_);
    return SI_SUCCESS;
}

} // namespace pl::usbxpress

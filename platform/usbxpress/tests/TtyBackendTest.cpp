// The cp210x tty backend over a fake sysfs tree and pseudo-terminals. A
// pseudo-terminal takes termios (though it keeps 8 data bits and no parity
// whatever it is told) but refuses the modem-line ioctls, so those are
// answered by a recording TtyIo, which also keeps the attributes it passed on.

#include "usbxpress/SiUSBXp.h"
#include "usbxpress/TtyBackend.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace pl::usbxpress;
using pltest::writeFile;

// a and b hold the flush queue or the raised and lowered modem lines; setAttributes records
// neither.
struct IoCall {
    std::string what;
    int a = 0;
    int b = 0;
    bool operator==(const IoCall&) const = default;
};

// Lets gtest print a mismatching call list readably.
std::ostream& operator<<(std::ostream& out, const IoCall& call)
{
    return out << call.what << "(" << call.a << ", " << call.b << ")";
}

// setAttributes and flush are recorded and still applied to the real tty; setModemLines is
// recorded and answered with modemError without touching the tty.
class RecordingIo : public TtyIo {
public:
    int getAttributes(int fd, termios& t) override { return TtyIo::getAttributes(fd, t); }
    int setAttributes(int fd, const termios& t) override
    {
        calls.push_back({"setAttributes"});
        lastSet = t;
        return TtyIo::setAttributes(fd, t);
    }
    int flush(int fd, int queue) override
    {
        calls.push_back({"flush", queue});
        return TtyIo::flush(fd, queue);
    }
    int setModemLines(int, int raise, int lower) override
    {
        calls.push_back({"setModemLines", raise, lower});
        return modemError;
    }
    std::vector<IoCall> calls;
    termios lastSet{};
    // 0 answers success; an errno value makes every modem-line call fail.
    int modemError = 0;
};

// The master side of a pseudo-terminal; the slave is the pen's tty.
class Pty {
public:
    // Throws if any of posix_openpt, grantpt or unlockpt fails, so a test without pseudo-terminals
    // stops at once.
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = ::ptsname(master_);
    }
    ~Pty() { closeMaster(); }
    const std::string& slave() const { return slave_; }
    void write(const std::string& bytes)
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Closing the master hangs up the slave, which is how the tests pull the pen; the -1 guard
    // makes a second close harmless.
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    // Reads the termios the kernel holds for the slave through a separate non-blocking descriptor;
    // data bits and parity are checked on lastSet instead, since the pseudo-terminal keeps its
    // own.
    termios slaveAttributes() const
    {
        termios t{};
        const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        return t;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// sysfs as the kernel lays out a USB serial port: the port's folder below its
// USB interface, below the USB device with the ids; the bus lists the port
// and the port links to its driver.
class FakeSystem {
public:
    void addPort(const std::string& tty, const std::string& vendor, const std::string& product,
                 const std::string& driver = "cp210x", const std::string& target = "")
    {
        // Each port gets its own USB device folder, "1-1", "1-2" and so on, so ids never mix
        // between ports.
        const std::string usb = "1-" + std::to_string(++ports_);
        const fs::path device = sys() / "devices/pci0000:00/0000:00:14.0/usb1" / usb;
        const fs::path port = device / (usb + ":1.0") / tty;
        fs::create_directories(port);
        // An empty id writes no file, as for a device whose ids cannot be found.
        if (!vendor.empty())
            writeFile(device / "idVendor", vendor + "\n");
        if (!product.empty())
            writeFile(device / "idProduct", product + "\n");
        const fs::path drivers = sys() / "bus/usb-serial/drivers" / driver;
        fs::create_directories(drivers);
        // Relative links, so the tree stays valid wherever the temporary root lies.
        fs::create_directory_symlink(fs::relative(drivers, port), port / "driver");
        const fs::path bus = sys() / "bus/usb-serial/devices";
        fs::create_directories(bus);
        fs::create_directory_symlink(fs::relative(port, bus), bus / tty);
        fs::create_directories(dev());
        // Without a target no device node is made: the port is still listed but cannot be opened.
        if (!target.empty())
            fs::create_symlink(target, dev() / tty);
    }

    // Drops the bus entry and the device node; the USB device folder stays behind.
    void unplug(const std::string& tty)
    {
        fs::remove(sys() / "bus/usb-serial/devices" / tty);
        fs::remove(dev() / tty);
    }

    fs::path sys() const { return root.path() / "sys"; }
    fs::path dev() const { return root.path() / "dev"; }

    pltest::TempDir root;

private:
    int ports_ = 0;
};

class TtyBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend reads the test's sysfs and dev roots and makes its tty calls through io.
        installBackend(std::make_unique<TtyBackend>(system.sys(), system.dev(), io));
    }
    void TearDown() override { resetBackend(); }

    std::uint32_t count()
    {
        // Preset so an unwritten count would not pass as 0.
        std::uint32_t n = 99;
        EXPECT_EQ(SI_GetNumDevices(&n), SI_SUCCESS);
        return n;
    }

    std::string productString(std::uint32_t index, std::uint32_t option)
    {
        char text[SI_MAX_DEVICE_STRLENGTH] = "";
        EXPECT_EQ(SI_GetProductString(index, text, option), SI_SUCCESS);
        return text;
    }

    // Reads until `size` bytes came or a generous deadline passed; every
    // read's status must be SI_SUCCESS and no read may exceed `request`.
    std::string readAll(SI_HANDLE handle, std::size_t size, std::uint32_t request = 640)
    {
        std::string bytes;
        std::vector<char> buffer(request);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
            std::uint32_t got = 0;
            EXPECT_EQ(SI_Read(handle, buffer.data(), request, &got, nullptr), SI_SUCCESS);
            EXPECT_LE(got, request);
            bytes.append(buffer.data(), got);
            if (got == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return bytes;
    }

    FakeSystem system;
    std::shared_ptr<RecordingIo> io = std::make_shared<RecordingIo>();
};

TEST_F(TtyBackendTest, CountsOnlyThePensPortsOfTheDriverInTtyOrder)
{
    // An empty tree has no usb-serial bus, which must give zero devices, not an error.
    EXPECT_EQ(count(), 0u) << "no usb-serial bus at all";
    system.addPort("ttyUSB10", "1bcc", "0014");
    system.addPort("ttyUSB3", "10c4", "ea60");            // another maker's bridge
    system.addPort("ttyUSB4", "1bcc", "0013");            // another product
    system.addPort("ttyUSB5", "1bcc", "0012", "ftdi_sio"); // another driver
    system.addPort("ttyUSB6", "", "");                    // no ids found
    system.addPort("ttyUSB2", "1BCC", "0012");
    // Only ttyUSB10 and ttyUSB2 match; ordered by tty number, ttyUSB2 comes first although
    // "ttyUSB10" sorts lower as a string.
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(productString(0, SI_RETURN_VID), "1BCC");
    EXPECT_EQ(productString(0, SI_RETURN_PID), "0012");
    EXPECT_EQ(productString(1, SI_RETURN_VID), "1bcc");
    EXPECT_EQ(productString(1, SI_RETURN_PID), "0014");
}

TEST_F(TtyBackendTest, SetsUpAPen0014WithTheScanManagersArguments)
{
    Pty pty;
    system.addPort("ttyUSB0", "1bcc", "0012");
    system.addPort("ttyUSB1", "1bcc", "0014", "cp210x", pty.slave());
    const std::uint32_t n = count();
    ASSERT_EQ(n, 2u);
    SI_HANDLE handle = nullptr;
    ASSERT_EQ(SI_Open(n - 1, &handle), SI_SUCCESS);
    EXPECT_EQ(SI_SetTimeouts(0, 0), SI_SUCCESS);
    EXPECT_EQ(productString(n - 1, SI_RETURN_VID), "1bcc");
    EXPECT_EQ(productString(n - 1, SI_RETURN_PID), "0014");
    // Drops whatever the open itself did, so only the scan sequence below is compared.
    io->calls.clear();

    EXPECT_EQ(SI_SetBaudRate(handle, 500000), SI_SUCCESS);
    EXPECT_EQ(SI_FlushBuffers(handle, 1, 1), SI_SUCCESS);
    EXPECT_EQ(SI_SetLineControl(handle, 0x0800), SI_SUCCESS);
    EXPECT_EQ(SI_SetTimeouts(0, 0), SI_SUCCESS);
    const int integrationTime = 3;
    // Integration time 3 gives RTS 3 & 1 = 1 and DTR 3 >> 1 = 1.
    EXPECT_EQ(SI_SetFlowControl(handle, 0, integrationTime & 1, integrationTime >> 1, 0, 0, 0), SI_SUCCESS);

    // Baud rate, flush of both queues, line control, then flow control as attributes plus modem
    // lines raising RTS and DTR; SI_SetTimeouts makes no tty call.
    EXPECT_EQ(io->calls, (std::vector<IoCall>{{"setAttributes"},
                                              {"flush", TCIOFLUSH},
                                              {"setAttributes"},
                                              {"setAttributes"},
                                              {"setModemLines", TIOCM_RTS | TIOCM_DTR, 0}}));
    const termios t = pty.slaveAttributes();
    EXPECT_EQ(::cfgetospeed(&t), B500000);
    EXPECT_EQ(::cfgetispeed(&t), B500000);
    // Checked on lastSet because the pseudo-terminal keeps 8 data bits and no parity whatever it
    // is told.
    EXPECT_EQ(io->lastSet.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(io->lastSet.c_cflag & (PARENB | CMSPAR | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // VMIN and VTIME of 0 let a read return at once with what is there.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(SI_Close(handle), SI_SUCCESS);
}

TEST_F(TtyBackendTest, LineAndFlowSettingsReachTheTty)
{
    Pty pty;
    system.addPort("ttyUSB0", "1bcc", "0014", "cp210x", pty.slave());
    ASSERT_EQ(count(), 1u);
    SI_HANDLE handle = nullptr;
    ASSERT_EQ(SI_Open(0, &handle), SI_SUCCESS);

    ASSERT_EQ(SI_SetLineControl(handle, SI_DATA_BITS_7 | SI_PARITY_ODD | SI_STOP_BITS_2), SI_SUCCESS);
    termios t = io->lastSet;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    // Odd parity sets PARENB and PARODD; space parity below is PARENB with CMSPAR and no PARODD.
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CMSPAR), static_cast<tcflag_t>(PARENB | PARODD | CSTOPB));
    ASSERT_EQ(SI_SetLineControl(handle, SI_DATA_BITS_8 | SI_PARITY_SPACE), SI_SUCCESS);
    t = io->lastSet;
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CMSPAR), static_cast<tcflag_t>(PARENB | CMSPAR));

    io->calls.clear();
    ASSERT_EQ(SI_SetFlowControl(handle, SI_PIN_HANDSHAKE, SI_PIN_HANDSHAKE_OUTPUT, SI_PIN_INACTIVE,
                                SI_PIN_INPUT, SI_PIN_INPUT, 1),
              SI_SUCCESS);
    t = pty.slaveAttributes();
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    // RTS belongs to the handshake; only DTR is driven.
    EXPECT_EQ(io->calls.back(), (IoCall{"setModemLines", 0, TIOCM_DTR}));

    // Without the handshake, inactive RTS and DTR are both lowered.
    ASSERT_EQ(SI_SetFlowControl(handle, 0, SI_PIN_INACTIVE, SI_PIN_INACTIVE, 0, 0, 0), SI_SUCCESS);
    t = pty.slaveAttributes();
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(io->calls.back(), (IoCall{"setModemLines", 0, TIOCM_RTS | TIOCM_DTR}));

    ASSERT_EQ(SI_FlushBuffers(handle, 0, 1), SI_SUCCESS);
    // A receive-only flush maps to TCIFLUSH, a transmit-only one to TCOFLUSH.
    EXPECT_EQ(io->calls.back(), (IoCall{"flush", TCIFLUSH}));
    ASSERT_EQ(SI_FlushBuffers(handle, 1, 0), SI_SUCCESS);
    EXPECT_EQ(io->calls.back(), (IoCall{"flush", TCOFLUSH}));

    // A device that refuses its modem lines fails the flow control.
    io->modemError = EIO;
    EXPECT_EQ(SI_SetFlowControl(handle, 0, 1, 1, 0, 0, 0), SI_DEVICE_IO_FAILED);
}

TEST_F(TtyBackendTest, TheRealModemIoctlsAreRefusedByAPseudoTerminal)
{
    // Why the seam exists: on a pseudo-terminal the system's TtyIo fails.
    Pty pty;
    const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The system's TtyIo returns a nonzero errno on the pseudo-terminal's slave.
    EXPECT_NE(TtyIo().setModemLines(fd, TIOCM_RTS, 0), 0);
    ::close(fd);
}

TEST_F(TtyBackendTest, ReadsReturnWhatWaitsInChunksAndNothingWhenNothingWaits)
{
    Pty pty;
    system.addPort("ttyUSB0", "1bcc", "0014", "cp210x", pty.slave());
    ASSERT_EQ(count(), 1u);
    SI_HANDLE handle = nullptr;
    ASSERT_EQ(SI_Open(0, &handle), SI_SUCCESS);

    char buffer[640];
    std::uint32_t got = 99;
    // With the read timeout at 0 nothing waiting returns at once with 0 bytes.
    EXPECT_EQ(SI_Read(handle, buffer, sizeof buffer, &got, nullptr), SI_SUCCESS);
    EXPECT_EQ(got, 0u);
    // The tty itself is what a reader waits on.
    int fd = -1;
    ASSERT_EQ(SI_GetWaitDescriptor(handle, &fd), SI_SUCCESS);
    pollfd waiting{fd, POLLIN, 0};
    // A timeout of 0 polls without waiting: nothing is readable yet.
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);

    std::string swipe(1000, '\0');
    for (std::size_t i = 0; i < swipe.size(); ++i)
        swipe[i] = static_cast<char>(i * 13);
    pty.write(swipe);
    EXPECT_EQ(::poll(&waiting, 1, 5000), 1);
    EXPECT_EQ(readAll(handle, swipe.size()), swipe);
    pty.write(swipe.substr(0, 100));
    // A request of 16 makes the 100 bytes come in at least seven reads, none above 16.
    EXPECT_EQ(readAll(handle, 100, 16), swipe.substr(0, 100));

    // With a read timeout the read waits for the first byte.
    ASSERT_EQ(SI_SetTimeouts(20000, 0), SI_SUCCESS);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.write("late");
    });
    got = 0;
    EXPECT_EQ(SI_Read(handle, buffer, sizeof buffer, &got, nullptr), SI_SUCCESS);
    writer.join();
    EXPECT_GT(got, 0u);
    // The read may return before all four bytes arrived, so only a prefix of "late" is required.
    EXPECT_EQ(std::string(buffer, got), std::string("late").substr(0, got));
}

TEST_F(TtyBackendTest, UnpluggedPenFailsReadsAndClosesCleanly)
{
    Pty pty;
    system.addPort("ttyUSB0", "1bcc", "0014", "cp210x", pty.slave());
    ASSERT_EQ(count(), 1u);
    SI_HANDLE handle = nullptr;
    ASSERT_EQ(SI_Open(0, &handle), SI_SUCCESS);
    pty.write("tail");
    ASSERT_EQ(readAll(handle, 4), "tail");

    system.unplug("ttyUSB0");
    pty.closeMaster();
    // Listing goes by sysfs, so the pen vanishes from the count as soon as its bus entry is gone.
    EXPECT_EQ(count(), 0u);
    char buffer[640];
    std::uint32_t got = 99;
    EXPECT_EQ(SI_Read(handle, buffer, sizeof buffer, &got, nullptr), SI_DEVICE_IO_FAILED);
    EXPECT_EQ(got, 0u);
    // A pen pulled out still closes successfully; only afterwards is the handle refused.
    EXPECT_EQ(SI_Close(handle), SI_SUCCESS);
    EXPECT_EQ(SI_Close(handle), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_Read(handle, buffer, sizeof buffer, &got, nullptr), SI_INVALID_HANDLE);
}

TEST_F(TtyBackendTest, OpenFailsForAMissingNodeOrSomethingThatIsNoTty)
{
    system.addPort("ttyUSB0", "1bcc", "0014");                    // no device node
    system.addPort("ttyUSB1", "1bcc", "0014", "cp210x", "/dev/null"); // not a tty
    // Both are listed, since listing looks only at sysfs; opening is what fails.
    ASSERT_EQ(count(), 2u);
    SI_HANDLE handle = nullptr;
    EXPECT_EQ(SI_Open(0, &handle), SI_DEVICE_IO_FAILED);
    EXPECT_EQ(SI_Open(1, &handle), SI_DEVICE_IO_FAILED);
    EXPECT_EQ(handle, nullptr);
}

} // namespace

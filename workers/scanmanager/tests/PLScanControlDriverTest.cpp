// TNothing against a scripted driver backend: which device it takes, how it
// sets up the port, and how it behaves when reads fail.

#include "PLLogger.h"
#include "PLScanControl.h"
#include "TempDir.h"
#include "usbxpress/UsbXpressBackend.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace ux = pl::usbxpress;
using Bytes = std::vector<std::uint8_t>;

// What the scripted pen saw and what it answers.
struct Script {
    std::vector<ux::DeviceId> devices;
    std::vector<std::string> opened;           // locations, in order
    std::vector<std::string> calls;            // set-up calls on any port
    std::deque<Bytes> chunks;                  // what reads deliver, then nothing
    SI_STATUS baudStatus = SI_SUCCESS;
    SI_STATUS readStatus = SI_SUCCESS;         // once set, every read fails
    bool countFails = false;
    // A tty whose pen went away never reads again: ports opened before the
    // last unplug stay dead.
    int generation = 0;
};

class ScriptedPort : public ux::Port {
public:
    ScriptedPort(std::shared_ptr<Script> script) : script_(std::move(script)), generation_(script_->generation) {}

    SI_STATUS setBaudRate(std::uint32_t baud) override
    {
        script_->calls.push_back("baud " + std::to_string(baud));
        return script_->baudStatus;
    }
    SI_STATUS setLineControl(const ux::LineControl& line) override
    {
        script_->calls.push_back("line " + std::to_string(line.dataBits) + (line.parity == ux::Parity::None ? "N" : "?")
                                 + (line.extraStopBits ? "2" : "1"));
        return SI_SUCCESS;
    }
    SI_STATUS setFlowControl(const ux::FlowControl& flow) override
    {
        script_->calls.push_back(std::string("flow") + (flow.hardwareHandshake ? " handshake" : "")
                                 + (flow.rtsActive ? " rts" : "") + (flow.dtrActive ? " dtr" : "")
                                 + (flow.xonXoff ? " xon" : ""));
        return SI_SUCCESS;
    }
    SI_STATUS flush(bool transmit, bool receive) override
    {
        script_->calls.push_back(std::string("flush") + (transmit ? " tx" : "") + (receive ? " rx" : ""));
        return SI_SUCCESS;
    }
    SI_STATUS read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t, std::uint32_t& got) override
    {
        got = 0;
        if (generation_ != script_->generation || script_->devices.empty())
            return SI_DEVICE_IO_FAILED;
        if (script_->readStatus != SI_SUCCESS)
            return script_->readStatus;
        if (script_->chunks.empty())
            return SI_SUCCESS;
        Bytes& chunk = script_->chunks.front();
        got = static_cast<std::uint32_t>(std::min<std::size_t>(size, chunk.size()));
        std::copy_n(chunk.begin(), got, buffer);
        chunk.erase(chunk.begin(), chunk.begin() + got);
        if (chunk.empty())
            script_->chunks.pop_front();
        return SI_SUCCESS;
    }

private:
    std::shared_ptr<Script> script_;
    int generation_;
};

class ScriptedBackend : public ux::Backend {
public:
    explicit ScriptedBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::vector<ux::DeviceId> devices() override
    {
        if (script_->countFails)
            throw std::runtime_error("the device list cannot be read");
        return script_->devices;
    }
    SI_STATUS open(const ux::DeviceId& device, std::unique_ptr<ux::Port>& port) override
    {
        script_->opened.push_back(device.location);
        port = std::make_unique<ScriptedPort>(script_);
        return SI_SUCCESS;
    }

private:
    std::shared_ptr<Script> script_;
};

class TNothingDriver : public ::testing::Test {
protected:
    TNothingDriver() { ux::installBackend(std::make_unique<ScriptedBackend>(script)); }
    ~TNothingDriver() override { ux::resetBackend(); }

    void unplug()
    {
        saved = script->devices;
        script->devices.clear();
        ++script->generation;
    }
    void replug() { script->devices = saved; }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::vector<ux::DeviceId> saved;
    pltest::TempHome home;
};

// With two pens the last one in the driver's order is used; the vendor id is
// compared in upper case; a "0014" pen gets its port set up, a "0012" pen
// none.
TEST_F(TNothingDriver, TakesTheLastPenAndSetsUpOnlyA0014)
{
    struct Case {
        const char* product;
        int type;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"0014", 1, {"baud 500000", "flush tx rx", "line 8N1", "flow rts dtr"}},
        {"0012", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        script->devices = {{"1BCC", "0012", "first"}, {"1bcc", c.product, "second"}};
        script->opened.clear();
        script->calls.clear();
        pl::TNothing device;
        ASSERT_TRUE(device.IsConnected());
        EXPECT_EQ(device.DeviceType(), c.type);
        EXPECT_EQ(script->opened, std::vector<std::string>({"second"}));
        EXPECT_EQ(script->calls, c.calls);
        // Checks while connected neither open again nor set up again.
        EXPECT_TRUE(device.IsConnected());
        EXPECT_EQ(script->opened.size(), 1u);
        EXPECT_EQ(script->calls, c.calls);
    }
}

TEST_F(TNothingDriver, OnlyThePensIdsConnect)
{
    struct Case {
        const char* vendor;
        const char* product;
        bool connected;
    };
    for (const Case c : {Case {"1bcc", "0014", true}, Case {"1BCD", "0014", false}, Case {"1BCC", "0013", false}}) {
        script->devices = {{c.vendor, c.product, "pen"}};
        pl::TNothing device;
        EXPECT_EQ(device.IsConnected(), c.connected) << c.vendor << " " << c.product;
    }
}

// A port that refuses its set-up still counts as a connected pen.
TEST_F(TNothingDriver, AFailedSetUpStillConnects)
{
    script->devices = {{"1BCC", "0014", "pen"}};
    script->baudStatus = SI_DEVICE_IO_FAILED;
    pl::TNothing device;
    EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(script->calls, std::vector<std::string>({"baud 500000"}));
}

// A read error ends the swipe with what came before it and keeps the device;
// a device that went away is let go, and a pen that is back by the next
// check is opened afresh: its old handle never reads again.
TEST_F(TNothingDriver, ReadFailuresEndTheSwipeAndAGonePenIsOpenedAfresh)
{
    script->devices = {{"1BCC", "0012", "pen"}};
    pl::TNothing device;
    ASSERT_TRUE(device.IsConnected());
    script->chunks = {Bytes(640, 0xFF), Bytes(640, 0xFF)};
    device.ReadData();
    ASSERT_TRUE(device.Scanning());
    script->readStatus = SI_READ_ERROR;
    device.ReadData();
    EXPECT_FALSE(device.Scanning());
    EXPECT_TRUE(device.Connected());
    EXPECT_EQ(device.PopRawBuffer().size(), 640u);
    script->readStatus = SI_SUCCESS;

    unplug();
    replug();
    device.ReadData();
    EXPECT_FALSE(device.Connected());
    ASSERT_TRUE(device.IsConnected());
    EXPECT_EQ(script->opened.size(), 2u);
    device.ReadData();
    device.ReadData();
    EXPECT_EQ(device.PopRawBuffer().size(), 640u);
}

// A driver that cannot count its devices is reported once per run of
// failures, not at every check, and the pen stays as it was meanwhile.
TEST_F(TNothingDriver, AFailingDeviceCountIsReportedOncePerRun)
{
    pl::TOVLogger& logger = pl::TOVLogger::Create(home.path().string());
    logger.LevelFlags = pl::TOVLogger::DefaultLevelFlags;
    const auto reports = [&] {
        const std::string alerts = pltest::readFile(logger.AlertsLogPath());
        int count = 0;
        for (std::size_t at = alerts.find("Get num devices failed"); at != std::string::npos;
             at = alerts.find("Get num devices failed", at + 1))
            ++count;
        return count;
    };
    script->devices = {{"1BCC", "0012", "pen"}};
    pl::TNothing device;
    device.SetLogger(&logger);
    ASSERT_TRUE(device.IsConnected());
    pltest::writeFile(logger.AlertsLogPath(), "");

    script->countFails = true;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(reports(), 1);
    script->countFails = false;
    EXPECT_TRUE(device.IsConnected());
    script->countFails = true;
    EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(reports(), 2);
}

} // namespace

// The checks and decoding the SI_* functions do before a backend sees a call.

#include "usbxpress/SiUSBXp.h"
#include "usbxpress/UsbXpressBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pl::usbxpress;

// Shared by the backend and every port it opens: the vectors record the arguments each port call
// received, the other fields are the answers tests set before a call.
struct Calls {
    std::vector<std::uint32_t> baudRates;
    std::vector<LineControl> lines;
    std::vector<FlowControl> flows;
    std::vector<std::pair<bool, bool>> flushes;
    std::vector<std::uint32_t> readSizes;
    std::vector<std::uint32_t> readTimeouts;
    SI_STATUS openStatus = SI_SUCCESS;
    SI_STATUS portStatus = SI_SUCCESS;
    // How many bytes a read reports, clipped to the requested size.
    std::uint32_t readAnswer = 0;
};

class RecordingPort : public Port {
public:
    explicit RecordingPort(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    SI_STATUS setBaudRate(std::uint32_t rate) override
    {
        calls_->baudRates.push_back(rate);
        return calls_->portStatus;
    }
    SI_STATUS setLineControl(const LineControl& line) override
    {
        calls_->lines.push_back(line);
        return calls_->portStatus;
    }
    SI_STATUS setFlowControl(const FlowControl& flow) override
    {
        calls_->flows.push_back(flow);
        return calls_->portStatus;
    }
    SI_STATUS flush(bool transmit, bool receive) override
    {
        calls_->flushes.emplace_back(transmit, receive);
        return calls_->portStatus;
    }
    SI_STATUS read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t timeoutMs, std::uint32_t& got) override
    {
        calls_->readSizes.push_back(size);
        calls_->readTimeouts.push_back(timeoutMs);
        // E.g. readAnswer 300 with a request of 640 gives 300 bytes of 0x5A.
        got = std::min(size, calls_->readAnswer);
        std::memset(buffer, 0x5A, got);
        // The status is returned even when got is nonzero, which lets a test check that SI_Read
        // itself zeroes got on failure.
        return calls_->portStatus;
    }

private:
    std::shared_ptr<Calls> calls_;
};

class RecordingBackend : public Backend {
public:
    RecordingBackend(std::vector<DeviceId> devices, std::shared_ptr<Calls> calls)
        : devices_(std::move(devices)), calls_(std::move(calls))
    {
    }
    std::vector<DeviceId> devices() override { return devices_; }
    // On a failing openStatus no port is made and port is left as it was.
    SI_STATUS open(const DeviceId&, std::unique_ptr<Port>& port) override
    {
        if (calls_->openStatus == SI_SUCCESS)
            port = std::make_unique<RecordingPort>(calls_);
        return calls_->openStatus;
    }

private:
    std::vector<DeviceId> devices_;
    std::shared_ptr<Calls> calls_;
};

class SiFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Index 0 reports vendor "1bcc" and product "0012", index 1 "1BCC" and "0014", so tests
        // can see the case of the vendor passed through unchanged.
        installBackend(std::make_unique<RecordingBackend>(
            std::vector<DeviceId>{{"1bcc", "0012", "a"}, {"1BCC", "0014", "b"}}, calls));
    }
    // resetBackend closes every handle and forgets the device list and the timeouts, so no test
    // sees another's state.
    void TearDown() override { resetBackend(); }

    // Lists the devices before opening, so the index refers to the latest list; count - 1 is the
    // last device.
    SI_HANDLE openLast()
    {
        std::uint32_t count = 0;
        EXPECT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
        SI_HANDLE handle = nullptr;
        EXPECT_EQ(SI_Open(count - 1, &handle), SI_SUCCESS);
        return handle;
    }

    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

TEST_F(SiFunctions, CountsAndNamesDevicesByIndex)
{
    // Preset to a value that only an actual write would replace.
    std::uint32_t count = 99;
    ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
    EXPECT_EQ(count, 2u);
    char text[SI_MAX_DEVICE_STRLENGTH];
    ASSERT_EQ(SI_GetProductString(0, text, SI_RETURN_VID), SI_SUCCESS);
    EXPECT_STREQ(text, "1bcc");
    ASSERT_EQ(SI_GetProductString(1, text, SI_RETURN_PID), SI_SUCCESS);
    EXPECT_STREQ(text, "0014");

    // With two devices, index 2 is the first one out of range.
    EXPECT_EQ(SI_GetProductString(2, text, SI_RETURN_VID), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetProductString(0, text, 0), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetProductString(0, text, 5), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetProductString(0, nullptr, SI_RETURN_VID), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_GetNumDevices(nullptr), SI_INVALID_PARAMETER);
    SI_HANDLE handle = nullptr;
    EXPECT_EQ(SI_Open(2, &handle), SI_INVALID_PARAMETER);
    // A refused open leaves the handle untouched at nullptr.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(SI_Open(0, nullptr), SI_INVALID_PARAMETER);
}

TEST_F(SiFunctions, ProductStringNeverOverrunsItsBuffer)
{
    // A 400-character vendor is far longer than any buffer SI_GetProductString may fill.
    installBackend(std::make_unique<RecordingBackend>(
        std::vector<DeviceId>{{std::string(400, 'v'), "0014", "a"}}, calls));
    std::vector<char> text(SI_MAX_DEVICE_STRLENGTH + 16, '#');
    ASSERT_EQ(SI_GetProductString(0, text.data(), SI_RETURN_VID), SI_SUCCESS);
    // Cut to SI_MAX_DEVICE_STRLENGTH - 1 characters plus the terminating NUL, with the '#' just
    // beyond that size unwritten.
    EXPECT_EQ(std::strlen(text.data()), SI_MAX_DEVICE_STRLENGTH - 1u);
    EXPECT_EQ(text[SI_MAX_DEVICE_STRLENGTH], '#');
}

TEST_F(SiFunctions, OpenFailureOfTheBackendIsPassedOn)
{
    calls->openStatus = SI_DEVICE_IO_FAILED;
    std::uint32_t count = 0;
    ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
    SI_HANDLE handle = nullptr;
    // The backend's status comes back unchanged rather than as a generic failure.
    EXPECT_EQ(SI_Open(0, &handle), SI_DEVICE_IO_FAILED);
}

TEST_F(SiFunctions, ClosedAndUnknownHandlesAreInvalidEverywhere)
{
    SI_HANDLE handle = openLast();
    SI_HANDLE other = openLast();
    // Two opens of the same device give two distinct handles.
    EXPECT_NE(handle, other);
    ASSERT_EQ(SI_Close(handle), SI_SUCCESS);
    std::uint8_t buffer[640];
    std::uint32_t got = 77;
    for (SI_HANDLE bad : {handle, static_cast<SI_HANDLE>(nullptr)}) {
        EXPECT_EQ(SI_Close(bad), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_SetBaudRate(bad, 500000), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_SetLineControl(bad, 0x0800), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_SetFlowControl(bad, 0, 1, 1, 0, 0, 0), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_FlushBuffers(bad, 1, 1), SI_INVALID_HANDLE);
        EXPECT_EQ(SI_Read(bad, buffer, 640, &got, nullptr), SI_INVALID_HANDLE);
        // Even a refused handle leaves got at 0, not at the 77 preset.
        EXPECT_EQ(got, 0u);
    }
    // A new open never hands out the closed handle again.
    SI_HANDLE third = openLast();
    EXPECT_NE(third, handle);
    EXPECT_EQ(SI_SetBaudRate(other, 500000), SI_SUCCESS);
    // The refused SI_SetLineControl calls never reached a port.
    EXPECT_TRUE(calls->lines.empty());
}

TEST_F(SiFunctions, LineControlWordsAreDecodedOrRefused)
{
    struct Case {
        std::uint16_t word;
        SI_STATUS status;
        int dataBits = 0;
        Parity parity = Parity::None;
        bool extraStopBits = false;
    };
    // As the cases show, the high byte gives the data bits, the next nibble the parity (0 none to
    // 4 space) and the low nibble the stop bits (0 one, 1 one and a half, 2 two): 0x0812 is 8
    // bits, odd, two stop bits; 0x0803, 0x0850, 0x0400, 0x0900 and 0x0008 each carry one field out
    // of range.
    const Case cases[] = {
        {0x0800, SI_SUCCESS, 8, Parity::None, false},
        {0x0812, SI_SUCCESS, 8, Parity::Odd, true},
        {0x0720, SI_SUCCESS, 7, Parity::Even, false},
        {0x0630, SI_SUCCESS, 6, Parity::Mark, false},
        {0x0541, SI_SUCCESS, 5, Parity::Space, true}, // 1.5 stop bits
        {0x0801, SI_INVALID_PARAMETER},               // 1.5 stop bits need 5 data bits
        {0x0803, SI_INVALID_PARAMETER},
        {0x0850, SI_INVALID_PARAMETER},
        {0x0400, SI_INVALID_PARAMETER},
        {0x0900, SI_INVALID_PARAMETER},
        {0x0008, SI_INVALID_PARAMETER},
    };
    SI_HANDLE handle = openLast();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        calls->lines.clear();
        ASSERT_EQ(SI_SetLineControl(handle, c.word), c.status);
        if (c.status != SI_SUCCESS) {
            // A refused word never reaches the port.
            EXPECT_TRUE(calls->lines.empty());
            continue;
        }
        ASSERT_EQ(calls->lines.size(), 1u);
        EXPECT_EQ(calls->lines[0].dataBits, c.dataBits);
        EXPECT_EQ(calls->lines[0].parity, c.parity);
        EXPECT_EQ(calls->lines[0].extraStopBits, c.extraStopBits);
    }
}

TEST_F(SiFunctions, FlowControlCodesAreDecodedOrRefused)
{
    struct Case {
        std::uint8_t cts, rts, dtr, dsr, dcd;
        std::int32_t xonXoff;
        SI_STATUS status;
        FlowControl flow;
    };
    // A CTS code of 1 or an RTS code of 2 turns on the hardware handshake, and then rtsActive
    // stays false; a DSR or DCD code of 1 is refused, as are CTS 2, RTS 3 and DTR 2.
    const Case cases[] = {
        // The pen's integration time 3: RTS = 3 & 1, DTR = 3 >> 1.
        {0, 1, 1, 0, 0, 0, SI_SUCCESS, {false, true, true, false}},
        {0, 0, 1, 0, 0, 0, SI_SUCCESS, {false, false, true, false}},
        {0, 1, 0, 0, 0, 0, SI_SUCCESS, {false, true, false, false}},
        {0, 0, 0, 0, 0, 1, SI_SUCCESS, {false, false, false, true}},
        {1, 0, 0, 0, 0, 0, SI_SUCCESS, {true, false, false, false}},
        {0, 2, 1, 0, 0, 0, SI_SUCCESS, {true, false, true, false}},
        {2, 0, 0, 0, 0, 0, SI_INVALID_PARAMETER, {}},
        {0, 3, 0, 0, 0, 0, SI_INVALID_PARAMETER, {}},
        {0, 0, 2, 0, 0, 0, SI_INVALID_PARAMETER, {}},
        {0, 0, 0, 1, 0, 0, SI_INVALID_PARAMETER, {}},
        {0, 0, 0, 0, 1, 0, SI_INVALID_PARAMETER, {}},
    };
    SI_HANDLE handle = openLast();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.cts) << int(c.rts) << int(c.dtr) << int(c.dsr) << int(c.dcd)
                                        << c.xonXoff);
        calls->flows.clear();
        ASSERT_EQ(SI_SetFlowControl(handle, c.cts, c.rts, c.dtr, c.dsr, c.dcd, c.xonXoff), c.status);
        if (c.status != SI_SUCCESS) {
            EXPECT_TRUE(calls->flows.empty());
            continue;
        }
        ASSERT_EQ(calls->flows.size(), 1u);
        EXPECT_EQ(calls->flows[0].hardwareHandshake, c.flow.hardwareHandshake);
        EXPECT_EQ(calls->flows[0].rtsActive, c.flow.rtsActive);
        EXPECT_EQ(calls->flows[0].dtrActive, c.flow.dtrActive);
        EXPECT_EQ(calls->flows[0].xonXoff, c.flow.xonXoff);
    }
}

TEST_F(SiFunctions, BaudRatesFlushesAndTheirStatuses)
{
    SI_HANDLE handle = openLast();
    EXPECT_EQ(SI_SetBaudRate(handle, 500000), SI_SUCCESS);
    EXPECT_EQ(SI_SetBaudRate(handle, 9600), SI_SUCCESS);
    // 500000 is the highest rate accepted; 500001 and 0 never reach the port.
    EXPECT_EQ(SI_SetBaudRate(handle, 500001), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_SetBaudRate(handle, 0), SI_INVALID_PARAMETER);
    EXPECT_EQ(calls->baudRates, (std::vector<std::uint32_t>{500000, 9600}));

    EXPECT_EQ(SI_FlushBuffers(handle, 1, 1), SI_SUCCESS);
    // Any nonzero flag counts as true, so 7 becomes a receive flush.
    EXPECT_EQ(SI_FlushBuffers(handle, 0, 7), SI_SUCCESS);
    // Flushing nothing succeeds without calling the port, which is why only two flushes are
    // recorded.
    EXPECT_EQ(SI_FlushBuffers(handle, 0, 0), SI_SUCCESS);
    EXPECT_EQ(calls->flushes, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));

    // From here on every port call fails, and SI_* passes the status on.
    calls->portStatus = SI_DEVICE_IO_FAILED;
    EXPECT_EQ(SI_SetBaudRate(handle, 500000), SI_DEVICE_IO_FAILED);
    EXPECT_EQ(SI_FlushBuffers(handle, 1, 0), SI_DEVICE_IO_FAILED);
}

TEST_F(SiFunctions, ReadChecksItsArgumentsAndUsesTheReadTimeout)
{
    SI_HANDLE handle = openLast();
    std::uint8_t buffer[1000];
    std::uint32_t got = 0;
    int overlapped = 0;
    EXPECT_EQ(SI_Read(handle, buffer, 0, &got, nullptr), SI_INVALID_REQUEST_LENGTH);
    EXPECT_EQ(SI_Read(handle, buffer, SI_MAX_READ_SIZE + 1, &got, nullptr), SI_INVALID_REQUEST_LENGTH);
    EXPECT_EQ(SI_Read(handle, nullptr, 640, &got, nullptr), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_Read(handle, buffer, 640, nullptr, nullptr), SI_INVALID_PARAMETER);
    EXPECT_EQ(SI_Read(handle, buffer, 640, &got, &overlapped), SI_INVALID_PARAMETER);
    // All five refused reads were stopped before the port.
    EXPECT_TRUE(calls->readSizes.empty());

    std::uint32_t readTimeout = 1, writeTimeout = 1;
    ASSERT_EQ(SI_GetTimeouts(&readTimeout, &writeTimeout), SI_SUCCESS);
    // After resetBackend both timeouts read back as 0.
    EXPECT_EQ(readTimeout, 0u);
    EXPECT_EQ(writeTimeout, 0u);
    ASSERT_EQ(SI_SetTimeouts(25, 40), SI_SUCCESS);
    ASSERT_EQ(SI_GetTimeouts(&readTimeout, &writeTimeout), SI_SUCCESS);
    EXPECT_EQ(readTimeout, 25u);
    EXPECT_EQ(writeTimeout, 40u);
    EXPECT_EQ(SI_GetTimeouts(nullptr, &writeTimeout), SI_INVALID_PARAMETER);

    calls->readAnswer = 300;
    ASSERT_EQ(SI_Read(handle, buffer, 640, &got, nullptr), SI_SUCCESS);
    EXPECT_EQ(got, 300u);
    // The read timeout, not the write timeout, is what the port receives.
    EXPECT_EQ(calls->readTimeouts.back(), 25u);

    // A failed read reports no bytes, whatever the port left behind.
    calls->portStatus = SI_READ_ERROR;
    got = 5;
    // The port still answers 300 bytes here together with the error status, yet got comes back 0.
    EXPECT_EQ(SI_Read(handle, buffer, 640, &got, nullptr), SI_READ_ERROR);
    EXPECT_EQ(got, 0u);
}

} // namespace

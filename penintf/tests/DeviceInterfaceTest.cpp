/*
 * Drives DeviceInterface, the object behind the exported calls, through a factory that gives every
 * init a FakeBackend over one shared FakeWorld. Tests change device presence through the fake
 * watcher, send pen reports through the fake pen and completions through the fake transfers, then
 * check the integer answers, the host message codes in order and the driver requests. TearDown
 * destroys the interface while it may still be running and requires no violations and no live
 * transfers, so every test also checks the unload.
 */
#include "DeviceInterface.h"
#include "FakePenBackend.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ovintrf::BulkScanReader;
using ovintrf::DeviceClass;
using ovintrf::DeviceInterface;
using ovintrf::DriverRequest;
using ovintrf::TransferStatus;
using ovintrf::fake::FakeBackend;
using ovintrf::fake::FakeWorld;
using Bytes = std::vector<std::uint8_t>;

int hostWindow;  // any non-null address stands for the host window

class DeviceInterfaceTest : public testing::Test {
protected:
    void TearDown() override
    {
        library.reset();  // the unload
        EXPECT_EQ(world->violations(), 0);
        EXPECT_EQ(world->liveTransfers(), 0u);
    }

    void plugBoth()
    {
        world->setPresent(DeviceClass::Bulk, true);
        world->setPresent(DeviceClass::PenHid, true);
    }

    void initialise()
    {
        // waitWatcherIdle returns once the watcher thread has taken every queued change and is
        // blocked waiting again, so everything init triggered has been handled.
        ASSERT_EQ(library->init(&hostWindow), 1);
        ASSERT_TRUE(world->waitWatcherIdle());
    }

    // Both classes are present before init, so the interface connects during init and the reader
    // has all its reads submitted.
    void connect()
    {
        plugBoth();
        initialise();
        ASSERT_EQ(library->isDeviceConnected(), 1);
        ASSERT_TRUE(world->waitInFlight(BulkScanReader::kReadsInFlight));
    }

    // Every message waiting now, in order.
    std::vector<std::uint32_t> messages()
    {
        std::vector<std::uint32_t> codes;
        OviMessage message{};
        // Each message must carry the window given to init and the name messageName gives for its
        // code.
        while (library->takeMessage(&message, 0) == 1) {
            EXPECT_EQ(message.window, &hostWindow);
            EXPECT_STREQ(message.name, ovintrf::messageName(message.message));
            codes.push_back(message.message);
        }
        return codes;
    }

    void pen(Bytes report)
    {
        // waitPenIdle needs the queue empty and the reader back in read, so the handler for this
        // report has returned before messages are checked.
        world->report(std::move(report));
        ASSERT_TRUE(world->waitPenIdle());
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    // The factory captures the shared world, so every backend it builds sees the same devices and
    // counters.
    std::unique_ptr<DeviceInterface> library =
        std::make_unique<DeviceInterface>([w = world] { return std::make_unique<FakeBackend>(w); });
};

using Codes = std::vector<std::uint32_t>;

TEST_F(DeviceInterfaceTest, AnswersBeforeInitialisation)
{
    std::array<std::uint8_t, 8> buffer{};
    struct Row {
        const char* call;
        std::function<std::int32_t()> run;
        std::int32_t expected;
    };
    // A refused init (null window) must leave the same answers as before any init, and nothing is
    // opened.
    const Row rows[] = {
        {"isEmpty", [&] { return library->isEmpty(); }, 1},
        {"bufferSize", [&] { return library->bufferSize(); }, 0},
        {"bufferUsed", [&] { return library->bufferUsed(); }, 0},
        {"isDeviceConnected", [&] { return library->isDeviceConnected(); }, 0},
        {"readDataChunk", [&] { return library->readDataChunk(buffer.data(), 8); }, 0},
        {"flush", [&] { return library->flush(); }, 0},
        {"getPin", [&] { return library->getPin(buffer.data(), 8); }, 0},
        {"exit", [&] { return library->exit(); }, 1},
        {"init with a null window", [&] { return library->init(nullptr); }, 0},
        {"isEmpty after a refused init", [&] { return library->isEmpty(); }, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.run(), row.expected) << row.call;
    EXPECT_EQ(world->bulkOpens(), 0);
}

TEST_F(DeviceInterfaceTest, SecondInitSetsNothingUpAgain)
{
    connect();
    // A second init returns 1 even with a null window and opens nothing again; the ring size stays
    // 180000.
    EXPECT_EQ(library->init(&hostWindow), 1);
    EXPECT_EQ(library->init(nullptr), 1);
    EXPECT_EQ(world->bulkOpens(), 1);
    EXPECT_EQ(library->bufferSize(), 180000);
}

TEST_F(DeviceInterfaceTest, InitFailsWhenPlugAndUnplugCannotBeFollowed)
{
    plugBoth();
    world->failWatch(true);
    // Without a watcher init fails and opens neither device; clearing the failure and connecting
    // afterwards shows nothing was left half set up.
    EXPECT_EQ(library->init(&hostWindow), 0);
    EXPECT_EQ(library->isDeviceConnected(), 0);
    EXPECT_EQ(world->bulkOpens(), 0);
    world->failWatch(false);
    connect();
}

TEST_F(DeviceInterfaceTest, DevicesPresentAtInitConnectWithoutAMessage)
{
    connect();
    EXPECT_EQ(messages(), Codes{});
}

TEST_F(DeviceInterfaceTest, ConnectAndDisconnectAreToldExactlyOnce)
{
    // Connected needs both classes present; repeated arrivals give no second message or open, and
    // two unplugs give one disconnect.
    initialise();
    EXPECT_EQ(library->isDeviceConnected(), 0);

    world->plug(DeviceClass::Bulk);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{});  // half a scanner
    world->plug(DeviceClass::PenHid);
    world->plug(DeviceClass::PenHid);  // repeated arrivals change nothing
    world->plug(DeviceClass::Bulk);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_CONNECTED});
    EXPECT_EQ(library->isDeviceConnected(), 1);
    EXPECT_EQ(world->bulkOpens(), 1);

    world->unplug(DeviceClass::Bulk);
    world->unplug(DeviceClass::PenHid);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_DISCONNECTED});
    EXPECT_EQ(library->isDeviceConnected(), 0);

    world->plug(DeviceClass::PenHid);
    world->plug(DeviceClass::Bulk);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_CONNECTED});
}

TEST_F(DeviceInterfaceTest, UnpluggingThePenAloneDisconnects)
{
    // The pen alone going away is enough to end the connection.
    connect();
    world->unplug(DeviceClass::PenHid);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_DISCONNECTED});
    EXPECT_EQ(library->isDeviceConnected(), 0);
}

TEST_F(DeviceInterfaceTest, PenNodeThatAppearsAfterItsArrivalIsStillOpened)
{
    world->plug(DeviceClass::Bulk);
    initialise();
    // The arrival is queued while the pen is still absent, so the first open fails; the interface
    // must try again on its own, which the 10 s wait below allows for.
    world->announce(DeviceClass::PenHid);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(library->isDeviceConnected(), 0);
    world->setPresent(DeviceClass::PenHid, true);
    OviMessage message{};
    ASSERT_EQ(library->takeMessage(&message, 10000), 1);
    EXPECT_EQ(message.message, OVI_MSG_DEVICE_CONNECTED);
    EXPECT_EQ(library->isDeviceConnected(), 1);
}

TEST_F(DeviceInterfaceTest, PenStartsAndStopsStreamingOnlyWhenConnected)
{
    // The pen alone: reports are not passed on and nothing is sent.
    world->setPresent(DeviceClass::PenHid, true);
    initialise();
    // Before the bulk device arrives, pen reports produce neither messages nor requests.
    pen({0, 0});
    pen({1, 0});
    EXPECT_EQ(messages(), Codes{});
    EXPECT_TRUE(world->requests().empty());

    world->plug(DeviceClass::Bulk);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_CONNECTED});

    // Every report gives a message, zero reports PEN_DOWN and these non-zero ones PEN_UP, while a
    // streaming request goes out only when the state changes: down, up, down.
    pen({0, 0});
    pen({0, 0});
    pen({1, 0});
    pen({0, 1});
    pen({0});
    EXPECT_EQ(messages(), (Codes{OVI_MSG_PEN_DOWN, OVI_MSG_PEN_DOWN, OVI_MSG_PEN_UP, OVI_MSG_PEN_UP, OVI_MSG_PEN_DOWN}));
    EXPECT_EQ(world->requests(), (std::vector<DriverRequest>{DriverRequest::StartStreaming,
                                                             DriverRequest::StopStreaming,
                                                             DriverRequest::StartStreaming}));

    world->unplug(DeviceClass::Bulk);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_DISCONNECTED});
}

TEST_F(DeviceInterfaceTest, FailedPenReadEndsReportsUntilThePenIsReopened)
{
    connect();
    world->failPenRead();
    // The reader whose read failed takes no more reports; the report below stays queued until the
    // pen is reopened, and the new reader turns it into PEN_DOWN after the connect message.
    ASSERT_TRUE(world->waitReportsTaken());
    world->report({0, 0});  // not taken by a reader whose device failed
    world->unplug(DeviceClass::PenHid);
    ASSERT_TRUE(world->waitWatcherIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_DEVICE_DISCONNECTED});
    world->plug(DeviceClass::PenHid);
    ASSERT_TRUE(world->waitWatcherIdle());
    ASSERT_TRUE(world->waitPenIdle());
    EXPECT_EQ(messages(), (Codes{OVI_MSG_DEVICE_CONNECTED, OVI_MSG_PEN_DOWN}));
}

TEST_F(DeviceInterfaceTest, FullRingTellsOverrunOncePerEpisode)
{
    connect();
    // The stream is a running counter, so the kept bytes can be checked.
    std::uint32_t counter = 0;
    // Byte n of the stream is n % 251, so the first 100 bytes read back must equal their own index
    // % 251.
    auto arrive = [&](std::size_t length) {
        Bytes bytes(length);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(counter++ % 251);
        world->complete(TransferStatus::Completed, std::move(bytes));
    };
    // Exactly fills the 180000-byte ring; the next 10 plus kReadSize bytes are all lost and told
    // once.
    for (std::size_t i = 0; i < 180000 / BulkScanReader::kReadSize; ++i)
        arrive(BulkScanReader::kReadSize);
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(library->bufferUsed(), 180000);
    EXPECT_EQ(messages(), Codes{});

    arrive(10);
    arrive(BulkScanReader::kReadSize);
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_BUFFER_OVERRUN});

    Bytes chunk(100);
    // A negative length or a null buffer reads nothing and leaves the ring full.
    EXPECT_EQ(library->readDataChunk(chunk.data(), -5), 0);
    EXPECT_EQ(library->readDataChunk(nullptr, 100), 0);
    EXPECT_EQ(library->bufferUsed(), 180000);
    ASSERT_EQ(library->readDataChunk(chunk.data(), 100), 100);
    for (std::size_t k = 0; k < chunk.size(); ++k)
        ASSERT_EQ(chunk[k], k % 251) << k;

    // 100 bytes were freed, so of 101 one is lost: a new episode and a new message.
    arrive(101);
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(messages(), Codes{OVI_MSG_BUFFER_OVERRUN});

    EXPECT_EQ(library->flush(), 1);
    EXPECT_EQ(library->isEmpty(), 1);
    EXPECT_EQ(library->bufferUsed(), 0);
}

TEST_F(DeviceInterfaceTest, ReadsTheWholeStreamInSmallChunks)
{
    connect();
    Bytes sent;
    // Twelve completions of 1000 + 313 * i bytes, 32658 in all, well under the ring size; reading
    // them back 640 at a time must return the same bytes in order.
    for (int i = 0; i < 12; ++i) {
        Bytes bytes(1000 + 313 * i);
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<std::uint8_t>((sent.size() + k) * 7 + 3);
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        world->complete(TransferStatus::Completed, std::move(bytes));
    }
    ASSERT_TRUE(world->waitBulkIdle());
    Bytes received;
    std::array<std::uint8_t, 640> chunk{};
    while (library->isEmpty() == 0) {
        const std::int32_t got = library->readDataChunk(chunk.data(), static_cast<std::int32_t>(chunk.size()));
        received.insert(received.end(), chunk.begin(), chunk.begin() + got);
    }
    EXPECT_EQ(received, sent);
}

TEST_F(DeviceInterfaceTest, IdentificationIsReadOnlyWithALengthOfEight)
{
    connect();
    world->setIdentification({9, 8, 7, 6, 5, 4, 3, 2});
    std::array<std::uint8_t, 16> buffer{};
    // Only a length of exactly 8 with a non-null buffer reaches the device; every other call sends
    // no request and leaves the buffer untouched.
    for (std::int32_t length : {0, 4, 7, 9, 16, -8}) {
        EXPECT_EQ(library->getPin(buffer.data(), length), 0) << length;
    }
    EXPECT_EQ(library->getPin(nullptr, 8), 0);
    EXPECT_TRUE(world->requests().empty());
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 16>{}));

    ASSERT_EQ(library->getPin(buffer.data(), 8), 1);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 16>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(world->requests(), (std::vector<DriverRequest>{DriverRequest::ReadIdentification}));

    // A three-byte reply from the device makes the call fail.
    world->setIdentification({1, 2, 3});
    EXPECT_EQ(library->getPin(buffer.data(), 8), 0);
}

TEST_F(DeviceInterfaceTest, IdentificationNeedsTheBulkDevice)
{
    world->setPresent(DeviceClass::PenHid, true);
    initialise();
    std::array<std::uint8_t, 8> buffer{};
    // With only the pen present there is no bulk device to ask.
    EXPECT_EQ(library->getPin(buffer.data(), 8), 0);
}

TEST_F(DeviceInterfaceTest, ExitStopsReadingAndInitStartsAgain)
{
    // Pending reads come back two rounds after cancellation, each with one byte, while exit is
    // stopping the reader.
    world->setCancellation(2, Bytes{5});
    connect();
    world->complete(TransferStatus::Completed, Bytes{1, 2, 3});
    ASSERT_TRUE(world->waitBulkIdle());
    pen({0, 0});
    world->plug(DeviceClass::Bulk);  // already open: not opened twice
    ASSERT_TRUE(world->waitWatcherIdle());

    // Exit stops streaming after ending the reading and drops the ring contents, so the answers
    // match those before init.
    EXPECT_EQ(library->exit(), 1);
    EXPECT_EQ(world->liveTransfers(), 0u);
    EXPECT_EQ(library->isDeviceConnected(), 0);
    EXPECT_EQ(library->bufferUsed(), 0);
    EXPECT_EQ(library->isEmpty(), 1);
    EXPECT_EQ(world->requests(), (std::vector<DriverRequest>{DriverRequest::StartStreaming,
                                                             DriverRequest::EndOfReading,
                                                             DriverRequest::StopStreaming}));
    // Unplugging while not initialised goes unnoticed.
    world->unplug(DeviceClass::Bulk);
    EXPECT_EQ(library->exit(), 1);

    world->setPresent(DeviceClass::Bulk, true);
    // Init after exit builds a new queue and ring and opens the bulk device again.
    ASSERT_EQ(library->init(&hostWindow), 1);
    EXPECT_EQ(messages(), Codes{});  // a fresh queue
    EXPECT_EQ(library->isDeviceConnected(), 1);
    EXPECT_EQ(world->bulkOpens(), 2);
    EXPECT_EQ(library->isEmpty(), 1);  // a fresh ring buffer
    ASSERT_TRUE(world->waitInFlight(BulkScanReader::kReadsInFlight));
    world->complete(TransferStatus::Completed, Bytes{4});
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(library->bufferUsed(), 1);
}

TEST_F(DeviceInterfaceTest, UnloadWhileReadingFreesNothingInUse)
{
    // Four rounds per cancelled read: destroying the interface must wait for every read before
    // freeing it.
    world->setCancellation(4, Bytes{7, 7, 7});
    connect();
    pen({0, 0});
    world->complete(TransferStatus::Completed, Bytes(4500, 1));
    library.reset();
    EXPECT_EQ(world->liveTransfers(), 0u);
}

// The descriptor must be readable exactly while messages wait: after the connect and pen-down
// messages are both taken, it no longer is.
TEST_F(DeviceInterfaceTest, MessageDescriptorIsReadableWhileMessagesWait)
{
    initialise();
    const int fd = library->messageFd();
    ASSERT_GE(fd, 0);
    auto readable = [fd] {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    world->plug(DeviceClass::Bulk);
    world->plug(DeviceClass::PenHid);
    ASSERT_TRUE(world->waitWatcherIdle());
    pen({0, 0});
    EXPECT_TRUE(readable());
    OviMessage message{};
    ASSERT_EQ(library->takeMessage(&message, 0), 1);
    EXPECT_TRUE(readable());
    ASSERT_EQ(library->takeMessage(&message, 0), 1);
    EXPECT_EQ(message.message, OVI_MSG_PEN_DOWN);
    EXPECT_FALSE(readable());
    // A null message pointer takes nothing.
    EXPECT_EQ(library->takeMessage(nullptr, 0), 0);
}

} // namespace

/*
 * Drives BulkScanReader against a FakeWorld: each test injects completions, cancellations or an
 * unplug, waits until the reader's event thread is idle again, then checks the ring contents, the
 * overrun messages on the host queue, the driver requests sent and how many reads are submitted.
 * TearDown stops the reader and requires that the world saw no rule violation and that every
 * transfer object was destroyed.
 */
#include "BulkScanReader.h"
#include "FakePenBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using ovintrf::BulkScanReader;
using ovintrf::DeviceClass;
using ovintrf::DriverRequest;
using ovintrf::HostMessageQueue;
using ovintrf::TransferStatus;
using ovintrf::fake::FakeBackend;
using ovintrf::fake::FakeWorld;
using Bytes = std::vector<std::uint8_t>;

class BulkScanReaderTest : public testing::Test {
protected:
    void SetUp() override { world->setPresent(DeviceClass::Bulk, true); }

    void TearDown() override
    {
        reader.stop();
        EXPECT_EQ(world->violations(), 0);
        EXPECT_EQ(world->liveTransfers(), 0u);
    }

    // Injected completions are paired only with reads already submitted, so tests wait for all
    // kReadsInFlight reads before feeding data.
    void startReading(std::size_t capacity = BulkScanReader::kRingCapacity)
    {
        ASSERT_TRUE(reader.setUp(capacity));
        ASSERT_TRUE(reader.start(backend));
        ASSERT_TRUE(world->waitInFlight(BulkScanReader::kReadsInFlight));
    }

    Bytes readAll()
    {
        // Sized to used() first, then shrunk to what readChunk actually copied.
        Bytes out(reader.used());
        out.resize(reader.readChunk(out.data(), out.size()));
        return out;
    }

    std::size_t overrunMessages()
    {
        std::size_t count = 0;
        OviMessage message{};
        // A timeout of 0 drains the queue without blocking; this reader only ever posts overrun
        // messages.
        while (messages.take(message, std::chrono::milliseconds(0))) {
            EXPECT_EQ(message.message, OVI_MSG_BUFFER_OVERRUN);
            ++count;
        }
        return count;
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    FakeBackend backend{world};
    HostMessageQueue messages;
    BulkScanReader reader{messages};
};

TEST_F(BulkScanReaderTest, NoDeviceLeavesTheReaderClosed)
{
    world->setPresent(DeviceClass::Bulk, false);
    ASSERT_TRUE(reader.setUp());
    EXPECT_FALSE(reader.start(backend));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.startStreaming());
    std::array<std::uint8_t, 8> id{};
    EXPECT_FALSE(reader.readIdentification(id));
    EXPECT_TRUE(world->requests().empty());
}

TEST_F(BulkScanReaderTest, KeepsFourReadsInFlightAsDataArrives)
{
    startReading();
    // Each completion fills a whole read; the reader must resubmit every one, so the count of
    // submitted reads is back at four once idle.
    for (int i = 0; i < 10; ++i)
        world->complete(TransferStatus::Completed, Bytes(BulkScanReader::kReadSize, static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(world->inFlight(), BulkScanReader::kReadsInFlight);
    EXPECT_EQ(reader.used(), 10 * BulkScanReader::kReadSize);
}

TEST_F(BulkScanReaderTest, FailedReadsInBetweenKeepTheByteOrder)
{
    // Error completions and the empty completion add no bytes, and the rest must land in the order
    // the completions were injected.
    startReading();
    world->complete(TransferStatus::Completed, Bytes{'A', 'B'});
    world->complete(TransferStatus::Error, Bytes{'x', 'x', 'x'});
    world->complete(TransferStatus::Completed, Bytes{'C', 'D', 'E'});
    world->complete(TransferStatus::Error);
    world->complete(TransferStatus::Error);
    world->complete(TransferStatus::Completed, Bytes{'F'});
    world->complete(TransferStatus::Completed, Bytes{});
    world->complete(TransferStatus::Completed, Bytes{'G', 'H'});
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(readAll(), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
    // A failed read is issued again: the device still has four to fill.
    EXPECT_EQ(world->inFlight(), BulkScanReader::kReadsInFlight);
}

TEST_F(BulkScanReaderTest, OverrunIsToldOncePerEpisodeAndRearmedByReadingOrFlushing)
{
    startReading(10);
    auto arrive = [this](Bytes bytes) {
        world->complete(TransferStatus::Completed, std::move(bytes));
        EXPECT_TRUE(world->waitBulkIdle());
    };

    // With capacity 10: 8 bytes fit; then 3 arrive with 2 free, so 1 is lost and one message goes
    // out; then 2 arrive with 0 free, both lost, no new message.
    arrive({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(overrunMessages(), 0u);
    arrive({9, 10, 11});  // one byte does not fit
    EXPECT_EQ(overrunMessages(), 1u);
    arrive({12, 13});     // same episode
    EXPECT_EQ(overrunMessages(), 0u);

    std::array<std::uint8_t, 3> first{};
    ASSERT_EQ(reader.readChunk(first.data(), first.size()), 3u);
    EXPECT_EQ(first, (std::array<std::uint8_t, 3>{1, 2, 3}));
    arrive({14, 15, 16, 17});  // three fit, one is lost: a new episode
    EXPECT_EQ(overrunMessages(), 1u);
    // Seven bytes are left after reading 3, plus the three that fitted from the second episode.
    EXPECT_EQ(readAll(), (Bytes{4, 5, 6, 7, 8, 9, 10, 14, 15, 16}));

    // Reading an empty buffer re-arms as well.
    arrive(Bytes(11, 20));
    EXPECT_EQ(overrunMessages(), 1u);
    // Flushing also re-arms, so the next overflow is told again; of the 12 bytes after it only the
    // first 10 are kept.
    reader.flush();
    EXPECT_TRUE(reader.isEmpty());
    arrive(Bytes(12, 21));
    EXPECT_EQ(overrunMessages(), 1u);
    EXPECT_EQ(readAll(), Bytes(10, 21));
}

TEST_F(BulkScanReaderTest, StoppingDrainsEveryPendingReadBeforeFreeingIt)
{
    // Cancelled reads complete late and still write into their buffers: a
    // buffer freed before its completion would be written after the free.
    world->setCancellation(3, Bytes{0xAB, 0xCD});
    // Each cancelled read completes only after three extra event rounds and then delivers 0xAB
    // 0xCD, so stop must keep handling events until all four have come back.
    startReading();
    world->complete(TransferStatus::Completed, Bytes{1, 2});
    ASSERT_TRUE(world->waitBulkIdle());

    reader.stop();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(world->liveTransfers(), 0u);
    EXPECT_EQ(world->inFlight(), 0u);
    // Streaming was never started, so ending the reading is the only request sent.
    EXPECT_EQ(world->requests(), (std::vector<DriverRequest>{DriverRequest::EndOfReading}));
    // What arrived before the cancellation took effect is kept, after the
    // earlier data.
    EXPECT_EQ(readAll(), (Bytes{1, 2, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}));
}

TEST_F(BulkScanReaderTest, UnpluggedDeviceEndsItsReadsAndStopsCleanly)
{
    // After the unplug each submitted read completes with NoDevice, and a resubmit would fail
    // because the device is gone.
    startReading();
    world->unplug(DeviceClass::Bulk);
    ASSERT_TRUE(world->waitInFlight(0));
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(world->inFlight(), 0u);  // nothing issued to a device that is gone
    reader.stop();
    EXPECT_EQ(world->liveTransfers(), 0u);
}

// A second start or stop while already in that state sends nothing; stopping the reader while
// streaming sends EndOfReading and then StopStreaming.
TEST_F(BulkScanReaderTest, StreamingRequestsAreSentOnceEachWay)
{
    startReading();
    EXPECT_TRUE(reader.startStreaming());
    EXPECT_TRUE(reader.startStreaming());
    reader.stopStreaming();
    reader.stopStreaming();
    EXPECT_TRUE(reader.startStreaming());
    reader.stop();  // still streaming: told to stop after the end of reading
    EXPECT_EQ(world->requests(),
              (std::vector<DriverRequest>{DriverRequest::StartStreaming, DriverRequest::StopStreaming,
                                          DriverRequest::StartStreaming, DriverRequest::EndOfReading,
                                          DriverRequest::StopStreaming}));
}

TEST_F(BulkScanReaderTest, IdentificationNeedsAllEightBytes)
{
    startReading();
    std::array<std::uint8_t, 8> id{};
    world->setIdentification({8, 7, 6, 5, 4, 3, 2, 1});
    ASSERT_TRUE(reader.readIdentification(id));
    EXPECT_EQ(id, (std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
    // The reply must be exactly as long as the buffer; four bytes for eight is refused.
    world->setIdentification({1, 2, 3, 4});
    EXPECT_FALSE(reader.readIdentification(id));
}

TEST_F(BulkScanReaderTest, RestartsAfterStop)
{
    // setUp is not called again, so the ring keeps the byte from before the stop; the device
    // itself is opened a second time.
    startReading();
    world->complete(TransferStatus::Completed, Bytes{1});
    ASSERT_TRUE(world->waitBulkIdle());
    reader.stop();
    ASSERT_TRUE(reader.start(backend));
    ASSERT_TRUE(world->waitInFlight(BulkScanReader::kReadsInFlight));
    world->complete(TransferStatus::Completed, Bytes{2});
    ASSERT_TRUE(world->waitBulkIdle());
    EXPECT_EQ(readAll(), (Bytes{1, 2}));
    EXPECT_EQ(world->bulkOpens(), 2);
}

} // namespace

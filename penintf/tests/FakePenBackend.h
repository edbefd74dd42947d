#pragma once

// A backend without hardware: the test plugs and unplugs devices, completes
// the bulk reads in the order they were submitted, sends pen reports, and
// sees every driver request. Completions run on the reader's thread inside
// handleEvents(), as with a real device.
//
// The fake also checks the rules of the transfer contract: a transfer
// destroyed while its completion is due, submitted twice, or still alive when
// its device goes counts as a violation.

#include "PenBackend.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ovintrf::fake {

class FakeTransfer;

class FakeWorld {
public:
    // Presence without a notification (devices there before set-up, or a
    // device node that appears late).
    void setPresent(DeviceClass deviceClass, bool present);
    // Presence with an arrival or removal notification. An unplugged device
    // that is still open fails from then on; pending reads end as NoDevice.
    void plug(DeviceClass deviceClass);
    void unplug(DeviceClass deviceClass);
    // An arrival notification for a device that cannot be opened yet.
    void announce(DeviceClass deviceClass);
    void failWatch(bool fail);

    // Completes the oldest pending bulk read.
    void complete(TransferStatus status, std::vector<std::uint8_t> bytes = {});
    // Cancelled reads complete only after `rounds` further handleEvents()
    // calls, with `bytes` written into their buffers first.
    void setCancellation(int rounds, std::vector<std::uint8_t> bytes);
    void setIdentification(std::vector<std::uint8_t> reply);

    // A pen report, or a failing read.
    void report(std::vector<std::uint8_t> bytes);
    void failPenRead();

    // Waits (bounded) until the readers and the device-change thread have
    // dealt with everything given to them and wait for more.
    bool waitInFlight(std::size_t count);
    bool waitBulkIdle();
    bool waitPenIdle();
    bool waitReportsTaken();
    bool waitWatcherIdle();

    std::size_t inFlight();
    std::size_t liveTransfers();
    std::vector<DriverRequest> requests();
    void clearRequests();
    int violations();
    int bulkOpens();

private:
    friend class FakeTransfer;
    friend class FakeBulkDevice;
    friend class FakePenDevice;
    friend class FakeWatcher;
    friend class FakeBackend;

    struct Completion {
        TransferStatus status;
        std::vector<std::uint8_t> bytes;
    };
    struct Report {
        bool error;
        std::vector<std::uint8_t> bytes;
    };

    template <typename Predicate>
    bool waitUntil(Predicate predicate);
    bool bulkDueLocked() const;

    std::mutex lock_;
    std::condition_variable changed_;

    bool bulkPresent_ = false;
    bool penPresent_ = false;
    bool watchFails_ = false;

    // The bulk device.
    bool bulkOpen_ = false;
    bool bulkGone_ = false;
    int bulkOpens_ = 0;
    std::deque<FakeTransfer*> submitted_;
    std::deque<Completion> injected_;
    std::size_t liveTransfers_ = 0;
    int cancelRounds_ = 0;
    std::vector<std::uint8_t> cancelBytes_;
    bool interrupted_ = false;
    bool inEvents_ = false;
    bool inCallbacks_ = false;
    std::vector<DriverRequest> requests_;
    std::vector<std::uint8_t> identification_{1, 2, 3, 4, 5, 6, 7, 8};
    int violations_ = 0;

    // The pen device.
    bool penOpen_ = false;
    bool penGone_ = false;
    bool penWoken_ = false;
    bool inPenRead_ = false;
    std::deque<Report> reports_;

    // The notifications.
    bool watching_ = false;
    bool watcherInterrupted_ = false;
    bool inWatch_ = false;
    std::deque<DeviceChange> changes_;
};

class FakeBackend final : public PenBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    std::unique_ptr<BulkDevice> openBulk() override;
    std::unique_ptr<PenDevice> openPen() override;
    std::unique_ptr<DeviceWatcher> watch() override;

private:
    std::shared_ptr<FakeWorld> world_;
};

} // namespace ovintrf::fake

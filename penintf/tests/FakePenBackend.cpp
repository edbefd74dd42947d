/*
 * Simulates the bulk device, the pen and the plug watcher over one FakeWorld, whose single mutex
 * and condition variable guard all state shared with the test thread: presence, open and gone
 * flags, submitted transfers, injected completions, pen reports, watcher changes and driver
 * requests. The device threads block in handleEvents, read and wait for a bounded time and set
 * inEvents_, inPenRead_ or inWatch_ while blocked, which the world's wait helpers use to tell that
 * a thread is parked. Misuse such as opening twice, submitting twice or freeing with reads
 * outstanding only increments violations_, which the tests require to stay 0.
 */
#include "FakePenBackend.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace ovintrf::fake {

namespace {

// Long enough for a loaded machine running sanitizers; a wait only ends this
// way when the code under test is broken.
constexpr std::chrono::seconds kPatience{20};
// How long a fake read or notification wait blocks when nothing happens.
constexpr std::chrono::milliseconds kIdleWait{200};

} // namespace

class FakeTransfer final : public BulkTransfer {
public:
    // Counts itself in liveTransfers_ for its whole lifetime, so tests can tell whether every
    // transfer was freed.
    FakeTransfer(std::shared_ptr<FakeWorld> world, std::size_t size, Completion done)
        : BulkTransfer(size, std::move(done)), world_(std::move(world))
    {
        std::lock_guard guard(world_->lock_);
        ++world_->liveTransfers_;
    }

    ~FakeTransfer() override
    {
        std::lock_guard guard(world_->lock_);
        --world_->liveTransfers_;
        // Freeing a transfer still in flight counts as a violation; removing it from submitted_
        // keeps handleEvents from using freed memory.
        if (inFlight_) {
            ++world_->violations_;
            std::erase(world_->submitted_, this);
        }
    }

    bool submit() override
    {
        std::lock_guard guard(world_->lock_);
        // Fails when the device is closed or unplugged; resubmitting a transfer already in flight
        // is a violation.
        if (!world_->bulkOpen_ || world_->bulkGone_)
            return false;
        if (inFlight_) {
            ++world_->violations_;
            return false;
        }
        inFlight_ = true;
        cancelRequested_ = false;
        world_->submitted_.push_back(this);
        world_->changed_.notify_all();
        return true;
    }

    // Cancelling an idle transfer does nothing; otherwise its completion is held back for
    // cancelRounds_ event rounds.
    void cancel() override
    {
        std::lock_guard guard(world_->lock_);
        if (!inFlight_)
            return;
        cancelRequested_ = true;
        roundsLeft_ = world_->cancelRounds_;
        world_->changed_.notify_all();
    }

    void finish(TransferStatus status, const std::vector<std::uint8_t>& bytes)
    {
        // Bytes beyond the transfer's buffer are dropped, and only the copied length is reported.
        const std::size_t length = std::min(bytes.size(), buffer().size());
        std::copy_n(bytes.begin(), length, buffer().begin());
        complete(status, length);
    }

private:
    friend class FakeBulkDevice;
    friend class FakeWorld;

    std::shared_ptr<FakeWorld> world_;
    // Guarded by the world's lock.
    bool inFlight_ = false;
    bool cancelRequested_ = false;
    int roundsLeft_ = 0;
};

class FakeBulkDevice final : public BulkDevice {
public:
    explicit FakeBulkDevice(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    ~FakeBulkDevice() override
    {
        std::lock_guard guard(world_->lock_);
        // Closing the device while any transfer object exists is a violation, so readers must free
        // their transfers first.
        if (world_->liveTransfers_ != 0)
            ++world_->violations_;
        world_->bulkOpen_ = false;
        world_->changed_.notify_all();
    }

    std::unique_ptr<BulkTransfer> makeTransfer(std::size_t size, BulkTransfer::Completion done) override
    {
        return std::make_unique<FakeTransfer>(world_, size, std::move(done));
    }

    void handleEvents() override
    {
        FakeWorld& w = *world_;
        std::vector<std::tuple<FakeTransfer*, TransferStatus, std::vector<std::uint8_t>>> due;
        {
            std::unique_lock guard(w.lock_);
            w.inEvents_ = true;
            w.changed_.notify_all();
            // Returns early when interrupted or when something is due; otherwise after kIdleWait
            // with nothing to do.
            w.changed_.wait_for(guard, kIdleWait, [&w] { return w.interrupted_ || w.bulkDueLocked(); });
            w.inEvents_ = false;
            w.interrupted_ = false;

            for (auto it = w.submitted_.begin(); it != w.submitted_.end();) {
                FakeTransfer* transfer = *it;
                // Post-decrement: with rounds 3 the check sees 3, 2, 1 and then 0, so the transfer
                // completes as Cancelled in the fourth round after cancel.
                if (transfer->cancelRequested_ && transfer->roundsLeft_-- <= 0) {
                    due.emplace_back(transfer, TransferStatus::Cancelled, w.cancelBytes_);
                    it = w.submitted_.erase(it);
                } else if (w.bulkGone_) {
                    due.emplace_back(transfer, TransferStatus::NoDevice, std::vector<std::uint8_t>{});
                    it = w.submitted_.erase(it);
                } else {
                    ++it;
                }
            }
            // Injected completions go to the oldest submitted transfers first; completions with no
            // transfer submitted stay queued.
            while (!w.injected_.empty() && !w.submitted_.empty()) {
                due.emplace_back(w.submitted_.front(), w.injected_.front().status,
                                 std::move(w.injected_.front().bytes));
                w.submitted_.pop_front();
                w.injected_.pop_front();
            }
            // Cleared before the callbacks run, so a callback may resubmit its own transfer
            // without a violation.
            for (auto& entry : due)
                std::get<0>(entry)->inFlight_ = false;
            // Callbacks run outside the lock because submit takes it; inCallbacks_ keeps
            // waitBulkIdle from reporting idle while they run.
            w.inCallbacks_ = !due.empty();
        }
        for (auto& [transfer, status, bytes] : due)
            transfer->finish(status, bytes);
        if (!due.empty()) {
            std::lock_guard guard(w.lock_);
            w.inCallbacks_ = false;
            w.changed_.notify_all();
        }
    }

    void interrupt() override
    {
        std::lock_guard guard(world_->lock_);
        world_->interrupted_ = true;
        world_->changed_.notify_all();
    }

    bool request(DriverRequest request, std::span<std::uint8_t> reply) override
    {
        std::lock_guard guard(world_->lock_);
        // Every request is recorded, even to an unplugged device.
        world_->requests_.push_back(request);
        world_->changed_.notify_all();
        if (world_->bulkGone_)
            return false;
        // Other requests succeed only with an empty reply span.
        if (request != DriverRequest::ReadIdentification)
            return reply.empty();
        const std::size_t length = std::min(reply.size(), world_->identification_.size());
        std::copy_n(world_->identification_.begin(), length, reply.begin());
        // The bytes are copied even on failure; success needs reply and identification to be the
        // same length.
        return length == reply.size() && length == world_->identification_.size();
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

class FakePenDevice final : public PenDevice {
public:
    explicit FakePenDevice(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    ~FakePenDevice() override
    {
        std::lock_guard guard(world_->lock_);
        world_->penOpen_ = false;
        world_->changed_.notify_all();
    }

    int read(std::span<std::uint8_t> report) override
    {
        FakeWorld& w = *world_;
        std::unique_lock guard(w.lock_);
        w.inPenRead_ = true;
        w.changed_.notify_all();
        // Ends on a report, a wake or an unplug, or after kIdleWait.
        w.changed_.wait_for(guard, kIdleWait, [&w] { return !w.reports_.empty() || w.penWoken_ || w.penGone_; });
        w.inPenRead_ = false;
        // A wake is answered with 0 before anything else; once unplugged every read fails, even
        // with reports still queued.
        if (w.penWoken_) {
            w.penWoken_ = false;
            return 0;
        }
        if (w.penGone_)
            return -1;
        if (w.reports_.empty())
            return 0;
        FakeWorld::Report next = std::move(w.reports_.front());
        w.reports_.pop_front();
        // A report queued by failPenRead makes this read fail.
        if (next.error)
            return -1;
        const std::size_t length = std::min(next.bytes.size(), report.size());
        std::copy_n(next.bytes.begin(), length, report.begin());
        return static_cast<int>(length);
    }

    void wake() override
    {
        std::lock_guard guard(world_->lock_);
        world_->penWoken_ = true;
        world_->changed_.notify_all();
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

class FakeWatcher final : public DeviceWatcher {
public:
    explicit FakeWatcher(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    ~FakeWatcher() override
    {
        std::lock_guard guard(world_->lock_);
        // Changes queued after this are not recorded, and pending ones are dropped.
        world_->watching_ = false;
        world_->changes_.clear();
    }

    std::vector<DeviceChange> wait(std::chrono::milliseconds timeout) override
    {
        FakeWorld& w = *world_;
        std::unique_lock guard(w.lock_);
        w.inWatch_ = true;
        w.changed_.notify_all();
        w.changed_.wait_for(guard, timeout, [&w] { return !w.changes_.empty() || w.watcherInterrupted_; });
        w.inWatch_ = false;
        w.watcherInterrupted_ = false;
        // Hands over every change queued since the previous call as one batch; an interrupt or
        // timeout can return an empty batch.
        std::vector<DeviceChange> changes(w.changes_.begin(), w.changes_.end());
        w.changes_.clear();
        return changes;
    }

    void interrupt() override
    {
        std::lock_guard guard(world_->lock_);
        world_->watcherInterrupted_ = true;
        world_->changed_.notify_all();
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

std::unique_ptr<BulkDevice> FakeBackend::openBulk()
{
    std::lock_guard guard(world_->lock_);
    if (!world_->bulkPresent_)
        return nullptr;
    // Opening while already open is a violation; a new open clears the gone flag from an earlier
    // unplug.
    if (world_->bulkOpen_)
        ++world_->violations_;
    world_->bulkOpen_ = true;
    world_->bulkGone_ = false;
    ++world_->bulkOpens_;
    return std::make_unique<FakeBulkDevice>(world_);
}

std::unique_ptr<PenDevice> FakeBackend::openPen()
{
    std::lock_guard guard(world_->lock_);
    if (!world_->penPresent_)
        return nullptr;
    if (world_->penOpen_)
        ++world_->violations_;
    world_->penOpen_ = true;
    world_->penGone_ = false;
    return std::make_unique<FakePenDevice>(world_);
}

std::unique_ptr<DeviceWatcher> FakeBackend::watch()
{
    std::lock_guard guard(world_->lock_);
    if (world_->watchFails_)
        return nullptr;
    world_->watching_ = true;
    return std::make_unique<FakeWatcher>(world_);
}

// Returns false only when kPatience runs out before the predicate holds.
template <typename Predicate>
bool FakeWorld::waitUntil(Predicate predicate)
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kPatience, predicate);
}

// True in the same three cases handleEvents acts on: an injected completion with a transfer to
// take it, an unplug with reads submitted, or a cancellation requested.
bool FakeWorld::bulkDueLocked() const
{
    if (!injected_.empty() && !submitted_.empty())
        return true;
    if (bulkGone_ && !submitted_.empty())
        return true;
    return std::any_of(submitted_.begin(), submitted_.end(),
                       [](const FakeTransfer* transfer) { return transfer->cancelRequested_; });
}

void FakeWorld::setPresent(DeviceClass deviceClass, bool present)
{
    std::lock_guard guard(lock_);
    (deviceClass == DeviceClass::Bulk ? bulkPresent_ : penPresent_) = present;
}

void FakeWorld::plug(DeviceClass deviceClass)
{
    std::lock_guard guard(lock_);
    (deviceClass == DeviceClass::Bulk ? bulkPresent_ : penPresent_) = true;
    if (watching_)
        changes_.push_back(DeviceChange{deviceClass, true});
    changed_.notify_all();
}

void FakeWorld::unplug(DeviceClass deviceClass)
{
    std::lock_guard guard(lock_);
    if (deviceClass == DeviceClass::Bulk) {
        bulkPresent_ = false;
        // Marked gone only if it was open, so its submitted reads end with NoDevice and its pen
        // reads fail.
        bulkGone_ = bulkOpen_;
    } else {
        penPresent_ = false;
        penGone_ = penOpen_;
    }
    if (watching_)
        changes_.push_back(DeviceChange{deviceClass, false});
    changed_.notify_all();
}

void FakeWorld::announce(DeviceClass deviceClass)
{
    std::lock_guard guard(lock_);
    // Queues an arrival without making the device present, so an open attempt made in reaction to
    // it fails.
    if (watching_)
        changes_.push_back(DeviceChange{deviceClass, true});
    changed_.notify_all();
}

void FakeWorld::failWatch(bool fail)
{
    std::lock_guard guard(lock_);
    watchFails_ = fail;
}

void FakeWorld::complete(TransferStatus status, std::vector<std::uint8_t> bytes)
{
    std::lock_guard guard(lock_);
    injected_.push_back(Completion{status, std::move(bytes)});
    changed_.notify_all();
}

void FakeWorld::setCancellation(int rounds, std::vector<std::uint8_t> bytes)
{
    std::lock_guard guard(lock_);
    cancelRounds_ = rounds;
    cancelBytes_ = std::move(bytes);
}

void FakeWorld::setIdentification(std::vector<std::uint8_t> reply)
{
    std::lock_guard guard(lock_);
    identification_ = std::move(reply);
}

void FakeWorld::report(std::vector<std::uint8_t> bytes)
{
    std::lock_guard guard(lock_);
    reports_.push_back(Report{false, std::move(bytes)});
    changed_.notify_all();
}

void FakeWorld::failPenRead()
{
    std::lock_guard guard(lock_);
    reports_.push_back(Report{true, {}});
    changed_.notify_all();
}

bool FakeWorld::waitInFlight(std::size_t count)
{
    return waitUntil([this, count] { return submitted_.size() == count; });
}

bool FakeWorld::waitBulkIdle()
{
    // Idle means every injected completion was consumed, the event thread is back waiting, and no
    // callback is running.
    return waitUntil([this] { return injected_.empty() && inEvents_ && !inCallbacks_; });
}

bool FakeWorld::waitPenIdle()
{
    // The last report was taken and the pen thread is blocked in read again.
    return waitUntil([this] { return reports_.empty() && inPenRead_; });
}

bool FakeWorld::waitReportsTaken()
{
    return waitUntil([this] { return reports_.empty(); });
}

bool FakeWorld::waitWatcherIdle()
{
    // Every queued change was taken and the watcher thread is blocked in wait again.
    return waitUntil([this] { return changes_.empty() && inWatch_; });
}

std::size_t FakeWorld::inFlight()
{
    std::lock_guard guard(lock_);
    return submitted_.size();
}

std::size_t FakeWorld::liveTransfers()
{
    std::lock_guard guard(lock_);
    return liveTransfers_;
}

std::vector<DriverRequest> FakeWorld::requests()
{
    std::lock_guard guard(lock_);
    return requests_;
}

void FakeWorld::clearRequests()
{
    std::lock_guard guard(lock_);
    requests_.clear();
}

int FakeWorld::violations()
{
    std::lock_guard guard(lock_);
    return violations_;
}

int FakeWorld::bulkOpens()
{
    std::lock_guard guard(lock_);
    return bulkOpens_;
}

} // namespace ovintrf::fake

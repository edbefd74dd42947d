/*
 * Implements the bulk device and the device watcher over libusb, and parses the settings that name
 * the device and the wire form of its driver requests. openLibusbBulkDevice makes a libusb
 * context, picks the first device with the configured ids whose bulk IN endpoint is found and
 * whose interface can be claimed, and hands context, handle and endpoint to a LibusbBulkDevice
 * that releases all three. Each LibusbTransfer wraps one libusb transfer around its base class's
 * buffer and reports its completion on the thread running handleEvents(). watchLibusbDevices makes
 * a separate context whose hot-plug callbacks queue DeviceChange records under a lock until wait()
 * hands them out.
 */
#include "LibusbBackend.h"

#include <libusb.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>
#include <utility>

namespace ovintrf {

namespace {

// How long a driver request may take before it counts as failed.
constexpr unsigned kRequestTimeoutMs = 1000;
// How long handleEvents() waits when nothing is due.
constexpr long kEventWaitUs = 200000;

// Accepts one to four hex digits after an optional 0x or 0X prefix, with no trailing text, and
// rejects values above maximum: "0x80" gives 0x80, "1FF" with maximum 0xFF fails the range check,
// and "12345" fails the length check.
std::optional<unsigned> parseHex(std::string_view text, unsigned maximum)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || value > maximum)
        return std::nullopt;
    return value;
}

// Cuts at every colon and keeps empty pieces, so "a::b" gives three parts with an empty middle, ""
// gives one empty part, and a trailing colon leaves an empty last part that parseHex then rejects.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t colon; (colon = text.find(':', start)) != std::string_view::npos; start = colon + 1)
        parts.push_back(text.substr(start, colon - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Needs exactly four colon-separated fields, with type and request up to FF and value and index up
// to FFFF; those range checks make the narrowing casts below lossless.
std::optional<ControlRequest> parseRequest(std::string_view text)
{
    const std::vector<std::string_view> parts = split(text);
    if (parts.size() != 4)
        return std::nullopt;
    const auto type = parseHex(parts[0], 0xFF);
    const auto request = parseHex(parts[1], 0xFF);
    const auto value = parseHex(parts[2], 0xFFFF);
    const auto index = parseHex(parts[3], 0xFFFF);
    if (!type || !request || !value || !index)
        return std::nullopt;
    return ControlRequest{static_cast<std::uint8_t>(*type), static_cast<std::uint8_t>(*request),
                          static_cast<std::uint16_t>(*value), static_cast<std::uint16_t>(*index)};
}

// Only completion, cancellation and a missing device are told apart; every other libusb outcome,
// such as a stall or an overflow, becomes Error.
TransferStatus statusOf(const libusb_transfer& transfer)
{
    switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return TransferStatus::Completed;
    case LIBUSB_TRANSFER_CANCELLED:
        return TransferStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return TransferStatus::NoDevice;
    default:
        return TransferStatus::Error;
    }
}

// Registers this object as the libusb transfer's user data, so it must stay at one address until
// its completion has run; the unique_ptr returned by makeTransfer keeps it in place.
class LibusbTransfer final : public BulkTransfer {
public:
    LibusbTransfer(libusb_device_handle* handle, std::uint8_t endpoint, std::size_t size, Completion done)
        : BulkTransfer(size, std::move(done))
        , transfer_(libusb_alloc_transfer(0))
    {
        if (transfer_ == nullptr)
            throw std::bad_alloc();
        // The zero timeout lets the read wait for data without limit; it ends only with data,
        // cancel() or the device going away.
        libusb_fill_bulk_transfer(transfer_, handle, endpoint, buffer().data(), static_cast<int>(buffer().size()),
                                  &LibusbTransfer::completed, this, 0);
    }
    ~LibusbTransfer() override { libusb_free_transfer(transfer_); }

    bool submit() override { return libusb_submit_transfer(transfer_) == 0; }
    void cancel() override { libusb_cancel_transfer(transfer_); }

private:
    static void LIBUSB_CALL completed(libusb_transfer* transfer)
    {
        auto* self = static_cast<LibusbTransfer*>(transfer->user_data);
        // A negative actual length is clamped to 0 before the conversion to size_t.
        self->complete(statusOf(*transfer), static_cast<std::size_t>(std::max(transfer->actual_length, 0)));
    }

    libusb_transfer* transfer_;
};

// The endpoint the reader uses, together with the interface and alternate setting that must be
// claimed and selected before reading from it.
struct BulkEndpoint {
    std::uint8_t interfaceNumber;
    std::uint8_t alternateSetting;
    std::uint8_t address;
    std::uint16_t maxPacketSize;
};

// Walks interfaces, then their alternate settings, then endpoints, and keeps the first bulk IN
// endpoint that passes the optional interface and endpoint filters; every loop stops once one is
// found. The descriptor is freed on both the found and the not-found path.
std::optional<BulkEndpoint> findBulkEndpoint(libusb_device* device, const LibusbSettings& settings)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0)
        return std::nullopt;
    std::optional<BulkEndpoint> found;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting && !found; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            if (settings.interfaceNumber && setting.bInterfaceNumber != *settings.interfaceNumber)
                continue;
            for (int e = 0; e < setting.bNumEndpoints && !found; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                const bool bulkIn = (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
                                    (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
                if (!bulkIn || (settings.endpoint && endpoint.bEndpointAddress != *settings.endpoint))
                    continue;
                // Only the low 11 bits of wMaxPacketSize are the packet size; the higher bits
                // carry the USB standard's extra transactions per microframe.
                found = BulkEndpoint{setting.bInterfaceNumber, setting.bAlternateSetting, endpoint.bEndpointAddress,
                                     static_cast<std::uint16_t>(endpoint.wMaxPacketSize & 0x7FF)};
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

class LibusbBulkDevice final : public BulkDevice {
public:
    LibusbBulkDevice(libusb_context* context, libusb_device_handle* handle, const BulkEndpoint& endpoint,
                     const LibusbSettings& settings)
        : context_(context), handle_(handle), endpoint_(endpoint), settings_(settings)
    {
    }

    // Releases in reverse order of acquisition: the interface before the handle is closed, and the
    // context last because the handle belongs to it.
    ~LibusbBulkDevice() override
    {
        libusb_release_interface(handle_, endpoint_.interfaceNumber);
        libusb_close(handle_);
        libusb_exit(context_);
    }

    std::unique_ptr<BulkTransfer> makeTransfer(std::size_t size, BulkTransfer::Completion done) override
    {
        // A read that is not a whole number of packets fails with an
        // overflow when the device sends a full packet into its last part.
        const std::size_t packet = std::max<std::size_t>(endpoint_.maxPacketSize, 1);
        // Example: size 1000 with 512-byte packets gives (1000+511)/512*512 = 1024. A zero packet
        // size counts as 1, so the division stays defined and the size is unchanged.
        const std::size_t rounded = (size + packet - 1) / packet * packet;
        return std::make_unique<LibusbTransfer>(handle_, endpoint_.address, rounded, std::move(done));
    }

    void handleEvents() override
    {
        // Waits at most 200 ms, so the reader's loop gets back to check its stop state even when
        // no transfer completes.
        timeval wait{0, kEventWaitUs};
        libusb_handle_events_timeout_completed(context_, &wait, nullptr);
    }

    void interrupt() override { libusb_interrupt_event_handler(context_); }

    bool request(DriverRequest request, std::span<std::uint8_t> reply) override
    {
        const ControlRequest& wire = settings_.wireForm(request);
        const int result = libusb_control_transfer(handle_, wire.requestType, wire.request, wire.value, wire.index,
                                                   reply.empty() ? nullptr : reply.data(),
                                                   static_cast<std::uint16_t>(reply.size()), kRequestTimeoutMs);
        // Success needs the exact reply length: a result of 0 counts for the empty replies of
        // start, stop and end, while a short answer to the 8-byte identification fails.
        return result >= 0 && static_cast<std::size_t>(result) == reply.size();
    }

private:
    libusb_context* context_;
    libusb_device_handle* handle_;
    BulkEndpoint endpoint_;
    LibusbSettings settings_;
};

// Every failure after opening gives back the interface and handle taken so far before returning
// nullptr, so the context stays the caller's to exit.
std::unique_ptr<BulkDevice> claim(libusb_context* context, libusb_device* device, const LibusbSettings& settings)
{
    const std::optional<BulkEndpoint> endpoint = findBulkEndpoint(device, settings);
    if (!endpoint)
        return nullptr;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0)
        return nullptr;
    // Lets libusb detach a bound kernel driver for the claim and reattach it on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, endpoint->interfaceNumber) != 0) {
        libusb_close(handle);
        return nullptr;
    }
    // Alternate setting 0 is left as the claim finds it; only another setting is selected
    // explicitly.
    if (endpoint->alternateSetting != 0 &&
        libusb_set_interface_alt_setting(handle, endpoint->interfaceNumber, endpoint->alternateSetting) != 0) {
        libusb_release_interface(handle, endpoint->interfaceNumber);
        libusb_close(handle);
        return nullptr;
    }
    return std::make_unique<LibusbBulkDevice>(context, handle, *endpoint, settings);
}

// Owns its context from construction, so a watcher dropped after a failed add() still deregisters
// what was added and exits the context.
class LibusbWatcher final : public DeviceWatcher {
public:
    explicit LibusbWatcher(libusb_context* context) : context_(context) {}

    ~LibusbWatcher() override
    {
        for (std::size_t i = 0; i < count_; ++i)
            libusb_hotplug_deregister_callback(context_, registrations_[i].handle);
        libusb_exit(context_);
    }

    // Gives libusb the address of a slot inside this object as user data, so the watcher must not
    // move once a callback is registered. count_ grows only on success, so the destructor
    // deregisters only handles that libusb issued. With flags 0, devices already plugged in are
    // not reported as arrivals.
    bool add(DeviceClass deviceClass, std::uint16_t vendorId, std::uint16_t productId)
    {
        Registration& registration = registrations_[count_];
        registration.watcher = this;
        registration.deviceClass = deviceClass;
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        if (libusb_hotplug_register_callback(context_, static_cast<libusb_hotplug_event>(events),
                                             static_cast<libusb_hotplug_flag>(0), vendorId, productId,
                                             LIBUSB_HOTPLUG_MATCH_ANY, &LibusbWatcher::notified, &registration,
                                             &registration.handle) != LIBUSB_SUCCESS)
            return false;
        ++count_;
        return true;
    }

    std::vector<DeviceChange> wait(std::chrono::milliseconds timeout) override
    {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        // Example: 1500 ms becomes 1500000 µs, split into {1 s, 500000 µs}.
        timeval wait{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        libusb_handle_events_timeout_completed(context_, &wait, nullptr);
        std::lock_guard guard(lock_);
        // Returns every change recorded during this and earlier waits and leaves the list empty,
        // so each change is handed out once.
        return std::exchange(changes_, {});
    }

    void interrupt() override { libusb_interrupt_event_handler(context_); }

private:
    struct Registration {
        LibusbWatcher* watcher = nullptr;
        DeviceClass deviceClass = DeviceClass::Bulk;
        libusb_hotplug_callback_handle handle = 0;
    };

    // Runs inside wait(); only records, the device-change thread acts later.
    static int LIBUSB_CALL notified(libusb_context*, libusb_device*, libusb_hotplug_event event, void* data)
    {
        auto* registration = static_cast<Registration*>(data);
        std::lock_guard guard(registration->watcher->lock_);
        registration->watcher->changes_.push_back(
            DeviceChange{registration->deviceClass, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
        // Returning 0 keeps the callback registered for later events.
        return 0;
    }

    libusb_context* context_;
    Registration registrations_[2];
    std::size_t count_ = 0;
    std::mutex lock_;
    std::vector<DeviceChange> changes_;
};

} // namespace

// Starts from the defaults and replaces only fields whose variable is set and valid; an unset
// variable (lookup gives nullptr) adds nothing to problems.
LibusbSettings LibusbSettings::fromEnvironment(const std::function<const char*(const char*)>& lookup,
                                               std::vector<std::string>& problems)
{
    LibusbSettings settings;
    auto reject = [&problems](const char* name, const char* value) {
        problems.push_back(std::string("ignoring ") + name + "=\"" + value + "\"; the default is used");
    };

    if (const char* value = lookup("OVINTRF_BULK_DEVICE")) {
        const std::vector<std::string_view> parts = split(value);
        // Requires exactly one colon: "0912:5678" sets both ids, while "0912" or "1:2:3" is
        // rejected and both ids keep their defaults.
        const auto vendor = parts.size() == 2 ? parseHex(parts[0], 0xFFFF) : std::nullopt;
        const auto product = parts.size() == 2 ? parseHex(parts[1], 0xFFFF) : std::nullopt;
        if (vendor && product) {
            settings.vendorId = static_cast<std::uint16_t>(*vendor);
            settings.productId = static_cast<std::uint16_t>(*product);
        } else {
            reject("OVINTRF_BULK_DEVICE", value);
        }
    }
    if (const char* value = lookup("OVINTRF_BULK_INTERFACE")) {
        if (const auto number = parseHex(value, 0xFF))
            settings.interfaceNumber = static_cast<std::uint8_t>(*number);
        else
            reject("OVINTRF_BULK_INTERFACE", value);
    }
    if (const char* value = lookup("OVINTRF_BULK_ENDPOINT")) {
        const auto address = parseHex(value, 0xFF);
        // The address must have the IN bit 0x80 set, so 81 is taken and 01 is rejected.
        if (address && (*address & LIBUSB_ENDPOINT_IN) != 0)
            settings.endpoint = static_cast<std::uint8_t>(*address);
        else
            reject("OVINTRF_BULK_ENDPOINT", value);
    }

    struct RequestSetting {
        const char* name;
        ControlRequest* target;
        bool deviceToHost;
    };
    const RequestSetting requests[] = {
        {"OVINTRF_REQUEST_START", &settings.startStreaming, false},
        {"OVINTRF_REQUEST_STOP", &settings.stopStreaming, false},
        {"OVINTRF_REQUEST_END", &settings.endOfReading, false},
        {"OVINTRF_REQUEST_ID", &settings.readIdentification, true},
    };
    for (const RequestSetting& setting : requests) {
        const char* value = lookup(setting.name);
        if (value == nullptr)
            continue;
        const std::optional<ControlRequest> request = parseRequest(value);
        // The direction bit of the request type must agree with the table: c0 is accepted for the
        // identification request but rejected for start, stop or end, which need a host-to-device
        // type such as 40.
        if (request && ((request->requestType & LIBUSB_ENDPOINT_IN) != 0) == setting.deviceToHost)
            *setting.target = *request;
        else
            reject(setting.name, value);
    }
    return settings;
}

const ControlRequest& LibusbSettings::wireForm(DriverRequest request) const
{
    // ReadIdentification breaks out to the final return, which thereby also answers any value
    // outside the four enumerators.
    switch (request) {
    case DriverRequest::StartStreaming:
        return startStreaming;
    case DriverRequest::StopStreaming:
        return stopStreaming;
    case DriverRequest::EndOfReading:
        return endOfReading;
    case DriverRequest::ReadIdentification:
        break;
    }
    return readIdentification;
}

// The first device whose descriptor matches both ids and whose claim succeeds wins; a matching
// device that cannot be claimed is skipped. The context passes to the returned device and is
// exited here only when nothing opened.
std::unique_ptr<BulkDevice> openLibusbBulkDevice(const LibusbSettings& settings)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    std::unique_ptr<BulkDevice> opened;
    for (ssize_t i = 0; i < count && !opened; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != settings.vendorId ||
            descriptor.idProduct != settings.productId)
            continue;
        opened = claim(context, list[i], settings);
    }
    // A negative count is an error code rather than a list length; the 1 also drops the list's
    // reference to every listed device.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    if (!opened)
        libusb_exit(context);
    return opened;
}

std::unique_ptr<DeviceWatcher> watchLibusbDevices(const LibusbSettings& settings, std::uint16_t penVendorId,
                                                  std::uint16_t penProductId)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return nullptr;
    auto watcher = std::make_unique<LibusbWatcher>(context);
    // Without hot-plug support, or when either registration fails, the watcher is destroyed on
    // return, which deregisters any registration already made and exits the context.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0 ||
        !watcher->add(DeviceClass::Bulk, settings.vendorId, settings.productId) ||
        !watcher->add(DeviceClass::PenHid, penVendorId, penProductId))
        return nullptr;
    return watcher;
}

} // namespace ovintrf

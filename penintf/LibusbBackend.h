#pragma once

// The bulk data device over libusb: asynchronous bulk reads, the driver's
// requests as control transfers, and plug/unplug through libusb's hot-plug
// notifications.
//
// The wire form of the driver requests and the bulk device's ids are not
// known; they are settings, read from the environment when the library first
// initialises. Every number is hexadecimal, with or without "0x":
//
//   OVINTRF_BULK_DEVICE     vendor:product of the bulk device   default 0912:5678
//                           (the pen's own ids: the bulk interface is taken
//                           to live on the same device as the button)
//   OVINTRF_BULK_INTERFACE  interface number                    default: the
//                           first interface with a bulk IN endpoint
//   OVINTRF_BULK_ENDPOINT   bulk IN endpoint address (80..ff)   default: that
//                           interface's first bulk IN endpoint
//   OVINTRF_REQUEST_START   type:request:value:index            default 40:00:0000:0000
//   OVINTRF_REQUEST_STOP                                        default 40:01:0000:0000
//   OVINTRF_REQUEST_END     (end of reading)                    default 40:02:0000:0000
//   OVINTRF_REQUEST_ID      (8-byte identification, type must   default c0:03:0000:0000
//                           be device-to-host)
//
// A start, stop or end request is sent without data and must be
// host-to-device. A value that does not parse is reported and its default is
// used.

#include "PenBackend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovintrf {

struct ControlRequest {
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;

    bool operator==(const ControlRequest&) const = default;
};

struct LibusbSettings {
    std::uint16_t vendorId = 0x0912;
    std::uint16_t productId = 0x5678;
    std::optional<std::uint8_t> interfaceNumber;
    std::optional<std::uint8_t> endpoint;
    ControlRequest startStreaming{0x40, 0x00, 0, 0};
    ControlRequest stopStreaming{0x40, 0x01, 0, 0};
    ControlRequest endOfReading{0x40, 0x02, 0, 0};
    ControlRequest readIdentification{0xC0, 0x03, 0, 0};

    // Reads the OVINTRF_* variables through `lookup` (nullptr: unset); one
    // line per rejected value goes to `problems`.
    static LibusbSettings fromEnvironment(const std::function<const char*(const char*)>& lookup,
                                          std::vector<std::string>& problems);

    const ControlRequest& wireForm(DriverRequest request) const;
};

// The first present device with the configured ids whose bulk interface could
// be claimed, or nullptr.
std::unique_ptr<BulkDevice> openLibusbBulkDevice(const LibusbSettings& settings);

// Hot-plug notifications for the bulk device's ids (DeviceClass::Bulk) and the
// pen button's (DeviceClass::PenHid); nullptr when libusb cannot notify.
std::unique_ptr<DeviceWatcher> watchLibusbDevices(const LibusbSettings& settings, std::uint16_t penVendorId,
                                                  std::uint16_t penProductId);

} // namespace ovintrf

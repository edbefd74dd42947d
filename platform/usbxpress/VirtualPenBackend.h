#pragma once

// The virtual pen: a folder stands for one pen, for tests and demonstrations
// without hardware.
//
//   plugged          while this file exists, the pen is attached
//   product          its product id (default "0014"); the vendor is "1BCC"
//   *.swipe          one swipe each, taken in name order: the bytes exactly as
//                    the pen sends them, in reads of at most 640 bytes, then
//                    one empty read, at which the file is renamed
//                    *.swipe.done; the next swipe may start at the next read
//
// Reads while the pen is unplugged fail with SI_DEVICE_IO_FAILED; a swipe cut
// off that way is over (renamed *.swipe.done), like a pen pulled out
// mid-swipe. Settings are accepted and have no effect.

#include "usbxpress/UsbXpressBackend.h"

#include <filesystem>
#include <memory>

namespace pl::usbxpress {

inline constexpr std::uint32_t kVirtualPenChunk = 640;

class VirtualPenBackend : public Backend {
public:
    explicit VirtualPenBackend(std::filesystem::path folder);
    ~VirtualPenBackend() override;

    std::vector<DeviceId> devices() override;
    SI_STATUS open(const DeviceId& device, std::unique_ptr<Port>& port) override;

    class Pen; // the state of the one device, shared by its ports

private:
    std::shared_ptr<Pen> pen_;
};

} // namespace pl::usbxpress

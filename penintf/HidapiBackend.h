#pragma once

// The pen button over hidapi (the kernel's hidraw devices).

#include "PenBackend.h"

#include <cstdint>
#include <memory>

namespace ovintrf {

// Holds hidapi's initialisation for its lifetime.
class HidapiLibrary {
public:
    HidapiLibrary();
    ~HidapiLibrary();
    HidapiLibrary(const HidapiLibrary&) = delete;
    HidapiLibrary& operator=(const HidapiLibrary&) = delete;

    // The first HID device with these ids that opens, or nullptr.
    std::unique_ptr<PenDevice> openPen(std::uint16_t vendorId, std::uint16_t productId);

private:
    bool ready_ = false;
};

} // namespace ovintrf

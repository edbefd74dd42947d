#pragma once

#include "PenBackend.h"

#include <memory>

namespace ovintrf {

// libusb beneath the bulk device and the notifications, hidapi beneath the
// pen button; the bulk device's settings come from the environment
// (LibusbBackend.h).
std::unique_ptr<PenBackend> makeSystemBackend();

} // namespace ovintrf

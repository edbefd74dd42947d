/*
 * Uses the virtual pen when the environment variable names a non-empty folder, and the tty backend
 * otherwise.
 */
#include "usbxpress/UsbXpressBackend.h"

#include "usbxpress/TtyBackend.h"
#include "usbxpress/VirtualPenBackend.h"

#include <cstdlib>

namespace pl::usbxpress {

std::unique_ptr<Backend> makeBackendFromEnvironment()
{
    const char* folder = std::getenv(SI_VIRTUAL_PEN_ENV);
    if (folder && *folder)
        return std::make_unique<VirtualPenBackend>(folder);
    return std::make_unique<TtyBackend>();
}

} // namespace pl::usbxpress

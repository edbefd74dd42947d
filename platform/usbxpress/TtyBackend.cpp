#include "usbxpress/TtyBackend.h"

namespace pl::usbxpress {

int TtyIo::getAttributes(int, termios&) { return 0; }
int TtyIo::setAttributes(int, const termios&) { return 0; }
int TtyIo::flush(int, int) { return 0; }
int TtyIo::setModemLines(int, int, int) { return 0; }

TtyBackend::TtyBackend(std::filesystem::path sysfsRoot, std::filesystem::path devRoot, std::shared_ptr<TtyIo> io)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)), io_(std::move(io))
{
}

std::vector<DeviceId> TtyBackend::devices() { return {}; }

SI_STATUS TtyBackend::open(const DeviceId&, std::unique_ptr<Port>&) { return SI_DEVICE_IO_FAILED; }

} // namespace pl::usbxpress

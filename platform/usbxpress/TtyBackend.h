#pragma once

// The pen's USB-to-serial bridge as a tty of the kernel's cp210x driver.
// Devices are found in sysfs by the ids of their USB device; the tty is
// opened without waiting for carrier and set up with termios and the
// modem-line ioctls.

#include "usbxpress/UsbXpressBackend.h"

#include <filesystem>
#include <memory>
#include <string>

#include <termios.h>

namespace pl::usbxpress {

// The calls made on an open tty. Each returns 0 or an errno value. The
// system's implementation is the default; tests observe the calls through a
// subclass, and stand in for the modem-line ioctls, which a pseudo-terminal
// refuses.
class TtyIo {
public:
    virtual ~TtyIo() = default;
    virtual int getAttributes(int fd, termios& attributes);
    virtual int setAttributes(int fd, const termios& attributes); // TCSANOW
    virtual int flush(int fd, int queue);                         // TCIFLUSH, TCOFLUSH, TCIOFLUSH
    // Raises the TIOCM_* lines of `raise` and lowers those of `lower`.
    virtual int setModemLines(int fd, int raise, int lower);
};

class TtyBackend : public Backend {
public:
    // sysfsRoot and devRoot stand for /sys and /dev.
    explicit TtyBackend(std::filesystem::path sysfsRoot = "/sys", std::filesystem::path devRoot = "/dev",
                        std::shared_ptr<TtyIo> io = std::make_shared<TtyIo>());

    // The ttys of cp210x whose USB device has vendor 1BCC (in any case) and
    // product 0012 or 0014, ordered by tty number. location is the device
    // node below devRoot.
    std::vector<DeviceId> devices() override;
    SI_STATUS open(const DeviceId& device, std::unique_ptr<Port>& port) override;

private:
    std::filesystem::path sysfsRoot_;
    std::filesystem::path devRoot_;
    std::shared_ptr<TtyIo> io_;
};

} // namespace pl::usbxpress

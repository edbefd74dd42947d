#pragma once

// What lies beneath the SI_* functions: a backend lists the devices present
// and opens one as a Port. The functions keep the handles, the timeouts and
// the latest device list, check every argument, and hand a backend only
// settings that are already decoded and valid.

#include "usbxpress/SiUSBXp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pl::usbxpress {

struct DeviceId {
    std::string vendor;   // as the device reports it, e.g. "1bcc"
    std::string product;  // e.g. "0014"
    std::string location; // where the backend finds it again (a device node)
};

enum class Parity { None, Odd, Even, Mark, Space };

struct LineControl {
    int dataBits = 8;        // 5..8
    Parity parity = Parity::None;
    bool extraStopBits = false; // 2 stop bits; 1.5 with 5 data bits
};

struct FlowControl {
    bool hardwareHandshake = false; // CTS/RTS handshake
    bool rtsActive = false;         // held level while no handshake drives RTS
    bool dtrActive = false;
    bool xonXoff = false;
};

// An open device. Calls come one at a time.
class Port {
public:
    virtual ~Port() = default;
    virtual SI_STATUS setBaudRate(std::uint32_t baudRate) = 0;
    virtual SI_STATUS setLineControl(const LineControl& line) = 0;
    virtual SI_STATUS setFlowControl(const FlowControl& flow) = 0;
    virtual SI_STATUS flush(bool transmit, bool receive) = 0;
    // Up to size bytes; got is the number read (0 on failure). Nothing
    // waiting after timeoutMs (0: do not wait) is SI_SUCCESS with 0 bytes.
    virtual SI_STATUS read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t timeoutMs,
                           std::uint32_t& got) = 0;
    // A descriptor that polls readable when data may have arrived since the
    // last read; -1 when the port has none.
    virtual int waitDescriptor() { return -1; }
};

class Backend {
public:
    virtual ~Backend() = default;
    // The devices present now, in the order their indexes follow.
    virtual std::vector<DeviceId> devices() = 0;
    virtual SI_STATUS open(const DeviceId& device, std::unique_ptr<Port>& port) = 0;
};

// The backend PENLYN_VIRTUAL_PEN selects: the virtual pen of that folder when
// the variable is set and not empty, else the cp210x ttys of /sys and /dev.
std::unique_ptr<Backend> makeBackendFromEnvironment();

// For tests in the same process: every later call uses this backend, whatever
// the environment says, until resetBackend(). Both close every open handle
// and forget the device list and the timeouts.
void installBackend(std::unique_ptr<Backend> backend);
void resetBackend();

} // namespace pl::usbxpress

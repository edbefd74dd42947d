/*
 * Implements the exported SiUSBXp C functions on top of an exchangeable backend. Each export runs
 * one call on a single process-wide Driver inside guarded, which turns exceptions into
 * SI_DEVICE_IO_FAILED. The Driver serialises every call with one mutex. Counting fetches and
 * caches the backend's device list, and device indexes refer to that cache; the cache is filled on
 * demand if nothing has counted yet. Open ports sit in a map under an integer that is handed out
 * as the opaque handle. Replacing the backend, whether by installBackend/resetBackend or because
 * the environment variable changed between counts, drops every open port and resets both timeouts.
 */
#include "usbxpress/SiUSBXp.h"

#include "usbxpress/UsbXpressBackend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

namespace pl::usbxpress {
namespace {

// The rates a tty can be set to without custom divisors.
constexpr std::uint32_t kBaudRates[] = {300,     600,     1200,    1800,    2400,    4800,
                                        9600,    19200,   38400,   57600,   115200,  230400,
                                        460800,  500000,  576000,  921600,  1000000, 1152000,
                                        1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// Holds the backend, the cached device list, the open ports and the timeouts shared by all
// handles. Each public method locks mutex_ first, so the private helpers run with the lock already
// held.
class Driver {
public:
    SI_STATUS count(std::uint32_t* numDevices)
    {
        if (!numDevices)
            return SI_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        // recheck = true compares the environment variable again, and the list is fetched anew on
        // every count. Ports opened from an earlier list stay open.
        chooseBackend(true);
        devices_ = backend_->devices();
        counted_ = true;
        *numDevices = static_cast<std::uint32_t>(devices_.size());
        return SI_SUCCESS;
    }

    SI_STATUS productString(std::uint32_t index, char* text, std::uint32_t option)
    {
        if (!text || (option != SI_RETURN_VID && option != SI_RETURN_PID))
            return SI_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        const DeviceId* device = deviceAt(index);
        if (!device)
            return SI_INVALID_PARAMETER;
        const std::string& value = option == SI_RETURN_VID ? device->vendor : device->product;
        // Cut to 255 bytes so that the terminator still fits the caller's buffer: a 300-byte id is
        // copied as 255 bytes plus a zero.
        const std::size_t length = std::min<std::size_t>(value.size(), SI_MAX_DEVICE_STRLENGTH - 1);
        std::memcpy(text, value.data(), length);
        text[length] = '\0';
        return SI_SUCCESS;
    }

    SI_STATUS open(std::uint32_t index, SI_HANDLE* handle)
    {
        if (!handle)
            return SI_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        const DeviceId* device = deviceAt(index);
        if (!device)
            return SI_INVALID_PARAMETER;
        std::unique_ptr<Port> port;
        // The backend may return its own failure status; a success that leaves port empty is still
        // reported as a failed open.
        const SI_STATUS status = backend_->open(*device, port);
        if (status != SI_SUCCESS)
            return status;
        if (!port)
            return SI_DEVICE_IO_FAILED;
        // Counts up from 1 and is not reset by forget, so no handle is null and a closed handle is
        // not handed out again for a new port.
        const std::uintptr_t id = nextHandle_++;
        ports_.emplace(id, std::move(port));
        *handle = reinterpret_cast<SI_HANDLE>(id);
        return SI_SUCCESS;
    }

    SI_STATUS close(SI_HANDLE handle)
    {
        std::lock_guard lock(mutex_);
        // Erasing the map entry destroys the port object. An unknown or already closed handle
        // erases nothing and gives SI_INVALID_HANDLE.
        return ports_.erase(reinterpret_cast<std::uintptr_t>(handle)) ? SI_SUCCESS : SI_INVALID_HANDLE;
    }

    SI_STATUS setTimeouts(std::uint32_t readTimeout, std::uint32_t writeTimeout)
    {
        std::lock_guard lock(mutex_);
        // Timeouts apply to every handle. Only the read timeout is passed to reads; writeTimeout_
        // is only stored and reported back.
        readTimeout_ = readTimeout;
        writeTimeout_ = writeTimeout;
        return SI_SUCCESS;
    }

    SI_STATUS getTimeouts(std::uint32_t* readTimeout, std::uint32_t* writeTimeout)
    {
        if (!readTimeout || !writeTimeout)
            return SI_INVALID_PARAMETER;
        std::lock_guard lock(mutex_);
        *readTimeout = readTimeout_;
        *writeTimeout = writeTimeout_;
        return SI_SUCCESS;
    }

    SI_STATUS setBaudRate(SI_HANDLE handle, std::uint32_t baudRate)
    {
        std::lock_guard lock(mutex_);
        Port* port = portOf(handle);
        if (!port)
            return SI_INVALID_HANDLE;
        // Rates outside kBaudRates are rejected before the port sees them.
        if (std::find(std::begin(kBaudRates), std::end(kBaudRates), baudRate) == std::end(kBaudRates))
            return SI_INVALID_PARAMETER;
        return port->setBaudRate(baudRate);
    }

    SI_STATUS setLineControl(SI_HANDLE handle, std::uint16_t word)
    {
        std::lock_guard lock(mutex_);
        Port* port = portOf(handle);
        if (!port)
            return SI_INVALID_HANDLE;
        LineControl line;
        // 0x0800 decodes as 8 data bits, parity code 0 and stop code 0. 0x0821 decodes as 8 data
        // bits, even parity and stop code 1, and is rejected below because code 1 requires 5 data
        // bits.
        line.dataBits = word >> 8;
        const int parity = (word >> 4) & 0xF;
        const int stop = word & 0xF;
        if (line.dataBits < 5 || line.dataBits > 8 || parity > 4 || stop > 2)
            return SI_INVALID_PARAMETER;
        // A UART sends 1.5 stop bits only in place of 2 with 5 data bits.
        if (stop == 1 && line.dataBits != 5)
            return SI_INVALID_PARAMETER;
        // Indexed by the parity code 0..4, which is SI_PARITY_NONE..SI_PARITY_SPACE shifted right
        // by four bits.
        constexpr Parity parities[] = {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space};
        line.parity = parities[parity];
        // Stop codes 1 and 2 set the same flag; the check above has already tied code 1 to 5 data
        // bits.
        line.extraStopBits = stop != 0;
        return port->setLineControl(line);
    }

    SI_STATUS setFlowControl(SI_HANDLE handle, std::uint8_t cts, std::uint8_t rts, std::uint8_t dtr,
                             std::uint8_t dsr, std::uint8_t dcd, std::int32_t xonXoff)
    {
        std::lock_guard lock(mutex_);
        Port* port = portOf(handle);
        if (!port)
            return SI_INVALID_HANDLE;
        // Allowed codes follow the header: CTS 0..1, RTS 0..2, DTR 0..1, and DSR and DCD only 0.
        if (cts > SI_PIN_HANDSHAKE || rts > SI_PIN_HANDSHAKE_OUTPUT || dtr > SI_PIN_ACTIVE
            || dsr != SI_PIN_INPUT || dcd != SI_PIN_INPUT)
            return SI_INVALID_PARAMETER;
        FlowControl flow;
        // One flag covers both lines: a handshake request on either CTS or RTS turns it on for the
        // port.
        flow.hardwareHandshake = cts == SI_PIN_HANDSHAKE || rts == SI_PIN_HANDSHAKE_OUTPUT;
        // SI_PIN_HANDSHAKE_OUTPUT leaves rtsActive false.
        flow.rtsActive = rts == SI_PIN_ACTIVE;
        flow.dtrActive = dtr == SI_PIN_ACTIVE;
        flow.xonXoff = xonXoff != 0;
        return port->setFlowControl(flow);
    }

    SI_STATUS flush(SI_HANDLE handle, std::uint8_t transmit, std::uint8_t receive)
    {
        std::lock_guard lock(mutex_);
        Port* port = portOf(handle);
        if (!port)
            return SI_INVALID_HANDLE;
        // If neither queue is asked for, the call succeeds without touching the port.
        if (!transmit && !receive)
            return SI_SUCCESS;
        return port->flush(transmit != 0, receive != 0);
    }

    SI_STATUS read(SI_HANDLE handle, void* buffer, std::uint32_t size, std::uint32_t* got, void* overlapped)
    {
        // Zeroed before any check, so every early return reports 0 bytes.
        if (got)
            *got = 0;
        std::lock_guard lock(mutex_);
        Port* port = portOf(handle);
        if (!port)
            return SI_INVALID_HANDLE;
        // Checked after the handle, so a bad handle takes precedence over bad arguments.
        // Overlapped reads are refused.
        if (!buffer || !got || overlapped)
            return SI_INVALID_PARAMETER;
        if (size == 0 || size > SI_MAX_READ_SIZE)
            return SI_INVALID_REQUEST_LENGTH;
        std::uint32_t count = 0;
        const SI_STATUS status = port->read(static_cast<std::uint8_t*>(buffer), size, readTimeout_, count);
        *got = status == SI_SUCCESS ? std::min(count, size) : 0;
        return status;
    }

    SI_STATUS waitDescriptor(SI_HANDLE handle, int* descriptor)
    {
        std::lock_guard lock(mutex_);
        Port* port = portOf(handle);
        if (!port)
            return SI_INVALID_HANDLE;
        if (!descriptor)
            return SI_INVALID_PARAMETER;
        // The port owns the descriptor; a negative value means the backend offers none.
        const int fd = port->waitDescriptor();
        if (fd < 0)
            return SI_DEVICE_IO_FAILED;
        *descriptor = fd;
        return SI_SUCCESS;
    }

    void install(std::unique_ptr<Backend> backend)
    {
        std::lock_guard lock(mutex_);
        // The open ports and the cached list are dropped before the old backend is released by the
        // assignment.
        forget();
        backend_ = std::move(backend);
        // A non-null backend is pinned, so chooseBackend never replaces it. Installing nullptr
        // unpins and leaves backend_ empty, so the next count or index lookup consults the
        // environment again.
        pinned_ = backend_ != nullptr;
    }

private:
    // The environment is read again at every count, so that a process (a
    // test) can move to another virtual pen or back to the hardware.
    void chooseBackend(bool recheck)
    {
        // Calls from deviceAt pass recheck = false and keep any existing backend. A pinned backend
        // is always kept.
        if (pinned_ || (backend_ && !recheck))
            return;
        const char* value = std::getenv(SI_VIRTUAL_PEN_ENV);
        // The optional tells an unset variable from an empty one, so a change from unset to empty
        // still rebuilds the backend and drops open handles, although both select the tty backend.
        std::optional<std::string> now;
        if (value)
            now = value;
        // The value is unchanged, so the backend and its open handles stay.
        if (backend_ && now == environment_)
            return;
        forget();
        environment_ = now;
        backend_ = makeBackendFromEnvironment();
    }

    void forget()
    {
        ports_.clear();
        devices_.clear();
        counted_ = false;
        // A timeout of 0 makes reads return at once.
        readTimeout_ = 0;
        writeTimeout_ = 0;
    }

    const DeviceId* deviceAt(std::uint32_t index)
    {
        // This lets SI_Open and SI_GetProductString work without a prior count. The list then
        // stays cached until the next count.
        if (!counted_) {
            chooseBackend(false);
            devices_ = backend_->devices();
            counted_ = true;
        }
        // An index past the list gives nullptr, which callers report as SI_INVALID_PARAMETER.
        return index < devices_.size() ? &devices_[index] : nullptr;
    }

    Port* portOf(SI_HANDLE handle)
    {
        const auto found = ports_.find(reinterpret_cast<std::uintptr_t>(handle));
        return found == ports_.end() ? nullptr : found->second.get();
    }

    std::mutex mutex_;
    std::unique_ptr<Backend> backend_;
    bool pinned_ = false;
    std::optional<std::string> environment_;
    std::vector<DeviceId> devices_;
    bool counted_ = false;
    std::map<std::uintptr_t, std::unique_ptr<Port>> ports_;
    std::uintptr_t nextHandle_ = 1;
    std::uint32_t readTimeout_ = 0;
    std::uint32_t writeTimeout_ = 0;
};

Driver& driver()
{
    // A function-local static, built on first use; C++ makes that first construction thread-safe.
    static Driver instance;
    return instance;
}

// Nothing thrown inside crosses the C boundary.
template <typename F>
SI_STATUS guarded(F&& call) noexcept
{
    try {
        return call();
    } catch (...) {
        // Any exception, allocation failure included, is reported as SI_DEVICE_IO_FAILED.
        return SI_DEVICE_IO_FAILED;
    }
}

} // namespace

void installBackend(std::unique_ptr<Backend> backend) { driver().install(std::move(backend)); }

// Installing nullptr unpins the backend; the environment chooses again at the next count.
void resetBackend() { driver().install(nullptr); }

} // namespace pl::usbxpress

using pl::usbxpress::driver;
using pl::usbxpress::guarded;

extern "C" {

SI_STATUS SI_GetNumDevices(uint32_t* numDevices)
{
    return guarded([&] { return driver().count(numDevices); });
}

SI_STATUS SI_GetProductString(uint32_t deviceNum, char* deviceString, uint32_t options)
{
    return guarded([&] { return driver().productString(deviceNum, deviceString, options); });
}

SI_STATUS SI_Open(uint32_t deviceNum, SI_HANDLE* handle)
{
    return guarded([&] { return driver().open(deviceNum, handle); });
}

SI_STATUS SI_Close(SI_HANDLE handle)
{
    return guarded([&] { return driver().close(handle); });
}

SI_STATUS SI_SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout)
{
    return guarded([&] { return driver().setTimeouts(readTimeout, writeTimeout); });
}

SI_STATUS SI_GetTimeouts(uint32_t* readTimeout, uint32_t* writeTimeout)
{
    return guarded([&] { return driver().getTimeouts(readTimeout, writeTimeout); });
}

SI_STATUS SI_SetBaudRate(SI_HANDLE handle, uint32_t baudRate)
{
    return guarded([&] { return driver().setBaudRate(handle, baudRate); });
}

SI_STATUS SI_SetLineControl(SI_HANDLE handle, uint16_t lineControl)
{
    return guarded([&] { return driver().setLineControl(handle, lineControl); });
}

SI_STATUS SI_SetFlowControl(SI_HANDLE handle, uint8_t ctsMaskCode, uint8_t rtsMaskCode, uint8_t dtrMaskCode,
                            uint8_t dsrMaskCode, uint8_t dcdMaskCode, int32_t xonXoff)
{
    return guarded([&] {
        return driver().setFlowControl(handle, ctsMaskCode, rtsMaskCode, dtrMaskCode, dsrMaskCode, dcdMaskCode,
                                       xonXoff);
    });
}

SI_STATUS SI_FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive)
{
    return guarded([&] { return driver().flush(handle, flushTransmit, flushReceive); });
}

SI_STATUS SI_Read(SI_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned, void* overlapped)
{
    // Also zeroed outside guarded, so the count is 0 whichever way the call ends.
    if (bytesReturned)
        *bytesReturned = 0;
    return guarded([&] { return driver().read(handle, buffer, bytesToRead, bytesReturned, overlapped); });
}

SI_STATUS SI_GetWaitDescriptor(SI_HANDLE handle, int* descriptor)
{
    return guarded([&] { return driver().waitDescriptor(handle, descriptor); });
}

} // extern "C"

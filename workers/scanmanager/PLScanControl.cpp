/*
 * Drives the pen scanner through the SI_ driver calls and turns what it reads into swipes.
 * IsConnected counts the devices, opens the last one and marks it connected only for the two
 * product strings it accepts, closing the handle once no device is listed. ReadData handles one
 * read per call: the first bytes start a swipe, later reads append to a fixed scan buffer, and the
 * first empty read ends it. PrepareImage then clears the status bits and queues the raw bytes and
 * a 1-bit bitmap built from them. Consumers pop both, and PopImage turns the image by 180 degrees
 * when ScanFromLeft is false.
 */
#include "PLScanControl.h"

#include "PLGraphics.h"
#include "PLLogger.h"
#include "PLUtilFunctions.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

namespace pl {

namespace {

constexpr const char* kTag = "SCAN_CONTROL";

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127 valid arguments for
// toupper.
std::string upperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives the alert format for the six read failures it names; any other status gives nullptr, and
// ReadData then raises no alert for it.
const char* readStatusName(SI_STATUS status)
{
    switch (status) {
    case SI_INVALID_HANDLE:
        return "[%s] SI_INVALID_HANDLE at %s";
    case SI_READ_ERROR:
        return "[%s] SI_READ_ERROR at %s";
    case SI_RX_QUEUE_NOT_READY:
        return "[%s] SI_RX_QUEUE_NOT_READY at %s";
    case SI_INVALID_PARAMETER:
        return "[%s] SI_INVALID_PARAMETER at %s";
    case SI_INVALID_REQUEST_LENGTH:
        return "[%s] SI_INVALID_REQUEST_LENGTH at %s";
    case SI_DEVICE_IO_FAILED:
        return "[%s] SI_DEVICE_IO_FAILED at %s";
    default:
        return nullptr;
    }
}

// Reverses the bit order by swapping nibbles, then bit pairs, then neighbouring bits: 0x01 becomes
// 0x10, then 0x40, then 0x80.
std::uint8_t reversedBits(std::uint8_t value)
{
    value = static_cast<std::uint8_t>((value & 0xF0) >> 4 | (value & 0x0F) << 4);
    value = static_cast<std::uint8_t>((value & 0xCC) >> 2 | (value & 0x33) << 2);
    value = static_cast<std::uint8_t>((value & 0xAA) >> 1 | (value & 0x55) << 1);
    return value;
}

} // namespace

TNothing::TNothing() = default;

// Closes only a handle still held; CloseDevice nulls the handle, so a device closed earlier is not
// closed twice.
TNothing::~TNothing()
{
    if (DeviceHandle)
        SI_Close(DeviceHandle);
}

// Gives the driver's descriptor to wait on, or -1 when no device is open or the driver reports
// failure.
int TNothing::WaitDescriptor()
{
    int descriptor = -1;
    if (!FOpen || !DeviceHandle || SI_GetWaitDescriptor(DeviceHandle, &descriptor) != SI_SUCCESS)
        return -1;
    return descriptor;
}

// Debug and ErrorAlert do nothing while no Logger is set.
void TNothing::Debug(const std::string& text)
{
    if (Logger)
        Logger->Log(text, TOVLogger::LevelDebug);
}

void TNothing::ErrorAlert(const std::string& text)
{
    if (Logger)
        Logger->Alert(text, TOVLogger::LevelError);
}

bool TNothing::IsConnected()
{
    // A swipe in progress is never interrupted to look at the device list.
    if (FScanning)
        return true;
    try {
        UpdateDeviceCount();
        // An index of -1 means the last count found no device: any open handle is closed, so a
        // replugged pen is opened afresh.
        if (DeviceIndex == -1) {
            if (FConnected || DeviceHandle)
                CloseDevice();
            return false;
        }
        OpenDevice();
        return FConnected;
    } catch (const std::exception& e) {
        // Any exception, such as one thrown while connecting, is alerted and the pen counts as not
        // connected.
        ErrorAlert(Format("[%s] Exception at %s message: %s", {kTag, "IsConnected", e.what()}));
        return false;
    }
}

void TNothing::UpdateDeviceCount()
{
    LastStatus = SI_GetNumDevices(&DeviceCount);
    if (LastStatus != SI_SUCCESS) {
        // Reported once per run of failures; the device state stays as it
        // was until a count succeeds again.
        if (!CountErrorReported)
            ErrorAlert(Format("[%s] Get num devices failed status %s", {kTag, std::to_string(LastStatus)}));
        CountErrorReported = true;
        return;
    }
    CountErrorReported = false;
    // The last listed device is always taken: with three devices DeviceIndex is 2.
    if (DeviceCount > 0) {
        DeviceIndex = static_cast<std::int32_t>(DeviceCount - 1);
    } else {
        DeviceIndex = -1;
        // With no device, FOpen is cleared here while the handle is left for IsConnected to close.
        FOpen = false;
    }
}

void TNothing::OpenDevice()
{
    // Opens only when neither open nor connected; an open device goes straight to the timeout
    // reset and the product checks on every call.
    if (!FOpen && !FConnected) {
        LastStatus = SI_Open(static_cast<std::uint32_t>(DeviceIndex), &DeviceHandle);
        if (LastStatus != SI_SUCCESS) {
            DeviceHandle = nullptr;
            ErrorAlert(Format("[%s] Open Device failed status %s", {kTag, std::to_string(LastStatus)}));
            return;
        }
    }
    FOpen = true;
    ReadTimeout = 0;
    WriteTimeout = 0;
    SI_SetTimeouts(ReadTimeout, WriteTimeout);
    // Both strings are upper-cased before comparing, so letter case does not matter. A different
    // vendor returns with FOpen still true, so later calls repeat the checks without reopening.
    if (upperCase(ProductString(SI_RETURN_VID)) != "1BCC")
        return;
    const std::string product = upperCase(ProductString(SI_RETURN_PID));
    // Only these two product strings connect, as device type 0 or 1; any other leaves the pen
    // unconnected.
    if (product == "0012") {
        FDeviceType = 0;
        SetConnected(true);
    } else if (product == "0014") {
        FDeviceType = 1;
        SetConnected(true);
    }
}

// StringOption records the option asked. The buffer is zeroed and its last byte forced to zero, so
// a string that fills it is still terminated. A failed call gives an empty string, which matches
// no check in OpenDevice.
std::string TNothing::ProductString(std::uint32_t option)
{
    StringOption = option;
    ProductBuffer.fill('\0');
    LastStatus = SI_GetProductString(static_cast<std::uint32_t>(DeviceIndex), ProductBuffer.data(), option);
    if (LastStatus != SI_SUCCESS)
        return {};
    ProductBuffer.back() = '\0';
    return ProductBuffer.data();
}

// Only a change acts. Connecting a type 1 pen sets up its port and integration time before "Device
// connected" is logged; a throw from SetIntegrationTime reaches IsConnected's handler.
void TNothing::SetConnected(bool value)
{
    if (value == FConnected)
        return;
    FConnected = value;
    if (!value) {
        Debug("Device disconnected");
        return;
    }
    // A "0014" pen needs its port set up; when that fails the pen counts as
    // connected all the same and the next swipe shows whether it works.
    if (FDeviceType == 1 && !(SetupPort() && SetIntegrationTime(3) == SI_SUCCESS))
        return;
    Debug("Device connected");
}

bool TNothing::SetupPort()
{
    // The && chain stops at the first call that fails, and the steps after it are not run.
    return SI_SetBaudRate(DeviceHandle, 500000) == SI_SUCCESS && SI_FlushBuffers(DeviceHandle, 1, 1) == SI_SUCCESS
        && SI_SetLineControl(DeviceHandle, 0x0800) == SI_SUCCESS && SI_SetTimeouts(0, 0) == SI_SUCCESS;
}

// The low bit of value and the bit above it go as two flow-control arguments: 3 gives 1 and 1.
// Three statuses throw; every other status, success included, is returned for the caller to
// compare.
SI_STATUS TNothing::SetIntegrationTime(int value)
{
    LastStatus = SI_SetFlowControl(DeviceHandle, 0, static_cast<std::uint8_t>(value & 1),
                                   static_cast<std::uint8_t>(value >> 1), 0, 0, 0);
    switch (LastStatus) {
    case SI_INVALID_HANDLE:
        throw EPLError("SI_INVALID_HANDLE - Integration time change");
    case SI_INVALID_PARAMETER:
        throw EPLError("SI_INVALID_PARAMETER - Integration time change");
    case SI_DEVICE_IO_FAILED:
        throw EPLError("SI_DEVICE_IO_FAILED - Integration time change");
    default:
        return LastStatus;
    }
}

void TNothing::CloseDevice()
{
    LastStatus = SI_Close(DeviceHandle);
    if (LastStatus != SI_SUCCESS)
        ErrorAlert(Format("[%s] Failed to close device - status %s", {kTag, std::to_string(LastStatus)}));
    // A handle the driver would not close is of no further use either: the
    // next check opens the device afresh instead of reading through it.
    DeviceHandle = nullptr;
    FOpen = false;
    FConnected = false;
}

void TNothing::ReadData()
{
    // The timeouts are read back and then set to zero before every read.
    SI_GetTimeouts(&ReadTimeout, &WriteTimeout);
    SI_SetTimeouts(0, 0);
    BytesRead = 0;
    LastStatus = SI_Read(DeviceHandle, ReceiveBuffer.data(), RequestSize, &BytesRead, nullptr);
    if (LastStatus != SI_SUCCESS) {
        if (const char* text = readStatusName(LastStatus))
            ErrorAlert(Format(text, {kTag, "SI_Read"}));
        // Whatever the count says, a failed read delivered nothing.
        BytesRead = 0;
    }
    // Any bytes start or extend a swipe; a read with no bytes during a swipe ends it. A failure
    // inside EndSwipe leaves ReadData by exception after its alert, before the close check below.
    if (BytesRead > 0) {
        try {
            if (!FScanning)
                StartSwipe();
            AppendRead();
        } catch (const std::exception& e) {
            ErrorAlert(Format("[%s] Exception at %s(2) message: %s", {kTag, "SI_Read", e.what()}));
        }
    } else if (FScanning) {
        EndSwipe();
    }
    // A pen that went away leaves a handle that never reads again, even
    // when it comes back: let the next check open it afresh.
    if (LastStatus == SI_DEVICE_IO_FAILED || LastStatus == SI_INVALID_HANDLE)
        CloseDevice();
}

void TNothing::StartSwipe()
{
    // Every swipe starts with zeroed counters, a fresh overflow flag and a zero-filled buffer of
    // ScanBufferSize bytes.
    FScanning = true;
    Debug(Format("[%s] Scan started setting buffer %s at %s", {kTag, std::to_string(ScanBufferSize), "SI_Read"}));
    FTotal = 0;
    ReadCount = 0;
    OverflowReported = false;
    ScanBuffer.assign(ScanBufferSize, 0);
}

void TNothing::AppendRead()
{
    Debug(Format("[%s] Recieved %s bytes, total %s at %s",
                 {kTag, std::to_string(BytesRead), std::to_string(FTotal), "SI_Read"}));
    // The swipe keeps its leading part: bytes beyond the scan buffer are
    // dropped, never written past it.
    const std::size_t room = ScanBuffer.size() - std::min(FTotal, ScanBuffer.size());
    const std::size_t kept = std::min<std::size_t>(BytesRead, room);
    std::copy_n(ReceiveBuffer.begin(), kept, ScanBuffer.begin() + static_cast<std::ptrdiff_t>(FTotal));
    FTotal += kept;
    ++ReadCount;
    if (kept < BytesRead && !OverflowReported) {
        OverflowReported = true;
        ErrorAlert(Format("[%s] Scan longer than %s bytes, the rest is dropped",
                          {kTag, std::to_string(ScanBuffer.size())}));
    }
}

void TNothing::EndSwipe()
{
    // FScanning is cleared first, so even a failed preparation ends the swipe. The resize trims
    // the unused zero tail, so PrepareImage sees only the bytes received.
    FScanning = false;
    Debug(Format("[%s] Scan ended with %s bytes at %s. TickCount = %s",
                 {kTag, std::to_string(FTotal), "SI_Read", std::to_string(ReadCount)}));
    try {
        ScanBuffer.resize(FTotal);
        PrepareImage();
    } catch (const std::exception& e) {
        const std::string text = Format("[%s] Exception at %s(3) message: %s", {kTag, "SI_Read", e.what()});
        ErrorAlert(text);
        // On failure the buffer is dropped before the error is thrown on, so no partial swipe
        // lingers.
        ScanBuffer = {};
        throw EPLError(text);
    }
    ScanBuffer = {};
}

void TNothing::ReverseBufferBits(std::span<std::uint8_t> buffer)
{
    for (auto& byte : buffer)
        byte = reversedBits(byte);
}

// Turns column-major raw data into SensorRows rows of packed 1-bit pixels: bit k, counted from the
// top bit, of byte i in column c sets column c's bit in row 8*i+k. Bytes after the last whole
// column are ignored, and each row is rounded up to whole bytes: 10 columns give 2 bytes per row.
std::vector<TNothing::Bytes> TNothing::ScanImageRows(std::span<const std::uint8_t> raw)
{
    const std::size_t columns = raw.size() / BytesPerColumn;
    const std::size_t stride = (columns + 7) / 8;
    std::vector<Bytes> rows(SensorRows, Bytes(stride, 0));
    for (std::size_t c = 0; c < columns; ++c) {
        // Column 0 uses mask 0x80 in byte 0; column 9 uses 0x40 in byte 1.
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (c % 8));
        const std::size_t at = c / 8;
        for (int i = 0; i < BytesPerColumn; ++i) {
            const std::uint8_t value = raw[c * BytesPerColumn + static_cast<std::size_t>(i)];
            for (int k = 0; k < 8; ++k)
                if (value & (0x80u >> k))
                    rows[static_cast<std::size_t>(8 * i + k)][at] |= mask;
        }
    }
    return rows;
}

// A swipe with no whole column gives empty bytes rather than a bitmap; PopImage passes such an
// image on without turning it.
TNothing::Bytes TNothing::EncodeScanImage(const std::vector<Bytes>& rows, std::size_t width)
{
    if (width == 0)
        return {};
    TBitmap bitmap(static_cast<std::int32_t>(width), SensorRows, TPixelFormat::pf1bit, CreateMonochromePalette());
    for (int y = 0; y < SensorRows; ++y) {
        const Bytes& row = rows.at(static_cast<std::size_t>(y));
        std::copy(row.begin(), row.end(), bitmap.ScanLine(y));
    }
    return bitmap.SaveToBytes();
}

namespace {

// Reads bit x of a packed row, counting from the top bit of each byte.
bool bitAt(const std::uint8_t* row, std::int32_t x)
{
    return row[x / 8] & (0x80u >> (x % 8));
}

} // namespace

// Pixel (x, y) becomes pixel (width-1-x, height-1-y): the exact turn, also
// for a width that is no multiple of 8.
TNothing::Bytes TNothing::RotateBitmap180(std::span<const std::uint8_t> bmp)
{
    // Pixel format, palette, row order flag and resolution are carried over, so only the pixels
    // move.
    const TBitmap source = TBitmap::FromBytes(bmp);
    TBitmap turned(source.Width(), source.Height(), source.PixelFormat(), source.Palette());
    turned.TopDown = source.TopDown;
    turned.XPelsPerMeter = source.XPelsPerMeter;
    turned.YPelsPerMeter = source.YPelsPerMeter;
    const std::int32_t width = source.Width();
    const std::int32_t height = source.Height();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = source.ScanLine(y);
        std::uint8_t* to = turned.ScanLine(height - 1 - y);
        // For 1-bit rows each pixel is moved alone: with width 10, x 0 goes to bit 9, which is
        // mask 0x40 in byte 1. Other formats copy whole pixels of BitsPerPixel/8 bytes.
        if (source.PixelFormat() == TPixelFormat::pf1bit) {
            for (std::int32_t x = 0; x < width; ++x)
                if (bitAt(from, x))
                    to[(width - 1 - x) / 8] |= static_cast<std::uint8_t>(0x80u >> ((width - 1 - x) % 8));
        } else {
            const std::size_t pixelBytes = static_cast<std::size_t>(source.BitsPerPixel() / 8);
            for (std::int32_t x = 0; x < width; ++x)
                std::copy_n(from + static_cast<std::size_t>(x) * pixelBytes, pixelBytes,
                            to + static_cast<std::size_t>(width - 1 - x) * pixelBytes);
        }
    }
    return turned.SaveToBytes();
}

void TNothing::PrepareImage()
{
    Debug(Format("[%s] Preparing image", {kTag}));
    // A trailing partial column is dropped by the integer division.
    ColumnCount = FTotal / BytesPerColumn;
    if (FDeviceType == 1) {
        Debug(Format("[%s] Preparing image - inverting bitmap", {kTag}));
        // Type 1 pens deliver each byte in reversed bit order, so only their bytes are flipped
        // before anything else reads them.
        ReverseBufferBits(std::span(ScanBuffer).first(FTotal));
    }
    Debug(Format("[%s] Preparing image - creating bitmap", {kTag}));
    Debug(Format("[%s] Preparing image - preparing bitmap", {kTag}));
    // Rows 0..3 carry the pen's status nibble, not picture: they are
    // cleared in the buffer, so they read as black.
    for (std::size_t c = 0; c < ColumnCount; ++c)
        ScanBuffer[c * BytesPerColumn] &= 0x0F;
    Debug(Format("[%s] Preparing image - pushing buffer to queue", {kTag}));
    // The raw copy is queued with the status bits cleared and, for type 1, the bits already
    // reversed.
    PushRawBuffer(ScanBuffer);
    Debug(Format("[%s] Preparing image - preparing 1-bit-per-pixel", {kTag}));
    const auto rows = ScanImageRows(ScanBuffer);
    Debug(Format("[%s] Preparing image - pushing image to queue", {kTag}));
    // An encoding failure is only alerted: the raw buffer is already queued, and no image is
    // queued for this swipe.
    try {
        PushImage(EncodeScanImage(rows, ColumnCount));
    } catch (const std::exception& e) {
        ErrorAlert(Format("[%s] Exception at Prepare image: %s", {kTag, e.what()}));
    }
}

// An empty raw queue throws, while PopImage reports an empty queue as an empty optional.
TNothing::Bytes TNothing::PopRawBuffer()
{
    auto raw = RawQueue.Pop();
    if (!raw)
        throw EPLError("no scan buffer waiting");
    return std::move(*raw);
}

std::optional<TNothing::Bytes> TNothing::PopImage()
{
    auto image = ImageQueue.Pop();
    // ScanFromLeft is read when the image is popped, not when it was taken, so a changed setting
    // applies to swipes still waiting.
    if (image && !ScanFromLeft && !image->empty())
        *image = RotateBitmap180(*image);
    return image;
}

void TNothing::PushRawBuffer(std::span<const std::uint8_t> buffer)
{
    RawQueue.Push(Bytes(buffer.begin(), buffer.end()));
}

void TNothing::PushImage(Bytes image)
{
    ImageQueue.Push(std::move(image));
}

} // namespace pl

#pragma once

// The pen's USB connection inside the scan manager: TNothing finds and
// identifies the pen among the driver's devices, sets up its port, reads
// one chunk per tick, gathers the chunks of one swipe, and at the end of
// the swipe builds a 1-bit scan image of 128 rows. Finished buffers and
// images wait in two queues until the scan manager writes them to the
// stage-1 file.
//
// Everything runs on the scan manager's thread; the driver is called with
// zero timeouts, so a read returns at once with what the pen has sent.

#include "PLScanQueue.h"
#include "usbxpress/SiUSBXp.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pl {

class TOVLogger;

class TNothing {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::uint32_t RequestSize = 640;
    static constexpr std::size_t ScanBufferSize = 400000;
    static constexpr int SensorRows = 128;
    static constexpr int BytesPerColumn = 16;

    TNothing();
    // Closes a device that is still open.
    ~TNothing();
    TNothing(const TNothing&) = delete;
    TNothing& operator=(const TNothing&) = delete;

    // Not owned; the texts carry the tag "SCAN_CONTROL".
    void SetLogger(TOVLogger* logger) { Logger = logger; }

    // Whether a pen is attached and identified. While a swipe is read the
    // device is not touched and the answer is true. Never throws: a failure
    // is logged and answers false.
    bool IsConnected();

    // One read of up to 640 bytes: the first read with data starts a swipe,
    // the first read without data ends it and queues its buffer and image.
    void ReadData();

    // The oldest finished swipe's raw bytes; throws EPLError when none waits.
    Bytes PopRawBuffer();
    // The oldest finished swipe's scan image as a BMP file image, turned by
    // 180 degrees unless scanning from the left; nothing when none waits.
    std::optional<Bytes> PopImage();
    void PushRawBuffer(std::span<const std::uint8_t> buffer);
    void PushImage(Bytes image);

    void SetScanFromLeft(bool value) { ScanFromLeft = value; }

    // A descriptor that polls readable when the open pen may have sent
    // something since the last read; -1 when no pen is open or the driver
    // offers none.
    int WaitDescriptor();

    bool Connected() const { return FConnected; }
    bool IsOpen() const { return FOpen; }
    bool Scanning() const { return FScanning; }
    int DeviceType() const { return FDeviceType; }
    std::size_t Total() const { return FTotal; }

    // The scan manager's tick is running.
    bool Busy = false;

    // The 1-bit rows of the scan image of raw bytes in sensor order: 128
    // rows, top row first, of (columns + 7) / 8 bytes, the leftmost pixel in
    // the most significant bit, a set bit white. Every column is drawn, the
    // last ones of a width that is no multiple of 8 included.
    static std::vector<Bytes> ScanImageRows(std::span<const std::uint8_t> raw);

    // Every byte with its bits in reverse order (a "0014" pen's bytes).
    static void ReverseBufferBits(std::span<std::uint8_t> buffer);

    // The scan image as a BMP file image: 1 bit per pixel, the 2-entry
    // palette 0 black, 1 white; nothing for an image without columns.
    static Bytes EncodeScanImage(const std::vector<Bytes>& rows, std::size_t width);
    // The exact 180-degree turn of a BMP file image of the scan image.
    static Bytes RotateBitmap180(std::span<const std::uint8_t> bmp);

private:
    void UpdateDeviceCount();
    void OpenDevice();
    void SetConnected(bool value);
    bool SetupPort();
    SI_STATUS SetIntegrationTime(int value);
    void CloseDevice();
    std::string ProductString(std::uint32_t option);
    void StartSwipe();
    void AppendRead();
    void EndSwipe();
    void PrepareImage();
    void Debug(const std::string& text);
    void ErrorAlert(const std::string& text);

    TScanQueue ImageQueue;
    TScanQueue RawQueue;
    bool FConnected = false;
    bool FOpen = false;
    bool FScanning = false;
    TOVLogger* Logger = nullptr;
    std::int32_t DeviceIndex = -1;
    std::uint8_t FDeviceType = 0;
    SI_STATUS LastStatus = SI_SUCCESS;
    std::uint32_t DeviceCount = 0;
    std::uint32_t BytesRead = 0;
    std::size_t FTotal = 0;
    SI_HANDLE DeviceHandle = nullptr;
    std::uint32_t StringOption = 0;
    std::size_t ColumnCount = 0;
    std::uint32_t ReadTimeout = 0;
    std::uint32_t WriteTimeout = 0;
    std::array<char, SI_MAX_DEVICE_STRLENGTH> ProductBuffer {};
    std::array<std::uint8_t, RequestSize> ReceiveBuffer {};
    bool CountErrorReported = false;
    std::int32_t ReadCount = 0;
    bool ScanFromLeft = false;
    bool OverflowReported = false;
    Bytes ScanBuffer;
};

} // namespace pl

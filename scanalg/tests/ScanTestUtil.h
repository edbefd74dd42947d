// Helpers of the scan-line library tests: a working folder with ./tmp,
// reading 1-bit bitmaps, and driving one swipe through a scan context.
#pragma once

#include "ScanContext.h"
#include "TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scantest {

// Makes a fresh folder with a tmp/ below it the current directory, for the
// life of the object.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    std::filesystem::path tmp() const { return dir_.path() / "tmp"; }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    pltest::TempDir dir_;
    std::filesystem::path old_;
};

struct Bmp {
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string bytes;
    // true when the pixel at column x of the picture row y (0 = top) is black.
    bool black(uint32_t x, uint32_t y) const;
};

Bmp readBmp(const std::filesystem::path& file);

struct ScanResult {
    int32_t event = 0;
    int32_t width = 0;
    int32_t height = 0;
    int calls = 0;
    bool allReturnsPending = true;
    std::vector<uint8_t> image;
};

// init, capacity, data, the processing loop, the event (consumed) and the
// line image; the context must outlive nothing but the call.
ScanResult runScan(ovscan::ScanContext& ctx, int32_t algFlags, int32_t options, int32_t debugFlags,
                   const std::vector<uint8_t>& swipe, size_t bufferBytes, int32_t forceInverted = 0,
                   int32_t reverseBits = 0);

std::unique_ptr<ovscan::ScanContext> makeContext();

// 16-byte lines of paper for a pen of inverted polarity (set bit = paper),
// status nibble 0.
std::vector<uint8_t> paperLines(int lines);

} // namespace scantest

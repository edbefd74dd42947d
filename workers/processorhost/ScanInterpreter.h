#pragma once

// One swipe's raw bytes through the scan processor into the cleaned line
// image of the work folder.

#include "PLLogger.h"
#include "PLStageFiles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pl {

// The scan processor as the processor host drives it: one call per swipe
// that leaves the cleaned line image in the work file loi-toOCR.bmp, and the
// post-processor's four values of that pass.
class IScanProcessor {
public:
    virtual ~IScanProcessor() = default;
    // Sets the options of one swipe (the direction from "Scan From Left")
    // and processes it. Throws on failure, with the message the error file
    // is to carry.
    virtual void ProcessScan(std::span<const std::uint8_t> data, bool scanFromLeft) = 0;
    virtual std::int32_t GetLineWidth() const = 0;
    virtual std::int32_t GetColumnScale() const = 0;
    virtual std::int32_t GetTextLeft() const = 0;
    virtual std::int32_t GetTextRight() const = 0;
};

class TScanInterpreter {
public:
    TScanInterpreter(std::unique_ptr<IScanProcessor> processor, TOVLogger& logger);

    // The raw bytes of the current swipe, released by ProcessBuffer.
    Bytes ScanBytes;

    // Runs the processor on ScanBytes and keeps the line image it wrote as
    // the result image. Throws EPLError with the processor's message, or the
    // host's own when there is nothing to process.
    void ProcessBuffer();

    // The processed line image of the current swipe (a BMP file image), if
    // the last ProcessBuffer produced one.
    const std::optional<Bytes>& ResultImage() const { return resultImage_; }
    void ReleaseResultImage() { resultImage_.reset(); }

    // The post-processor's values of the current swipe; all 0 when it gave
    // no line image, so that no value of an earlier swipe travels on.
    std::int32_t GetLineWidth() const;
    std::int32_t GetColumnScale() const;
    std::int32_t GetTextLeft() const;
    std::int32_t GetTextRight() const;

private:
    std::optional<Bytes> resultImage_;
    std::unique_ptr<IScanProcessor> processor_;
    TOVLogger& logger_;
};

} // namespace pl

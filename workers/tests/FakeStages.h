#pragma once

// Stand-ins for the scan processor and the OCR engine. The processor turns
// a swipe's raw bytes into a one-row 8-bit line image whose pixels spell the
// swipe's fingerprint; the recognizer reads such an image back as text. A
// swipe thus arrives as a stage-3 text that names exactly the raw bytes it
// came from.

#include "PLConvertToText.h"
#include "ScanInterpreter.h"

#include <chrono>
#include <string>

namespace plfake {

// "swipe " and a hash of the bytes.
std::string Fingerprint(std::span<const std::uint8_t> raw);

// A one-row 8-bit BMP whose pixels are the bytes of text.
pl::Bytes TextImage(const std::string& text);

// Writes TextImage(Fingerprint(data)) to the work file loi-toOCR.bmp. A
// swipe of paper only (every byte 0xFF) fails as the real processor does.
class ScanProcessor : public pl::IScanProcessor {
public:
    explicit ScanProcessor(std::chrono::milliseconds delay = {}) : delay_(delay) {}
    void ProcessScan(std::span<const std::uint8_t> data, bool scanFromLeft) override;
    std::int32_t GetLineWidth() const override { return lineWidth_; }
    std::int32_t GetColumnScale() const override { return 1; }
    std::int32_t GetTextLeft() const override { return 0; }
    std::int32_t GetTextRight() const override { return lineWidth_ - 1; }

private:
    std::chrono::milliseconds delay_;
    std::int32_t lineWidth_ = 0;
};

// Reads a one-row 8-bit image as its text; any other picture (the warm-up
// sample) as "Initial scan".
class LineRecognizer : public pl::ILineRecognizer {
public:
    explicit LineRecognizer(std::chrono::milliseconds delay = {}) : delay_(delay) {}
    pl::TRecognition RecognizeLine(const std::string& file, std::int32_t lineWidth,
                                   std::int32_t columnScale, std::int32_t textLeft,
                                   std::int32_t textRight) override;

private:
    std::chrono::milliseconds delay_;
};

} // namespace plfake

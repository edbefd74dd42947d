#pragma once

// The scan processor: turns the raw bytes of one swipe into the cleaned
// line images of the work folder. ProcessScan changes to the working
// directory, has the scan-line library assemble the sensor columns (it
// writes tmp/raw.bmp and tmp/loi.bmp there), changes back, and runs one pass
// of the post-processor over tmp/loi.bmp, which writes tmp/loi-toOCR.bmp and
// tmp/loi-toUser.bmp and leaves LineWidth, ColumnScale, TextLeft, TextRight.
//
// Called on one thread only: the scan-line library keeps module state and
// the current directory of the process changes during ProcessScan. The
// settings module must be initialised (InitializeSettings). plcore brings
// the scan-line library libOvScanAlg.so with it.

#include <cstdint>
#include <memory>

namespace pl {

class TOVProcessor;

class TPLScanProcessor {
public:
    // Option words 1, 0, 0, 0, 4 (assembly flags 5), PostProcessorParameter
    // 0, and a post-processor with an all-zero parameter record.
    TPLScanProcessor();
    ~TPLScanProcessor();
    TPLScanProcessor(const TPLScanProcessor&) = delete;
    TPLScanProcessor& operator=(const TPLScanProcessor&) = delete;

    // Processes one swipe of `count` bytes (16 per sensor column; the data
    // is not kept). Throws EPLError: the empty-image error when the library
    // assembles no line image, the post-processor's stage error when its
    // pass fails, an input/output error when the working directory cannot
    // be entered or left. The current directory is restored in every case.
    void ProcessScan(const std::uint8_t* data, std::int32_t count);

    // The assembly flags handed to the scan-line library: the sum of the
    // five option words (5, or 13 for a right-to-left swipe).
    std::int32_t AssemblyFlags() const;

    // The post-processor and the values of its last pass.
    TOVProcessor& PostProcessor() { return *Processor; }
    std::int32_t GetLineWidth() const;
    std::int32_t GetColumnScale() const;
    std::int32_t GetTextLeft() const;
    std::int32_t GetTextRight() const;

    // Width and height of the line image of the last successful assembly.
    std::int32_t GetColumnCount() const { return ColumnCount; }
    std::int32_t GetRowCount() const { return RowCount; }

    std::int32_t SensorLineOption = 1;
    std::int32_t AuxOption1 = 0;
    std::int32_t DirectionOption = 0; // 8 for a right-to-left swipe
    std::int32_t AuxOption2 = 0;
    std::int32_t PolarityOption = 4;
    std::uint8_t PostProcessorParameter = 0;

private:
    // Drives the scan-line library over the swipe; true when it assembled a
    // line image.
    bool RunScanAlgorithm(const std::uint8_t* data, std::int32_t count, std::uint8_t* lineBuffer,
                          std::uint32_t capacity);

    std::int32_t ColumnCount = 0;
    std::int32_t RowCount = 0;
    std::unique_ptr<TOVProcessor> Processor;
};

} // namespace pl

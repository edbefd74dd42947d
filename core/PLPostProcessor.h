#pragma once

// The line-image post-processor. It cleans the line image that the scan-line
// library writes to tmp/loi.bmp: finds the word gaps, straightens slanted
// script segment by segment, stretches a horizontally compressed line back
// to its proportions, enlarges the result by 1.75 for recognition, smooths
// it and writes two 8-bit grey images, tmp/loi-toOCR.bmp (the whole line)
// and tmp/loi-toUser.bmp (the text columns), leaving LineWidth, ColumnScale,
// TextLeft and TextRight for the stage-2 file.
//
// The work is a fixed sequence of numbered stages, each switched on by a bit
// of the stage set in the parameter record; each stage runs at most once per
// Load. Single-threaded.

#include "AlgBasics.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pl {

// Six bytes: 0 repeat flag (the stage-2 gap search runs twice), 1-2 stage
// set (bit n = stage n, bit 0 the low bit of byte 1), 3 kept for the caller,
// 4 single-segment flag, 5 stretch mode.
using TOVParameters = std::array<std::uint8_t, 6>;

inline constexpr std::uint16_t DefaultStageSet = 0x3CFC;

std::uint16_t GetStageSet(const TOVParameters& parameters);
void SetStageSet(TOVParameters& parameters, std::uint16_t stages);

class TOVProcessor {
public:
    static constexpr std::uint8_t LastStage = 13;
    static constexpr double RecognitionScale = 1.75;
    static constexpr std::int32_t MinimumSlantSegment = 500;
    static constexpr std::int32_t MaxSlant = 20;

    // Reset with an all-zero parameter record. The output files are the
    // work files of the settings module unless SetOutputFiles names others.
    TOVProcessor();

    // Stores the record and makes the processor ready for a new pass (stage
    // counter 0, ColumnScale 1, tables -1, statistics empty). TextLeft,
    // TextRight and the images are kept.
    void Reset(const TOVParameters& parameters);

    // Resets with the current record and loads the bitmap at path as the
    // input image, converted to 8-bit grey (black 0, white 255). A file
    // that cannot be read or is no bitmap gives a black 1 x 128 input image
    // instead; Load itself does not fail.
    void Load(const std::filesystem::path& path);

    const TOVParameters& GetParameters() const { return Parameters; }
    void SetParameters(const TOVParameters& parameters) { Parameters = parameters; }

    // Runs the stages of the stage set in ascending order and returns the
    // final stage counter (13). Does nothing but return the counter when the
    // processor was not reset since its last pass. A stage that fails ends
    // the pass with EPLError "Exception: <message> encountered at <stage>";
    // the stage counter keeps the failing stage's number.
    int RunStages();
    int GetStageCounter() const { return StageCounter; }

    // Width of the working image (LineWidth of the stage-2 file).
    std::int32_t GetImageWidth() const { return WorkingImage.Width; }
    std::int32_t GetColumnScale() const { return ColumnScale; }
    std::int32_t GetTextLeft() const { return TextLeft; }
    std::int32_t GetTextRight() const { return TextRight; }

    // Saves an image as an 8-bit grey BMP file, replacing any file there.
    static void SaveImage(const TImageRec& image, const std::filesystem::path& path);

    // Where stage 12 writes; empty paths mean the settings module's work
    // files (resolved when stage 12 runs).
    void SetOutputFiles(std::filesystem::path toOCR, std::filesystem::path toUser);

    // State of the last pass, for the host and for tests.
    const TImageRec& GetInputImage() const { return InputImage; }
    const TImageRec& GetWorkingImage() const { return WorkingImage; }
    const TImageRec& GetOutputImage() const { return OutputImage; }
    const TBoundaryTable& GetGapTable() const { return GapTable; }
    const TBoundaryTable& GetSlantSegments() const { return SlantSegments; }
    const TBoundaryTable& GetRunBoundaries() const { return RunBoundaries; }
    const TBoundaryTable& GetStretchSegments() const { return StretchSegmentTable; }
    const TRealArray& GetSegmentDensities() const { return SegmentDensities; }
    // The slant applied to each slant segment by stage 4, in order.
    const std::vector<std::int32_t>& GetSegmentSlants() const { return SegmentSlants; }

private:
    void RunStage(int stage);
    // The stages.
    void FindWordGaps();
    void PrepareWorkingImage();
    void BuildSlantSegments();
    void CorrectSlant();
    std::int64_t SlantScore(std::int32_t slant);
    void MeasureRunDensity();
    void NormaliseWidth();
    void ScaleForRecognition();
    void WriteLineImages();

    TOVParameters Parameters {};
    TImageRec InputImage;
    TImageRec WorkingImage;
    TImageRec OutputImage;
    TRect CurrentRect;
    TVHistogramArray Histogram;
    TValliesArray Valleys;
    std::int64_t TotalValleyMeasure = 0;
    std::int32_t BlankColumns = 0;
    TBoundaryTable GapTable {};
    TBoundaryTable SlantSegments {};
    TBoundaryTable RunBoundaries {};
    TBoundaryTable StretchSegmentTable {};
    std::int32_t CurrentSlant = 0;
    std::int32_t BestSlant = 0;
    std::int32_t GapCount = 0;
    std::int32_t LastGapIndex = 0;
    TWidthOccuranceArray RunTable;
    TRealArray SegmentDensities;
    std::vector<std::int32_t> SegmentSlants;
    std::int32_t TextLeft = 0;
    std::int32_t TextRight = 0;
    std::int32_t ColumnScale = 1;
    TValleyMode ValleyMode = TValleyMode::SquaredJump;
    int StageCounter = 0;
    std::filesystem::path ToOCRPath;
    std::filesystem::path ToUserPath;
};

} // namespace pl

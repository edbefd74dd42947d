// The post-processor object: reset, loading, the stage sequencer and the
// output files. The stages themselves are in PostProcessorStages.cpp.

#include "PLPostProcessor.h"

#include "PLSettings.h"

#include <new>
#include <string>

namespace pl {

std::uint16_t GetStageSet(const TOVParameters& parameters)
{
    // Byte 1 gives bits 0-7 and byte 2 gives bits 8-15. Bytes 0xFC and 0x3C give 0xFC | 0x3C00 =
    // 0x3CFC, which switches on stages 2-7 and 10-13.
    return static_cast<std::uint16_t>(parameters[1] | (parameters[2] << 8));
}

void SetStageSet(TOVParameters& parameters, std::uint16_t stages)
{
    parameters[1] = static_cast<std::uint8_t>(stages);
    parameters[2] = static_cast<std::uint8_t>(stages >> 8);
}

TOVProcessor::TOVProcessor()
{
    // An all-zero record has stage set 0, so a pass visits every stage without running one until
    // SetParameters supplies stages.
    Reset(TOVParameters {});
}

void TOVProcessor::Reset(const TOVParameters& parameters)
{
    Parameters = parameters;
    StageCounter = 0;
    ColumnScale = 1;
    ValleyMode = TValleyMode::SquaredJump;
    Histogram.clear();
    Valleys.clear();
    TotalValleyMeasure = 0;
    BlankColumns = 0;
    LastGapIndex = 0;
    GapTable.fill(-1);
    SlantSegments.fill(-1);
    StretchSegmentTable.fill(-1);
    // Not read before stage 6 fills it, but no entry of an earlier swipe
    // should survive into this one.
    RunBoundaries.fill(-1);
    RunTable.clear();
    SegmentDensities.clear();
    SegmentSlants.clear();
}

void TOVProcessor::Load(const std::filesystem::path& path)
{
    // Resetting with the stored record keeps the stage set and flags the caller chose, while
    // clearing the tables of the previous swipe.
    Reset(Parameters);
    try {
        const TBitmap grey = ConvertToGray8(TBitmap::FromFile(path));
        BitmapToImage(grey, InputImage);
    } catch (const std::exception&) {
        // No line image to work on: the stages run on a black sliver of
        // sensor height, which recognises as nothing.
        SetImageSize(InputImage, 1, 128);
        // Each row is set to 0 (black), whatever SetImageSize left in it.
        for (auto& row : InputImage.Rows)
            row.assign(row.size(), 0);
    }
}

int TOVProcessor::RunStages()
{
    if (StageCounter != 0)
        return StageCounter;
    try {
        do {
            // The counter is raised only after a stage returns, so an exception leaves it at the
            // failing stage and the message names that stage. With LastStage 13 the loop visits
            // stages 0 to 12.
            RunStage(StageCounter);
            ++StageCounter;
        } while (StageCounter != LastStage);
    } catch (const std::bad_alloc&) {
        throw EPLError(Format("Exception: %s encountered at %s", {"Out of memory", std::to_string(StageCounter)}));
    } catch (const std::exception& e) {
        throw EPLError(Format("Exception: %s encountered at %s", {e.what(), std::to_string(StageCounter)}));
    }
    return StageCounter;
}

void TOVProcessor::RunStage(int stage)
{
    // A stage runs only when its bit is set. With 0x3CFC, stages 0 and 1 are skipped, and stage 13
    // is never reached because the loop stops before it.
    if (stage > 15 || (GetStageSet(Parameters) & (1u << stage)) == 0)
        return;
    switch (stage) {
    case 2:
        PrepareWorkingImage();
        break;
    case 3:
        BuildSlantSegments();
        break;
    case 4:
        CorrectSlant();
        break;
    case 6:
        MeasureRunDensity();
        break;
    case 7:
        NormaliseWidth();
        break;
    case 10:
        ScaleForRecognition();
        break;
    case 12:
        WriteLineImages();
        break;
    default:
        // 0, 1, 5, 8, 9 have no routine; 11 only switches on the smoothing
        // of stage 12.
        break;
    }
}

void TOVProcessor::SaveImage(const TImageRec& image, const std::filesystem::path& path)
{
    ImageToBitmap(image).SaveToFile(path);
}

void TOVProcessor::SetOutputFiles(std::filesystem::path toOCR, std::filesystem::path toUser)
{
    ToOCRPath = std::move(toOCR);
    ToUserPath = std::move(toUser);
}

void TOVProcessor::WriteLineImages()
{
    std::filesystem::path toOCR = ToOCRPath;
    std::filesystem::path toUser = ToUserPath;
    // Paths set through SetOutputFiles win; the work files are looked up only here, so they
    // reflect the settings at the time of writing.
    if (toOCR.empty())
        toOCR = WorkFiles().LoiToOCR;
    if (toUser.empty())
        toUser = WorkFiles().LoiToUser;
    if (toOCR.empty() || toUser.empty())
        throw EPLError("Working directory undefined");

    // Smoothing comes before either save, so both files carry it.
    if (GetStageSet(Parameters) & (1u << 11))
        SmoothImage(OutputImage, 1, 1, false, OutputImage.Height - 2, OutputImage.Width - 2);
    SaveImage(OutputImage, toOCR);
    // TextRight is clamped only after the whole line is saved. With width 250, TextLeft 40 and
    // TextRight 300, TextRight becomes 249 and the crop is 209 columns wide.
    if (OutputImage.Width < TextRight)
        TextRight = OutputImage.Width - 1;
    TImageRec crop;
    SetImageSize(crop, TextRight - TextLeft, OutputImage.Height);
    CopyImageRect(OutputImage, crop, TRect {TextLeft, 0, TextRight, OutputImage.Height - 1}, 0, 0);
    SaveImage(crop, toUser);
}

} // namespace pl

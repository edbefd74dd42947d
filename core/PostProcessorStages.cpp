// The stages of one post-processing pass, in the order the sequencer runs
// them: 2 working image and word gaps, 3 slant segments, 4 slant correction,
// 6 stroke density, 7 width normalisation, 10 enlargement, 12 (in
// PLPostProcessor.cpp) smoothing and the two files.

#include "PLPostProcessor.h"

#include <algorithm>
#include <cmath>

namespace pl {

namespace {

std::int32_t truncToInt32(double v)
{
    const double t = std::trunc(v);
    if (!(t >= INT32_MIN && t <= INT32_MAX))
        RaiseRangeError();
    return static_cast<std::int32_t>(t);
}

std::int32_t roundToInt32(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= INT32_MIN && r <= INT32_MAX))
        RaiseRangeError();
    return static_cast<std::int32_t>(r);
}

// Index of the first -1 of a table; a table without one is a range error.
int terminator(const TBoundaryTable& table, int limit = BoundaryTableSize)
{
    for (int i = 0; i < limit; ++i)
        if (table[static_cast<std::size_t>(i)] == -1)
            return i;
    RaiseRangeError();
}

} // namespace

void TOVProcessor::FindWordGaps()
{
    const std::int32_t w = WorkingImage.Width;
    const std::int32_t h = WorkingImage.Height;
    CurrentRect = TRect {0, 0, w - 1, h - 1};
    Histogram.resize(static_cast<std::size_t>(w), 0);
    Valleys.resize(static_cast<std::size_t>(w), 0);
    ColumnHistogram(WorkingImage, Histogram);
    FindValleys(Histogram, Valleys, GapTable, true, ValleyMode, TotalValleyMeasure, w - 1, 0, BlankColumns);
    // No wide gap: the whole line is one span.
    if (GapTable[0] == -1 && w > 0)
        GapTable[0] = w - 1;
    GapCount = terminator(GapTable);
}

void TOVProcessor::PrepareWorkingImage()
{
    SetImageSize(WorkingImage, InputImage.Width, InputImage.Height);
    CopyImageRect(InputImage, WorkingImage, TRect {0, 0, InputImage.Width, InputImage.Height - 1}, 0, 0);
    FindWordGaps();
    if (Parameters[0] != 0)
        FindWordGaps();
    TextLeft = 0;
    TextRight = WorkingImage.Width - 1;
}

void TOVProcessor::BuildSlantSegments()
{
    LastGapIndex = 799;
    for (int i = 0; i < 800; ++i) {
        if (GapTable[static_cast<std::size_t>(i)] == -1) {
            LastGapIndex = i - 1;
            break;
        }
    }
    GroupSegments(GapTable, LastGapIndex, MinimumSlantSegment, SlantSegments);
}

void TOVProcessor::CorrectSlant()
{
    const std::int32_t w = WorkingImage.Width;
    const std::int32_t h = WorkingImage.Height;
    SegmentSlants.clear();
    for (int i = 0; i + 1 < BoundaryTableSize && SlantSegments[i + 1] != -1; ++i) {
        const std::int32_t left = SlantSegments[i];
        const std::int32_t next = SlantSegments[i + 1];
        const std::int32_t right = next == 0 ? w - 1 : next - 1;
        CurrentRect = TRect {left, 0, right, h - 1};

        std::int64_t bestScore = 0;
        std::int32_t best = -MaxSlant;
        bool allEqual = true;
        for (std::int32_t s = -MaxSlant; s <= MaxSlant; ++s) {
            const std::int64_t score = SlantScore(s);
            if (s == -MaxSlant) {
                bestScore = score;
                continue;
            }
            if (score != bestScore)
                allEqual = false;
            if (score > bestScore) {
                bestScore = score;
                best = s;
            }
        }
        // Scores that all tie say nothing about the slant: leave the
        // segment upright rather than shear it by the most negative trial.
        if (allEqual)
            best = 0;
        BestSlant = best;
        CurrentSlant = best;
        SegmentSlants.push_back(best);
        SlantScore(best);

        if (h <= 0)
            RaiseRangeError();
        auto& bottom = WorkingImage.Rows[static_cast<std::size_t>(h - 1)];
        if (right >= left && (left < 0 || static_cast<std::size_t>(right) >= bottom.size()))
            RaiseRangeError();
        for (std::int32_t c = left; c <= right; ++c)
            bottom[static_cast<std::size_t>(c)] = 255;
    }
}

std::int64_t TOVProcessor::SlantScore(std::int32_t slant)
{
    TBoundaryTable scratch = GapTable;
    CopyImageRegion(InputImage, WorkingImage, CurrentRect);
    ShearImageRect(WorkingImage, CurrentRect, slant);
    // Only the columns of this segment enter the measure, so only they are
    // counted again.
    ColumnHistogramRange(WorkingImage, Histogram, CurrentRect.Left, CurrentRect.Right);
    std::int64_t total = 0;
    std::int32_t blanks = 0;
    FindValleys(Histogram, Valleys, scratch, true, ValleyMode, total, CurrentRect.Right, CurrentRect.Left, blanks);
    // The valley measure leaves out a column that is blank, so the edge
    // where a stroke ends in paper (an "l" before a space) never counts,
    // while a shear that leaves a sliver of the stroke's top behind it adds
    // a jump there: an upright line would score best sheared. Both edges of
    // a stroke count alike.
    std::int32_t previous = 0;
    for (std::int32_t c = std::max(CurrentRect.Left, 0); c < CurrentRect.Right; ++c) {
        const std::int32_t count = Histogram[static_cast<std::size_t>(c)];
        if (count <= 1 && previous - count > 4)
            total += static_cast<std::int64_t>(previous - count) * (previous - count);
        previous = count;
    }
    return total;
}

void TOVProcessor::MeasureRunDensity()
{
    FindWordGaps();
    const std::int32_t w = WorkingImage.Width;
    const std::int32_t h = WorkingImage.Height;
    std::int64_t total = 0;
    std::int32_t blanks = 0;
    FindValleys(Histogram, Valleys, RunBoundaries, false, ValleyMode, total, CurrentRect.Right, CurrentRect.Left,
                blanks);

    // The whole line is one stretch segment, from column 0 to its last run
    // boundary; entry 0 is a segment of no width.
    StretchSegmentTable[0] = 0;
    int count = 0;
    while (count < BoundaryTableSize && RunBoundaries[static_cast<std::size_t>(count)] != -1)
        ++count;
    if (count > 0)
        StretchSegmentTable[1] = RunBoundaries[static_cast<std::size_t>(count - 1)];

    RunTable.assign(100, std::vector<std::uint16_t>(static_cast<std::size_t>(w), 0));
    std::vector<std::int32_t> lengths;
    for (std::int32_t r = 0; r < h - 1 && r <= 127; ++r)
        RowRunStatistics(WorkingImage, r, 0, RunTable, lengths, w - 1);

    SegmentDensities.assign(800, 0.0);
    std::int32_t previous = 0;
    for (int j = 0; j < 800 && StretchSegmentTable[j] != -1; ++j) {
        SegmentDensities[static_cast<std::size_t>(j)] =
            ModalRunDensity(RunTable, previous, StretchSegmentTable[j]).Density;
        previous = StretchSegmentTable[j];
    }
}

void TOVProcessor::NormaliseWidth()
{
    StretchSegments(WorkingImage, OutputImage, StretchSegmentTable, Parameters[5], Parameters[4] != 0,
                    SegmentDensities);
    const double x = double(OutputImage.Width) / double(WorkingImage.Width);
    TextLeft = truncToInt32(TextLeft * x);
    TextRight = truncToInt32(x * TextRight);
}

void TOVProcessor::ScaleForRecognition()
{
    ScaleImage(OutputImage, RecognitionScale);
    TextLeft = roundToInt32(TextLeft * RecognitionScale);
    TextRight = roundToInt32(TextRight * RecognitionScale);
}

} // namespace pl

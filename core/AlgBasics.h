#pragma once

// The 8-bit image record of the line-image post-processor and the scans
// collection, and the image operations the post-processor is built from:
// sizing and copying, conversion to and from 8-bit bitmaps, scaling,
// shearing, column histograms, the gap (valley) search, segment grouping,
// horizontal run statistics, segment stretching and a 3 x 3 smoothing.
//
// A pixel is a grey level and an index of the grey palette: 0 black, 255
// white. Rows are separate byte arrays, top row first, so that a row can be
// resized on its own. All operations are plain functions that keep no state.
// Every index is checked: one outside a row, the row array or a boundary
// table throws EPLError "Range check error".

#include "PLGraphics.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pl {

using TImageArray = std::vector<std::vector<std::uint8_t>>;
using TVHistogramArray = std::vector<std::int32_t>;
using TValliesArray = std::vector<std::int32_t>;
using TRealArray = std::vector<double>;
// Indexed [run length][column].
using TWidthOccuranceArray = std::vector<std::vector<std::uint16_t>>;

struct TImageRec {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TImageArray Rows;
    friend bool operator==(const TImageRec&, const TImageRec&) = default;
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// Column boundaries, read up to their first -1.
inline constexpr int BoundaryTableSize = 801;
using TBoundaryTable = std::array<std::int32_t, BoundaryTableSize>;

// Throws EPLError "Range check error".
[[noreturn]] void RaiseRangeError();

// Sizes the image to width x height and makes every pixel white (255).
void SetImageSize(TImageRec& image, std::int32_t width, std::int32_t height);
// Releases every row; width and height become 0.
void ClearImage(TImageRec& image);
// The image of an 8-bit bitmap (its pixel bytes, whatever its palette).
// Throws EPLError for another pixel format.
void BitmapToImage(const TBitmap& bitmap, TImageRec& image);
// A new 8-bit bitmap of the image with the grey palette.
TBitmap ImageToBitmap(const TImageRec& image);

// Copies the columns min(left, right) .. max(left, right)-1 of the source
// rows top .. bottom (swapped when bottom < top) to the destination, source
// row y to destination row destRow + y - top from column destCol on.
void CopyImageRect(const TImageRec& source, TImageRec& destination, TRect rect, std::int32_t destRow,
                   std::int32_t destCol);
// CopyImageRect to the same position.
void CopyImageRegion(const TImageRec& source, TImageRec& destination, TRect rect);

// Enlarges (or shrinks) the image by factor: new size round(size x factor),
// pixel (i, j) from (trunc(i / factor), trunc(j / factor)); the last row and
// the last columns stay white. Rounding is half to even.
void ScaleImage(TImageRec& image, double factor);

// Shears the columns left .. right-1 of the rectangle horizontally so that
// its top row moves by slant and its bottom row stays: row y moves by
// round((bottom - y) x slant / (bottom - top)), halves to even; pixels pushed
// past the span are dropped, vacated ones become white, column right is not
// touched. Throws EPLError "Division by zero" for a rectangle of one row.
void ShearImageRect(TImageRec& image, TRect rect, std::int32_t slant);

// histogram[x] := the number of rows whose pixel in column x is exactly 0.
void ColumnHistogram(const TImageRec& image, TVHistogramArray& histogram);
// The same for the columns first .. last only; the other entries are left
// as they are (histogram must already be width long).
void ColumnHistogramRange(const TImageRec& image, TVHistogramArray& histogram, std::int32_t first,
                          std::int32_t last);

// Measures of FindValleys; only the squared jump between neighbouring column
// counts is used by the product.
enum class TValleyMode : std::uint8_t { SquaredJump = 2 };

// Walks the columns start .. end-1: columns with at most one black pixel are
// blank. measure[c] is the squared jump of the column count (0 for a jump of
// at most 4 and for blank columns). bounds receives the first column of each
// blank run and of each ink run after one (end-1 when the walk ends blank),
// then two -1. With merge, bounds is reduced to pairs (start of a wide span,
// its middle) and total is the measure summed over the columns walked.
// Returns the number of raw boundaries found.
int FindValleys(const TVHistogramArray& histogram, TValliesArray& measure, TBoundaryTable& bounds,
                bool merge, TValleyMode mode, std::int64_t& total, std::int32_t end, std::int32_t start,
                std::int32_t& blankCount);

// Groups the boundaries source[0 .. lastIndex] into segments of at least
// minimumLength columns (the last may be shorter): destination starts with 0
// and ends with source[lastIndex], terminated by -1.
void GroupSegments(const TBoundaryTable& source, std::int32_t lastIndex, std::int32_t minimumLength,
                   TBoundaryTable& destination);

struct TRowRunCounts {
    std::int32_t StartedRuns = 0;
    std::int32_t CompletedRuns = 0;
    std::int32_t InkPixels = 0;
    std::int32_t WhitePixels = 0;
};
// Walks the columns start .. min(end, width-1) of one row; every pixel other
// than 255 is ink. Each completed ink run of length n < 99 adds one to
// occurrence[n][its first column]; runLengths (width div 2 entries) lists the
// completed runs' lengths in order.
TRowRunCounts RowRunStatistics(const TImageRec& image, std::int32_t row, std::int32_t start,
                               TWidthOccuranceArray& occurrence, std::vector<std::int32_t>& runLengths,
                               std::int32_t end);

struct TModalRun {
    double Density = 0;
    double PeakDensity = 0;
    std::uint16_t PeakCount = 0;
    std::int32_t ModalLength = 0;
};
// The most frequent run length (the shortest of equals) over the columns
// a .. b and the runs per column of that length and the one before it (and
// the one after it, when it is not more frequent). All 0 when a >= b.
TModalRun ModalRunDensity(const TWidthOccuranceArray& occurrence, std::int32_t a, std::int32_t b);

// The density up to which a segment keeps its width.
inline constexpr double StretchDensityLimit = 1.23;
// Widens each segment of source (bounds up to the first -1, from column 0)
// whose density exceeds StretchDensityLimit by density / limit, into
// destination; each segment contributes round(width x factor) + 1 columns.
// With single, the table is first made one segment (bounds[1] := its last
// entry, bounds[2] := -1). Returns the output width (16 bits; more is a
// range error); nothing happens (result -1) when bounds[0] < 0.
std::int32_t StretchSegments(const TImageRec& source, TImageRec& destination, TBoundaryTable& bounds,
                             int mode, bool single, const TRealArray& densities);

// 3 x 3 smoothing of the rows firstRow .. lastRow and columns firstColumn ..
// lastColumn: a pixel (black ones only with processBlack) becomes the mean
// of its eight neighbours when that sum exceeds 511, else black. The
// neighbours are taken from a copy whose last column is white.
void SmoothImage(TImageRec& image, std::int32_t firstColumn, std::int32_t firstRow, bool processBlack,
                 std::int32_t lastRow, std::int32_t lastColumn);

} // namespace pl

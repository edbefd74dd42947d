/*
 * Grayscale image routines over TImageRec, whose Rows are byte vectors with a stored Width and
 * Height; 255 is white. Copying, scaling, shearing, stretching and smoothing rewrite rows in place
 * or into a destination image. ColumnHistogramRange counts zero pixels per column for FindValleys,
 * whose -1-terminated boundary tables GroupSegments and StretchSegments read. RowRunStatistics
 * fills the width-occurrence table that ModalRunDensity sums. Indexes are checked through at or
 * checkSpan, so a bad row, column or table index throws EPLError through RaiseRangeError instead
 * of reaching memory out of range.
 */
#include "AlgBasics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pl {

namespace {

// Bounds-checked element access taking a signed 64-bit index, so a negative index raises the range
// error instead of wrapping to a huge size_t.
template <class V>
auto& at(V& v, std::int64_t i)
{
    if (i < 0 || static_cast<std::uint64_t>(i) >= v.size())
        RaiseRangeError();
    return v[static_cast<std::size_t>(i)];
}

// Checks that columns first .. first+count-1 lie in a row of size size.
void checkSpan(std::size_t size, std::int64_t first, std::int64_t count)
{
    // An empty or negative count passes without checking first, so callers can hand in empty spans
    // freely.
    if (count <= 0)
        return;
    if (first < 0 || first + count > static_cast<std::int64_t>(size))
        RaiseRangeError();
}

// Under the default rounding mode nearbyint rounds halves to even, so 2.5 gives 2 and 3.5 gives 4.
// NaN fails both comparisons and raises, as does anything beyond about ±9.2e18, which keeps the
// int64 cast defined.
std::int64_t roundHalfEven(double v)
{
    const double r = std::nearbyint(v);
    if (!(r >= -9.2e18 && r <= 9.2e18))
        RaiseRangeError();
    return static_cast<std::int64_t>(r);
}

std::int32_t toInt32(std::int64_t v)
{
    if (v < INT32_MIN || v > INT32_MAX)
        RaiseRangeError();
    return static_cast<std::int32_t>(v);
}

} // namespace

void RaiseRangeError()
{
    throw EPLError("Range check error");
}

// Every row is refilled with 255, so a resized image starts all white; negative sizes raise before
// any row is touched.
void SetImageSize(TImageRec& image, std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        RaiseRangeError();
    image.Rows.resize(static_cast<std::size_t>(height));
    for (auto& row : image.Rows)
        row.assign(static_cast<std::size_t>(width), 255);
    image.Width = width;
    image.Height = height;
}

void ClearImage(TImageRec& image)
{
    image.Rows = TImageArray();
    image.Width = 0;
    image.Height = 0;
}

// Only 8-bit bitmaps are accepted; each scan line is copied byte for byte into a fresh white image
// of the same size.
void BitmapToImage(const TBitmap& bitmap, TImageRec& image)
{
    if (bitmap.PixelFormat() != TPixelFormat::pf8bit)
        throw EPLError("Bitmap is not 8 bits per pixel");
    SetImageSize(image, bitmap.Width(), bitmap.Height());
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        if (bitmap.Width() > 0)
            std::memcpy(image.Rows[y].data(), bitmap.ScanLine(y), static_cast<std::size_t>(bitmap.Width()));
    }
}

// Each source row must hold at least Width bytes; a shorter row raises rather than copying past
// its end.
TBitmap ImageToBitmap(const TImageRec& image)
{
    TBitmap bitmap(image.Width, image.Height, TPixelFormat::pf8bit, CreateGrayPalette());
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const auto& row = at(image.Rows, y);
        checkSpan(row.size(), 0, image.Width);
        if (image.Width > 0)
            std::memcpy(bitmap.ScanLine(y), row.data(), static_cast<std::size_t>(image.Width));
    }
    return bitmap;
}

// Rows Top..Bottom are inclusive, but columns run from the smaller of Left and Right up to, not
// including, the larger: Left 2 and Right 5 copy columns 2, 3 and 4. Row y lands on destination
// row destRow + (y - Top). memmove keeps the copy correct when source and destination are the same
// image and the spans overlap.
void CopyImageRect(const TImageRec& source, TImageRec& destination, TRect rect, std::int32_t destRow,
                   std::int32_t destCol)
{
    if (rect.Bottom < rect.Top)
        std::swap(rect.Top, rect.Bottom);
    const std::int64_t first = std::min(rect.Left, rect.Right);
    const std::int64_t count = std::int64_t(std::max(rect.Left, rect.Right)) - first;
    if (count <= 0)
        return;
    for (std::int64_t y = rect.Top; y <= rect.Bottom; ++y) {
        const auto& from = at(source.Rows, y);
        auto& to = at(destination.Rows, std::int64_t(destRow) + y - rect.Top);
        checkSpan(from.size(), first, count);
        checkSpan(to.size(), destCol, count);
        std::memmove(to.data() + destCol, from.data() + first, static_cast<std::size_t>(count));
    }
}

// Copies the rectangle to the same position in the destination.
void CopyImageRegion(const TImageRec& source, TImageRec& destination, TRect rect)
{
    CopyImageRect(source, destination, rect, rect.Top, rect.Left);
}

// Nearest-neighbour scaling: target row i reads source row trunc(i / factor) and target column j
// reads source column trunc(j / factor); with factor 2, column 5 reads column 2. The new size
// rounds Width * factor and Height * factor, and the result replaces the image.
void ScaleImage(TImageRec& image, double factor)
{
    const std::int32_t newHeight = toInt32(roundHalfEven(image.Height * factor));
    const std::int32_t newWidth = toInt32(roundHalfEven(image.Width * factor));
    TImageRec scaled;
    SetImageSize(scaled, newWidth, newHeight);
    // Only columns 0..lastColumn and rows 0..newHeight-2 are written; with Width 100 and factor
    // 0.5, lastColumn is round(49) - 1 = 48. Cells outside those ranges keep the 255 from
    // SetImageSize.
    const std::int64_t lastColumn = roundHalfEven(image.Width * factor - 1) - 1;
    if (lastColumn >= 0) {
        // The source column of every target column, checked once.
        std::vector<std::int32_t> sourceColumn(static_cast<std::size_t>(lastColumn + 1));
        for (std::int64_t j = 0; j <= lastColumn; ++j) {
            // The column map is built and range-checked once here, so the per-row loop below
            // indexes without further checks.
            const auto c = static_cast<std::int64_t>(std::trunc(j / factor));
            if (c < 0 || c >= image.Width)
                RaiseRangeError();
            sourceColumn[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(c);
        }
        for (std::int64_t i = 0; i <= std::int64_t(newHeight) - 2; ++i) {
            const auto& from = at(image.Rows, static_cast<std::int64_t>(std::trunc(i / factor)));
            auto& to = at(scaled.Rows, i);
            checkSpan(to.size(), 0, lastColumn + 1);
            checkSpan(from.size(), 0, image.Width);
            for (std::int64_t j = 0; j <= lastColumn; ++j)
                to[static_cast<std::size_t>(j)] = from[static_cast<std::size_t>(sourceColumn[j])];
        }
    }
    image = std::move(scaled);
}

// Row y moves sideways by d = round((Bottom - y) * slant / (Bottom - Top)), so the bottom row
// stays put and the top row moves by slant; with Top 0, Bottom 10 and slant 4, row 5 moves 2. A
// positive d shifts right and whitens d columns at Left; a negative d shifts left and whitens its
// last |d| columns before Right.
void ShearImageRect(TImageRec& image, TRect rect, std::int32_t slant)
{
    const std::int64_t left = rect.Left;
    const std::int64_t right = rect.Right;
    const std::int64_t s = slant;
    const std::int64_t clippedLeft = std::max<std::int64_t>(left, 0);
    // Returns without change when Right is left of slant plus the clipped Left, when the clipped
    // Left is past Right plus slant, or when Bottom is above Top.
    if (right < s + clippedLeft || clippedLeft > right + s || rect.Bottom < rect.Top)
        return;
    // A one-row rectangle would make the divisor below zero, so it raises instead.
    if (rect.Bottom == rect.Top)
        throw EPLError("Division by zero");
    const double span = double(rect.Bottom) - double(rect.Top);
    // Each row's whole span left .. right-1 moves, so that no column keeps a
    // pixel of the unsheared row.
    for (std::int64_t y = rect.Top; y <= rect.Bottom; ++y) {
        const std::int64_t d = roundHalfEven(double(rect.Bottom - y) * double(s) / span);
        auto& row = at(image.Rows, y);
        if (d > 0) {
            const std::int64_t count = right - d - left;
            if (count > 0) {
                checkSpan(row.size(), left, count);
                checkSpan(row.size(), left + d, count);
                std::memmove(row.data() + left + d, row.data() + left, static_cast<std::size_t>(count));
            }
            checkSpan(row.size(), left, d);
            std::memset(row.data() + left, 255, static_cast<std::size_t>(d));
        } else if (d < 0) {
            const std::int64_t t = -d;
            const std::int64_t count = right - left - t;
            if (count > 0) {
                checkSpan(row.size(), left + t, count);
                checkSpan(row.size(), left, count);
                std::memmove(row.data() + left, row.data() + left + t, static_cast<std::size_t>(count));
            }
            checkSpan(row.size(), right - t, t);
            std::memset(row.data() + right - t, 255, static_cast<std::size_t>(t));
        }
    }
}

void ColumnHistogram(const TImageRec& image, TVHistogramArray& histogram)
{
    // The histogram is resized to Width and then covers every column.
    histogram.assign(static_cast<std::size_t>(std::max(image.Width, 0)), 0);
    ColumnHistogramRange(image, histogram, 0, image.Width - 1);
}

// Counts, for each column first..last, the pixels that are exactly 0; histogram entries outside
// that range are left untouched. Blocks of at most 255 rows keep each byte counter from wrapping,
// since a column gains at most one per row.
void ColumnHistogramRange(const TImageRec& image, TVHistogramArray& histogram, std::int32_t first,
                          std::int32_t last)
{
    const std::int64_t count = std::int64_t(last) - first + 1;
    if (count <= 0)
        return;
    checkSpan(histogram.size(), first, count);
    std::int32_t* h = histogram.data() + first;
    std::fill(h, h + count, 0);
    // Counted in bytes for up to 255 rows at a time: a loop over bytes that
    // the compiler turns into vector instructions.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(count));
    for (std::int32_t y0 = 0; y0 < image.Height; y0 += 255) {
        std::fill(block.begin(), block.end(), 0);
        const std::int32_t y1 = std::min(image.Height, y0 + 255);
        for (std::int32_t y = y0; y < y1; ++y) {
            const auto& row = at(image.Rows, y);
            checkSpan(row.size(), first, count);
            const std::uint8_t* p = row.data() + first;
            std::uint8_t* b = block.data();
            for (std::int64_t x = 0; x < count; ++x)
                b[x] = static_cast<std::uint8_t>(b[x] + (p[x] == 0));
        }
        for (std::int64_t x = 0; x < count; ++x)
            h[x] += block[static_cast<std::size_t>(x)];
    }
}

// Walks columns start..end-1. A column with histogram value 0 or 1 is blank; bounds records, in
// order, the column where each blank run starts and the column where ink resumes, closing a run
// still blank at the walk's end with end - 1. measure gets 0 for blank columns and for changes of
// at most 4 from the previous column, else the squared change: 3 followed by 10 gives 49. The
// count of recorded boundaries is returned even when merging rewrites the table.
int FindValleys(const TVHistogramArray& histogram, TValliesArray& measure, TBoundaryTable& bounds,
                bool merge, TValleyMode mode, std::int64_t& total, std::int32_t end, std::int32_t start,
                std::int32_t& blankCount)
{
    (void)mode; // the squared jump is the only measure
    total = 0;
    blankCount = 0;
    int count = 0;
    auto append = [&](std::int32_t value) {
        if (count >= BoundaryTableSize)
            RaiseRangeError();
        bounds[static_cast<std::size_t>(count++)] = value;
    };

    std::int32_t previous = 0;
    bool inBlank = false;
    for (std::int64_t c = start; c < end; ++c) {
        const std::int32_t h = at(histogram, c);
        std::int32_t& m = at(measure, c);
        if (h <= 1) {
            m = 0;
            ++blankCount;
            if (!inBlank)
                append(static_cast<std::int32_t>(c));
            inBlank = true;
        } else {
            const std::int64_t jump = std::int64_t(h) - previous;
            m = std::llabs(jump) <= 4 ? 0 : toInt32(jump * jump);
            if (inBlank)
                append(static_cast<std::int32_t>(c));
            inBlank = false;
        }
        previous = h;
    }
    if (inBlank) {
        // measure must hold an entry at end, one past the walked columns.
        at(measure, end) = 0;
        append(end - 1);
    }
    // The table ends at the first -1; a full table keeps no stale entries
    // of an earlier search either.
    for (int i = count; i < std::min(count + 2, BoundaryTableSize); ++i)
        bounds[static_cast<std::size_t>(i)] = -1;

    // total is summed only after this return, so it stays 0 when nothing was found or merge is
    // false.
    if (count == 0 || !merge)
        return count;

    // Average blank columns per boundary, times 2.5: 40 blank columns over 8 boundaries give 12.5.
    const double threshold = double(blankCount) / count * 2.5;
    std::vector<std::int32_t> merged;
    // Steps through entry pairs starting at index 0 when the first entry is column 0, otherwise at
    // 1, stopping at the first pair whose second entry is not positive, such as the -1 end marker.
    // A pair wider than the threshold keeps its first entry and its midpoint; narrower pairs are
    // dropped.
    for (int k = bounds[0] == 0 ? 0 : 1; k < BoundaryTableSize - 1 && bounds[k + 1] > 0; k += 2) {
        if (bounds[k + 1] - bounds[k] > threshold) {
            merged.push_back(bounds[k]);
            merged.push_back((bounds[k] + bounds[k + 1]) / 2);
        }
    }
    for (std::size_t i = 0; i < BoundaryTableSize - 1; ++i)
        bounds[i] = i < merged.size() ? merged[i] : -1;

    // The columns walked; measure[end] belongs to no column of this search
    // unless the walk ended blank, and then it is 0.
    for (std::int64_t c = start; c < end; ++c)
        total += measure[static_cast<std::size_t>(c)];
    return count;
}

// Joins boundaries so that each output segment reaches minimumLength, carrying the length of a
// short segment into the next. destination starts with 0 and ends with -1 entries. Example,
// minimumLength 100 and source 50, 120, 300, -1 with lastIndex 2: 50 is carried, then 50 and 120
// are cut at, and 300 is appended at the end, giving 0, 50, 120, 300.
void GroupSegments(const TBoundaryTable& source, std::int32_t lastIndex, std::int32_t minimumLength,
                   TBoundaryTable& destination)
{
    destination.fill(0);
    int count = 1; // destination[0] is 0
    auto append = [&](std::int32_t value) {
        if (count >= BoundaryTableSize)
            RaiseRangeError();
        destination[static_cast<std::size_t>(count++)] = value;
    };
    std::int64_t previous = 0;
    std::int64_t accumulated = 0;
    for (std::int64_t i = 0; i <= lastIndex; ++i) {
        const std::int64_t candidate = at(source, i) + accumulated - previous;
        if (candidate < minimumLength) {
            accumulated = candidate;
        } else {
            // A gap just after this boundary is cut at instead when it is
            // close; otherwise the cut is at the boundary before.
            const std::int32_t next = at(source, i + 1);
            // at(source, i + 1) above requires lastIndex to leave one table entry after it, or the
            // call raises.
            if (next != -1 && next - source[i] < 100) {
                previous = next;
                ++i;
            }
            append(static_cast<std::int32_t>(previous));
            accumulated = source[i] - previous;
        }
        previous = source[i];
    }
    const std::int32_t last = at(source, lastIndex);
    // The last boundary is skipped only when nothing is carried and it is already the final entry.
    if (!(accumulated <= 0 && destination[count - 1] == last))
        append(last);
    for (int i = count; i < BoundaryTableSize; ++i)
        destination[i] = -1;
}

// Scans columns start..end of one row, with end clamped to Width - 1, treating any value other
// than 255 as ink. Each ink run ended by a white pixel stores its length at
// runLengths[CompletedRuns]. Runs shorter than 99 also increment occurrence[length][runStart]. A
// run still open at end is started but never completed. runLengths holds Width / 2 entries, and a
// further completed run raises.
TRowRunCounts RowRunStatistics(const TImageRec& image, std::int32_t row, std::int32_t start,
                               TWidthOccuranceArray& occurrence, std::vector<std::int32_t>& runLengths,
                               std::int32_t end)
{
    TRowRunCounts counts;
    runLengths.assign(static_cast<std::size_t>(std::max(image.Width / 2, 0)), 0);
    end = std::min(end, image.Width - 1);
    const auto& pixels = at(image.Rows, row);
    bool inInk = false;
    std::int32_t runStart = 0;
    for (std::int64_t c = start; c <= end; ++c) {
        const bool ink = at(pixels, c) != 255;
        if (ink) {
            ++counts.InkPixels;
            if (!inInk) {
                ++counts.StartedRuns;
                runStart = static_cast<std::int32_t>(c);
            }
        } else {
            ++counts.WhitePixels;
            if (inInk) {
                const std::int64_t length = c - runStart;
                at(runLengths, counts.CompletedRuns) = static_cast<std::int32_t>(length);
                ++counts.CompletedRuns;
                if (length < 99) {
                    std::uint16_t& cell = at(at(occurrence, length), runStart);
                    if (cell == UINT16_MAX)
                        RaiseRangeError();
                    ++cell;
                }
            }
        }
        inInk = ink;
    }
    return counts;
}

// Sums occurrence[length][a..b] for each length 0..99 and keeps the first length with the largest
// sum. Densities divide by b - a. Density adds the neighbouring lengths' sums: with sums 4, 10 and
// 6 for lengths 3, 4 and 5 and a, b = 0, 20, the mode is 4, PeakDensity 0.5 and Density (4 + 10) /
// 20 + 6 / 20 = 1.0. A larger sum later recomputes all of these. If a is not below b, the default
// result is returned.
TModalRun ModalRunDensity(const TWidthOccuranceArray& occurrence, std::int32_t a, std::int32_t b)
{
    TModalRun result;
    if (a >= b)
        return result;
    const double span = double(b) - double(a);
    std::int64_t best = 0;
    std::int64_t before = 0; // S(L-1)
    for (std::int32_t length = 0; length <= 99; ++length) {
        const auto& counts = at(occurrence, length);
        checkSpan(counts.size(), a, std::int64_t(b) - a + 1);
        std::int64_t sum = 0;
        for (std::int32_t c = a; c <= b; ++c)
            sum += counts[static_cast<std::size_t>(c)];
        if (sum > best) {
            best = sum;
            result.ModalLength = length;
            if (sum > UINT16_MAX)
                RaiseRangeError();
            result.PeakCount = static_cast<std::uint16_t>(sum);
            result.PeakDensity = double(sum) / span;
            result.Density = double(before + sum) / span;
        } else if (length == result.ModalLength + 1) {
            result.Density += double(sum) / span;
        }
        before = sum;
    }
    return result;
}

// Segment i runs from the previous boundary (0 for the first) to bounds[i] and is widened by
// density / StretchDensityLimit when its density exceeds the limit. It gets round(width * factor)
// + 1 output columns, column k copying source column trunc(previous + k / factor). Example:
// previous 10, bounds[i] 30, factor 1.5 give 31 columns reading source columns 10..30. Returns the
// new width, or -1 when the table starts with a negative entry.
std::int32_t StretchSegments(const TImageRec& source, TImageRec& destination, TBoundaryTable& bounds,
                             int mode, bool single, const TRealArray& densities)
{
    (void)mode; // one stretch rule: density / limit
    if (bounds[0] < 0)
        return -1;
    ClearImage(destination);
    SetImageSize(destination, source.Width, source.Height);
    // Collapses the table to one segment ending at its last boundary before the -1 marker.
    if (single) {
        int last = 0;
        while (last + 1 < BoundaryTableSize && bounds[last + 1] != -1)
            ++last;
        bounds[1] = bounds[static_cast<std::size_t>(last)];
        bounds[2] = -1;
    }
    std::int64_t outputWidth = 0;
    std::int64_t column = 0;
    std::int32_t previous = 0;
    for (int i = 0; i < BoundaryTableSize && bounds[i] >= 0; ++i) {
        const std::int64_t segmentWidth = std::int64_t(bounds[i]) - previous;
        const double density = at(densities, i);
        double factor = density <= StretchDensityLimit ? 1.0 : density / StretchDensityLimit;
        if (factor == 0)
            factor = 1.0;
        outputWidth += roundHalfEven(double(segmentWidth) * factor) + 1;
        // The summed output width is capped at 65535 columns.
        if (outputWidth > UINT16_MAX || outputWidth < 0)
            RaiseRangeError();
        // Rows grow with 0 fill before the segment is written; the final resize below trims or
        // pads them to the exact output width.
        if (outputWidth > source.Width) {
            for (auto& row : destination.Rows)
                row.resize(static_cast<std::size_t>(outputWidth), 0);
        }
        const std::int64_t first = column;
        std::vector<std::int32_t> sourceColumn;
        for (std::int64_t k = 0; column < outputWidth; ++k, ++column)
            sourceColumn.push_back(static_cast<std::int32_t>(std::trunc(previous + k / factor)));
        for (std::int32_t y = 0; y < source.Height; ++y) {
            const auto& from = at(source.Rows, y);
            auto& to = at(destination.Rows, y);
            checkSpan(to.size(), first, std::int64_t(sourceColumn.size()));
            for (std::size_t k = 0; k < sourceColumn.size(); ++k)
                to[static_cast<std::size_t>(first) + k] = at(from, sourceColumn[k]);
        }
        previous = bounds[i];
    }
    for (auto& row : destination.Rows)
        row.resize(static_cast<std::size_t>(outputWidth), 0);
    destination.Width = static_cast<std::int32_t>(outputWidth);
    return destination.Width;
}

// Sets each pixel in rows firstRow..lastRow and columns firstColumn..lastColumn to the mean of its
// eight neighbours, or to 0 when their sum is 511 or less. Eight neighbours of 70 give 70; eight
// of 60 give 0. Neighbours are read from a copy, so new values never feed later pixels. Rows and
// columns beside the range must exist, or the span checks raise.
void SmoothImage(TImageRec& image, std::int32_t firstColumn, std::int32_t firstRow, bool processBlack,
                 std::int32_t lastRow, std::int32_t lastColumn)
{
    TImageRec copy;
    SetImageSize(copy, image.Width, image.Height);
    CopyImageRegion(image, copy, TRect{0, 0, image.Width - 1, image.Height - 1});
    for (std::int64_t r = firstRow; r <= lastRow; ++r) {
        const auto& above = at(copy.Rows, r - 1);
        const auto& here = at(copy.Rows, r);
        const auto& below = at(copy.Rows, r + 1);
        auto& out = at(image.Rows, r);
        if (lastColumn >= firstColumn) {
            checkSpan(above.size(), std::int64_t(firstColumn) - 1, std::int64_t(lastColumn) - firstColumn + 3);
            checkSpan(here.size(), std::int64_t(firstColumn) - 1, std::int64_t(lastColumn) - firstColumn + 3);
            checkSpan(below.size(), std::int64_t(firstColumn) - 1, std::int64_t(lastColumn) - firstColumn + 3);
            checkSpan(out.size(), firstColumn, std::int64_t(lastColumn) - firstColumn + 1);
        }
        for (std::int64_t c = firstColumn; c <= lastColumn; ++c) {
            // With processBlack false, pixels that are already 0 keep their value.
            if (!processBlack && here[c] == 0)
                continue;
            const int sum = above[c - 1] + above[c] + above[c + 1] + here[c - 1] + here[c + 1] + below[c - 1]
                + below[c] + below[c + 1];
            out[c] = sum > 511 ? static_cast<std::uint8_t>(sum / 8) : 0;
        }
    }
}

} // namespace pl

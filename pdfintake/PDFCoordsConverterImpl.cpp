/*
 * Applies a fixed PDF matrix to points, sizes and rectangles using exact rationals, and rounds
 * each coordinate to an integer only at the end, through Nearest. TransformSize and TransformRect
 * both go through TransformPoint, so they share its rounding. Concat returns a new converter whose
 * matrix applies the given matrix first and then this one; this converter's own matrix never
 * changes.
 */
#include "PDFCoordsConverterImpl.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace PdfIntake {

// Adds half the denominator, then turns C++ truncation toward zero into a floor for negative sums
// that leave a remainder. Example: -7/4 gives n = -7 + 2 = -5; -5/4 truncates to -1, and the
// remainder makes it -2, which is floor(-1.25).
std::int32_t Nearest(const LxObj::rational& value)
{
    const std::int64_t d = value.denominator();
    const std::int64_t n = value.numerator() + d / 2;
    std::int64_t quotient = n / d;
    if (n % d != 0 && n < 0)
        --quotient;
    // |n/d| < 2^31 and d > 0, so the result fits.
    return static_cast<std::int32_t>(quotient);
}

CPDFCoordsConverterImpl::CPDFCoordsConverterImpl(const PDFMatrix& matrix)
    : m_matrix(matrix)
{
}

// Uses the row-vector convention x' = a·x + c·y + e, y' = b·x + d·y + f, and rounds each sum only
// once, after it is complete.
LxObj::CPoint CPDFCoordsConverterImpl::TransformPoint(const PDFPoint& point)
{
    const PDFMatrix& m = m_matrix;
    return { Nearest(m.a * point.x + m.c * point.y + m.e),
        Nearest(m.b * point.x + m.d * point.y + m.f) };
}

LxObj::CSize CPDFCoordsConverterImpl::TransformSize(
    const LxObj::rational& w, const LxObj::rational& h)
{
    // The extent on each axis is the distance between the rounded images of the origin and of (w,
    // h). It is taken in 64 bits so that two extreme int32 values cannot overflow, and it is
    // capped at INT32_MAX.
    const LxObj::CPoint first = TransformPoint({ 0, 0 });
    const LxObj::CPoint second = TransformPoint({ w, h });
    const auto extent = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(std::llabs(static_cast<std::int64_t>(b) - a), INT32_MAX));
    };
    return { extent(first.x, second.x), extent(first.y, second.y) };
}

LxObj::CRect CPDFCoordsConverterImpl::TransformRect(const PDFRect& rect)
{
    // All four corners are transformed because a rotation or skew can send any of them to an
    // extreme. The result is their bounding box, with top as the smaller y.
    const LxObj::CPoint corners[]
        = { TransformPoint({ rect.x1, rect.y1 }), TransformPoint({ rect.x2, rect.y1 }),
              TransformPoint({ rect.x1, rect.y2 }), TransformPoint({ rect.x2, rect.y2 }) };
    LxObj::CRect result { corners[0].x, corners[0].y, corners[0].x, corners[0].y };
    for (const LxObj::CPoint& corner : corners) {
        result.left = std::min(result.left, corner.x);
        result.top = std::min(result.top, corner.y);
        result.right = std::max(result.right, corner.x);
        result.bottom = std::max(result.bottom, corner.y);
    }
    return result;
}

LxObj::CPtr<IPDFCoordsConverter> CPDFCoordsConverterImpl::Concat(const PDFMatrix& m)
{
    const PDFMatrix& t = m_matrix;
    // The product m × t maps a point by m first and then by this converter's matrix.
    const PDFMatrix product { m.a * t.a + m.b * t.c, m.a * t.b + m.b * t.d, m.c * t.a + m.d * t.c,
        m.c * t.b + m.d * t.d, m.e * t.a + m.f * t.c + t.e, m.e * t.b + m.f * t.d + t.f };
    return LxObj::CPtr<IPDFCoordsConverter>(new CPDFCoordsConverterImpl(product));
}

PDFMatrix CPDFCoordsConverterImpl::GetTransform()
{
    return m_matrix;
}

} // namespace PdfIntake

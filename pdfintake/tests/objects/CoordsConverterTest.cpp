// The coordinate converter: exact products, rounding halves up, and the
// order of a chained matrix.
#include "PDFCoordsConverterImpl.h"

#include "LxHost.h"

#include <gtest/gtest.h>

namespace {

using LxObj::CPoint;
using LxObj::CPtr;
using LxObj::CRect;
using LxObj::CSize;
using LxObj::rational;
using PdfIntake::CPDFCoordsConverterImpl;
using PdfIntake::IPDFCoordsConverter;
using PdfIntake::PDFMatrix;

// The CPtr holds the only reference to the new converter, as the count of 1 checked in the chain
// test shows.
CPtr<IPDFCoordsConverter> Converter(const PDFMatrix& matrix)
{
    return CPtr<IPDFCoordsConverter>(new CPDFCoordsConverterImpl(matrix));
}

const PDFMatrix kIdentity { 1, 0, 0, 1, 0, 0 };

// Nearest behaves as floor(x + 1/2): 5/2 gives 3, -5/2 gives -2, -13/5 = -2.6 gives -3, and -1/2
// gives 0; the int32 extremes pass through without overflow.
TEST(CoordsConverter, NearestRoundsHalvesUpward)
{
    struct Case {
        rational value;
        std::int32_t nearest;
    };
    const Case cases[] = {
        { rational::make(5, 2), 3 },
        { rational::make(-5, 2), -2 },
        { rational::make(-13, 5), -3 },
        { rational::make(7, 3), 2 },
        { rational::make(-7, 3), -2 },
        { rational::make(1, 2), 1 },
        { rational::make(-1, 2), 0 },
        { rational(2147483647), 2147483647 },
        { rational(-2147483647), -2147483647 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfIntake::Nearest(c.value), c.nearest)
            << c.value.numerator() << "/" << c.value.denominator();
}

TEST(CoordsConverter, PointsSizesAndRectangles)
{
    EXPECT_EQ(Converter(kIdentity)->TransformPoint({ rational::make(5, 2), rational::make(-5, 2) }),
        (CPoint { 3, -2 }));

    // The corners map to (100, 100) and (102.5, 102): e and f do not count.
    EXPECT_EQ(Converter({ 2, 0, 0, 2, 100, 100 })->TransformSize(rational::make(5, 4), 1),
        (CSize { 3, 2 }));
    // Sizes ignore the translation and drop the sign: -2 * 3 = -6 and -1 * 4 = -4 come out as 6
    // and 4.
    EXPECT_EQ(Converter({ -2, 0, 0, -1, 7, 7 })->TransformSize(3, 4), (CSize { 6, 4 }))
        << "extents are positive";

    // The matrix maps (x, y) to (-y, x), so corner (10, 5) goes to (-5, 10) and (10, 0) to (0,
    // 10); the result spans x from -5 to 0 and y from 0 to 10.
    EXPECT_EQ(
        Converter({ 0, 1, -1, 0, 0, 0 })->TransformRect({ 0, 0, 10, 5 }), (CRect { -5, 0, 0, 10 }));
    // Exact products before rounding: 1/3 * 3 is 1, not 0.99.
    EXPECT_EQ(Converter({ rational::make(1, 3), 0, 0, rational::make(1, 3), 0, 0 })
                  ->TransformRect({ 3, 3, 6, 9 }),
        (CRect { 1, 1, 2, 3 }));
}

TEST(CoordsConverter, ConcatAppliesTheGivenMatrixFirst)
{
    const PDFMatrix scale { 2, 0, 0, 3, 10, 20 };
    const PDFMatrix turn { 0, 1, -1, 0, 5, 7 };
    CPtr<IPDFCoordsConverter> converter = Converter(scale);
    EXPECT_EQ(converter->GetRefCount(), 1);

    // Concat returns a new converter holding turn times scale: e = 5 * 2 + 7 * 0 + 10 = 20 and f =
    // 5 * 0 + 7 * 3 + 20 = 41, while c = -1 * 2 = -2 and b = 1 * 3 = 3.
    CPtr<IPDFCoordsConverter> chained = converter->Concat(turn);
    EXPECT_EQ(chained->GetRefCount(), 1);
    EXPECT_EQ(chained->GetTransform(), (PDFMatrix { 0, 3, -2, 0, 20, 41 }));
    // (1, 2) turned is (3, 8), then scaled (16, 44); the other order would
    // give (-21, 19).
    EXPECT_EQ(chained->TransformPoint({ 1, 2 }), (CPoint { 16, 44 }));
    EXPECT_EQ(converter->GetTransform(), scale) << "the converter itself is unchanged";

    // Concatenating the identity leaves the matrix exactly equal, with no rounding drift.
    EXPECT_EQ(converter->Concat(kIdentity)->GetTransform(), scale);
}

} // namespace

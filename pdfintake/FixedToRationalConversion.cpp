/*
 * Converts between the library's fixed-point numbers and exact rationals, handing every single
 * conversion to the global library client; rectangles and matrices are converted field by field.
 */
#include "FixedToRationalConversion.h"

#include "APDFLClient.h"

namespace PdfIntake {

namespace {

PdfBridge::Fixed ToFixed(const LxObj::rational& value)
{
    return g_apdflClient.RationalToFixed(value.numerator(), value.denominator());
}

} // namespace

LxObj::rational FixedToRationalConversion::ToRational(PdfBridge::Fixed value)
{
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    // The library splits the fixed value into an integer numerator and denominator, and the
    // rational is made from these.
    g_apdflClient.FixedToRational(value, &numerator, &denominator);
    // No fraction has a zero denominator: going on has no meaning.
    if (denominator == 0)
        LX_RAISE_INTERNAL_ERROR();
    return LxObj::rational::make(numerator, denominator);
}

PDFRect FixedToRationalConversion::ToRect(const PdfBridge::FixedRect& rect)
{
    // Fields go in the order left, bottom, right, top.
    return { ToRational(rect.left), ToRational(rect.bottom), ToRational(rect.right),
        ToRational(rect.top) };
}

PDFMatrix FixedToRationalConversion::ToMatrix(const PdfBridge::FixedMatrix& matrix)
{
    // The library's h and v translation fields become the matrix's e and f; ToFixedMatrix maps
    // them back in the same order.
    return { ToRational(matrix.a), ToRational(matrix.b), ToRational(matrix.c), ToRational(matrix.d),
        ToRational(matrix.h), ToRational(matrix.v) };
}

PdfBridge::FixedRect FixedToRationalConversion::ToFixedRect(
    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1)
{
    return { g_apdflClient.IntToFixed(x0), g_apdflClient.IntToFixed(y0),
        g_apdflClient.IntToFixed(x1), g_apdflClient.IntToFixed(y1) };
}

PdfBridge::FixedMatrix FixedToRationalConversion::ToFixedMatrix(const PDFMatrix& matrix)
{
    return { ToFixed(matrix.a), ToFixed(matrix.b), ToFixed(matrix.c), ToFixed(matrix.d),
        ToFixed(matrix.e), ToFixed(matrix.f) };
}

} // namespace PdfIntake

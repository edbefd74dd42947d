// Numbers between the PDF library's 16.16 fixed point and the engine's
// exact rationals, through the library client.
#pragma once

#include "PDFGeometry.h"
#include "PdfLibBridge.h"

#include "lxobj/Rational.h"

#include <cstdint>

namespace PdfIntake {

struct FixedToRationalConversion {
    // Exactly the fixed value; a zero denominator from the library is an
    // internal error.
    static LxObj::rational ToRational(PdfBridge::Fixed value);
    static PDFRect ToRect(const PdfBridge::FixedRect& rect);
    static PDFMatrix ToMatrix(const PdfBridge::FixedMatrix& matrix);
    // Integer corners x0, y0, x1, y1 in fixed point, rounded and saturated by
    // the library.
    static PdfBridge::FixedRect ToFixedRect(
        std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
    static PdfBridge::FixedMatrix ToFixedMatrix(const PDFMatrix& matrix);
};

} // namespace PdfIntake

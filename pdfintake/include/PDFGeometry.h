// Geometry of PDF user space in exact numbers.
#pragma once

#include "lxobj/Rational.h"

namespace PdfIntake {

struct PDFPoint {
    LxObj::rational x;
    LxObj::rational y;
    friend bool operator==(const PDFPoint&, const PDFPoint&) = default;
};

// In the order the library gives its four values: x1, y1, x2, y2.
struct PDFRect {
    LxObj::rational x1;
    LxObj::rational y1;
    LxObj::rational x2;
    LxObj::rational y2;
    friend bool operator==(const PDFRect&, const PDFRect&) = default;
};

// A point (x, y) maps to (a x + c y + e, b x + d y + f).
struct PDFMatrix {
    LxObj::rational a;
    LxObj::rational b;
    LxObj::rational c;
    LxObj::rational d;
    LxObj::rational e;
    LxObj::rational f;
    friend bool operator==(const PDFMatrix&, const PDFMatrix&) = default;
};

} // namespace PdfIntake

// The graphics state in force for a path or a text run: two colours, the
// line width, the dash pattern and two integer attributes.
#pragma once

#include "lxobj/Object.h"
#include "lxobj/Rational.h"

#include <cstdint>

namespace PdfIntake {

// Colour-space families.
enum ColorFamily : std::int32_t {
    kDeviceCMYK = 0,
    kDeviceGray = 1,
    kDeviceN = 2,
    kDeviceRGB = 3,
    kCalGray = 4,
    kCalRGB = 5,
    kLab = 6,
    kICCBased = 7,
    kIndexed = 8,
    kPattern = 9,
    kSeparation = 10,
    kUnknownFamily = 11,
};

// A colour: family, components and the display colour (red in bits 0-7,
// green 8-15, blue 16-23; -1 when there is none).
struct PDFColor {
    std::int32_t family = kUnknownFamily;
    std::int32_t count = 0;
    LxObj::rational components[4];
    std::int32_t display = -1;
};

// A dash pattern: the phase and up to 11 values, zero beyond the count.
struct PDFDash {
    static constexpr int kMaxValues = 11;
    LxObj::rational phase;
    std::int32_t count = 0;
    LxObj::rational values[kMaxValues];
};

class IPDEGraphicsState : public virtual LxObj::IObject {
public:
    virtual PDFColor GetColorA() = 0;
    virtual PDFColor GetColorB() = 0;
    virtual LxObj::rational GetLineWidthValue() = 0;
    virtual PDFDash GetDash() = 0;
    virtual std::int32_t GetIntAttribute1() = 0;
    virtual std::int32_t GetIntAttribute2() = 0;
};

} // namespace PdfIntake

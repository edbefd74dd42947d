// The engine's colour records and their display colours, for every PDF
// colour-space family: direct for DeviceGray and DeviceRGB, through the
// bridge's colour management for the calibrated, ICC-based and CMYK spaces,
// through the tint transform for Separation.
#pragma once

#include "IPDEGraphicsState.h"
#include "IPDFObject.h"
#include "PdfLibBridge.h"

#include "lxobj/Rational.h"

#include <cstdint>

namespace PdfIntake {

// The record of a colour the bridge reports, in the current document.
PDFColor MakeColorRecord(const PdfBridge::BridgeColor& color);
// The display colour of `color` in the colour space `space` (a name, or an
// array whose first element is the family's name); -1 when the family has
// none or its colour cannot be computed. Spaces and conversions obtained
// from the bridge are retained by the current document context.
std::int32_t ComputeDisplayColor(IPDFObject* space, const PDFColor& color);

// Arithmetic of the display colours: n/d rounded half up (d > 0), and a
// value of 0..1 as a byte, round(v * 255), clamped to 0..255.
std::int64_t RoundRational(std::int64_t num, std::int64_t den);
std::uint8_t ClampedByte(const LxObj::rational& value);

} // namespace PdfIntake

// The ICC profile that gives DeviceCMYK colours their display colour: an
// output profile for coated paper (FOGRA39), kept in the plug-in's read-only
// data. data/make-cmyk-profile makes the file it is built from.
#pragma once

#include <cstdint>
#include <span>

namespace PdfIntake {

std::span<const std::uint8_t> GetBuiltinCmykProfile();

} // namespace PdfIntake

#pragma once

// The picture of a bar-code symbol for the swipe generator (internal).

#include "TextRender.h"
#include "swipegen/BarcodeSymbol.h"

namespace swipegen::detail {

// Along the bars, the symbol drifts from its first bar at this many pixels
// above the sensor's middle to its last bar as far below it.
constexpr int kAlongMarginPx = 16;
constexpr int kSensorMiddlePx = 64;

// Across the bars: the symbol lying on the line (x along the swipe).
// Along them: the symbol turned, its cross-section on the sensor (y) and its
// bars along the swipe (x).
RenderedLine renderBarcode(const BarcodeOptions& options, const BarcodeSymbol& symbol);

// Along the bars: the top of the picture at the start of the path and the
// drift that carries every bar past the sensor's middle.
void alongPlacement(
    const BarcodeOptions& options, int pictureHeight, double* firstTop, double* driftRows);

} // namespace swipegen::detail

/*
 * Copies a bridge graphics-state record into engine values once, converting colours, line width
 * and dash through the shared converters.
 */
#include "PDEGraphicsState.h"

#include "FixedToRationalConversion.h"
#include "PDFColorSpaces.h"

#include <algorithm>

namespace PdfIntake {

CPDEGraphicsState::CPDEGraphicsState(const PdfBridge::BridgeGraphicsState& state)
    : m_colorA(MakeColorRecord(state.stroke))
    , m_colorB(MakeColorRecord(state.fill))
    , m_lineWidth(FixedToRationalConversion::ToRational(state.lineWidth))
    , m_attribute1(state.lineCap)
    , m_attribute2(state.lineJoin)
{
    m_dash.phase = FixedToRationalConversion::ToRational(state.dashPhase);
    // The record has room for 11 values: a count beyond them is damaged.
    m_dash.count = std::clamp(state.dashCount, 0, PDFDash::kMaxValues);
    for (int index = 0; index < m_dash.count; ++index)
        m_dash.values[index] = FixedToRationalConversion::ToRational(state.dash[index]);
}

} // namespace PdfIntake

// The graphics state of a path or a text run, taken whole from the bridge's
// record when it is made; it never calls the bridge again.
#pragma once

#include "IPDEGraphicsState.h"
#include "PdfLibBridge.h"

namespace PdfIntake {

class CPDEGraphicsState final : public IPDEGraphicsState {
public:
    // Colour A is the record's stroke block, colour B its fill block. A dash
    // count outside 0-11 is taken as the nearest of them. Raises what the
    // colours' conversions raise, in the current document context.
    explicit CPDEGraphicsState(const PdfBridge::BridgeGraphicsState& state);

    PDFColor GetColorA() override { return m_colorA; }
    PDFColor GetColorB() override { return m_colorB; }
    LxObj::rational GetLineWidthValue() override { return m_lineWidth; }
    PDFDash GetDash() override { return m_dash; }
    std::int32_t GetIntAttribute1() override { return m_attribute1; }
    std::int32_t GetIntAttribute2() override { return m_attribute2; }

private:
    ~CPDEGraphicsState() override = default;

    PDFColor m_colorA;
    PDFColor m_colorB;
    LxObj::rational m_lineWidth;
    PDFDash m_dash;
    std::int32_t m_attribute1;
    std::int32_t m_attribute2;
};

} // namespace PdfIntake

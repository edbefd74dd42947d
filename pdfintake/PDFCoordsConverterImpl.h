// The coordinate converter of a page: a fixed matrix from user space to
// pixels, applied with exact rationals and rounded at the end.
#pragma once

#include "IPDFCoordsConverter.h"

#include <cstdint>

namespace PdfIntake {

class CPDFCoordsConverterImpl : public IPDFCoordsConverter {
public:
    explicit CPDFCoordsConverterImpl(const PDFMatrix& matrix);

    LxObj::CRect TransformRect(const PDFRect& rect) override;
    LxObj::CSize TransformSize(const LxObj::rational& w, const LxObj::rational& h) override;
    LxObj::CPoint TransformPoint(const PDFPoint& point) override;
    LxObj::CPtr<IPDFCoordsConverter> Concat(const PDFMatrix& matrix) override;
    PDFMatrix GetTransform() override;

private:
    const PDFMatrix m_matrix;
};

// floor(n/d + 1/2): halves go up, so 2.5 gives 3 and -2.5 gives -2.
std::int32_t Nearest(const LxObj::rational& value);

} // namespace PdfIntake

// Maps PDF user space onto the engine's integer pixels for one page at one
// resolution.
#pragma once

#include "PDFGeometry.h"

#include "lxobj/Geometry.h"
#include "lxobj/Object.h"

namespace PdfIntake {

class IPDFCoordsConverter : public virtual LxObj::IObject {
public:
    // The box of the four transformed corners.
    virtual LxObj::CRect TransformRect(const PDFRect& rect) = 0;
    // The extent of (0, 0)-(w, h) once transformed, always positive.
    virtual LxObj::CSize TransformSize(const LxObj::rational& w, const LxObj::rational& h) = 0;
    virtual LxObj::CPoint TransformPoint(const PDFPoint& point) = 0;
    // A new converter that applies `matrix` first and then this one.
    virtual LxObj::CPtr<IPDFCoordsConverter> Concat(const PDFMatrix& matrix) = 0;
    virtual PDFMatrix GetTransform() = 0;
};

} // namespace PdfIntake

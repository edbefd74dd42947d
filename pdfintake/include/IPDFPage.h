// One page of an open PDF document: its boxes, its mapping onto pixels and
// its rendering.
#pragma once

#include "IPDFCoordsConverter.h"
#include "PDFGeometry.h"

#include "lxobj/Geometry.h"
#include "lxobj/Object.h"
#include "lxobj/Rational.h"

#include <cstdint>

namespace PdfIntake {

class IPDFDocument;
class IPDFObject;
class IPDEContent;
class IPDFImageFileCreator;

// Rectangles of pixels passed to the rendering operations are four ints in
// the order x0, y0, x1, y1, carried in a CRect as left = x0, top = y0,
// right = x1, bottom = y1; their corners may come in any order.
//
// Colour kinds: 0 grey (one byte a pixel), 1 B, G, R (three), 2 B, G, R, 255
// (four); rows are padded to four bytes.
class IPDFPage : public virtual LxObj::IObject {
public:
    // The owning document, without a reference for the caller.
    virtual IPDFDocument* GetDocument() { return GetDocumentImpl(); }
    virtual IPDFDocument* GetDocumentImpl() = 0;
    // The media box.
    virtual PDFRect GetBox1() = 0;
    // The trim box (else the crop box), within the media box.
    virtual PDFRect GetBox2() = 0;
    // The crop box within the media box: the part of the page that shows.
    virtual PDFRect GetBox3() = 0;
    // A converter from user space to the pixels of `matrix` applied after the
    // page matrix; `flipped` chooses the page matrix whose y runs downwards.
    virtual LxObj::CPtr<IPDFCoordsConverter> CreateCoordsConverter(
        bool flipped, const PDFMatrix& matrix)
        = 0;
    // Bytes that rendering `rect` at `resolution` dots per inch needs.
    virtual int GetRenderSizeAtResolution(
        const LxObj::rational& resolution, int colorKind, const LxObj::CRect& rect)
        = 0;
    virtual int GetRenderSize(
        bool flipped, const PDFMatrix& matrix, int colorKind, const LxObj::CRect& rect)
        = 0;
    // Renders `rect` into `buffer` (white first); the library's byte count.
    virtual int RenderAtResolution(const LxObj::rational& resolution, int colorKind,
        const LxObj::CRect& rect, std::uint8_t* buffer, int size)
        = 0;
    virtual int Render(bool flipped, const PDFMatrix& matrix, int colorKind,
        const LxObj::CRect& rect, std::uint8_t* buffer, int size)
        = 0;
    // The page as a bitmap file at `resolution`, with one reference.
    virtual LxObj::CPtr<IPDFImageFileCreator> CreateImageFileCreator(
        const LxObj::rational& resolution, int colorKind)
        = 0;
    // The pixels the visible page covers at `resolution`.
    virtual LxObj::CRect GetPixelRect(const LxObj::rational& resolution) = 0;
    virtual LxObj::CPtr<IPDEContent> GetContent() = 0;
    virtual LxObj::CPtr<IPDFObject> GetPageDict() = 0;
};

} // namespace PdfIntake

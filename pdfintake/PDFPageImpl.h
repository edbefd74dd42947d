// One page of an open document: boxes, coordinate converters, rendering and
// the page dictionary.
#pragma once

#include "IPDFPage.h"
#include "PdfLibBridge.h"

#include "lxobj/Object.h"

namespace PdfIntake {

class CPDFDocumentImpl;

class CPDFPageImpl final : public IPDFPage {
public:
    // Takes over one acquisition of `page` and a reference to `document`.
    CPDFPageImpl(PdfBridge::BridgeHandle page, CPDFDocumentImpl* document);
    // Leaves the document's page maps and releases the page; raises nothing.
    ~CPDFPageImpl() override;

    IPDFDocument* GetDocumentImpl() override;
    PDFRect GetBox1() override;
    PDFRect GetBox2() override;
    PDFRect GetBox3() override;
    LxObj::CPtr<IPDFCoordsConverter> CreateCoordsConverter(
        bool flipped, const PDFMatrix& matrix) override;
    int GetRenderSizeAtResolution(
        const LxObj::rational& resolution, int colorKind, const LxObj::CRect& rect) override;
    int GetRenderSize(
        bool flipped, const PDFMatrix& matrix, int colorKind, const LxObj::CRect& rect) override;
    int RenderAtResolution(const LxObj::rational& resolution, int colorKind,
        const LxObj::CRect& rect, std::uint8_t* buffer, int size) override;
    int Render(bool flipped, const PDFMatrix& matrix, int colorKind, const LxObj::CRect& rect,
        std::uint8_t* buffer, int size) override;
    LxObj::CPtr<IPDFImageFileCreator> CreateImageFileCreator(
        const LxObj::rational& resolution, int colorKind) override;
    LxObj::CRect GetPixelRect(const LxObj::rational& resolution) override;
    LxObj::CPtr<IPDEContent> GetContent() override;
    LxObj::CPtr<IPDFObject> GetPageDict() override;

    PdfBridge::BridgeHandle GetHandle() const { return m_page; }

private:
    // The page matrix of `flipped` followed by `matrix`.
    PDFMatrix CombinedMatrix(bool flipped, const PDFMatrix& matrix);

    PdfBridge::BridgeHandle m_page;
    LxObj::CPtr<CPDFDocumentImpl> m_document;
};

// (r / 72, 0, 0, r / 72, 0, 0): user space units to pixels at r dots per
// inch.
PDFMatrix ScaleMatrix(const LxObj::rational& resolution);
// The matrix that applies `first`, then `then`.
PDFMatrix ConcatMatrices(const PDFMatrix& first, const PDFMatrix& then);

} // namespace PdfIntake

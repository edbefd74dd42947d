/*
 * Wraps one library page handle of a document: its boxes, coordinate converters, content, page
 * dictionary and rendering into a byte buffer. Each call makes the document's context current with
 * a CDocContextScope, and calls that go through other members nest further scopes. Rendering at a
 * resolution combines the page's flipped matrix with a dpi/72 scale; size queries and rendering
 * share Render, which with a null buffer only reports the bytes needed. The image file creator
 * built here depends on GetPixelRect, GetRenderSizeAtResolution and RenderAtResolution using that
 * same matrix.
 */
#include "PDFPageImpl.h"

#include "PDFImageFile.h"

#include "APDFLClient.h"
#include "FixedToRationalConversion.h"
#include "IPDEElement.h"
#include "PDFContentImpl.h"
#include "IPDFObject.h"
#include "ObjCreator.h"
#include "PDFCoordsConverterImpl.h"
#include "PDFDocumentImpl.h"

#include <cstring>
#include <utility>

namespace PdfIntake {

// PDF space has 72 units per inch, so the scale is dpi / 72: 144 dpi gives 2 and 72 dpi gives 1,
// with no shear and no translation.
PDFMatrix ScaleMatrix(const LxObj::rational& resolution)
{
    const LxObj::rational scale = LxObj::rational::make(
        resolution.numerator(), static_cast<std::int64_t>(resolution.denominator()) * 72);
    return { scale, 0, 0, scale, 0, 0 };
}

// Applies t first and then m to a point [x y 1], with entries in the order a, b, c, d, e, f; a
// translation by 10 in x (t.e = 10) followed by a scale of 2 gives e = 20.
PDFMatrix ConcatMatrices(const PDFMatrix& t, const PDFMatrix& m)
{
    return { t.a * m.a + t.b * m.c, t.a * m.b + t.b * m.d, t.c * m.a + t.d * m.c,
        t.c * m.b + t.d * m.d, t.e * m.a + t.f * m.c + m.e, t.e * m.b + t.f * m.d + m.f };
}

// Holds a use of the client and a reference to the document for the page's lifetime.
CPDFPageImpl::CPDFPageImpl(PdfBridge::BridgeHandle page, CPDFDocumentImpl* document)
    : m_page(page)
    , m_document(document)
{
    g_apdflClient.AddUse();
}

// Each release step is guarded on its own so a failure does not skip the next; the page leaves its
// document and gives back its handle while the document's context is current, then the document
// reference and the use are dropped.
CPDFPageImpl::~CPDFPageImpl()
{
    {
        CDocContextScope scope(m_document.get());
        try {
            m_document->RemovePage(this);
        } catch (...) {
        }
        try {
            g_apdflClient.ReleasePage(m_page);
        } catch (...) {
        }
    }
    m_document = nullptr;
    try {
        g_apdflClient.ReleaseUse();
    } catch (...) {
    }
}

IPDFDocument* CPDFPageImpl::GetDocumentImpl()
{
    return m_document.get();
}

PDFRect CPDFPageImpl::GetBox1()
{
    CDocContextScope scope(m_document.get());
    return FixedToRationalConversion::ToRect(g_apdflClient.GetPageBox1(m_page));
}

PDFRect CPDFPageImpl::GetBox2()
{
    CDocContextScope scope(m_document.get());
    return FixedToRationalConversion::ToRect(g_apdflClient.GetPageBox2(m_page));
}

PDFRect CPDFPageImpl::GetBox3()
{
    CDocContextScope scope(m_document.get());
    return FixedToRationalConversion::ToRect(g_apdflClient.GetPageBox3(m_page));
}

// The page matrix comes first and `matrix` after it, so a point is mapped by the page matrix and
// then by the caller's scale.
PDFMatrix CPDFPageImpl::CombinedMatrix(bool flipped, const PDFMatrix& matrix)
{
    const PdfBridge::FixedMatrix page = flipped ? g_apdflClient.GetPageMatrixFlipped(m_page)
                                                : g_apdflClient.GetPageMatrix(m_page);
    return ConcatMatrices(FixedToRationalConversion::ToMatrix(page), matrix);
}

LxObj::CPtr<IPDFCoordsConverter> CPDFPageImpl::CreateCoordsConverter(
    bool flipped, const PDFMatrix& matrix)
{
    CDocContextScope scope(m_document.get());
    return LxObj::CPtr<IPDFCoordsConverter>(
        new CPDFCoordsConverterImpl(CombinedMatrix(flipped, matrix)));
}

int CPDFPageImpl::GetRenderSizeAtResolution(
    const LxObj::rational& resolution, int colorKind, const LxObj::CRect& rect)
{
    CDocContextScope scope(m_document.get());
    return GetRenderSize(true, ScaleMatrix(resolution), colorKind, rect);
}

// A size query is a render with a null buffer and size 0; the answer is what the library writes
// back as the size.
int CPDFPageImpl::GetRenderSize(
    bool flipped, const PDFMatrix& matrix, int colorKind, const LxObj::CRect& rect)
{
    CDocContextScope scope(m_document.get());
    return Render(flipped, matrix, colorKind, rect, nullptr, 0);
}

int CPDFPageImpl::RenderAtResolution(const LxObj::rational& resolution, int colorKind,
    const LxObj::CRect& rect, std::uint8_t* buffer, int size)
{
    CDocContextScope scope(m_document.get());
    return Render(true, ScaleMatrix(resolution), colorKind, rect, buffer, size);
}

int CPDFPageImpl::Render(bool flipped, const PDFMatrix& matrix, int colorKind,
    const LxObj::CRect& rect, std::uint8_t* buffer, int size)
{
    CDocContextScope scope(m_document.get());
    const PdfBridge::FixedMatrix fixedMatrix
        = FixedToRationalConversion::ToFixedMatrix(CombinedMatrix(flipped, matrix));
    // An unknown colour kind is reported and then rendered as kind 1.
    if (colorKind < 0 || colorKind > 2) {
        LX_INTERNAL_ERROR();
        colorKind = 1;
    }
    // The rectangle's corners are x0, y0, x1, y1; the library wants
    // x0 <= x1 and y0 >= y1.
    std::int32_t x0 = rect.left;
    std::int32_t y0 = rect.top;
    std::int32_t x1 = rect.right;
    std::int32_t y1 = rect.bottom;
    // Example: top 0 and bottom 500 become y0 500 and y1 0, while left 0 and right 300 stay as
    // they are.
    if (y0 < y1)
        std::swap(y0, y1);
    if (x0 > x1)
        std::swap(x0, x1);
    const PdfBridge::FixedRect fixedRect = FixedToRationalConversion::ToFixedRect(x0, y0, x1, y1);
    // Every byte starts as 0xFF, so whatever the drawing leaves untouched reads as 0xFF.
    if (buffer != nullptr && size > 0)
        std::memset(buffer, 0xFF, static_cast<std::size_t>(size));
    // Goes in as the buffer size and comes back as the library's count, which Render returns
    // unchanged.
    std::int32_t reported = size;
    g_apdflClient.DrawPageToBuffer(
        m_page, 2, &fixedMatrix, 0, 0, colorKind, &fixedRect, buffer, &reported);
    return reported;
}

LxObj::CPtr<IPDFImageFileCreator> CPDFPageImpl::CreateImageFileCreator(
    const LxObj::rational& resolution, int colorKind)
{
    CDocContextScope scope(m_document.get());
    return LxObj::CPtr<IPDFImageFileCreator>(new CPDFImageFileCreatorImpl(this, resolution, colorKind));
}

// Maps box 3 through the flipped page matrix and the resolution scale, the same matrix Render
// uses, so the rectangle matches the rendered pixels.
LxObj::CRect CPDFPageImpl::GetPixelRect(const LxObj::rational& resolution)
{
    CDocContextScope scope(m_document.get());
    LxObj::CPtr<IPDFCoordsConverter> converter
        = CreateCoordsConverter(true, ScaleMatrix(resolution));
    return converter->TransformRect(GetBox3());
}

LxObj::CPtr<IPDEContent> CPDFPageImpl::GetContent()
{
    CDocContextScope scope(m_document.get());
    const PdfBridge::BridgeHandle content = g_apdflClient.AcquirePageContent(m_page);
    // The content wrapper acquires the handle for itself: the page's hold
    // is given back whatever happens.
    return ReleasingAfter(
        [&] {
            const PdfBridge::PdfObj page = g_apdflClient.GetPageObject(m_page);
            return g_objCreator.GetContentWrapper(content, m_document.get(), page);
        },
        [&] { g_apdflClient.ReleasePageContent(m_page); });
}

LxObj::CPtr<IPDFObject> CPDFPageImpl::GetPageDict()
{
    CDocContextScope scope(m_document.get());
    // The page dictionary is wrapped like any other object, in this page's document context.
    return g_objCreator.GetObjectWrapper(g_apdflClient.GetPageObject(m_page), m_document.get());
}

} // namespace PdfIntake

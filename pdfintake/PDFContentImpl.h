// Contents and their elements over the library's handles. Every wrapper
// holds one use of the client and acquires its handle for its whole life;
// all are made by the wrapper cache, one per handle while they live.
#pragma once

#include "DocContext.h"
#include "IPDEElement.h"
#include "PdfLibBridge.h"

#include "lxobj/Object.h"

#include <vector>

namespace PdfIntake {

// One use of the client while it lives, given back also when the
// construction of its owner fails.
class CClientUseHold {
public:
    CClientUseHold();
    ~CClientUseHold();
    CClientUseHold(const CClientUseHold&) = delete;
    CClientUseHold& operator=(const CClientUseHold&) = delete;
};

// A library handle acquired while it lives; released under its context,
// raising nothing.
class CAcquiredHandle {
public:
    CAcquiredHandle(PdfBridge::BridgeHandle handle, IDocContext* context);
    ~CAcquiredHandle();
    CAcquiredHandle(const CAcquiredHandle&) = delete;
    CAcquiredHandle& operator=(const CAcquiredHandle&) = delete;

private:
    PdfBridge::BridgeHandle m_handle;
    IDocContext* m_context;
};

// What every element and content keeps: its handle, its document's context
// and the object (page or form) whose content holds it.
class CPDEHandleBase {
public:
    PdfBridge::BridgeHandle Handle() const { return m_handle; }
    IDocContext* Context() const { return m_context.get(); }
    const PdfBridge::PdfObj& Owner() const { return m_owner; }
    // The cache calls this once the wrapper is in its map.
    void SetCached() { m_cached = true; }

protected:
    CPDEHandleBase(PdfBridge::BridgeHandle handle, IDocContext* context, const PdfBridge::PdfObj& owner);
    // Takes the wrapper out of the cache when it went in; raises nothing.
    void LeaveCache() noexcept;

private:
    CClientUseHold m_use;
    PdfBridge::BridgeHandle m_handle;
    LxObj::CPtr<IDocContext> m_context;
    PdfBridge::PdfObj m_owner;
    bool m_cached = false;
    CAcquiredHandle m_hold;
};

template<typename T> class CPDEElementImpl : public T, public CPDEHandleBase {
public:
    CPDEElementImpl(PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner)
        : CPDEHandleBase(element, context, owner)
    {
    }

    PDFRect GetBBox() override;
    PDFMatrix GetMatrix() override;

protected:
    ~CPDEElementImpl() override { LeaveCache(); }
};

class CPDEImageImpl final : public CPDEElementImpl<IPDEImage> {
public:
    using CPDEElementImpl::CPDEElementImpl;
    int GetType() override { return kPDEImage; }
    PDFImageAttributes GetAttributes() override;
    int GetColorFamily() override;
    int GetComponentCount() override;
    LxObj::CPtr<IPDEImage> GetLinkedImage() override;
    LxObj::CPtr<IPDFObject> GetXObject() override;
    LxObj::rational GetResolution() override;
};

class CPDEShadingImpl final : public CPDEElementImpl<IPDEShading> {
public:
    using CPDEElementImpl::CPDEElementImpl;
    int GetType() override { return kPDEShading; }
};

class CPDEPathImpl final : public CPDEElementImpl<IPDEPath> {
public:
    using CPDEElementImpl::CPDEElementImpl;
    int GetType() override { return kPDEPath; }
    std::uint32_t GetPaintFlags() override;
    LxObj::CPtr<IPDEGraphicsState> GetGraphicsState() override;
    void GetSegments(std::vector<PDFPathSegment>& segments, bool transform) override;
};

class CPDEFormImpl final : public CPDEElementImpl<IPDEForm> {
public:
    using CPDEElementImpl::CPDEElementImpl;
    int GetType() override { return kPDEForm; }
    PDFRect GetFormBBox() override;
    PDFMatrix GetFormMatrix() override;
    LxObj::CPtr<IPDFObject> GetXObject() override;
    LxObj::CPtr<IPDEContent> GetContent() override;

private:
    PdfBridge::BridgeContentAttributes GetFormAttributes();
};

class CPDEPlaceImpl final : public CPDEElementImpl<IPDEPlace> {
public:
    using CPDEElementImpl::CPDEElementImpl;
    int GetType() override { return kPDEPlace; }
    LxObj::CPtr<IPDFObject> GetDict() override;
    LxObj::CString GetTag() override;
};

class CPDEContainerImpl final : public CPDEElementImpl<IPDEContainer> {
public:
    using CPDEElementImpl::CPDEElementImpl;
    int GetType() override { return kPDEContainer; }
    LxObj::CPtr<IPDFObject> GetDict() override;
    LxObj::CString GetTag() override;
    LxObj::CPtr<IPDFSElement> GetStructElement() override;
    LxObj::CPtr<IPDEContent> GetContent() override;
};

class CPDEContentImpl final : public IPDEContent, public CPDEHandleBase {
public:
    // Forms and marked sequences nested deeper than this are left out of
    // the recommended resolution.
    static constexpr int kMaxNesting = 64;

    // Wraps every element of the content that has a class, in order.
    CPDEContentImpl(PdfBridge::BridgeHandle content, IDocContext* context, const PdfBridge::PdfObj& owner);

    int GetSize() override { return static_cast<int>(m_elements.size()); }
    IPDEElement* GetAt(int index) override;
    PDFResolution GetRecommendedResolution() override;

private:
    ~CPDEContentImpl() override;

    std::vector<LxObj::CPtr<IPDEElement>> m_elements;
    PDFResolution m_resolution;
    bool m_computed = false;
};

// The wrapper class of a library element type, or null for a type without
// one (after an internal error for the types the plug-in does not expect).
IPDEElement* MakeElementWrapper(
    PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner);

// The recommended resolution of a content's images and kind (the rules of
// GetRecommendedResolution), from the largest image resolution (0: none)
// and the content flags.
LxObj::rational ChooseResolution(const LxObj::rational& largest, std::uint32_t flags);

// The placed resolution of an image of `width` x `height` samples under
// `matrix`.
LxObj::rational ImageResolution(std::int32_t width, std::int32_t height, const PDFMatrix& matrix);

// Reads the library's path words into segments appended to `segments`; a
// segment of data too short or an unknown operator raises
// ERR_PDF_UNKNOWN_ERROR after the segments before it were appended.
void ParsePathData(const std::uint8_t* data, std::size_t size, const PDFMatrix* transform,
    std::vector<PDFPathSegment>& segments);

// The result of `work`, after which `release` runs, also when `work`
// raises (an error of `release` then gives way to the first one).
template<typename Work, typename Release> auto ReleasingAfter(Work&& work, Release&& release)
{
    decltype(work()) result;
    try {
        result = work();
    } catch (...) {
        try {
            release();
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    release();
    return result;
}

// A point under a matrix, exactly where the numbers allow.
PDFPoint Transform(const PDFMatrix& matrix, const PDFPoint& point);

} // namespace PdfIntake

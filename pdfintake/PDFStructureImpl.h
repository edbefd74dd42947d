// The elements of a document's logical structure.
#pragma once

#include "DocContext.h"
#include "IPDFObject.h"
#include "IPDFSElement.h"
#include "PdfLibBridge.h"

#include "lxobj/Object.h"

namespace PdfIntake {

// A structure element with its kids sorted into three arrays. Made only by
// the wrapper cache, one per element; making one makes the subtree below
// it, depth first.
class CPDFSElementImpl final : public IPDFSElement {
public:
    // Deeper structure than this is taken for damage.
    static constexpr int kMaxDepth = 100;

    // An element met again while it is being built (a structure that loops
    // back on itself), or nested deeper than kMaxDepth, raises
    // ERR_EN_BAD_PDF_OBJECT.
    CPDFSElementImpl(const PdfBridge::PdfObj& element, IDocContext* context);

    IArray<IPDFSElement>* GetStructKids() override { return m_structKids.get(); }
    IArray<IPDFObject>* GetObjectKids() override { return m_objectKids.get(); }
    IArray<IPDEElement>* GetContentKids() override { return m_contentKids.get(); }
    LxObj::CPtr<IPDFDictObject> GetDict() override;

private:
    // One use of the client for the element's life, given back also when
    // the construction fails.
    class CClientUse {
    public:
        CClientUse();
        ~CClientUse();
        CClientUse(const CClientUse&) = delete;
        CClientUse& operator=(const CClientUse&) = delete;
    };

    // Leaves the cache; then the arrays release the kids, then the context
    // and the use go. Raises nothing.
    ~CPDFSElementImpl() override;

    void AddKids();

    CClientUse m_use;
    PdfBridge::PdfObj m_element;
    LxObj::CPtr<IDocContext> m_context;
    LxObj::CPtr<CArrayImpl<IPDFSElement>> m_structKids;
    LxObj::CPtr<CArrayImpl<IPDFObject>> m_objectKids;
    LxObj::CPtr<CArrayImpl<IPDEElement>> m_contentKids;
};

} // namespace PdfIntake

#include "PDFStructureImpl.h"

#include "APDFLClient.h"
#include "ObjCreator.h"
#include "PdfIntakeStatics.h"

#include <vector>

namespace PdfIntake {

namespace {

// The elements being built, outermost first. An element enters the cache
// only once its kids are built, so a structure that refers back to one of
// them would otherwise be built again and again.
std::vector<PdfBridge::PdfObj>& BuildPath()
{
    static std::vector<PdfBridge::PdfObj> path;
    return path;
}

class CBuildStep {
public:
    explicit CBuildStep(const PdfBridge::PdfObj& element)
    {
        std::vector<PdfBridge::PdfObj>& path = BuildPath();
        if (path.size() >= static_cast<std::size_t>(CPDFSElementImpl::kMaxDepth))
            LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
        for (const PdfBridge::PdfObj& outer : path) {
            if (g_apdflClient.AreObjectsEqual(outer, element))
                LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
        }
        path.push_back(element);
    }
    ~CBuildStep() { BuildPath().pop_back(); }
    CBuildStep(const CBuildStep&) = delete;
    CBuildStep& operator=(const CBuildStep&) = delete;
};

// Kinds of kid the library reports.
enum KidKind : std::int32_t {
    kStructElementKid = 0,
    kMarkedContentKid = 1,
    kObjectKid = 2,
};

} // namespace

CPDFSElementImpl::CClientUse::CClientUse()
{
    g_apdflClient.AddUse();
}

CPDFSElementImpl::CClientUse::~CClientUse()
{
    try {
        g_apdflClient.ReleaseUse();
    } catch (...) {
        // A destructor raises nothing; the bridge stays loaded.
    }
}

CPDFSElementImpl::CPDFSElementImpl(const PdfBridge::PdfObj& element, IDocContext* context)
    : m_element(element)
    , m_context(context)
    , m_structKids(new CArrayImpl<IPDFSElement>)
    , m_objectKids(new CArrayImpl<IPDFObject>)
    , m_contentKids(new CArrayImpl<IPDEElement>)
{
    CDocContextScope scope(m_context.get());
    CBuildStep step(m_element);
    AddKids();
}

void CPDFSElementImpl::AddKids()
{
    const std::int32_t count = g_apdflClient.GetStructKidCount(m_element);
    for (std::int32_t i = 0; i < count; ++i) {
        PdfBridge::BridgeHandle content = 0;
        PdfBridge::PdfObj reference1;
        PdfBridge::PdfObj reference2;
        std::uint8_t flag = 0;
        switch (
            g_apdflClient.GetStructKid(m_element, i, &content, &reference1, &reference2, &flag)) {
        case kStructElementKid:
            m_structKids->Add(g_objCreator.GetStructElementWrapper(reference1, m_context.get()));
            break;
        case kMarkedContentKid:
            // The marked sequence, its owner the form's stream when the
            // flag says so, else the page. A sequence the library did not
            // find (no handle) keeps its place as a null entry.
            if (content == 0) {
                m_contentKids->Add(nullptr);
                break;
            }
            m_contentKids->Add(g_objCreator.GetElementWrapper(
                content, m_context.get(), flag != 0 ? reference2 : reference1));
            break;
        case kObjectKid:
            m_objectKids->Add(g_objCreator.GetObjectWrapper(reference1, m_context.get()));
            break;
        default:
            // Skipped when the report returns.
            LX_INTERNAL_ERROR();
            break;
        }
    }
}

CPDFSElementImpl::~CPDFSElementImpl()
{
    CDocContextScope scope(m_context.get());
    try {
        g_objCreator.RemoveStructElement(m_element, this);
    } catch (...) {
        // The entry is gone all the same (RemoveStructElement sees to it).
    }
}

LxObj::CPtr<IPDFDictObject> CPDFSElementImpl::GetDict()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::PdfObj dict = g_apdflClient.GetStructElementObject(m_element);
    LxObj::CPtr<IPDFObject> wrapper = g_objCreator.GetObjectWrapper(dict, m_context.get());
    auto* result = dynamic_cast<IPDFDictObject*>(wrapper.get());
    if (result == nullptr)
        CheckBridgeResult(PdfBridge::kBadObject, PdfBridge::Mapping::Codes);
    return LxObj::CPtr<IPDFDictObject>(result);
}

} // namespace PdfIntake

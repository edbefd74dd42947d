/*
 * Wraps an open library document handle and hands out one page object per page handle, through two
 * maps that are kept in step. It also counts the colour-space and colour-conversion handles
 * retained for the document, so that the destructor can release each one as many times as it was
 * retained. Most entry points open a CDocContextScope on the document before they call the
 * library. The constructor takes one use of the client; the destructor gives it back last, after
 * it has closed the document and deleted any temporary copy.
 */
#include "PDFDocumentImpl.h"

#include "APDFLClient.h"
#include "IPDFNameTree.h"
#include "IPDFObject.h"
#include "IPDFPage.h"
#include "ObjCreator.h"
#include "PDFPageImpl.h"

#include "lxobj/File.h"
#include "lxobj/MemoryManager.h"

#include <utility>
#include <vector>

namespace PdfIntake {

namespace {

// The starting bucket count for all five maps.
constexpr std::size_t kInitialBuckets = 31;

// Fills `bytes` with identifier `selector` of the document: its length
// first, then its bytes.
void ReadDocumentBytes(PdfBridge::BridgeHandle document, std::int32_t selector,
    LxObj::CByteArray& bytes)
{
    // The first call, which passes no buffer, returns the length; the second call copies the
    // bytes. The array is then trimmed to the count that was actually copied.
    const std::int32_t length = g_apdflClient.GetDocumentBytes(document, selector, nullptr, 0);
    bytes.SetSize(length);
    const std::int32_t copied
        = g_apdflClient.GetDocumentBytes(document, selector, bytes.GetData(), bytes.GetSize());
    bytes.SetSize(copied);
}

} // namespace

CPDFDocumentImpl::CPDFDocumentImpl(PdfBridge::BridgeHandle document, LxObj::CUnicodeString path,
    LxObj::CUnicodeString copyPath)
    : m_document(document)
    , m_path(std::move(path))
    , m_copyPath(std::move(copyPath))
    , m_memoryManager(&LxObj::CMemoryManagerSwitcher::CurrentManager())
    , m_pagesByHandle(kInitialBuckets)
    , m_handlesByPage(kInitialBuckets)
    , m_retainedSpaces(kInitialBuckets)
    , m_retainedConversions(kInitialBuckets)
    , m_registeredSpaces(kInitialBuckets)
{
    // Balanced by the ReleaseUse at the end of the destructor.
    g_apdflClient.AddUse();
}

CPDFDocumentImpl::~CPDFDocumentImpl()
{
    {
        CDocContextScope scope(this);
        // Registered spaces are only forgotten here. Their handles are released through
        // m_retainedSpaces, because RegisterColorSpace also retains them.
        m_registeredSpaces.clear();
        // A destructor must not throw: a handle the library fails to release
        // is left to the library's own end, and the others are still
        // released.
        for (const auto& [space, count] : m_retainedSpaces) {
            // A space is released once per RetainColorSpace call, so a count of 3 gives three
            // releases.
            for (std::int32_t i = 0; i < count; ++i) {
                try {
                    g_apdflClient.ReleaseColorSpace(static_cast<PdfBridge::BridgeHandle>(space));
                } catch (...) {
                }
            }
        }
        for (const auto& [conversion, count] : m_retainedConversions) {
            for (std::int32_t i = 0; i < count; ++i) {
                try {
                    g_apdflClient.ReleaseColorConversion(
                        static_cast<PdfBridge::BridgeHandle>(conversion));
                } catch (...) {
                }
            }
        }
        try {
            // The document is closed only after every colour handle has been given back.
            g_apdflClient.CloseDocument(m_document);
        } catch (...) {
        }
        try {
            if (!m_copyPath.IsEmpty())
                LxObj::TempFile::Delete(m_copyPath);
        } catch (...) {
        }
    }
    try {
        // This runs after the context scope has ended.
        g_apdflClient.ReleaseUse();
    } catch (...) {
    }
}

LxObj::CUnicodeString CPDFDocumentImpl::GetFileName()
{
    return m_path;
}

int CPDFDocumentImpl::GetPageCount()
{
    CDocContextScope scope(this);
    return g_apdflClient.GetPageCount(m_document);
}

LxObj::CPtr<IPDFPage> CPDFDocumentImpl::GetPage(int index)
{
    CDocContextScope scope(this);
    // Every call acquires the page. When the handle already has a wrapper, this extra acquisition
    // is released, so each live wrapper holds exactly one acquisition.
    const PdfBridge::BridgeHandle handle = g_apdflClient.AcquirePage(m_document, index);
    if (auto found = m_pagesByHandle.find(handle); found != m_pagesByHandle.end()) {
        // The page object holds the first acquisition already.
        LxObj::CPtr<IPDFPage> page(found->second);
        g_apdflClient.ReleasePage(handle);
        return page;
    }
    LxObj::CPtr<CPDFPageImpl> page;
    try {
        page = LxObj::CPtr<CPDFPageImpl>(new CPDFPageImpl(handle, this));
        // The map nodes are allocated under the memory manager that was current when the document
        // was built. RemovePage switches to the same manager before it erases them.
        LxObj::CMemoryManagerSwitcher switcher(m_memoryManager);
        m_pagesByHandle[handle] = page.get();
        m_handlesByPage[page.get()] = handle;
    } catch (...) {
        // The handle is released here only when the page object was never made. Once the page
        // exists it holds the handle, and a failure while inserting into the maps does not release
        // it here.
        if (!page)
            g_apdflClient.ReleasePage(handle);
        throw;
    }
    return LxObj::CPtr<IPDFPage>(page);
}

void CPDFDocumentImpl::RemovePage(CPDFPageImpl* page)
{
    LxObj::CMemoryManagerSwitcher switcher(m_memoryManager);
    auto found = m_handlesByPage.find(page);
    if (found == m_handlesByPage.end())
        LX_RAISE_INTERNAL_ERROR();
    auto byHandle = m_pagesByHandle.find(found->second);
    // The handle entry is erased only if it still names this page, so an entry for another page
    // under the same handle stays.
    if (byHandle != m_pagesByHandle.end() && byHandle->second == page)
        m_pagesByHandle.erase(byHandle);
    m_handlesByPage.erase(found);
}

LxObj::CUnicodeString CPDFDocumentImpl::GetInfo(const LxObj::CString& key)
{
    CDocContextScope scope(this);
    std::int32_t size = 0;
    // The first call, with no buffer, reports the size. The second call gets a buffer two bytes
    // longer, and size is raised by two so the library sees the real capacity.
    g_apdflClient.GetInfoValue(m_document, key.c_str(), nullptr, &size);
    // A negative size, or one whose +2 would overflow int32, is an internal error.
    if (size < 0 || size > INT32_MAX - 2)
        LX_RAISE_INTERNAL_ERROR();
    // Zero-filled, so that the text ends within the buffer whatever the
    // library writes.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + 2, 0);
    size += 2;
    g_apdflClient.GetInfoValue(m_document, key.c_str(), buffer.data(), &size);
    std::int32_t count = 0;
    // Unicode conversion is also done in two passes: first the count, then the copy into count + 1
    // units.
    g_apdflClient.TextToUnicode(buffer.data(), nullptr, &count);
    LxObj::CUnicodeString value;
    char16_t* units = value.GetBuffer(count);
    std::int32_t capacity = count + 1;
    g_apdflClient.TextToUnicode(buffer.data(), units, &capacity);
    value.ReleaseBuffer();
    return value;
}

LxObj::CPtr<IPDFDictObject> CPDFDocumentImpl::GetCatalog()
{
    CDocContextScope scope(this);
    const PdfBridge::BridgeHandle store = g_apdflClient.GetCosDocument(m_document);
    const PdfBridge::PdfObj root = g_apdflClient.GetRootObject(store);
    LxObj::CPtr<IPDFObject> wrapper = g_objCreator.GetObjectWrapper(root, this);
    auto* catalog = dynamic_cast<IPDFDictObject*>(wrapper.get());
    // A root that is not a dictionary is reported as a bad object through CheckBridgeResult.
    if (catalog == nullptr)
        CheckBridgeResult(PdfBridge::kBadObject, PdfBridge::Mapping::Codes);
    return LxObj::CPtr<IPDFDictObject>(catalog);
}

LxObj::CPtr<IPDFNameTree> CPDFDocumentImpl::GetNameTree(const LxObj::CString& name)
{
    CDocContextScope scope(this);
    const PdfBridge::PdfObj tree = g_apdflClient.GetNameTree(m_document, name.c_str());
    return g_objCreator.GetNameTreeWrapper(tree, this);
}

void CPDFDocumentImpl::GetDocumentByteStrings(LxObj::CByteArray& first, LxObj::CByteArray& second)
{
    CDocContextScope scope(this);
    // Selectors 0 and 1 fill first and second, in that order.
    ReadDocumentBytes(m_document, 0, first);
    ReadDocumentBytes(m_document, 1, second);
}

void CPDFDocumentImpl::RetainColorSpace(ColorSpaceHandle space)
{
    // This only counts the retain; duplicate retains add up, and the destructor releases each of
    // them once.
    ++m_retainedSpaces[space];
}

void CPDFDocumentImpl::RetainColorConversion(ColorConversionHandle conversion)
{
    ++m_retainedConversions[conversion];
}

void CPDFDocumentImpl::RegisterColorSpace(std::uint32_t key, ColorSpaceHandle space)
{
    // A key registered twice is an internal error. The key keeps its first space, and the second
    // space is neither stored nor retained.
    if (m_registeredSpaces.contains(key)) {
        LX_INTERNAL_ERROR();
        return;
    }
    m_registeredSpaces.emplace(key, space);
    // The retain is counted here, so the destructor releases the registered space.
    static_cast<IDocContext*>(this)->RetainColorSpace(space);
}

bool CPDFDocumentImpl::FindColorSpace(std::uint32_t key, ColorSpaceHandle& space)
{
    auto found = m_registeredSpaces.find(key);
    // On a miss, space is left as it was.
    if (found == m_registeredSpaces.end())
        return false;
    space = found->second;
    return true;
}

} // namespace PdfIntake

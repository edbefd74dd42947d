/*
 * Keeps at most one wrapper per library object or bridge handle in seven maps, so that repeated
 * requests share one wrapper. Each Get method looks up the key and returns the wrapper it finds;
 * otherwise it makes one and inserts it with the hash the lookup already computed. Wrappers leave
 * through the Remove methods, called from their destructors. Object-keyed maps hash and compare
 * through the library, while handle-keyed maps use the handle value itself.
 */
#include "ObjCreator.h"

#include "APDFLClient.h"
#include "PDETextImpl.h"
#include "PDFContentImpl.h"
#include "PDFFontImpl.h"
#include "PDFObjectImpl.h"
#include "PDFStreamImpl.h"
#include "PDFStructureImpl.h"
#include "PdfIntakeStatics.h"

namespace PdfIntake {

using LxObj::CPtr;

std::uint32_t ObjCreator::ObjectKey::Hash(const Key& key)
{
    // Hashing and equality of object handles go through the library, so lookups and removals in
    // the object-keyed maps depend on library calls.
    return g_apdflClient.GetObjectHash(key);
}

bool ObjCreator::ObjectKey::Equal(const Key& a, const Key& b)
{
    return g_apdflClient.AreObjectsEqual(a, b);
}

namespace {

// The wrapper class of an object type.
IPDFObject* MakeObjectWrapper(const PdfBridge::PdfObj& handle, IDocContext* context)
{
    // Chooses the wrapper class from the library's object type. The new wrapper does not enter the
    // cache here; the caller inserts it.
    switch (g_apdflClient.GetObjectType(handle)) {
    case IPDFNullObject::kType:
        return new CPDFNullObjectImpl(handle, context);
    case IPDFIntObject::kType:
        return new CPDFIntObjectImpl(handle, context);
    case IPDFFixedObject::kType:
        return new CPDFFixedObjectImpl(handle, context);
    case IPDFBoolObject::kType:
        return new CPDFBoolObjectImpl(handle, context);
    case IPDFNameObject::kType:
        return new CPDFNameObjectImpl(handle, context);
    case IPDFStringObject::kType:
        return new CPDFStringObjectImpl(handle, context);
    case IPDFDictObject::kType:
        return new CPDFDictObjectImpl(handle, context);
    case IPDFArrayObject::kType:
        return new CPDFArrayObjectImpl(handle, context);
    case IPDFStreamObject::kType:
        return new CPDFStreamObjectImpl(handle, context);
    default:
        // The engine cannot use an object of no known kind: the file is
        // damaged as far as it is concerned.
        LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
    }
}

// Removes by key; when the library cannot hash or compare the key, removes
// the wrapper by its value, then lets the error pass.
template<typename Map, typename Value>
void RemoveWrapper(Map& map, const typename Map::Key& key, const Value* wrapper)
{
    try {
        map.Remove(key);
    } catch (...) {
        map.RemoveValue(wrapper);
        // Only the entry pointing at this wrapper is dropped before the original error goes on to
        // the caller.
        throw;
    }
}

} // namespace

CPtr<IPDFObject> ObjCreator::GetObjectWrapper(const PdfBridge::PdfObj& handle, IDocContext* context)
{
    const auto found = m_objects.Find(handle);
    if (found.value != nullptr)
        return CPtr<IPDFObject>(found.value);
    CPtr<IPDFObject> wrapper(MakeObjectWrapper(handle, context));
    // The hash from Find is reused, so the library is asked for it only once; the map stores the
    // raw pointer.
    m_objects.Insert(handle, found.hash, wrapper.get());
    return wrapper;
}

CPtr<IPDFSElement> ObjCreator::GetStructElementWrapper(
    const PdfBridge::PdfObj& handle, IDocContext* context)
{
    const auto found = m_structElements.Find(handle);
    if (found.value != nullptr)
        return CPtr<IPDFSElement>(found.value);
    // Built with its whole subtree before it enters the map.
    CPtr<IPDFSElement> wrapper(new CPDFSElementImpl(handle, context));
    m_structElements.Insert(handle, found.hash, wrapper.get());
    return wrapper;
}

CPtr<IPDFNameTree> ObjCreator::GetNameTreeWrapper(
    const PdfBridge::PdfObj& handle, IDocContext* context)
{
    const auto found = m_nameTrees.Find(handle);
    if (found.value != nullptr)
        return CPtr<IPDFNameTree>(found.value);
    CPtr<IPDFNameTree> wrapper(new CPDFNameTreeImpl(handle, context));
    m_nameTrees.Insert(handle, found.hash, wrapper.get());
    return wrapper;
}

CPtr<IPDFFont> ObjCreator::GetFontWrapper(PdfBridge::BridgeHandle font, IDocContext* context)
{
    const auto found = m_fonts.Find(font);
    if (found.value != nullptr)
        return CPtr<IPDFFont>(dynamic_cast<IPDFFont*>(found.value));
    CPtr<IPDFFont> wrapper(new CPDFFontImpl(font, context));
    m_fonts.Insert(font, found.hash, wrapper.get());
    return wrapper;
}

CPtr<IPDEElement> ObjCreator::GetElementWrapper(
    PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner)
{
    const auto found = m_elements.Find(element);
    if (found.value != nullptr)
        return CPtr<IPDEElement>(dynamic_cast<IPDEElement*>(found.value));
    CPtr<IPDEElement> wrapper(MakeElementWrapper(element, context, owner));
    // A type with no wrapper class gives null, and nothing is inserted.
    if (!wrapper)
        return nullptr;
    m_elements.Insert(element, found.hash, wrapper.get());
    // SetCached comes after Insert, so only a wrapper that really has an entry is marked.
    dynamic_cast<CPDEHandleBase&>(*wrapper).SetCached();
    return wrapper;
}

CPtr<IPDEImage> ObjCreator::GetImageElement(
    PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner)
{
    CPtr<IPDEElement> wrapper = GetElementWrapper(element, context, owner);
    auto* image = dynamic_cast<IPDEImage*>(wrapper.get());
    // This covers both an element that is not an image and a null wrapper from a type without a
    // class; both go to the bridge check as kBadObject.
    if (image == nullptr)
        CheckBridgeResult(PdfBridge::kBadObject, PdfBridge::Mapping::Codes);
    return CPtr<IPDEImage>(image);
}

CPtr<IPDEContent> ObjCreator::GetContentWrapper(
    PdfBridge::BridgeHandle content, IDocContext* context, const PdfBridge::PdfObj& owner)
{
    const auto found = m_contents.Find(content);
    if (found.value != nullptr)
        return CPtr<IPDEContent>(dynamic_cast<IPDEContent*>(found.value));
    auto* made = new CPDEContentImpl(content, context, owner);
    CPtr<IPDEContent> wrapper(made);
    m_contents.Insert(content, found.hash, wrapper.get());
    // Same order as for elements: insert first, then mark.
    made->SetCached();
    return wrapper;
}

CPtr<IPDETextRun> ObjCreator::GetTextRunWrapper(
    PdfBridge::BridgeHandle element, std::int32_t run, IDocContext* context)
{
    // Runs are keyed by element and index together. Element 0x100 with run 3 hashes to 0x103, as
    // does element 0x103 with run 0; Equal tells them apart.
    const TextRunKey::Key key { element, run };
    const auto found = m_textRuns.Find(key);
    if (found.value != nullptr)
        return CPtr<IPDETextRun>(dynamic_cast<IPDETextRun*>(found.value));
    auto* made = new CPDETextRunImpl(element, run, context);
    CPtr<IPDETextRun> wrapper(made);
    m_textRuns.Insert(key, found.hash, wrapper.get());
    made->SetCached();
    return wrapper;
}

void ObjCreator::RemoveObject(const PdfBridge::PdfObj& handle, const IPDFObject* wrapper)
{
    RemoveWrapper(m_objects, handle, wrapper);
}

void ObjCreator::RemoveStructElement(const PdfBridge::PdfObj& handle, const IPDFSElement* wrapper)
{
    RemoveWrapper(m_structElements, handle, wrapper);
}

void ObjCreator::RemoveNameTree(const PdfBridge::PdfObj& handle, const IPDFNameTree* wrapper)
{
    RemoveWrapper(m_nameTrees, handle, wrapper);
}

void ObjCreator::RemoveTextRun(PdfBridge::BridgeHandle element, std::int32_t run)
{
    // There is no fallback by value here, because the text-run key is hashed and compared without
    // the library.
    m_textRuns.Remove({ element, run });
}

void ObjCreator::RemoveHandle(PdfBridge::BridgeHandle handle)
{
    // The search stops at the first map that removes the handle: contents are tried only when no
    // element had it, and fonts only when neither did.
    if (!m_elements.Remove(handle) && !m_contents.Remove(handle) && !m_fonts.Remove(handle))
        LX_INTERNAL_ERROR();
}

std::size_t ObjCreator::GetEntryCount() const
{
    return m_objects.Size() + m_elements.Size() + m_contents.Size() + m_fonts.Size()
        + m_textRuns.Size() + m_structElements.Size() + m_nameTrees.Size();
}

} // namespace PdfIntake

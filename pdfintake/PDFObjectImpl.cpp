/*
 * Implements the PDF object wrappers by forwarding each question to the library client
 * g_apdflClient, with the wrapper's document context made current by a CDocContextScope for the
 * call. Handles the library returns for items, dictionaries, stream dictionaries and structure
 * parents are turned back into wrappers by g_objCreator, which each destructor also tells that the
 * wrapper is gone. Every wrapper counts as a use of the client from construction to destruction.
 * The Checked conversions at the end turn a generic object into one kind's interface, reporting a
 * wrong kind either as a damaged file or as an internal error.
 */
#include "PDFObjectImpl.h"

#include "FixedToRationalConversion.h"
#include "ObjCreator.h"
#include "PdfIntakeStatics.h"

#include <cstring>

namespace PdfIntake {

using LxObj::CPtr;
using LxObj::rational;

template<typename T>
CPDFObjectImpl<T>::CPDFObjectImpl(const PdfBridge::PdfObj& handle, IDocContext* context)
    : m_handle(handle)
    , m_context(context)
{
    // Paired with ReleaseUse in the destructor, so the client stays in use while any wrapper
    // exists.
    g_apdflClient.AddUse();
}

// The context scope sits in its own block so it ends before m_context is released, and the use is
// given back last, after the wrapper has left g_objCreator.
template<typename T> CPDFObjectImpl<T>::~CPDFObjectImpl()
{
    {
        CDocContextScope scope(m_context.get());
        try {
            g_objCreator.RemoveObject(m_handle, this);
        } catch (...) {
            // The entry is gone all the same (RemoveObject sees to it).
        }
    }
    m_context = nullptr;
    try {
        g_apdflClient.ReleaseUse();
    } catch (...) {
        // A destructor raises nothing; the bridge stays loaded.
    }
}

// The template's constructor and destructor are defined only in this file, so each kind is
// instantiated explicitly here; the header's extern declarations keep other files from
// instantiating them.
template class CPDFObjectImpl<IPDFNullObject>;
template class CPDFObjectImpl<IPDFIntObject>;
template class CPDFObjectImpl<IPDFFixedObject>;
template class CPDFObjectImpl<IPDFBoolObject>;
template class CPDFObjectImpl<IPDFNameObject>;
template class CPDFObjectImpl<IPDFStringObject>;
template class CPDFObjectImpl<IPDFDictObject>;
template class CPDFObjectImpl<IPDFArrayObject>;
template class CPDFObjectImpl<IPDFStreamObject>;

int CPDFIntObjectImpl::GetValue()
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.GetIntValue(m_handle);
}

rational CPDFFixedObjectImpl::GetValue()
{
    CDocContextScope scope(m_context.get());
    // Returned as a rational, so GetNumber can treat it the same way as an integer item.
    return FixedToRationalConversion::ToRational(g_apdflClient.GetFixedValue(m_handle));
}

bool CPDFBoolObjectImpl::GetValue()
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.GetBoolValue(m_handle);
}

LxObj::CString CPDFNameObjectImpl::GetName()
{
    CDocContextScope scope(m_context.get());
    return LxObj::CString(g_apdflClient.GetNameText(m_handle));
}

bool CPDFStringObjectImpl::GetStringFlag()
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.GetStringFlag(m_handle);
}

// A zero or negative length leaves `bytes` as it was, not emptied; otherwise its size is set to
// the length and the library's bytes are copied in, and a positive length with no data is an
// internal error.
void CPDFStringObjectImpl::GetBytes(LxObj::CByteArray& bytes)
{
    CDocContextScope scope(m_context.get());
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    g_apdflClient.GetStringBytes(m_handle, &data, &length);
    if (length <= 0)
        return;
    if (data == nullptr)
        LX_RAISE_INTERNAL_ERROR();
    bytes.SetSize(length);
    std::memcpy(bytes.GetData(), data, static_cast<std::size_t>(length));
}

CPtr<IPDFObject> CPDFDictObjectImpl::GetItem(const LxObj::CString& key)
{
    CDocContextScope scope(m_context.get());
    // Whatever object the library returns for `key` is wrapped in this same document context.
    const PdfBridge::PdfObj value = g_apdflClient.GetDictValue(m_handle, key.c_str());
    return g_objCreator.GetObjectWrapper(value, m_context.get());
}

// Gives null when the StructParent entry is a null object, else the structure element the library
// finds for this dictionary; a missing entry wrapper is reported as an internal error and also
// gives null.
CPtr<IPDFSElement> CPDFDictObjectImpl::GetStructParent()
{
    CDocContextScope scope(m_context.get());
    const CPtr<IPDFObject> entry = GetItem(LxObj::CString("StructParent"));
    if (!entry) {
        LX_INTERNAL_ERROR();
        return nullptr;
    }
    if (entry->GetType() == IPDFNullObject::kType)
        return nullptr;
    const PdfBridge::PdfObj element = g_apdflClient.GetStructParentObject(m_handle);
    return g_objCreator.GetStructElementWrapper(element, m_context.get());
}

CPtr<IPDFNameTree> CPDFDictObjectImpl::AsNameTree()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::PdfObj tree = g_apdflClient.GetNameTreeFromDict(m_handle);
    return g_objCreator.GetNameTreeWrapper(tree, m_context.get());
}

int CPDFArrayObjectImpl::GetLength()
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.GetArrayLength(m_handle);
}

CPtr<IPDFObject> CPDFArrayObjectImpl::GetItem(int index)
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::PdfObj item = g_apdflClient.GetArrayItem(m_handle, index);
    return g_objCreator.GetObjectWrapper(item, m_context.get());
}

// Integers become whole rationals (item 3 gives 3/1) and fixed values are taken as they are; any
// other kind leaves `value` untouched and returns false. It enters no scope itself; GetItem and
// GetValue each do.
bool CPDFArrayObjectImpl::GetNumber(int index, rational& value)
{
    const CPtr<IPDFObject> item = GetItem(index);
    switch (item->GetType()) {
    case IPDFIntObject::kType:
        value = rational(dynamic_cast<IPDFIntObject&>(*item).GetValue());
        return true;
    case IPDFFixedObject::kType:
        value = dynamic_cast<IPDFFixedObject&>(*item).GetValue();
        return true;
    default:
        return false;
    }
}

// Orders the corners so x1 <= x2 and y1 <= y2, e.g. [10 20 0 5] gives x1 0, y1 5, x2 10, y2 20; on
// false `rect` is untouched, since it is written only after all four numbers are read.
bool CPDFArrayObjectImpl::GetRect(PDFRect& rect)
{
    CDocContextScope scope(m_context.get());
    if (GetLength() != 4)
        return false;
    rational x0, y0, x1, y1;
    if (!GetNumber(0, x0) || !GetNumber(1, y0) || !GetNumber(2, x1) || !GetNumber(3, y1))
        return false;
    // Of two equal values the second is taken.
    rect.x1 = x0 < x1 ? x0 : x1;
    rect.y1 = y0 < y1 ? y0 : y1;
    rect.x2 = x0 > x1 ? x0 : x1;
    rect.y2 = y0 > y1 ? y0 : y1;
    return true;
}

bool CPDFArrayObjectImpl::GetMatrix(PDFMatrix& matrix)
{
    CDocContextScope scope(m_context.get());
    if (GetLength() != 6)
        return false;
    // Written as read: on false the values before the bad one stay written.
    rational* const values[] = { &matrix.a, &matrix.b, &matrix.c, &matrix.d, &matrix.e, &matrix.f };
    // Item i goes to values[i], so the array's order a, b, c, d, e, f is kept.
    for (int i = 0; i < 6; ++i) {
        if (!GetNumber(i, *values[i]))
            return false;
    }
    return true;
}

// The stream's dictionary must wrap as a dictionary; any other kind is passed to CheckBridgeResult
// as kBadObject before a pointer is returned.
CPtr<IPDFDictObject> CPDFStreamObjectImpl::GetDict()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::PdfObj dict = g_apdflClient.GetStreamDict(m_handle);
    CPtr<IPDFObject> wrapper = g_objCreator.GetObjectWrapper(dict, m_context.get());
    auto* result = dynamic_cast<IPDFDictObject*>(wrapper.get());
    if (result == nullptr)
        CheckBridgeResult(PdfBridge::kBadObject, PdfBridge::Mapping::Codes);
    return CPtr<IPDFDictObject>(result);
}

int CPDFStreamObjectImpl::GetLength()
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.GetStreamLength(m_handle);
}

CPtr<IPDFStream> CPDFStreamObjectImpl::CreateStream(int)
{
    CDocContextScope scope(m_context.get());
    // Stream readers are not part of this plug-in yet.
    LX_RAISE_INTERNAL_ERROR();
}

namespace {

// A null object fails the dynamic_cast as well and takes the same path as a wrong kind; if the
// damaged-file check returns, the internal error is reported too.
template<typename To, typename From> CPtr<To> Checked(From* object, bool damagedFile)
{
    if (auto* result = dynamic_cast<To*>(object))
        return CPtr<To>(result);
    if (damagedFile)
        LxObj::GenerateCheck(ERR_EN_BAD_PDF_OBJECT);
    LX_INTERNAL_ERROR();
    return nullptr;
}

} // namespace

CPtr<IPDFStreamObject> ToStreamObject(LxObj::IObject* object)
{
    return Checked<IPDFStreamObject>(object, true);
}

CPtr<IPDFNameObject> ToNameObject(LxObj::IObject* object)
{
    return Checked<IPDFNameObject>(object, true);
}

CPtr<IPDFArrayObject> ToArrayObject(IPDFObject* object)
{
    return Checked<IPDFArrayObject>(object, false);
}

CPtr<IPDFIntObject> ToIntObject(LxObj::IObject* object)
{
    return Checked<IPDFIntObject>(object, false);
}

CPtr<IPDFFixedObject> ToFixedObject(LxObj::IObject* object)
{
    return Checked<IPDFFixedObject>(object, false);
}

} // namespace PdfIntake

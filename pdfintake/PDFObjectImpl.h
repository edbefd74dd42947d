// The wrappers of the objects of a PDF file: each holds one object handle of
// the library and its document's context, and answers every question with
// one call of the library client, its context current meanwhile.
#pragma once

#include "APDFLClient.h"
#include "DocContext.h"
#include "IPDFObject.h"

#include "lxobj/Object.h"

namespace PdfIntake {

// Slots 0 to 3 of every kind; T is the kind's interface.
template<typename T> class CPDFObjectImpl : public T {
public:
    int GetType() override { return T::kType; }
    int GetObjectValue1() override
    {
        CDocContextScope scope(m_context.get());
        return g_apdflClient.GetObjectValue1(m_handle);
    }
    int GetObjectValue2() override
    {
        CDocContextScope scope(m_context.get());
        return g_apdflClient.GetObjectValue2(m_handle);
    }
    bool GetObjectFlag() override
    {
        CDocContextScope scope(m_context.get());
        return g_apdflClient.GetObjectFlag(m_handle);
    }

    const PdfBridge::PdfObj& GetHandle() const { return m_handle; }
    IDocContext* GetContext() const { return m_context.get(); }

    // Takes one use of the client for the handle it holds.
    CPDFObjectImpl(const PdfBridge::PdfObj& handle, IDocContext* context);

protected:
    // Leaves the cache, then gives back the context and the use; raises
    // nothing.
    ~CPDFObjectImpl() override;

    PdfBridge::PdfObj m_handle;
    LxObj::CPtr<IDocContext> m_context;
};

class CPDFNullObjectImpl final : public CPDFObjectImpl<IPDFNullObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
};

class CPDFIntObjectImpl final : public CPDFObjectImpl<IPDFIntObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    int GetValue() override;
};

class CPDFFixedObjectImpl final : public CPDFObjectImpl<IPDFFixedObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    LxObj::rational GetValue() override;
};

class CPDFBoolObjectImpl final : public CPDFObjectImpl<IPDFBoolObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    bool GetValue() override;
};

class CPDFNameObjectImpl final : public CPDFObjectImpl<IPDFNameObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    LxObj::CString GetName() override;
};

class CPDFStringObjectImpl final : public CPDFObjectImpl<IPDFStringObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    bool GetStringFlag() override;
    void GetBytes(LxObj::CByteArray& bytes) override;
};

class CPDFDictObjectImpl final : public CPDFObjectImpl<IPDFDictObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    LxObj::CPtr<IPDFObject> GetItem(const LxObj::CString& key) override;
    LxObj::CPtr<IPDFSElement> GetStructParent() override;
    LxObj::CPtr<IPDFNameTree> AsNameTree() override;
};

class CPDFArrayObjectImpl final : public CPDFObjectImpl<IPDFArrayObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    int GetLength() override;
    LxObj::CPtr<IPDFObject> GetItem(int index) override;
    bool GetRect(PDFRect& rect) override;
    bool GetMatrix(PDFMatrix& matrix) override;

private:
    // The item as a rational when it is a number (type 1 or 2).
    bool GetNumber(int index, LxObj::rational& value);
};

class CPDFStreamObjectImpl final : public CPDFObjectImpl<IPDFStreamObject> {
public:
    using CPDFObjectImpl::CPDFObjectImpl;
    LxObj::CPtr<IPDFDictObject> GetDict() override;
    int GetLength() override;
    LxObj::CPtr<IPDFStream> CreateStream(int mode) override;
};

extern template class CPDFObjectImpl<IPDFNullObject>;
extern template class CPDFObjectImpl<IPDFIntObject>;
extern template class CPDFObjectImpl<IPDFFixedObject>;
extern template class CPDFObjectImpl<IPDFBoolObject>;
extern template class CPDFObjectImpl<IPDFNameObject>;
extern template class CPDFObjectImpl<IPDFStringObject>;
extern template class CPDFObjectImpl<IPDFDictObject>;
extern template class CPDFObjectImpl<IPDFArrayObject>;
extern template class CPDFObjectImpl<IPDFStreamObject>;

// Checked conversions. A wrong kind is a damaged file for a stream or a
// name (ERR_EN_BAD_PDF_OBJECT), a broken assumption for the others (an
// internal error; null when its report returns).
LxObj::CPtr<IPDFStreamObject> ToStreamObject(LxObj::IObject* object);
LxObj::CPtr<IPDFNameObject> ToNameObject(LxObj::IObject* object);
LxObj::CPtr<IPDFArrayObject> ToArrayObject(IPDFObject* object);
LxObj::CPtr<IPDFIntObject> ToIntObject(LxObj::IObject* object);
LxObj::CPtr<IPDFFixedObject> ToFixedObject(LxObj::IObject* object);

} // namespace PdfIntake

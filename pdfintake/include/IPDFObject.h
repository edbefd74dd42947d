// The objects of a PDF file as the engine sees them: one interface common to
// every kind and one per kind, each kind with its type code.
#pragma once

#include "IPDFNameTree.h"
#include "IPDFSElement.h"
#include "IPDFStream.h"
#include "PDFGeometry.h"

#include "lxobj/Object.h"
#include "lxobj/Rational.h"
#include "lxobj/Strings.h"

#include <cstdint>

namespace PdfIntake {

class IPDFObject : public virtual LxObj::IObject {
public:
    // One of the kType constants of the interfaces below.
    virtual int GetType() = 0;
    // The library's own values of the object, passed through.
    virtual int GetObjectValue1() = 0;
    virtual int GetObjectValue2() = 0;
    virtual bool GetObjectFlag() = 0;
};

class IPDFNullObject : public virtual IPDFObject {
public:
    static constexpr int kType = 0;
};

class IPDFIntObject : public virtual IPDFObject {
public:
    static constexpr int kType = 1;
    virtual int GetValue() = 0;
};

class IPDFFixedObject : public virtual IPDFObject {
public:
    static constexpr int kType = 2;
    virtual LxObj::rational GetValue() = 0;
};

class IPDFBoolObject : public virtual IPDFObject {
public:
    static constexpr int kType = 3;
    virtual bool GetValue() = 0;
};

class IPDFNameObject : public virtual IPDFObject {
public:
    static constexpr int kType = 4;
    // Without the slash, escapes decoded.
    virtual LxObj::CString GetName() = 0;
};

class IPDFStringObject : public virtual IPDFObject {
public:
    static constexpr int kType = 5;
    virtual bool GetStringFlag() = 0;
    // Copies the string's bytes into `bytes`, which then has their number as
    // its size; an empty string leaves `bytes` as it was.
    virtual void GetBytes(LxObj::CByteArray& bytes) = 0;
};

class IPDFDictObject : public virtual IPDFObject {
public:
    static constexpr int kType = 6;
    // The value under `key` (a name without the slash); the null object for
    // a missing key.
    virtual LxObj::CPtr<IPDFObject> GetItem(const LxObj::CString& key) = 0;
    // The structure element the dictionary belongs to, or null.
    virtual LxObj::CPtr<IPDFSElement> GetStructParent() = 0;
    virtual LxObj::CPtr<IPDFNameTree> AsNameTree() = 0;
};

class IPDFArrayObject : public virtual IPDFObject {
public:
    static constexpr int kType = 7;
    virtual int GetLength() = 0;
    virtual LxObj::CPtr<IPDFObject> GetItem(int index) = 0;
    // Four numbers, as a normalised rectangle; false (and `rect` untouched)
    // for any other array.
    virtual bool GetRect(PDFRect& rect) = 0;
    // Six numbers; false for any other array, with the values before the
    // first one that is no number already written.
    virtual bool GetMatrix(PDFMatrix& matrix) = 0;
};

class IPDFStreamObject : public virtual IPDFObject {
public:
    static constexpr int kType = 8;
    virtual LxObj::CPtr<IPDFDictObject> GetDict() = 0;
    virtual int GetLength() = 0;
    virtual LxObj::CPtr<IPDFStream> CreateStream(int mode) = 0;
};

} // namespace PdfIntake

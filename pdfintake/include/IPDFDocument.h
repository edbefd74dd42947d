// A PDF document opened by the plug-in, as the engine holds it.
#pragma once

#include "lxobj/Object.h"
#include "lxobj/Strings.h"

namespace PdfIntake {

class IPDFPage;
class IPDFDictObject;
class IPDFNameTree;

class IPDFDocument : public virtual LxObj::IObject {
public:
    // The path the engine opened, never that of a temporary copy.
    virtual LxObj::CUnicodeString GetFileName() = 0;
    virtual int GetPageCount() = 0;
    // The page at `index` (as the library counts); the same object while the
    // engine still holds it.
    virtual LxObj::CPtr<IPDFPage> GetPage(int index) = 0;
    // The document information entry `key` ("Title", "Author", ...); an
    // absent or empty entry gives "".
    virtual LxObj::CUnicodeString GetInfo(const LxObj::CString& key) = 0;
    virtual LxObj::CPtr<IPDFDictObject> GetCatalog() = 0;
    virtual LxObj::CPtr<IPDFNameTree> GetNameTree(const LxObj::CString& name) = 0;
    // The document's two identifying byte strings (the trailer's /ID).
    virtual void GetDocumentByteStrings(LxObj::CByteArray& first, LxObj::CByteArray& second) = 0;
};

} // namespace PdfIntake

// The plug-in's service, created by the engine as "PdfIntake.PdfIntake"
// through the object library and reached from the IObject by dynamic_cast.
#pragma once

#include "IPDFDocument.h"
#include "lxobj/Object.h"
#include "lxobj/Strings.h"

#include <cstdint>

namespace PdfIntake {

// The engine's answer to a document that asks for a password: it fills
// `password` and answers true, or answers false to give up; it may raise
// LxObj::CUserException to cancel the opening.
class IPdfPasswordCallback {
public:
    virtual bool GetPassword(std::uint32_t first, std::uint32_t second, LxObj::CString& password)
        = 0;

protected:
    ~IPdfPasswordCallback() = default;
};

class IPdfIntake : public virtual LxObj::IObject {
public:
    // Whether the PDF library bridge is at hand.
    virtual bool IsLibraryAvailable() = 0;
    // Loads and initialises the bridge now.
    virtual void PrepareLibrary() = 0;
    // Whether the file starts like a PDF file.
    virtual bool IsPdfFile(const LxObj::CUnicodeString& path) = 0;
    // Opens the file; `callback` may be null.
    virtual LxObj::CPtr<IPDFDocument> Open(
        const LxObj::CUnicodeString& path, IPdfPasswordCallback* callback)
        = 0;
};

} // namespace PdfIntake

// The creatable object "PdfIntake.PdfIntake" and the context of calls that
// have no document.
#pragma once

#include "DocContext.h"
#include "IPdfIntake.h"

namespace PdfIntake {

// The context of a file not (yet) open as a document: it names the file and
// keeps no library handles.
class CFakeDocContext : public IDocContext {
public:
    explicit CFakeDocContext(LxObj::CUnicodeString path);

    LxObj::CUnicodeString GetFileName() override;
    // Colour spaces are kept only while a document is open: internal errors.
    void RetainColorSpace(ColorSpaceHandle space) override;
    void RetainColorConversion(ColorConversionHandle conversion) override;
    void RegisterColorSpace(std::uint32_t key, ColorSpaceHandle space) override;
    bool FindColorSpace(std::uint32_t key, ColorSpaceHandle& space) override;

private:
    LxObj::CUnicodeString m_path;
};

// Each operation runs with a CFakeDocContext current: an empty path for the
// library questions, the given path for the file operations.
class CPdfIntakeImpl : public IPdfIntake {
public:
    bool IsLibraryAvailable() override;
    void PrepareLibrary() override;
    bool IsPdfFile(const LxObj::CUnicodeString& path) override;
    LxObj::CPtr<IPDFDocument> Open(
        const LxObj::CUnicodeString& path, IPdfPasswordCallback* callback) override;
};

// The create function registered under "PdfIntake.PdfIntake": a new object
// with one reference.
LxObj::CPtr<LxObj::IObject> CreatePdfIntake();

} // namespace PdfIntake

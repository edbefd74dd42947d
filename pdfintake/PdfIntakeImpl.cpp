#include "PdfIntakeImpl.h"

#include "APDFLClient.h"
#include "PdfIntakeStatics.h"

#include <utility>

namespace PdfIntake {

namespace {

// The call frame of the engine-facing operations without a document.
class CFakeContextFrame {
public:
    explicit CFakeContextFrame(const LxObj::CUnicodeString& path)
        : m_context(new CFakeDocContext(path))
        , m_scope(m_context.get())
    {
    }

private:
    LxObj::CPtr<CFakeDocContext> m_context;
    CDocContextScope m_scope;
};

} // namespace

CFakeDocContext::CFakeDocContext(LxObj::CUnicodeString path)
    : m_path(std::move(path))
{
}

LxObj::CUnicodeString CFakeDocContext::GetFileName()
{
    return m_path;
}

void CFakeDocContext::RetainColorSpace(ColorSpaceHandle)
{
    LX_INTERNAL_ERROR();
}

void CFakeDocContext::RetainColorConversion(ColorConversionHandle)
{
    LX_INTERNAL_ERROR();
}

void CFakeDocContext::RegisterColorSpace(std::uint32_t, ColorSpaceHandle)
{
    LX_INTERNAL_ERROR();
}

bool CFakeDocContext::FindColorSpace(std::uint32_t, ColorSpaceHandle&)
{
    LX_INTERNAL_ERROR();
    return false;
}

bool CPdfIntakeImpl::IsLibraryAvailable()
{
    CFakeContextFrame frame { LxObj::CUnicodeString() };
    return g_apdflClient.IsLibraryPresent();
}

void CPdfIntakeImpl::PrepareLibrary()
{
    CFakeContextFrame frame { LxObj::CUnicodeString() };
    g_apdflClient.EnsureLoaded();
}

bool CPdfIntakeImpl::IsPdfFile(const LxObj::CUnicodeString& path)
{
    CFakeContextFrame frame { path };
    // Reading files is not part of this plug-in yet.
    LX_RAISE_INTERNAL_ERROR();
}

LxObj::CPtr<IPDFDocument> CPdfIntakeImpl::Open(
    const LxObj::CUnicodeString& path, IPdfPasswordCallback*)
{
    CFakeContextFrame frame { path };
    // Opening documents needs the PDF library bridge, not part of this
    // plug-in yet.
    LX_RAISE_INTERNAL_ERROR();
}

LxObj::CPtr<LxObj::IObject> CreatePdfIntake()
{
    return LxObj::CPtr<LxObj::IObject>(new CPdfIntakeImpl);
}

} // namespace PdfIntake

// An open PDF document: its library handle, the page objects it has handed
// out and the colour handles it keeps alive until it closes.
#pragma once

#include "DocContext.h"
#include "IPDFDocument.h"
#include "PdfLibBridge.h"

#include "lxobj/IMemoryManager.h"
#include "lxobj/Object.h"
#include "lxobj/Strings.h"

#include <cstdint>
#include <unordered_map>

namespace PdfIntake {

class CPDFPageImpl;

class CPDFDocumentImpl final : public IPDFDocument, public IDocContext {
public:
    // Takes over an open document handle; `copyPath` names the temporary
    // copy that was opened instead of `path` (empty: none), deleted when the
    // document goes.
    CPDFDocumentImpl(PdfBridge::BridgeHandle document, LxObj::CUnicodeString path,
        LxObj::CUnicodeString copyPath);
    // Gives every colour handle back and closes the document; raises
    // nothing.
    ~CPDFDocumentImpl() override;

    LxObj::CUnicodeString GetFileName() override;
    int GetPageCount() override;
    LxObj::CPtr<IPDFPage> GetPage(int index) override;
    LxObj::CUnicodeString GetInfo(const LxObj::CString& key) override;
    LxObj::CPtr<IPDFDictObject> GetCatalog() override;
    LxObj::CPtr<IPDFNameTree> GetNameTree(const LxObj::CString& name) override;
    void GetDocumentByteStrings(LxObj::CByteArray& first, LxObj::CByteArray& second) override;

    void RetainColorSpace(ColorSpaceHandle space) override;
    void RetainColorConversion(ColorConversionHandle conversion) override;
    void RegisterColorSpace(std::uint32_t key, ColorSpaceHandle space) override;
    bool FindColorSpace(std::uint32_t key, ColorSpaceHandle& space) override;

    PdfBridge::BridgeHandle GetHandle() const { return m_document; }
    // Called by a page that goes: forgets it in both page maps, under the
    // document's memory manager; a page not there is an internal error.
    void RemovePage(CPDFPageImpl* page);

private:
    PdfBridge::BridgeHandle m_document;
    LxObj::CUnicodeString m_path;
    LxObj::CUnicodeString m_copyPath;
    LxObj::IMemoryManager* m_memoryManager;
    std::unordered_map<PdfBridge::BridgeHandle, CPDFPageImpl*> m_pagesByHandle;
    std::unordered_map<CPDFPageImpl*, PdfBridge::BridgeHandle> m_handlesByPage;
    std::unordered_map<ColorSpaceHandle, std::int32_t> m_retainedSpaces;
    std::unordered_map<ColorConversionHandle, std::int32_t> m_retainedConversions;
    std::unordered_map<std::uint32_t, ColorSpaceHandle> m_registeredSpaces;
};

} // namespace PdfIntake

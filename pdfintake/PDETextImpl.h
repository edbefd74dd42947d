// Text elements, their runs and the runs' characters.
#pragma once

#include "DocContext.h"
#include "IPDEText.h"
#include "PDFContentImpl.h"
#include "PdfLibBridge.h"

#include "lxobj/IMemoryManager.h"
#include "lxobj/Object.h"

#include <vector>

namespace PdfIntake {

// A text element: its runs, each made by the wrapper cache.
class CPDETextImpl final : public CPDEElementImpl<IPDEText> {
public:
    CPDETextImpl(PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner);

    int GetType() override { return kPDEText; }
    int GetSize() override { return static_cast<int>(m_runs.size()); }
    IPDETextRun* GetAt(int index) override;

private:
    ~CPDETextImpl() override = default;

    std::vector<LxObj::CPtr<IPDETextRun>> m_runs;
};

// One run of a text element, known by the element and its index. It keeps
// the element acquired; its characters are computed once, on first demand,
// under the memory manager current when it was made.
class CPDETextRunImpl final : public IPDETextRun {
public:
    CPDETextRunImpl(PdfBridge::BridgeHandle element, std::int32_t run, IDocContext* context);

    PDFRect GetBBox() override;
    LxObj::CPtr<IPDFFont> GetFont() override;
    PDFTextState GetTextState() override;
    PDFMatrix GetMatrix() override;
    LxObj::CPtr<IPDEGraphicsState> GetGraphicsState() override;
    int GetCharCount() override;
    void GetChar(int index, PDFCharRecord& record) override;

    // The cache calls this once the run is in its map.
    void SetCached() { m_cached = true; }

private:
    // Leaves the cache, releases the element, then the font, the records,
    // the context and the use. Raises nothing.
    ~CPDETextRunImpl() override;

    // All records or, when anything raises, none.
    void Compute();
    // The records of the character at `position` of the element.
    void AddCharacter(IPDFFont& font, std::int32_t position, std::vector<PDFCharRecord>& records);

    CClientUseHold m_use;
    PdfBridge::BridgeHandle m_element;
    std::int32_t m_run;
    LxObj::CPtr<IDocContext> m_context;
    LxObj::IMemoryManager* m_manager;
    std::vector<PDFCharRecord> m_chars;
    bool m_computed = false;
    bool m_cached = false;
    LxObj::CPtr<IPDFFont> m_font;
    CAcquiredHandle m_hold;
};

// Replaces each ligature among `records[first..]` by its letters, each
// letter a copy of the ligature's record.
void ExpandLigatures(std::vector<PDFCharRecord>& records, std::size_t first);

// Code bytes packed first byte lowest; -1 for none or more than 4.
std::int32_t PackCode(const std::uint8_t* bytes, std::int32_t count);

} // namespace PdfIntake

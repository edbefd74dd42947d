/*
 * Wraps the library's text elements and their runs. A text element makes one cached run wrapper
 * per run up front. A run reads its geometry, text state and graphics state from the library on
 * each call, but keeps its font after the first call. A run builds its character records once, on
 * first demand: it reads each character's code bytes, translates them through the font, splits
 * ligatures, and stamps each record with the code, origin and box. Library calls run inside a
 * scope that makes the run's document context current.
 */
#include "PDETextImpl.h"

#include "APDFLClient.h"
#include "FixedToRationalConversion.h"
#include "ObjCreator.h"
#include "PDEGraphicsState.h"
#include "PdfIntakeStatics.h"

#include "lxobj/MemoryManager.h"

#include <iterator>

namespace PdfIntake {

using LxObj::CPtr;

namespace {

using Conv = FixedToRationalConversion;

// The last argument of the library's run operations: what the index means.
constexpr std::int32_t kByCharacter = 0;
// kByRun makes the index a run number; kByCharacter makes it a character position in the range
// GetTextRunChars and GetTextRunCharCount give.
constexpr std::int32_t kByRun = 1;

// Code bytes of one character: room for the usual few without allocating.
class CCodeBytes {
public:
    std::uint8_t* Reserve(std::size_t count)
    {
        m_count = count;
        // Codes of up to 8 bytes stay in the local array, while a 12-byte code goes to the vector.
        // Data chooses by the same count, so it must follow Reserve.
        if (count <= sizeof m_local)
            return m_local;
        m_heap.resize(count);
        return m_heap.data();
    }
    const std::uint8_t* Data() const { return m_count <= sizeof m_local ? m_local : m_heap.data(); }

private:
    std::uint8_t m_local[8] = {};
    std::vector<std::uint8_t> m_heap;
    std::size_t m_count = 0;
};

} // namespace

std::int32_t PackCode(const std::uint8_t* bytes, std::int32_t count)
{
    // Packs 1 to 4 bytes low byte first, so bytes 0x12, 0x34 give 0x3412; an empty or longer code
    // gives -1.
    if (count < 1 || count > 4)
        return -1;
    std::uint32_t code = 0;
    for (std::int32_t i = 0; i < count; ++i)
        code |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return static_cast<std::int32_t>(code);
}

void ExpandLigatures(std::vector<PDFCharRecord>& records, std::size_t first)
{
    // The walk goes from the end back to first, so inserting after index never moves a record
    // still to be visited.
    for (std::size_t index = records.size(); index-- > first;) {
        const char16_t* letters = g_ligatures.Find(records[index].unicode);
        if (letters == nullptr || *letters == 0)
            continue;
        PDFCharRecord copy = records[index];
        // The first letter reuses the record, and the others follow as copies that keep every
        // other field; a ligature entry of three letters yields three records.
        records[index].unicode = letters[0];
        std::vector<PDFCharRecord> rest;
        for (const char16_t* letter = letters + 1; *letter != 0; ++letter) {
            copy.unicode = *letter;
            rest.push_back(copy);
        }
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(index) + 1, rest.begin(), rest.end());
    }
}

// ---------------------------------------------------------------------------
// Text elements.

CPDETextImpl::CPDETextImpl(
    PdfBridge::BridgeHandle element, IDocContext* context, const PdfBridge::PdfObj& owner)
    : CPDEElementImpl(element, context, owner)
{
    // Run wrappers are made and cached while this element's context is current, and m_runs holds
    // them for the element's life.
    CDocContextScope scope(context);
    const std::int32_t count = g_apdflClient.GetTextRunCount(element);
    for (std::int32_t run = 0; run < count; ++run)
        m_runs.push_back(g_objCreator.GetTextRunWrapper(element, run, context));
}

IPDETextRun* CPDETextImpl::GetAt(int index)
{
    if (index < 0 || index >= GetSize())
        LX_RAISE_INTERNAL_ERROR();
    return m_runs[static_cast<std::size_t>(index)].get();
}

// ---------------------------------------------------------------------------
// Runs.

CPDETextRunImpl::CPDETextRunImpl(PdfBridge::BridgeHandle element, std::int32_t run, IDocContext* context)
    : m_element(element)
    , m_run(run)
    , m_context(context)
    , m_manager(&LxObj::CMemoryManagerSwitcher::CurrentManager())
    , m_hold(element, context)
{
}

CPDETextRunImpl::~CPDETextRunImpl()
{
    // m_cached is set by the cache only after insertion, so a run that never entered the map asks
    // for no removal.
    if (m_cached) {
        CDocContextScope scope(m_context.get());
        try {
            g_objCreator.RemoveTextRun(m_element, m_run);
        } catch (...) {
            // The run's map asks the library nothing: the entry is gone.
        }
    }
}

PDFRect CPDETextRunImpl::GetBBox()
{
    CDocContextScope scope(m_context.get());
    return Conv::ToRect(g_apdflClient.GetTextRunBBox(m_element, m_run, kByRun));
}

CPtr<IPDFFont> CPDETextRunImpl::GetFont()
{
    CDocContextScope scope(m_context.get());
    // The font wrapper is fetched once and then kept, so later calls skip the library.
    if (!m_font) {
        const PdfBridge::BridgeHandle font = g_apdflClient.GetTextRunFont(m_element, m_run, kByRun);
        m_font = g_objCreator.GetFontWrapper(font, m_context.get());
    }
    return m_font;
}

PDFTextState CPDETextRunImpl::GetTextState()
{
    CDocContextScope scope(m_context.get());
    const PdfBridge::BridgeTextState bridge = g_apdflClient.GetTextRunTextState(m_element, m_run, kByRun);
    if (bridge.renderMode < 0 || bridge.renderMode > 7)
        LX_RAISE_INTERNAL_ERROR();
    PDFTextState state;
    state.renderMode = bridge.renderMode;
    // The values are converted in the order size, character spacing, word spacing, horizontal
    // scaling, rise, which is the index order of state.values.
    const PdfBridge::Fixed values[5]
        = { bridge.size, bridge.charSpacing, bridge.wordSpacing, bridge.horizontalScaling, bridge.rise };
    for (int i = 0; i < 5; ++i)
        state.values[i] = Conv::ToRational(values[i]);
    return state;
}

PDFMatrix CPDETextRunImpl::GetMatrix()
{
    CDocContextScope scope(m_context.get());
    return Conv::ToMatrix(g_apdflClient.GetTextRunMatrix(m_element, m_run, kByRun));
}

CPtr<IPDEGraphicsState> CPDETextRunImpl::GetGraphicsState()
{
    CDocContextScope scope(m_context.get());
    // Each call makes a new state from a fresh record; nothing is cached.
    return CPtr<IPDEGraphicsState>(
        new CPDEGraphicsState(g_apdflClient.GetTextRunGraphicsState(m_element, m_run, kByRun)));
}

int CPDETextRunImpl::GetCharCount()
{
    // Both the count and GetChar build the records on first use, so either one may raise on that
    // call.
    Compute();
    return static_cast<int>(m_chars.size());
}

void CPDETextRunImpl::GetChar(int index, PDFCharRecord& record)
{
    Compute();
    if (index < 0 || static_cast<std::size_t>(index) >= m_chars.size())
        LX_RAISE_INTERNAL_ERROR();
    record = m_chars[static_cast<std::size_t>(index)];
}

void CPDETextRunImpl::Compute()
{
    if (m_computed)
        return;
    CDocContextScope scope(m_context.get());
    // Allocations here use the memory manager that was current when the run was made, not the
    // caller's.
    LxObj::CMemoryManagerSwitcher manager(m_manager);
    const std::int32_t first = g_apdflClient.GetTextRunChars(m_element, m_run);
    const std::int32_t count = g_apdflClient.GetTextRunCharCount(m_element, m_run);
    // Rejects a range whose end would overflow: first 10 with count INT32_MAX - 5 fails, because
    // that count exceeds INT32_MAX - 10.
    if (first < 0 || count < 0 || count > INT32_MAX - first)
        LxObj::GenerateCheck(ERR_PDF_UNKNOWN_ERROR, GetCurrentFileName());
    // Built aside and kept only whole: after an error nothing is counted,
    // and the next call starts afresh.
    std::vector<PDFCharRecord> records;
    if (count > 0) {
        records.reserve(static_cast<std::size_t>(count));
        // The font is fetched once for all the characters; GetFont's own scope nests inside this
        // one.
        CPtr<IPDFFont> font = GetFont();
        for (std::int32_t position = first; position < first + count; ++position)
            AddCharacter(*font, position, records);
    }
    m_chars.swap(records);
    m_computed = true;
}

void CPDETextRunImpl::AddCharacter(IPDFFont& font, std::int32_t position, std::vector<PDFCharRecord>& records)
{
    // Two calls are made: a null buffer gives the code length, then the filled buffer must report
    // the same length.
    const std::int32_t length = g_apdflClient.GetTextRunBytes(m_element, position, 0, nullptr);
    if (length < 0)
        LxObj::GenerateCheck(ERR_PDF_UNKNOWN_ERROR, GetCurrentFileName());
    CCodeBytes bytes;
    std::uint8_t* buffer = bytes.Reserve(static_cast<std::size_t>(length));
    if (length > 0 && g_apdflClient.GetTextRunBytes(m_element, position, 0, buffer) != length)
        LxObj::GenerateCheck(ERR_PDF_UNKNOWN_ERROR, GetCurrentFileName());

    const std::size_t start = records.size();
    font.Translate(bytes.Data(), length, records);
    // Each record from this character gets the packed code before ligatures are split, so the
    // split copies carry it too.
    const std::int32_t code = PackCode(bytes.Data(), length);
    for (std::size_t i = start; i < records.size(); ++i)
        records[i].code = code;
    ExpandLigatures(records, start);
    // A character the font translates to nothing still yields one record, so each character
    // position keeps at least one.
    if (records.size() == start) {
        PDFCharRecord placeholder;
        placeholder.code = -1;
        placeholder.unicode = u'\uFFFD';
        placeholder.flags = kCharNotInFont;
        records.push_back(placeholder);
    }

    const PDFMatrix matrix = Conv::ToMatrix(g_apdflClient.GetTextRunMatrix(m_element, position, kByCharacter));
    const PDFRect box = Conv::ToRect(g_apdflClient.GetTextRunBBox(m_element, position, kByCharacter));
    // All records of one character share its origin (the matrix's e and f) and its box;
    // kCharMultiple marks them when there are two or more, as with a ligature split in two.
    const bool multiple = records.size() - start > 1;
    for (std::size_t i = start; i < records.size(); ++i) {
        records[i].origin = { matrix.e, matrix.f };
        records[i].box = box;
        if (multiple)
            records[i].flags |= kCharMultiple;
    }
}

} // namespace PdfIntake

/*
 * Wraps library streams and name trees so that each bridge call runs with its document context
 * current. A CPDFStreamFromCosObjImpl opens the stream through the bridge before its base takes
 * the handle, and the base closes that handle on destruction. Read passes straight to the bridge,
 * and ReadAll repeats Read into a growing byte array. Name tree lookups hand back wrappers from
 * the object cache, and the tree removes its own cache entry when destroyed.
 */
#include "PDFStreamImpl.h"

#include "APDFLClient.h"
#include "FlagsConverter.h"
#include "IPDFObject.h"
#include "ObjCreator.h"

#include <array>

namespace PdfIntake {

namespace {

// Each mode maps to the filter flag value of the same number.
constexpr std::array<FlagsConverter::Pair, 3> kStreamModes { {
    { 0, 0 },
    { 1, 1 },
    { 2, 2 },
} };

// ReadAll's step.
constexpr int kReadStep = 1024;

PdfBridge::BridgeHandle OpenCosStream(
    const PdfBridge::PdfObj& object, int mode, IDocContext* context)
{
    // This runs inside the base initializer, before m_context exists, so it makes the context
    // current itself.
    CDocContextScope scope(context);
    const std::int32_t filterFlags = FlagsConverter(kStreamModes).MapValue(mode);
    return g_apdflClient.OpenStream(object, filterFlags);
}

} // namespace

CPDFStreamImpl::CPDFStreamImpl(PdfBridge::BridgeHandle stream, IDocContext* context)
    : m_stream(stream)
    , m_context(context)
{
}

CPDFStreamImpl::~CPDFStreamImpl()
{
    CDocContextScope scope(m_context.get());
    try {
        g_apdflClient.CloseStream(m_stream);
    } catch (const LxObj::CException&) {
        // Nothing more can be done for a stream that does not close.
    }
}

int CPDFStreamImpl::Read(void* buffer, int size)
{
    CDocContextScope scope(m_context.get());
    return g_apdflClient.ReadStream(static_cast<std::uint8_t*>(buffer), size, m_stream);
}

int CPDFStreamImpl::ReadAll(LxObj::CByteArray& bytes)
{
    CDocContextScope scope(m_context.get());
    // For a 2500-byte stream the reads return 1024, 1024 and 452, so the loop stops with total
    // 2500. A stream of exactly 2048 bytes needs a third read that returns 0.
    bytes.SetSize(0);
    int total = 0;
    int count = 0;
    do {
        bytes.SetSize(total + kReadStep);
        count = Read(bytes.GetData() + total, kReadStep);
        if (count < 0 || count > kReadStep)
            LX_RAISE_INTERNAL_ERROR();
        total += count;
    } while (count == kReadStep);
    // Trims the unused tail left by the last over-sized step.
    bytes.SetSize(total);
    return total;
}

CPDFStreamFromCosObjImpl::CPDFStreamFromCosObjImpl(
    const PdfBridge::PdfObj& object, int mode, IDocContext* context)
    : CPDFStreamImpl(OpenCosStream(object, mode, context), context)
{
}

CPDFNameTreeImpl::CPDFNameTreeImpl(const PdfBridge::PdfObj& tree, IDocContext* context)
    : m_tree(tree)
    , m_context(context)
{
}

CPDFNameTreeImpl::~CPDFNameTreeImpl()
{
    CDocContextScope scope(m_context.get());
    try {
        g_objCreator.RemoveNameTree(m_tree, this);
    } catch (...) {
        // The entry is gone all the same (RemoveNameTree sees to it).
    }
}

LxObj::CPtr<IPDFObject> CPDFNameTreeImpl::Lookup(const LxObj::CByteArray& key)
{
    CDocContextScope scope(m_context.get());
    PdfBridge::PdfObj value;
    // An empty key goes to the library as a null pointer with size 0.
    const bool found = g_apdflClient.LookupNameTree(
        m_tree, key.GetSize() > 0 ? key.GetData() : nullptr, key.GetSize(), &value);
    if (!found)
        return nullptr;
    return g_objCreator.GetObjectWrapper(value, m_context.get());
}

} // namespace PdfIntake

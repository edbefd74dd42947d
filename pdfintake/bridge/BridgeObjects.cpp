/*
 * Converts reals and ratios to saturated 16.16 fixed point, and gives each resolved PDF object of
 * one open document a stable index. Intern resolves what MuPDF hands over, folds null results onto
 * slot 0, and looks up (pointer, number, generation) in m_index so that a second sighting reuses
 * the first index. Find checks a handle's document word and index before TypeOf reads the entry,
 * and the destructor gives back each reference the table still holds.
 */
#include "BridgeObjects.h"

#include <cmath>
#include <limits>

namespace PdfBridge {

namespace {

constexpr std::int64_t kFixedMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kFixedMin = std::numeric_limits<std::int32_t>::min();

// Clamps a 64-bit value into the Fixed range, so 0x100000000 becomes the int32 maximum.
Fixed Saturate(std::int64_t value)
{
    return static_cast<Fixed>(value > kFixedMax ? kFixedMax
            : value < kFixedMin                 ? kFixedMin
                                                : value);
}

} // namespace

Fixed FixedOfReal(double value)
{
    // NaN has no nearest value and maps to 0; infinities fall into the clamps below. Example: 1.5
    // scales to 98304.
    if (std::isnan(value))
        return 0;
    const double scaled = std::round(value * 65536.0);
    if (scaled >= static_cast<double>(kFixedMax))
        return static_cast<Fixed>(kFixedMax);
    if (scaled <= static_cast<double>(kFixedMin))
        return static_cast<Fixed>(kFixedMin);
    return static_cast<Fixed>(scaled);
}

Fixed FixedOfRatio(std::int64_t num, std::int64_t den)
{
    if (den == 0)
        return num == 0 ? 0
            : num > 0   ? static_cast<Fixed>(kFixedMax)
                        : static_cast<Fixed>(kFixedMin);
    // Exact in 128 bits: |num| * 65536 needs up to 80.
    __int128 n = static_cast<__int128>(num) * 65536;
    __int128 d = den;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const bool negative = n < 0;
    const __int128 magnitude = negative ? -n : n;
    // Halves away from zero: (2m + d) / 2d, exact for odd and even d.
    const __int128 nearest = (2 * magnitude + d) / (2 * d);
    // Checked before the cast to int64, since a quotient beyond the whole Fixed span is out of
    // range anyway. Example: 1/3 gives (131072 + 3) / 6 = 21845.
    if (nearest > kFixedMax - kFixedMin)
        return negative ? static_cast<Fixed>(kFixedMin) : static_cast<Fixed>(kFixedMax);
    return Saturate(static_cast<std::int64_t>(negative ? -nearest : nearest));
}

CDocumentObjects::CDocumentObjects(fz_context* context, pdf_document* document, BridgeHandle handle)
    : m_context(context)
    , m_document(document)
    , m_handle(handle)
{
    // Slot 0 is the null object, so Intern never stores one and index 0 is valid in every
    // document.
    m_objects.push_back(InternedObject {});
}

CDocumentObjects::~CDocumentObjects()
{
    for (InternedObject& object : m_objects) {
        if (object.object)
            plmu_drop_obj(m_context, object.object);
    }
}

std::int32_t CDocumentObjects::Intern(pdf_obj* raw, PdfObj* out)
{
    InternedObject found;
    int stream = 0;
    std::int32_t code
        = plmu_resolve(m_context, m_document, raw, &found.object, &found.num, &found.gen, &stream);
    if (code != kOk)
        return code;
    found.stream = stream != 0;
    if (!found.object || plmu_kind(m_context, found.object) == kNullObject) {
        if (found.object)
            plmu_drop_obj(m_context, found.object);
        *out = PdfObj { m_handle, 0 };
        return kOk;
    }
    const auto key = std::make_tuple(found.object, found.num, found.gen);
    // A duplicate keeps its first index, and the reference plmu_resolve just added is dropped so
    // that the table holds one per entry.
    if (auto known = m_index.find(key); known != m_index.end()) {
        plmu_drop_obj(m_context, found.object);
        *out = PdfObj { m_handle, known->second };
        return kOk;
    }
    try {
        m_objects.push_back(found);
    } catch (...) {
        plmu_drop_obj(m_context, found.object);
        throw;
    }
    const auto index = static_cast<std::uint32_t>(m_objects.size() - 1);
    try {
        m_index.emplace(key, index);
    } catch (...) {
        // The table keeps the reference; only the index is lost.
        m_objects.back().object = nullptr;
        // Undoing the push keeps every stored entry indexed; the reference is dropped once, here.
        m_objects.pop_back();
        plmu_drop_obj(m_context, found.object);
        throw;
    }
    *out = PdfObj { m_handle, index };
    return kOk;
}

std::int32_t CDocumentObjects::Root(PdfObj* out)
{
    pdf_obj* root = nullptr;
    std::int32_t code = plmu_root(m_context, m_document, &root);
    if (code != kOk)
        return code;
    return Intern(root, out);
}

const InternedObject* CDocumentObjects::Find(const PdfObj& handle) const
{
    // Index 0 passes and yields the null entry, whose object pointer is null.
    if (handle.word1 != m_handle || handle.word2 >= m_objects.size())
        return nullptr;
    return &m_objects[handle.word2];
}

std::int32_t CDocumentObjects::TypeOf(const InternedObject& object) const
{
    // The stream flag found while resolving wins over the object's kind; a negative kind reads as
    // null.
    if (object.stream)
        return kStreamObject;
    const int kind = plmu_kind(m_context, object.object);
    return kind < 0 ? kNullObject : kind;
}

} // namespace PdfBridge

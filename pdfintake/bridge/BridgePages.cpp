/*
 * Keeps the pages acquired from open documents, each under a handle from the shared counter and
 * reference-counted, with a second map from (document, page index) so that a page acquired twice
 * shares one handle. Geometry reads a page's boxes and transform once, and GetBox and GetMatrix
 * turn them into 16.16 values. Draw rounds a fixed rectangle to pixels and renders into a caller's
 * padded buffer. InfoValue, TextToUtf16 and DocumentBytes follow the same convention: a call
 * without a buffer only reports a size, and a call with one copies as much as fits.
 */
#include "BridgePages.h"

#include "lxobj/TableGrowth.h"

#include "BridgeObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace PdfBridge {

namespace {

FixedRect FixedOf(const plmu_rect& r)
{
    return FixedRect { FixedOfReal(r.x0), FixedOfReal(r.y0), FixedOfReal(r.x1), FixedOfReal(r.y1) };
}

// The nearest whole pixel of a 16.16 value (halves up).
std::int64_t PixelOf(Fixed value)
{
    // Adding half a pixel before the arithmetic shift rounds halves toward plus infinity: 1.5
    // (0x18000) gives 2, and -1.5 gives -1.
    return (static_cast<std::int64_t>(value) + 0x8000) >> 16;
}

float RealOf(Fixed value)
{
    return static_cast<float>(static_cast<double>(value) / 65536.0);
}

int ComponentsOf(std::int32_t colorKind)
{
    // Component counts per color kind; any other kind gives 0, which Draw rejects.
    switch (colorKind) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 4;
    default:
        return 0;
    }
}

} // namespace

CBridgePages::CBridgePages(fz_context* context, std::function<BridgeHandle()> newHandle)
    : m_context(context)
    , m_newHandle(std::move(newHandle))
{
}

CBridgePages::~CBridgePages()
{
    for (auto& [handle, page] : m_pages)
        plmu_drop_page(m_context, page.page);
}

std::int32_t CBridgePages::Acquire(
    BridgeHandle document, pdf_document* opened, std::int32_t index, BridgeHandle* out)
{
    if (!opened)
        return kBadObject;
    if (!out)
        return kBadArgument;
    const auto key = std::make_pair(document, index);
    if (auto known = m_byIndex.find(key); known != m_byIndex.end()) {
        // A page already acquired only gains an acquisition; cache hits do not count towards the
        // page-tree load count.
        ++m_pages.at(known->second).acquisitions;
        *out = known->second;
        return kOk;
    }
    LxObj::ReserveForInsert(m_pages);
    // One page, or a few, are found quicker by walking the tree than by
    // mapping it; going through a document, the map pays at once.
    if (int& loads = m_loads[document]; loads < kLoadsBeforePageMap && ++loads == kLoadsBeforePageMap)
        plmu_cache_page_tree(m_context, opened);
    pdf_page* loaded = nullptr;
    if (const std::int32_t code = plmu_load_page(m_context, opened, index, &loaded); code != kOk)
        return code;
    // If the handle counter or either map throws, the key is erased and the loaded page dropped,
    // so neither map names a page that is not held.
    try {
        const BridgeHandle handle = m_newHandle();
        m_byIndex.emplace(key, handle);
        m_pages.emplace(handle, CBridgePage { document, index, loaded, 1 });
        *out = handle;
    } catch (...) {
        m_byIndex.erase(key);
        plmu_drop_page(m_context, loaded);
        throw;
    }
    return kOk;
}

std::int32_t CBridgePages::Release(BridgeHandle handle)
{
    auto found = m_pages.find(handle);
    if (found == m_pages.end())
        return kBadObject;
    // The page's document and index are read before the erase that ends the entry.
    if (--found->second.acquisitions == 0) {
        plmu_drop_page(m_context, found->second.page);
        m_byIndex.erase(std::make_pair(found->second.document, found->second.index));
        m_pages.erase(found);
    }
    return kOk;
}

void CBridgePages::DropDocument(BridgeHandle document)
{
    // Forgetting the count means pages loaded later count again from zero.
    m_loads.erase(document);
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // Every page of the document goes, whatever its acquisition count, so handles held by
        // callers then fail in Find.
        if (it->second.document == document) {
            plmu_drop_page(m_context, it->second.page);
            m_byIndex.erase(std::make_pair(document, it->second.index));
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
}

const CBridgePage* CBridgePages::Find(BridgeHandle handle) const
{
    auto found = m_pages.find(handle);
    return found == m_pages.end() ? nullptr : &found->second;
}

std::int32_t CBridgePages::Geometry(BridgeHandle handle, void* out, CPageGeometry& geometry)
{
    const CBridgePage* page = Find(handle);
    if (!page)
        return kBadObject;
    // `out` is only checked for null here, so the box and matrix getters share one check before
    // any geometry is read.
    if (!out)
        return kBadArgument;
    int hasTrim = 0;
    const std::int32_t code = plmu_page_geometry(m_context, page->page, &geometry.media,
        &geometry.trim, &hasTrim, &geometry.visible, &geometry.transform);
    // Set even when plmu_page_geometry fails; callers return that code before reading the
    // geometry.
    geometry.hasTrim = hasTrim != 0;
    return code;
}

std::int32_t CBridgePages::GetBox(BridgeHandle handle, int which, FixedRect* out)
{
    CPageGeometry g;
    if (const std::int32_t code = Geometry(handle, out, g); code != kOk)
        return code;
    *out = FixedOf(which == 1 ? g.media : which == 2 && g.hasTrim ? g.trim : g.visible);
    return kOk;
}

std::int32_t CBridgePages::GetMatrix(BridgeHandle handle, bool flipped, FixedMatrix* out)
{
    CPageGeometry g;
    if (const std::int32_t code = Geometry(handle, out, g); code != kOk)
        return code;
    const plmu_matrix& m = g.transform;
    if (flipped) {
        *out = FixedMatrix { FixedOfReal(m.a), FixedOfReal(m.b), FixedOfReal(m.c),
            FixedOfReal(m.d), FixedOfReal(m.e), FixedOfReal(m.f) };
        return kOk;
    }
    // The same mapping followed by y -> height - y, the height being that of
    // the visible box once turned.
    const plmu_rect& v = g.visible;
    // The transform's y extent over the four corners of the visible box gives the turned height.
    // Example: identity and a 612 x 792 box give top 0 and bottom 792, so y 0 maps to 792.
    const double corners[4][2] = { { v.x0, v.y0 }, { v.x0, v.y1 }, { v.x1, v.y0 }, { v.x1, v.y1 } };
    double top = std::numeric_limits<double>::max();
    double bottom = std::numeric_limits<double>::lowest();
    for (const auto& corner : corners) {
        const double y = m.b * corner[0] + m.d * corner[1] + m.f;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    const double height = bottom - top;
    *out = FixedMatrix { FixedOfReal(m.a), FixedOfReal(-m.b), FixedOfReal(m.c),
        FixedOfReal(-m.d), FixedOfReal(m.e), FixedOfReal(height - m.f) };
    return kOk;
}

std::int32_t CBridgePages::Draw(BridgeHandle handle, const FixedMatrix* matrix,
    std::int32_t colorKind, const FixedRect* rect, std::uint8_t* buffer, std::int32_t* size)
{
    const CBridgePage* page = Find(handle);
    if (!page)
        return kBadObject;
    const int components = ComponentsOf(colorKind);
    if (!matrix || !rect || !size || components == 0)
        return kBadArgument;
    // The rectangle's four values are x0, y0, x1, y1 with y0 >= y1.
    const std::int64_t x0 = std::min(PixelOf(rect->left), PixelOf(rect->right));
    const std::int64_t x1 = std::max(PixelOf(rect->left), PixelOf(rect->right));
    const std::int64_t y1 = std::min(PixelOf(rect->bottom), PixelOf(rect->top));
    const std::int64_t y0 = std::max(PixelOf(rect->bottom), PixelOf(rect->top));
    const std::int64_t width = x1 - x0;
    const std::int64_t height = y0 - y1;
    // Rows are rounded up to whole four-byte words: 10 pixels of 3 components are 30 bytes and
    // take a stride of 32.
    const std::int64_t stride = (width * components + 3) / 4 * 4;
    const std::int64_t total = stride * height;
    // The size is reported as int32, so anything larger is refused before a size query or a
    // render.
    if (total > std::numeric_limits<std::int32_t>::max())
        return kBadArgument;
    if (!buffer) {
        *size = static_cast<std::int32_t>(total);
        return kOk;
    }
    if (*size < total)
        return kBadArgument;
    *size = static_cast<std::int32_t>(total);
    // An empty rectangle reports size 0 and renders nothing.
    if (total == 0)
        return kOk;
    // h and v are the matrix translation; the render origin is the top-left pixel (x0, y1).
    const plmu_matrix ctm { RealOf(matrix->a), RealOf(matrix->b), RealOf(matrix->c),
        RealOf(matrix->d), RealOf(matrix->h), RealOf(matrix->v) };
    return plmu_render_page(m_context, page->page, ctm, static_cast<int>(x0),
        static_cast<int>(y1), static_cast<int>(width), static_cast<int>(height), components,
        static_cast<int>(stride), buffer);
}

std::int32_t InfoValue(fz_context* context, pdf_document* document, const char* key,
    std::uint8_t* buffer, std::int32_t* size)
{
    // *size is only read as room when a buffer is given.
    if (!key || !size || (buffer && *size < 0))
        return kBadArgument;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    if (const std::int32_t code = plmu_info_string(context, document, key, &bytes, &length);
        code != kOk)
        return code;
    // After the FE FF mark an odd byte count leaves half a unit, which is cut off.
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF && length % 2 != 0)
        --length;
    // Limiting length to int32 max - 2 keeps the length and its two terminating zeros countable in
    // int32.
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 2))
        return kBadArgument;
    if (buffer) {
        const std::size_t room = static_cast<std::size_t>(*size);
        const std::size_t copied = std::min(room, length);
        if (copied > 0)
            std::memcpy(buffer, bytes, copied);
        // Zeros go from the end of the copied bytes to at most two past the value, within room.
        // Example: room 5 and length 4 copy four bytes and zero byte 4 only.
        for (std::size_t i = copied; i < std::min(room, length + 2); ++i)
            buffer[i] = 0;
    }
    *size = static_cast<std::int32_t>(length);
    return kOk;
}

namespace {

// Decodes the text into `emit`, one UTF-16 unit a call.
template <typename Emit>
void DecodeText(const std::uint8_t* text, Emit&& emit)
{
    // The UTF-16BE loop only leaves on a zero unit, so the text must end in two zero bytes;
    // surrogate pairs pass through unchanged.
    if (text[0] == 0xFE && text[1] == 0xFF) {
        for (const std::uint8_t* p = text + 2;; p += 2) {
            const char16_t unit = static_cast<char16_t>(p[0] << 8 | p[1]);
            if (unit == 0)
                return;
            emit(unit);
        }
    }
    if (text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
        const std::uint8_t* p = text + 3;
        while (*p) {
            const std::uint8_t lead = *p++;
            // F0 to F4 lead three continuation bytes, E0 to EF two, C2 to DF one; 80 to C1 and F5
            // and above are invalid leads.
            int more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
            if (lead < 0x80) {
                emit(static_cast<char16_t>(lead));
                continue;
            }
            if (more < 0 || lead >= 0xF5) {
                emit(u'\uFFFD');
                continue;
            }
            // The mask keeps the lead's payload bits: 0x1F, 0x0F and 0x07 for one, two and three
            // continuation bytes.
            char32_t code = lead & (0x3F >> more);
            bool good = true;
            for (int i = 0; i < more; ++i) {
                // A byte that is not a continuation, the terminating zero included, stops the
                // sequence without being consumed and is read again as the next lead.
                if ((*p & 0xC0) != 0x80) {
                    good = false;
                    break;
                }
                code = code << 6 | (*p++ & 0x3F);
            }
            const char32_t least[] = { 0, 0x80, 0x800, 0x10000 };
            // Overlong forms, values above U+10FFFF and surrogate code points each become one
            // U+FFFD.
            if (!good || code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
                emit(u'\uFFFD');
            } else if (code >= 0x10000) {
                // Example: U+1F600 gives 0xF600 after subtracting 0x10000, so the pair is D83D,
                // DE00.
                emit(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
                emit(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
            } else {
                emit(static_cast<char16_t>(code));
            }
        }
        return;
    }
    for (const std::uint8_t* p = text; *p; ++p) {
        const unsigned short unit = plmu_pdfdoc_unicode(*p);
        // A byte that plmu_pdfdoc_unicode maps to 0 becomes U+FFFD.
        emit(unit == 0 ? u'\uFFFD' : static_cast<char16_t>(unit));
    }
}

} // namespace

std::int32_t TextToUtf16(const std::uint8_t* text, char16_t* buffer, std::int32_t* count)
{
    if (!text || !count || (buffer && *count < 1))
        return kBadArgument;
    std::int64_t units = 0;
    if (!buffer) {
        DecodeText(text, [&](char16_t) { ++units; });
        // A count query must leave room for the zero unit a later call writes.
        if (units > std::numeric_limits<std::int32_t>::max() - 1)
            return kBadArgument;
        *count = static_cast<std::int32_t>(units);
        return kOk;
    }
    // One unit of the buffer is kept for the terminator; extra units are counted by nobody and
    // dropped, so truncation shows only against a count query.
    const std::int64_t room = *count - 1;
    DecodeText(text, [&](char16_t unit) {
        if (units < room)
            buffer[units++] = unit;
    });
    buffer[units] = 0;
    *count = static_cast<std::int32_t>(units);
    return kOk;
}

std::int32_t DocumentBytes(fz_context* context, pdf_document* document, std::int32_t selector,
    std::uint8_t* buffer, std::int32_t bufferSize, std::int32_t* out)
{
    // Only identifiers 0 and 1 are accepted, and bufferSize is checked only when a buffer is
    // given.
    if (!out || (selector != 0 && selector != 1) || (buffer && bufferSize < 0))
        return kBadArgument;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    if (const std::int32_t code = plmu_trailer_id(context, document, selector, &bytes, &length);
        code != kOk)
        return code;
    if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return kBadArgument;
    if (!buffer) {
        *out = static_cast<std::int32_t>(length);
        return kOk;
    }
    // With a buffer the result is the bytes copied, so a short buffer shows only by comparing with
    // the length a query without a buffer reports.
    const std::size_t copied = std::min(length, static_cast<std::size_t>(bufferSize));
    if (copied > 0)
        std::memcpy(buffer, bytes, copied);
    *out = static_cast<std::int32_t>(copied);
    return kOk;
}

} // namespace PdfBridge

// The bridge's pages: a table of acquired pages whose handles come from the
// bridge's one counter, their boxes and matrices, and rendering into a
// caller's buffer; beside them the document information strings and the
// trailer's identifiers.
#pragma once

#include "MupdfPages.h"
#include "PdfLibBridge.h"

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace PdfBridge {

// An acquired page: one handle per page of a document for as long as it is
// acquired at least once.
struct CBridgePage {
    BridgeHandle document = 0;
    std::int32_t index = 0;
    pdf_page* page = nullptr;
    std::int32_t acquisitions = 0;
};

class CBridgePages {
public:
    CBridgePages(fz_context* context, std::function<BridgeHandle()> newHandle);
    // Drops every page still acquired.
    ~CBridgePages();
    CBridgePages(const CBridgePages&) = delete;
    CBridgePages& operator=(const CBridgePages&) = delete;

    // Page `index` of an open document: the handle it already has while it
    // is acquired (one more acquisition), else a new one.
    std::int32_t Acquire(
        BridgeHandle document, pdf_document* opened, std::int32_t index, BridgeHandle* out);
    // One acquisition less; the page goes with its last one.
    std::int32_t Release(BridgeHandle page);
    // Drops the pages of a document that closes, however often acquired.
    void DropDocument(BridgeHandle document);
    // The page of a handle; null for a handle that names no page.
    const CBridgePage* Find(BridgeHandle page) const;

    // 1 media box, 2 trim box (else the visible box), 3 visible box.
    std::int32_t GetBox(BridgeHandle page, int which, FixedRect* out);
    // The 72-dpi page matrix onto (0, 0)-(width, height), y down when
    // `flipped`, else up.
    std::int32_t GetMatrix(BridgeHandle page, bool flipped, FixedMatrix* out);
    // Renders the device pixels x0 <= x < x1, y1 <= y < y0 of `rect` at
    // `matrix`, row y1 first, rows padded to four bytes; without a buffer
    // only the size is told.
    std::int32_t Draw(BridgeHandle page, const FixedMatrix* matrix, std::int32_t colorKind,
        const FixedRect* rect, std::uint8_t* buffer, std::int32_t* size);

private:
    struct CPageGeometry {
        plmu_rect media {}, trim {}, visible {};
        bool hasTrim = false;
        plmu_matrix transform {};
    };
    // The boxes and transform of a page; kBadArgument without `out`.
    std::int32_t Geometry(BridgeHandle page, void* out, CPageGeometry& geometry);

    fz_context* m_context;
    std::function<BridgeHandle()> m_newHandle;
    std::unordered_map<BridgeHandle, CBridgePage> m_pages;
    std::map<std::pair<BridgeHandle, std::int32_t>, BridgeHandle> m_byIndex;
    // Pages loaded of each document, up to the count at which its page
    // tree is mapped (reading every page object once, where finding a page
    // without the map walks the tree from its root).
    static constexpr int kLoadsBeforePageMap = 8;
    std::unordered_map<BridgeHandle, int> m_loads;
};

// The bytes of the information entry `key`: as many as fit in `*size`, then
// two zero bytes where there is room; `*size` becomes the value's length (an
// absent entry has length 0). A UTF-16 value of odd length loses its
// incomplete last byte.
std::int32_t InfoValue(fz_context* context, pdf_document* document, const char* key,
    std::uint8_t* buffer, std::int32_t* size);
// A zero-ended text string (UTF-16BE after FE FF, UTF-8 after EF BB BF,
// else PDFDocEncoding) as UTF-16. Without a buffer `*count` becomes the
// number of units; with one, at most `*count` - 1 units and a zero unit are
// written and `*count` becomes the number of units written.
std::int32_t TextToUtf16(const std::uint8_t* text, char16_t* buffer, std::int32_t* count);
// Identifier `selector` (0 or 1) of the trailer's /ID: its length without a
// buffer, else the number of bytes copied (at most `bufferSize`).
std::int32_t DocumentBytes(fz_context* context, pdf_document* document, std::int32_t selector,
    std::uint8_t* buffer, std::int32_t bufferSize, std::int32_t* out);

} // namespace PdfBridge

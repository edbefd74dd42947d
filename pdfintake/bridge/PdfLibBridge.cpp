// libPdfLibBridge.so: the PDF library bridge over MuPDF.
//
// One MuPDF context per Initialize, allocating only from the private heap the
// client hands over, so that unloading the bridge returns every byte. Handles
// of every kind come from one counter and are never reused while the bridge
// stays loaded; an unknown handle, or one of another kind, answers kBadObject.
// No exception leaves a slot, and every MuPDF call that may longjmp runs in
// MupdfCalls.c.
#include "PdfLibBridge.h"

#include "BridgeColor.h"
#include "BridgeContent.h"
#include "BridgeObjects.h"
#include "BridgePages.h"
#include "MupdfCalls.h"
#include "lxobj/TableGrowth.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <map>
#include <new>
#include <string>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace PdfBridge {
namespace {

// Every slot answers kUnknownFailure until it is implemented below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class CUnimplementedBridge : public IPdfLibBridge {
public:
// Each macro expands to a failing override. Slots with an out parameter, and slots without one,
// answer kUnknownFailure; direct slots answer a value-initialised RetT, such as 0, false or null;
// reserved slots keep their position in the interface and answer kUnknownFailure.
#define PL_BRIDGE_STUB_OUT(slot, mapping, name, OutT, params, args) \
    std::int32_t name(PL_BRIDGE_APPEND(OutT*, params)) override { return kUnknownFailure; }
#define PL_BRIDGE_STUB_NOOUT(slot, mapping, name, params, args) \
    std::int32_t name(PL_BRIDGE_UNPAREN params) override { return kUnknownFailure; }
#define PL_BRIDGE_STUB_DIRECT(slot, name, RetT, params, args) \
    RetT name(PL_BRIDGE_UNPAREN params) override { return RetT(); }
#define PL_BRIDGE_STUB_RESERVED(slot) \
    std::int32_t Reserved##slot() override { return kUnknownFailure; }
    // The slot list applies the four macros to every slot of IPdfLibBridge, so CPdfLibBridge
    // overrides only what it implements and every other slot fails.
    PL_PDFLIB_BRIDGE_SLOTS(PL_BRIDGE_STUB_OUT, PL_BRIDGE_STUB_NOOUT,
                           PL_BRIDGE_STUB_DIRECT, PL_BRIDGE_STUB_RESERVED)
#undef PL_BRIDGE_STUB_OUT
#undef PL_BRIDGE_STUB_NOOUT
#undef PL_BRIDGE_STUB_DIRECT
#undef PL_BRIDGE_STUB_RESERVED

protected:
    // Protected so the object cannot be deleted through this class; the derived bridge ends its
    // own life in Release.
    ~CUnimplementedBridge() = default;
};
#pragma GCC diagnostic pop

// Document entries hold a pdf_document*, and ObjectStore entries hold a CDocumentObjects*.
// FindDocument and GetRootObject test the kind before casting, which is how a handle of the wrong
// kind becomes kBadObject.
enum class HandleKind { Document, ObjectStore };

struct HandleEntry {
    HandleKind kind;
    void* object;
};

// Runs `work`, turning any exception into a code: none may leave the bridge.
template <typename Work>
std::int32_t Guarded(Work&& work) noexcept
{
    // A bad_alloc becomes kOutOfMemory and any other exception kUnknownFailure, so no slot wrapped
    // in this ever throws to the client.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnknownFailure;
    }
}

// The data of an open stream and how far it has been read.
class CStreamData {
public:
    // Takes ownership of data: the destructor drops it.
    CStreamData(fz_context* context, plmu_data* data)
        : m_context(context)
        , m_data(data)
    {
    }
    // The source is left with a null m_data, so only the new object drops the data; this is what
    // lets m_streams hold the object by value.
    CStreamData(CStreamData&& other) noexcept
        : m_context(other.m_context)
        , m_data(std::exchange(other.m_data, nullptr))
        , m_position(other.m_position)
    {
    }
    CStreamData(const CStreamData&) = delete;
    CStreamData& operator=(const CStreamData&) = delete;
    ~CStreamData()
    {
        if (m_data)
            plmu_drop_data(m_context, m_data);
    }

    // Copies up to `size` bytes from where the last read ended.
    std::int32_t Read(std::uint8_t* buffer, std::int32_t size)
    {
        const unsigned char* bytes = nullptr;
        // A null m_data reads as an empty stream.
        const std::size_t length = m_data ? plmu_data_bytes(m_context, m_data, &bytes) : 0;
        // The bytes left are length minus position, clamped at 0. For example, with 100 bytes,
        // position 96 and size 10, four bytes are copied, and the next read copies 0, which marks
        // the end.
        const std::size_t count
            = std::min(static_cast<std::size_t>(size), length - std::min(length, m_position));
        if (count > 0)
            std::memcpy(buffer, bytes + m_position, count);
        m_position += count;
        return static_cast<std::int32_t>(count);
    }

private:
    fz_context* m_context;
    plmu_data* m_data;
    std::size_t m_position = 0;
};

// A font handle's dictionary, its ToUnicode map and the texts of its
// attributes, which live until its document closes.
struct CFontData {
    // The owning document's handle: DropFonts uses it to forget the fonts of a closing document,
    // and WithFont uses it to set m_fontDocument.
    BridgeHandle document = 0;
    // The object handle the font was made from; its two words are the key into m_fontOfObject.
    PdfObj dict;
    pdf_obj* object = nullptr;
    // Kept apart from cmap because a font may have no ToUnicode map, leaving cmap null after a
    // successful load; the load is therefore tried only once.
    bool cmapLoaded = false;
    pdf_cmap* cmap = nullptr;
    // Once true, attributes holds pointers into the strings below, which stay put for as long as
    // this entry lives in m_fonts.
    bool attributesMade = false;
    BridgeFontAttributes attributes;
    std::string name, type, charSet, encoding, cidFontType, registry, ordering;
};

// The password rounds of OpenDocument: at most this many answers per kind.
constexpr int kPasswordAttempts = 3;

class CPdfLibBridge final : public CUnimplementedBridge {
public:
    std::int32_t Initialize(FolderList folders, LxObj::IMemoryManager* heap) override
    {
        return Guarded([&]() -> std::int32_t {
            // A second Initialize on the same object is refused, not allowed to replace the
            // running context.
            if (m_context)
                return kBadArgument;
            if (!heap || !folders)
                return kBadArgument;
            // MuPDF carries its own CMaps and base fonts: the folders are
            // accepted and not needed.
            m_heap = heap;
            // this is passed as user data so that the static heap functions can reach m_heap. The
            // allocator is a member because it has to live as long as the context.
            m_allocator = plmu_allocator{this, &HeapAlloc, &HeapRealloc, &HeapFree};
            m_context = plmu_new_context(&m_allocator);
            if (!m_context) {
                m_heap = nullptr;
                return kCannotInitialize;
            }
            // Colour management, the page table and the content table all draw handles from the
            // same NewHandle counter, so handles of different kinds never collide.
            m_color = std::make_unique<CColorManagement>(heap, [this] { return NewHandle(); });
            // Everything made so far is undone in reverse order, leaving the object uninitialised
            // so that Initialize can be tried again.
            if (!m_color->IsReady()) {
                m_color.reset();
                plmu_drop_context(m_context);
                m_context = nullptr;
                m_heap = nullptr;
                return kCannotInitialize;
            }
            m_pages = std::make_unique<CBridgePages>(m_context, [this] { return NewHandle(); });
            // The content table is given GetFontFromObject, so fonts met in text runs get the same
            // handles as those returned by the font slots.
            m_content = std::make_unique<CContentTable>(
                m_context, [this] { return NewHandle(); },
                [this](PdfObj font, BridgeHandle* out) { return GetFontFromObject(font, out); });
            return kOk;
        });
    }

    void Release() override
    {
        // Tables that refer to documents, objects, streams and fonts are emptied first. Documents
        // are dropped only after them, and the context last, since every MuPDF object was made in
        // it.
        if (m_context) {
            m_content.reset();
            m_streams.clear();
            DropFonts(0);
            m_pages.reset();
            m_documentObjects.clear();
            for (auto& [handle, entry] : m_handles) {
                if (entry.kind == HandleKind::Document)
                    plmu_drop_document(m_context, static_cast<pdf_document*>(entry.object));
            }
            m_handles.clear();
            m_color.reset();
            plmu_drop_context(m_context);
            m_context = nullptr;
        }
        // Runs whether or not Initialize succeeded; the object must not be touched after this
        // call.
        delete this;
    }

    // The client's size rule decides alone when the bridge goes.
    bool ShouldUnload() override { return false; }

    std::int32_t OpenDocument(const char* path, IPasswordCallback* passwords,
                              const char* /*tempPath*/, BridgeHandle* out) override
    {
        return Guarded([&]() -> std::int32_t {
            if (!m_context)
                return kCannotInitialize;
            if (!path || !out)
                return kBadArgument;
            // MuPDF reads a folder as an empty file and calls it no PDF.
            struct stat status {};
            // When stat fails, the path is still passed to MuPDF, which then reports the error
            // itself.
            if (stat(path, &status) == 0 && S_ISDIR(status.st_mode))
                return kFileError;
            // Called before the document is opened, so that a throw here leaves no opened document
            // without an owner.
            LxObj::ReserveForInsert(m_handles);
            pdf_document* document = nullptr;
            std::int32_t code = plmu_open_document(m_context, path, &document);
            // The password rounds run only for a document that opened.
            if (code == kOk)
                code = Unlock(document, passwords);
            // Any failure, a refused password included, drops the document. No handle is taken
            // from the counter unless the open succeeds.
            if (code != kOk) {
                if (document)
                    plmu_drop_document(m_context, document);
                return code;
            }
            BridgeHandle handle = NewHandle();
            m_handles.emplace(handle, HandleEntry{HandleKind::Document, document});
            *out = handle;
            return kOk;
        });
    }

    std::int32_t CloseDocument(BridgeHandle handle) override
    {
        return Guarded([&]() -> std::int32_t {
            pdf_document* document = FindDocument(handle);
            if (!document)
                return kBadObject;
            // Content elements refer to the document's pages and objects, so they go first; the
            // MuPDF document itself is dropped only after everything that points into it.
            if (m_content)
                m_content->DropDocument(handle);
            m_pages->DropDocument(handle);
            DropObjects(handle);
            m_handles.erase(handle);
            plmu_drop_document(m_context, document);
            return kOk;
        });
    }

    std::int32_t GetPageCount(BridgeHandle handle, std::int32_t* out) override
    {
        return Guarded([&]() -> std::int32_t {
            pdf_document* document = FindDocument(handle);
            if (!document)
                return kBadObject;
            if (!out)
                return kBadArgument;
            // The count is read into an int and written to *out only on success, so a failing call
            // leaves *out untouched.
            int count = 0;
            std::int32_t code = plmu_count_pages(m_context, document, &count);
            if (code == kOk)
                *out = count;
            return code;
        });
    }

    // Document information, text strings and the trailer's identifiers.
    std::int32_t GetInfoValue(
        BridgeHandle document, const char* key, std::uint8_t* buffer, std::int32_t* size) override
    {
        return Guarded([&]() -> std::int32_t {
            pdf_document* opened = FindDocument(document);
            return opened ? InfoValue(m_context, opened, key, buffer, size) : kBadObject;
        });
    }

    std::int32_t TextToUnicode(const std::uint8_t* text, char16_t* buffer, std::int32_t* count) override
    {
        return Guarded([&] { return TextToUtf16(text, buffer, count); });
    }

    std::int32_t GetDocumentBytes(BridgeHandle document, std::int32_t selector,
        std::uint8_t* buffer, std::int32_t bufferSize, std::int32_t* out) override
    {
        return Guarded([&]() -> std::int32_t {
            pdf_document* opened = FindDocument(document);
            return opened ? DocumentBytes(m_context, opened, selector, buffer, bufferSize, out)
                          : kBadObject;
        });
    }

    // Pages: see BridgePages.h.
    std::int32_t AcquirePage(BridgeHandle document, std::int32_t index, BridgeHandle* out) override
    {
        return Guarded([&]() -> std::int32_t {
            if (!m_context)
                return kCannotInitialize;
            // For an unknown handle, or one of another kind, FindDocument gives null, and the page
            // table decides the answer.
            return m_pages->Acquire(document, FindDocument(document), index, out);
        });
    }

    std::int32_t ReleasePage(BridgeHandle page) override
    {
        // m_pages is null before Initialize, which makes any page handle unknown.
        return Guarded([&]() -> std::int32_t { return m_pages ? m_pages->Release(page) : kBadObject; });
    }

    std::int32_t GetPageObject(BridgeHandle page, PdfObj* out) override
    {
        return Guarded([&]() -> std::int32_t {
            // The inner Guarded catches a throw from Intern so that WithPageRef still gets to drop
            // the page reference; the outer one covers WithPageRef itself.
            return WithPageRef(page, out, [&](CDocumentObjects& objects, pdf_obj* ref) {
                return Guarded([&] { return objects.Intern(ref, out); });
            });
        });
    }

    std::int32_t GetPageBox1(BridgeHandle page, FixedRect* out) override { return PageBox(page, 1, out); }
    std::int32_t GetPageBox2(BridgeHandle page, FixedRect* out) override { return PageBox(page, 2, out); }
    std::int32_t GetPageBox3(BridgeHandle page, FixedRect* out) override { return PageBox(page, 3, out); }

    std::int32_t GetPageMatrix(BridgeHandle page, FixedMatrix* out) override
    {
        // The second argument selects the flipped form of the matrix; GetPageMatrixFlipped passes
        // true.
        return Guarded([&] { return m_pages ? m_pages->GetMatrix(page, false, out) : kBadObject; });
    }

    std::int32_t GetPageMatrixFlipped(BridgeHandle page, FixedMatrix* out) override
    {
        return Guarded([&] { return m_pages ? m_pages->GetMatrix(page, true, out) : kBadObject; });
    }

    // The constants `two`, `zero1` and `zero2` carry nothing.
    std::int32_t DrawPageToBuffer(BridgeHandle page, std::int32_t /*two*/, const FixedMatrix* matrix,
        std::int32_t /*zero1*/, std::int32_t /*zero2*/, std::int32_t colorKind, const FixedRect* rect,
        std::uint8_t* buffer, std::int32_t* bufferSize) override
    {
        return Guarded([&] {
            return m_pages ? m_pages->Draw(page, matrix, colorKind, rect, buffer, bufferSize)
                           : kBadObject;
        });
    }

    // Numbers: 16.16 fixed point, rounded to nearest and saturated on the
    // way in, exact in lowest terms on the way out.
    Fixed IntToFixed(std::int32_t value) override { return FixedOfRatio(value, 1); }

    // Dividing both parts by gcd(value, 65536) gives lowest terms. For example, 0x18000 (1.5) has
    // a gcd of 32768 and becomes 3/2, while -0x8000 becomes -1/2, because std::gcd is never
    // negative.
    std::int32_t FixedToRational(
        Fixed value, std::int32_t* numerator, std::int32_t* denominator) override
    {
        // Checked outside Guarded, since nothing below can throw.
        if (!numerator || !denominator)
            return kBadArgument;
        // A value of 0 has a gcd of 65536 and comes out as 0/1.
        const std::int64_t divisor
            = std::gcd(static_cast<std::int64_t>(value), std::int64_t { 65536 });
        *numerator = static_cast<std::int32_t>(value / divisor);
        *denominator = static_cast<std::int32_t>(65536 / divisor);
        return kOk;
    }

    Fixed RationalToFixed(std::int32_t numerator, std::int32_t denominator) override
    {
        return FixedOfRatio(numerator, denominator);
    }

    // Objects: a document's object store is a handle of its own; objects
    // are handles into the document's table of interned objects.
    std::int32_t GetCosDocument(BridgeHandle document, BridgeHandle* out) override
    {
        // The store handle is made lazily, at most once per document, and registered in m_handles
        // so that GetRootObject can find it; DropObjects erases it when the document closes.
        return Guarded([&]() -> std::int32_t {
            CDocumentObjects* objects = ObjectsOf(document);
            if (!objects)
                return kBadObject;
            if (!out)
                return kBadArgument;
            if (objects->store == 0) {
                // The table is reserved before the handle is drawn, so the emplace below does not
                // have to grow it.
                LxObj::ReserveForInsert(m_handles);
                objects->store = NewHandle();
                m_handles.emplace(objects->store, HandleEntry { HandleKind::ObjectStore, objects });
            }
            *out = objects->store;
            return kOk;
        });
    }

    std::int32_t GetRootObject(BridgeHandle store, PdfObj* out) override
    {
        return Guarded([&]() -> std::int32_t {
            auto found = m_handles.find(store);
            // A document handle, or any handle other than an object store, is kBadObject here.
            if (found == m_handles.end() || found->second.kind != HandleKind::ObjectStore)
                return kBadObject;
            if (!out)
                return kBadArgument;
            return static_cast<CDocumentObjects*>(found->second.object)->Root(out);
        });
    }

    std::int32_t GetObjectType(PdfObj object, std::int32_t* out) override
    {
        return WithObject(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                *out = objects.TypeOf(found);
                return kOk;
            });
    }

    // This gives the object number of the interned object, while GetObjectValue2 gives its
    // generation.
    std::int32_t GetObjectValue1(PdfObj object, std::int32_t* out) override
    {
        return WithObject(
            object, out, [&](CDocumentObjects&, const InternedObject& found) -> std::int32_t {
                *out = found.num;
                return kOk;
            });
    }

    std::int32_t GetObjectValue2(PdfObj object, std::int32_t* out) override
    {
        return WithObject(
            object, out, [&](CDocumentObjects&, const InternedObject& found) -> std::int32_t {
                *out = found.gen;
                return kOk;
            });
    }

    // True exactly when the interned object carries a nonzero object number.
    std::int32_t GetObjectFlag(PdfObj object, bool* out) override
    {
        return WithObject(
            object, out, [&](CDocumentObjects&, const InternedObject& found) -> std::int32_t {
                *out = found.num != 0;
                return kOk;
            });
    }

    std::int32_t GetObjectHash(PdfObj object, std::uint32_t* out) override
    {
        return WithObject(
            object, out, [&](CDocumentObjects&, const InternedObject&) -> std::int32_t {
                *out = object.word1 * 0x9E3779B1u ^ object.word2;
                return kOk;
            });
    }

    std::int32_t AreObjectsEqual(PdfObj first, PdfObj second, bool* out) override
    {
        // Both handles must name live objects; otherwise the answer is kBadObject and *out is left
        // unwritten.
        return WithObject(
            first, out, [&](CDocumentObjects&, const InternedObject&) -> std::int32_t {
                return WithObject(
                    second, out, [&](CDocumentObjects&, const InternedObject&) -> std::int32_t {
                        // Interning makes equal objects equal handles.
                        *out = first.word1 == second.word1 && first.word2 == second.word2;
                        return kOk;
                    });
            });
    }

    std::int32_t GetBoolValue(PdfObj object, bool* out) override
    {
        return WithObjectOf(kBoolObject, object, out,
            [&](const InternedObject& found) { *out = plmu_bool(m_context, found.object) != 0; });
    }

    std::int32_t GetIntValue(PdfObj object, std::int32_t* out) override
    {
        // For example, 5000000000 becomes 2147483647 and -3000000000 becomes -2147483648.
        return WithObjectOf(kIntObject, object, out, [&](const InternedObject& found) {
            // Beyond 32 bits an integer saturates.
            const long long value = plmu_int(m_context, found.object);
            *out = value > INT32_MAX ? INT32_MAX
                : value < INT32_MIN  ? INT32_MIN
                                     : static_cast<std::int32_t>(value);
        });
    }

    std::int32_t GetFixedValue(PdfObj object, Fixed* out) override
    {
        return WithObject(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                const std::int32_t type = objects.TypeOf(found);
                // Integers and reals are both accepted; any other type is kBadObject.
                if (type == kIntObject) {
                    *out = FixedOfRatio(plmu_int(m_context, found.object), 1);
                } else if (type == kFixedObject) {
                    *out = FixedOfReal(plmu_real(m_context, found.object));
                } else {
                    return kBadObject;
                }
                return kOk;
            });
    }

    std::int32_t GetStringFlag(PdfObj object, bool* out) override
    {
        return WithObjectOf(kStringObject, object, out, [&](const InternedObject& found) {
            std::size_t length = 0;
            const unsigned char* bytes = plmu_string(m_context, found.object, &length);
            *out = (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
                || (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF);
        });
    }

    std::int32_t GetStringBytes(
        PdfObj object, const std::uint8_t** bytes, std::int32_t* length) override
    {
        // Checked here because WithObjectOf checks only the `bytes` pointer.
        if (!length)
            return kBadArgument;
        // The pointer is MuPDF's own, not a copy, and the length is clamped to INT32_MAX.
        return WithObjectOf(kStringObject, object, bytes, [&](const InternedObject& found) {
            std::size_t size = 0;
            *bytes = plmu_string(m_context, found.object, &size);
            *length = static_cast<std::int32_t>(size > INT32_MAX ? INT32_MAX : size);
        });
    }

    std::int32_t GetNameText(PdfObj object, const char** out) override
    {
        return WithObjectOf(kNameObject, object, out,
            [&](const InternedObject& found) { *out = plmu_name(m_context, found.object); });
    }

    std::int32_t GetDictValue(PdfObj object, const char* key, PdfObj* out) override
    {
        if (!key)
            return kBadArgument;
        // No test is made that the key exists: the lookup result goes to Intern as it is.
        return WithDict(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                return objects.Intern(plmu_dict_get(m_context, found.object, key), out);
            });
    }

    std::int32_t GetArrayLength(PdfObj object, std::int32_t* out) override
    {
        return WithObjectOf(kArrayObject, object, out,
            [&](const InternedObject& found) { *out = plmu_array_len(m_context, found.object); });
    }

    std::int32_t GetArrayItem(PdfObj object, std::int32_t index, PdfObj* out) override
    {
        return WithObject(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                if (objects.TypeOf(found) != kArrayObject)
                    return kBadObject;
                // With 4 items, indices 0 to 3 pass; any other index is kBadArgument rather than
                // kBadObject.
                if (index < 0 || index >= plmu_array_len(m_context, found.object))
                    return kBadArgument;
                return objects.Intern(plmu_array_get(m_context, found.object, index), out);
            });
    }

    std::int32_t GetStreamDict(PdfObj object, PdfObj* out) override
    {
        return WithObject(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                // Only handles interned as streams carry the stream flag.
                if (!found.stream)
                    return kBadObject;
                // The dictionary itself, as a direct object.
                return objects.Intern(found.object, out);
            });
    }

    std::int32_t GetStreamLength(PdfObj object, std::int32_t* out) override
    {
        return WithObject(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                if (!found.stream)
                    return kBadObject;
                PdfObj length;
                std::int32_t code
                    = objects.Intern(plmu_dict_get(m_context, found.object, "Length"), &length);
                if (code != kOk)
                    return code;
                const InternedObject* value = objects.Find(length);
                // The stream itself is valid here, so a missing, non-integer or out-of-range
                // Length is reported as damage (kBadContent), not as a bad handle.
                if (!value || objects.TypeOf(*value) != kIntObject)
                    return kBadContent;
                const long long bytes = plmu_int(m_context, value->object);
                if (bytes < 0 || bytes > INT32_MAX)
                    return kBadContent;
                *out = static_cast<std::int32_t>(bytes);
                return kOk;
            });
    }

    // Streams: the data of a stream object, read whole when opened, so that
    // a reader does not depend on its document staying open.
    std::int32_t OpenStream(PdfObj object, std::int32_t filterFlags, BridgeHandle* out) override
    {
        return WithObject(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                if (!found.stream)
                    return kBadObject;
                // Only the flag values 0, 1 and 2 are accepted.
                if (filterFlags < 0 || filterFlags > 2)
                    return kBadArgument;
                // Reserved before the data is loaded, so that the emplace below does not have to
                // allocate after MuPDF has handed the data over.
                LxObj::ReserveForInsert(m_streams);
                plmu_data* data = nullptr;
                // The stream is loaded by its object number in the handle's document.
                const std::int32_t code = plmu_load_stream(
                    m_context, objects.Document(), found.num, filterFlags, &data);
                if (code != kOk)
                    return code;
                const BridgeHandle handle = NewHandle();
                // The data is moved into the table, which from then on owns it.
                m_streams.emplace(handle, CStreamData(m_context, data));
                *out = handle;
                return kOk;
            });
    }

    std::int32_t CloseStream(BridgeHandle stream) override
    {
        // Erasing destroys the CStreamData, which drops its data.
        return Guarded(
            [&]() -> std::int32_t { return m_streams.erase(stream) ? kOk : kBadObject; });
    }

    std::int32_t ReadStream(
        std::uint8_t* buffer, std::int32_t size, BridgeHandle stream, std::int32_t* out) override
    {
        return Guarded([&]() -> std::int32_t {
            auto found = m_streams.find(stream);
            if (found == m_streams.end())
                return kBadObject;
            // A null buffer is allowed only with size 0, and then nothing is read.
            if (!out || size < 0 || (!buffer && size > 0))
                return kBadArgument;
            *out = found->second.Read(buffer, size);
            return kOk;
        });
    }

    // Colour management, apart from MuPDF.
    std::int32_t CreateICCSpace(
        const std::uint8_t* profile, std::int32_t profileSize, BridgeHandle* out) override
    {
        // Colour slots go to CColorManagement, which works apart from MuPDF; before Initialize
        // they answer kCannotInitialize.
        return WithColor([&](CColorManagement& color) {
            return color.CreateICCSpace(profile, profileSize, out);
        });
    }

    std::int32_t CreateCalRGBSpace(const double* parameters, BridgeHandle* out) override
    {
        return WithColor(
            [&](CColorManagement& color) { return color.CreateCalRGBSpace(parameters, out); });
    }

    std::int32_t CreateCalGraySpace(const double* parameters, BridgeHandle* out) override
    {
        return WithColor(
            [&](CColorManagement& color) { return color.CreateCalGraySpace(parameters, out); });
    }

    std::int32_t CreateLabSpace(const double* parameters, BridgeHandle* out) override
    {
        return WithColor(
            [&](CColorManagement& color) { return color.CreateLabSpace(parameters, out); });
    }

    std::int32_t GetOutputSpace(BridgeHandle* out) override
    {
        return WithColor([&](CColorManagement& color) { return color.GetOutputSpace(out); });
    }

    std::int32_t CreateColorConversion(
        BridgeHandle source, BridgeHandle target, BridgeHandle* out) override
    {
        return WithColor([&](CColorManagement& color) {
            return color.CreateColorConversion(source, target, out);
        });
    }

    std::int32_t GetColorSpaceKind(BridgeHandle space, std::int32_t* out) override
    {
        return WithColor(
            [&](CColorManagement& color) { return color.GetColorSpaceKind(space, out); });
    }

    std::int32_t ReleaseColorSpace(BridgeHandle space) override
    {
        return WithColor(
            [&](CColorManagement& color) { return color.ReleaseColorSpace(space); });
    }

    std::int32_t ConvertColor(BridgeHandle conversion, const std::uint8_t* components,
                              std::int32_t kind, std::uint32_t* out) override
    {
        return WithColor([&](CColorManagement& color) {
            return color.ConvertColor(conversion, components, kind, out);
        });
    }

    std::int32_t ReleaseColorConversion(BridgeHandle conversion) override
    {
        return WithColor(
            [&](CColorManagement& color) { return color.ReleaseColorConversion(conversion); });
    }

    // Name trees: a dictionary is the root of its own tree.
    std::int32_t GetNameTreeFromDict(PdfObj object, PdfObj* out) override
    {
        return SameDictionary(object, out);
    }

    // The catalogue's tree of that name; the null object when there is none.
    std::int32_t GetNameTree(BridgeHandle document, const char* treeName, PdfObj* out) override
    {
        return Guarded([&]() -> std::int32_t {
            CDocumentObjects* objects = ObjectsOf(document);
            if (!objects)
                return kBadObject;
            if (!out || !treeName)
                return kBadArgument;
            pdf_obj* tree = nullptr;
            const std::int32_t code
                = plmu_names_tree(m_context, objects->Document(), treeName, &tree);
            // An absent tree is interned as it comes back, and LookupNameTree accepts the null
            // object it gives.
            return code != kOk ? code : objects->Intern(tree, out);
        });
    }

    // An absent tree (the null object) holds no key.
    std::int32_t LookupNameTree(PdfObj tree, const std::uint8_t* key, std::int32_t keyLength,
        PdfObj* found, bool* out) override
    {
        // Arguments are checked before the handle, so bad arguments win over a bad handle.
        if (keyLength < 0 || (!key && keyLength > 0) || !found)
            return kBadArgument;
        return WithObject(
            tree, out, [&](CDocumentObjects& objects, const InternedObject& root) -> std::int32_t {
                const std::int32_t type = objects.TypeOf(root);
                // The null object is allowed because it stands for a tree that is absent.
                if (type != kDictObject && type != kNullObject)
                    return kBadObject;
                pdf_obj* value = nullptr;
                int isFound = 0;
                // Here the third argument is 0 and the key bytes are passed; GetStructParentObject
                // passes 1 with a number and no key.
                std::int32_t code = plmu_tree_lookup(m_context, root.object, 0, key,
                    static_cast<std::size_t>(keyLength), 0, &value, &isFound);
                // found is interned only when the key exists. Otherwise *out is false and found
                // keeps whatever the caller had in it.
                if (code == kOk && isFound)
                    code = objects.Intern(value, found);
                if (code == kOk)
                    *out = isFound != 0;
                return code;
            });
    }

    // Logical structure: a structure element is its dictionary.
    std::int32_t GetStructKidCount(PdfObj object, std::int32_t* out) override
    {
        return WithDict(object, out,
            [&](CDocumentObjects&, const InternedObject& found) -> std::int32_t {
                int count = 0;
                // *out receives the count even when the call fails.
                const std::int32_t code = plmu_struct_kid_count(m_context, found.object, &count);
                *out = count;
                return code;
            });
    }

    std::int32_t GetStructElementObject(PdfObj object, PdfObj* out) override
    {
        return SameDictionary(object, out);
    }

    // The element a dictionary's StructParent names in the ParentTree; a
    // number the tree does not hold, or holds as no element, is damage.
    std::int32_t GetStructParentObject(PdfObj object, PdfObj* out) override
    {
        return WithDict(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                PdfObj number;
                // The chain runs StructParent number, then ParentTree, then the element there, and
                // each link is checked before the next.
                std::int32_t code = objects.Intern(
                    plmu_dict_get(m_context, found.object, "StructParent"), &number);
                if (code != kOk)
                    return code;
                const InternedObject* value = objects.Find(number);
                // A missing or non-integer StructParent is kBadObject.
                if (!value || objects.TypeOf(*value) != kIntObject)
                    return kBadObject;
                pdf_obj* tree = nullptr;
                code = plmu_parent_tree(m_context, objects.Document(), &tree);
                if (code != kOk)
                    return code;
                pdf_obj* element = nullptr;
                int isFound = 0;
                code = plmu_tree_lookup(m_context, tree, 1, nullptr, 0,
                    plmu_int(m_context, value->object), &element, &isFound);
                if (code != kOk)
                    return code;
                if (!isFound)
                    return kBadObject;
                PdfObj result;
                code = objects.Intern(element, &result);
                if (code != kOk)
                    return code;
                const InternedObject* resolved = objects.Find(result);
                // A value that is found but is not a dictionary, such as an array, is kBadObject.
                if (!resolved || objects.TypeOf(*resolved) != kDictObject)
                    return kBadObject;
                *out = result;
                return kOk;
            });
    }

    // Kinds 0 (a structure element in reference1) and 2 (the referenced
    // object in reference1). Marked content (kind 1) gives its page in
    // reference1 and a form's stream in reference2 with the flag set; its
    // content element is found once the bridge reads page content, until
    // then the element is 0.
    std::int32_t GetStructKid(PdfObj object, std::int32_t index, BridgeHandle* element,
        PdfObj* reference1, PdfObj* reference2, std::uint8_t* flag, std::int32_t* out) override
    {
        // These four are checked here, since WithDict tests only out.
        if (!element || !reference1 || !reference2 || !flag)
            return kBadArgument;
        return WithDict(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                int kind = -1;
                int mcid = -1;
                pdf_obj* kid = nullptr;
                pdf_obj* page = nullptr;
                pdf_obj* stream = nullptr;
                std::int32_t code = plmu_struct_kid(
                    m_context, found.object, index, &kind, &kid, &page, &stream, &mcid);
                if (code != kOk)
                    return code;
                // A negative kind means there is no kid at this index.
                if (kind < 0)
                    return kBadObject;
                *element = 0;
                *flag = 0;
                // The owner interned here is the form stream when there is one, else the page, so
                // the content table searches the stream that holds the marked content.
                if (kind == 1 && m_content) {
                    PdfObj owner;
                    code = objects.Intern(stream ? stream : page, &owner);
                    if (code != kOk)
                        return code;
                    *element = m_content->FindMarkedContent(objects, owner, mcid);
                }
                *reference1 = PdfObj { objects.Handle(), 0 };
                *reference2 = PdfObj { objects.Handle(), 0 };
                if (kind == 1) {
                    code = objects.Intern(page, reference1);
                    if (code == kOk && stream) {
                        code = objects.Intern(stream, reference2);
                        *flag = 1;
                    }
                } else {
                    code = objects.Intern(kid, reference1);
                }
                // *out gets the kind only when every intern succeeded.
                if (code == kOk)
                    *out = kind;
                return code;
            });
    }


    // Fonts: one handle per font dictionary of a document.
    std::int32_t GetFontFromObject(PdfObj object, BridgeHandle* out) override
    {
        return WithDict(object, out,
            [&](CDocumentObjects& objects, const InternedObject& found) -> std::int32_t {
                // Interning gives one dictionary a single object handle, so keying on its two
                // words gives each font dictionary a single font handle.
                const auto key = std::make_pair(object.word1, object.word2);
                if (auto known = m_fontOfObject.find(key); known != m_fontOfObject.end()) {
                    *out = known->second;
                    return kOk;
                }
                // Reserved so that inserting into m_fonts below does not have to grow the table.
                LxObj::ReserveForInsert(m_fonts);
                const BridgeHandle handle = NewHandle();
                CFontData& font = m_fonts[handle];
                font.document = objects.Handle();
                font.dict = object;
                font.object = found.object;
                // This reverse map is what lets DropFonts erase the key and lets a later call find
                // the handle already made.
                m_fontOfObject.emplace(key, handle);
                *out = handle;
                return kOk;
            });
    }

    std::int32_t GetFontObject(BridgeHandle font, PdfObj* out) override
    {
        return WithFont(font, out, [&](CFontData& data) -> std::int32_t {
            *out = data.dict;
            return kOk;
        });
    }

    std::int32_t GetFontSubtype(BridgeHandle font, const char** out) override
    {
        return WithFont(font, out, [&](CFontData& data) -> std::int32_t {
            *out = NameOf(Entry(data.object, "Subtype"));
            return kOk;
        });
    }

    std::int32_t IsCompositeFont(BridgeHandle font, bool* out) override
    {
        return WithFont(font, out, [&](CFontData& data) -> std::int32_t {
            *out = std::strcmp(NameOf(Entry(data.object, "Subtype")), "Type0") == 0;
            return kOk;
        });
    }

    std::int32_t IsFontEmbedded(BridgeHandle font, bool* out) override
    {
        return WithFont(font, out, [&](CFontData& data) -> std::int32_t {
            *out = Embedded(data.object);
            return kOk;
        });
    }

    std::int32_t GetFontAttributes(BridgeHandle font, BridgeFontAttributes* out) override
    {
        return WithFont(font, out, [&](CFontData& data) -> std::int32_t {
            // The attributes are built once and cached. Their string pointers point into the
            // CFontData, which lives in an unordered_map node and does not move, so they stay
            // valid until DropFonts erases it.
            if (!data.attributesMade)
                MakeAttributes(data);
            *out = data.attributes;
            return kOk;
        });
    }

    // The file's own ToUnicode map, big-endian UTF-16: 0 when the text fit
    // in the buffer, else the number of bytes it needs.
    std::int32_t FontCodesToUnicode(BridgeHandle font, const std::uint8_t* codes,
        std::int32_t codeLength, char16_t* buffer, std::int32_t bufferBytes,
        std::int32_t* out) override
    {
        // Checked before the handle, so argument errors win over a bad font handle.
        if ((!codes && codeLength != 0) || codeLength < 0 || bufferBytes < 0
            || (!buffer && bufferBytes != 0))
            return kBadArgument;
        return WithFont(font, out, [&](CFontData& data) -> std::int32_t {
            if (!data.cmapLoaded) {
                // The map is loaded only on the first call for each font; a load failure leaves
                // cmapLoaded false, so the next call tries again.
                const std::int32_t code = plmu_load_tounicode(
                    m_context, FindDocument(data.document), data.object, &data.cmap);
                if (code != kOk)
                    return code;
                data.cmapLoaded = true;
            }
            // The capacity is counted in 16-bit units, so an odd byte count drops its last byte: 7
            // bytes give 3 units.
            const std::size_t capacity = static_cast<std::size_t>(bufferBytes) / 2;
            std::vector<unsigned short> units(capacity);
            // A font without a map converts to nothing. The second argument is true for every font
            // whose Subtype is not Type0.
            const std::size_t count = data.cmap
                ? plmu_cmap_to_utf16(data.cmap,
                    std::strcmp(NameOf(Entry(data.object, "Subtype")), "Type0") != 0, codes,
                    static_cast<std::size_t>(codeLength),
                    units.data(), capacity)
                : 0;
            // For example, needing 5 units with room for 3 gives *out 10 and leaves the buffer
            // untouched.
            if (count > capacity) {
                *out = static_cast<std::int32_t>(std::min<std::size_t>(count * 2, INT32_MAX));
                return kOk;
            }
            // The two bytes of each unit are swapped, so 0x20AC is stored as 0xAC20.
            for (std::size_t i = 0; i < count; ++i)
                buffer[i] = static_cast<char16_t>((units[i] >> 8) | ((units[i] & 0xFF) << 8));
            // A terminator is written only when room is left; a buffer filled exactly has none.
            if (count < capacity)
                buffer[count] = 0;
            *out = 0;
            return kOk;
        });
    }

    // Page content: the content table answers (BridgeContent.h).
#define PL_CONTENT_SLOT(name, params, args)                              \
    std::int32_t name params override                                    \
    {                                                                     \
        return WithContent([&](CContentTable& table) { return table.name args; }); \
    }
    // A font handle may be acquired and released too; fonts stay until
    // their document closes.
    std::int32_t AcquireElement(BridgeHandle element) override
    {
        // Font handles come from the same counter as content elements. They are recognised first
        // and answer kOk without touching the content table, since fonts stay until their document
        // closes.
        if (m_fonts.count(element) != 0)
            return kOk;
        return WithContent([&](CContentTable& table) { return table.AcquireElement(element); });
    }
    std::int32_t ReleaseElement(BridgeHandle element) override
    {
        if (m_fonts.count(element) != 0)
            return kOk;
        return WithContent([&](CContentTable& table) { return table.ReleaseElement(element); });
    }
    // Each line forwards the slot to the CContentTable method of the same name with the same
    // arguments, inside WithContent's guard.
    PL_CONTENT_SLOT(GetElementType, (BridgeHandle element, std::int32_t* out), (element, out))
    PL_CONTENT_SLOT(GetElementBBox, (BridgeHandle element, FixedRect* out), (element, out))
    PL_CONTENT_SLOT(GetElementMatrix, (BridgeHandle element, FixedMatrix* out), (element, out))
    PL_CONTENT_SLOT(GetPathGraphicsState, (BridgeHandle element, BridgeGraphicsState* out), (element, out))
    PL_CONTENT_SLOT(GetImageAttributes, (BridgeHandle element, BridgeImageAttributes* out), (element, out))
    PL_CONTENT_SLOT(GetImageColorSpace, (BridgeHandle element, BridgeHandle* out), (element, out))
    PL_CONTENT_SLOT(GetColorSpaceFamily, (BridgeHandle space, std::int32_t* out), (space, out))
    PL_CONTENT_SLOT(GetColorSpaceComponentCount, (BridgeHandle space, std::int32_t* out), (space, out))
    PL_CONTENT_SLOT(GetColorSpaceObject, (BridgeHandle space, PdfObj* out), (space, out))
    PL_CONTENT_SLOT(GetImageLinkedElement, (BridgeHandle element, BridgeHandle* out), (element, out))
    PL_CONTENT_SLOT(IsImageXObject, (BridgeHandle element, bool* out), (element, out))
    PL_CONTENT_SLOT(GetImageObject, (BridgeHandle element, PdfObj* out), (element, out))
    PL_CONTENT_SLOT(GetPathPaintFlags, (BridgeHandle element, std::uint32_t* out), (element, out))
    PL_CONTENT_SLOT(GetPathData, (BridgeHandle element, std::uint8_t* buffer, std::int32_t* size, std::int32_t* out), (element, buffer, size, out))
    PL_CONTENT_SLOT(AcquireFormContent, (BridgeHandle element, BridgeHandle* out), (element, out))
    PL_CONTENT_SLOT(GetFormObject, (BridgeHandle element, PdfObj* out), (element, out))
    PL_CONTENT_SLOT(GetContentAttributes, (BridgeHandle content, BridgeContentAttributes* out), (content, out))
    PL_CONTENT_SLOT(GetContentElementCount, (BridgeHandle content, std::int32_t* out), (content, out))
    PL_CONTENT_SLOT(GetContentElement, (BridgeHandle content, std::int32_t index, BridgeHandle* out), (content, index, out))
    PL_CONTENT_SLOT(GetPlaceDict, (BridgeHandle element, PdfObj* dict, std::int32_t* inlineProperties, bool* out), (element, dict, inlineProperties, out))
    PL_CONTENT_SLOT(GetPlaceTag, (BridgeHandle element, const char** out), (element, out))
    PL_CONTENT_SLOT(AcquireContainerContent, (BridgeHandle element, BridgeHandle* out), (element, out))
    PL_CONTENT_SLOT(GetContainerDict, (BridgeHandle element, PdfObj* dict, std::int32_t* inlineProperties, bool* out), (element, dict, inlineProperties, out))
    PL_CONTENT_SLOT(GetContainerTag, (BridgeHandle element, const char** out), (element, out))
    PL_CONTENT_SLOT(GetTextRunCount, (BridgeHandle element, std::int32_t* out), (element, out))
    PL_CONTENT_SLOT(GetTextRunBBox, (BridgeHandle element, std::int32_t index, std::int32_t indexKind, FixedRect* out), (element, index, indexKind, out))
    PL_CONTENT_SLOT(GetTextRunFont, (BridgeHandle element, std::int32_t index, std::int32_t indexKind, BridgeHandle* out), (element, index, indexKind, out))
    PL_CONTENT_SLOT(GetTextRunTextState, (BridgeHandle element, std::int32_t index, std::int32_t indexKind, BridgeTextState* out), (element, index, indexKind, out))
    PL_CONTENT_SLOT(GetTextRunGraphicsState, (BridgeHandle element, std::int32_t index, std::int32_t indexKind, BridgeGraphicsState* out), (element, index, indexKind, out))
    PL_CONTENT_SLOT(GetTextRunMatrix, (BridgeHandle element, std::int32_t index, std::int32_t indexKind, FixedMatrix* out), (element, index, indexKind, out))
    PL_CONTENT_SLOT(GetTextRunChars, (BridgeHandle element, std::int32_t run, std::int32_t* out), (element, run, out))
    PL_CONTENT_SLOT(GetTextRunCharCount, (BridgeHandle element, std::int32_t run, std::int32_t* out), (element, run, out))
    PL_CONTENT_SLOT(GetTextRunBytes, (BridgeHandle element, std::int32_t charIndex, std::int32_t zero, std::uint8_t* buffer, std::int32_t* out), (element, charIndex, zero, buffer, out))
#undef PL_CONTENT_SLOT

    // A page's content, read whole when first acquired (BridgeContent.h).
    std::int32_t AcquirePageContent(BridgeHandle page, BridgeHandle* out) override
    {
        return WithContent([&](CContentTable& table) -> std::int32_t {
            return WithPageRef(page, out, [&](CDocumentObjects& objects, pdf_obj* ref) {
                // As in GetPageObject, the inner Guarded keeps a throw inside the work so that the
                // page reference is still dropped.
                return Guarded([&] { return table.AcquirePageContent(page, objects, ref, out); });
            });
        });
    }

    std::int32_t ReleasePageContent(BridgeHandle page) override
    {
        return WithContent([&](CContentTable& table) { return table.ReleasePageContent(page); });
    }

    std::int32_t GetContainerStructElement(PdfObj parent, BridgeHandle element, PdfObj* out) override
    {
        return WithContent([&](CContentTable& content) -> std::int32_t {
            // The first word of an object handle is its document's handle, which keys
            // m_documentObjects.
            auto objects = m_documentObjects.find(parent.word1);
            if (objects == m_documentObjects.end())
                return kBadObject;
            return content.GetContainerStructElement(*objects->second, parent, element, out);
        });
    }

private:
    // Runs `work` on the objects of a page's document and a reference to
    // the page's dictionary; kBadObject for a handle that names no page.
    template <typename Out, typename Work>
    std::int32_t WithPageRef(BridgeHandle page, Out* out, Work&& work)
    {
        const CBridgePage* found = m_pages ? m_pages->Find(page) : nullptr;
        if (!found)
            return kBadObject;
        // out is tested only after the page handle, so an unknown page wins over a null out.
        if (!out)
            return kBadArgument;
        CDocumentObjects* objects = ObjectsOf(found->document);
        if (!objects)
            return kBadObject;
        pdf_obj* ref = nullptr;
        // found->page is the page dictionary, which is turned into the reference the page tree
        // holds.
        std::int32_t code = plmu_page_ref(m_context, objects->Document(), found->page, &ref);
        if (code != kOk)
            return code;
        code = work(*objects, ref);
        // The reference is dropped whatever work returns. A throw from work would skip this, which
        // is why both callers guard work themselves.
        plmu_drop_obj(m_context, ref);
        return code;
    }

    template <typename Work>
    std::int32_t WithContent(Work&& work) noexcept
    {
        return Guarded([&]() -> std::int32_t {
            // Before Initialize, and after a failed one, content slots answer kCannotInitialize.
            if (!m_content)
                return kCannotInitialize;
            return work(*m_content);
        });
    }

    // Runs `work` on the data of a font handle; kBadObject for any other.
    template<typename Out, typename Work>
    std::int32_t WithFont(BridgeHandle font, Out* out, Work&& work)
    {
        return Guarded([&]() -> std::int32_t {
            auto found = m_fonts.find(font);
            if (found == m_fonts.end())
                return kBadObject;
            if (!out)
                return kBadArgument;
            // Entry and DescendantOrSelf resolve references in m_fontDocument, so it must be set
            // here, before work runs, to the font's own document.
            m_fontDocument = FindDocument(found->second.document);
            return work(found->second);
        });
    }
    // An entry of a dictionary (or a stream's dictionary), references
    // followed; null when missing.
    pdf_obj* Entry(pdf_obj* dict, const char* key)
    {
        if (!dict)
            return nullptr;
        pdf_obj* resolved = nullptr;
        int num = 0;
        int gen = 0;
        int stream = 0;
        // Only the resolved object is used; the number, generation and stream flag are discarded.
        if (plmu_resolve(m_context, m_fontDocument, plmu_dict_get(m_context, dict, key), &resolved, &num,
                &gen, &stream)
            != kOk)
            return nullptr;
        // The reference taken here is given back at once: the dictionary
        // keeps the object alive while the document is open.
        plmu_drop_obj(m_context, resolved);
        return resolved;
    }
    const char* NameOf(pdf_obj* object)
    {
        // Returning "" instead of null lets callers pass the result straight to strcmp and
        // std::string.
        if (!object || plmu_kind(m_context, object) != kNameObject)
            return "";
        return plmu_name(m_context, object);
    }
    // A Type 0 font's descendant font, else the font itself.
    pdf_obj* DescendantOrSelf(pdf_obj* font)
    {
        if (std::strcmp(NameOf(Entry(font, "Subtype")), "Type0") != 0)
            return font;
        pdf_obj* descendants = Entry(font, "DescendantFonts");
        // A Type0 font without a non-empty DescendantFonts array gives null, so Descriptor then
        // finds no descriptor and reads every field as absent.
        if (!descendants || plmu_kind(m_context, descendants) != kArrayObject
            || plmu_array_len(m_context, descendants) < 1)
            return nullptr;
        pdf_obj* first = nullptr;
        int num = 0;
        int gen = 0;
        int stream = 0;
        if (plmu_resolve(m_context, m_fontDocument, plmu_array_get(m_context, descendants, 0), &first,
                &num, &gen, &stream)
            != kOk)
            return nullptr;
        plmu_drop_obj(m_context, first);
        return first;
    }
    pdf_obj* Descriptor(pdf_obj* font)
    {
        // Entry of a null font is null, which ends the chain without an error.
        pdf_obj* descriptor = Entry(DescendantOrSelf(font), "FontDescriptor");
        return descriptor && plmu_kind(m_context, descriptor) == kDictObject ? descriptor : nullptr;
    }
    bool Embedded(pdf_obj* font)
    {
        pdf_obj* descriptor = Descriptor(font);
        // Any one of the three font file keys counts as embedded.
        for (const char* key : { "FontFile", "FontFile2", "FontFile3" }) {
            if (Entry(descriptor, key))
                return true;
        }
        return false;
    }
    double Number(pdf_obj* object)
    {
        const int kind = object ? plmu_kind(m_context, object) : -1;
        // An absent or non-numeric object reads as 0; integers are also read through plmu_real.
        return kind == kIntObject || kind == kFixedObject ? plmu_real(m_context, object) : 0.0;
    }
    // The attributes of a font: its names, the descriptor's flags (with
    // 0x10 for a non-symbolic Type 1 font that is not embedded, whose
    // built-in encoding is Standard), bounding box and eleven numbers, the
    // descendant's subtype and CID system information.
    void MakeAttributes(CFontData& data)
    {
        pdf_obj* font = data.object;
        const std::string subtype = NameOf(Entry(font, "Subtype"));
        const bool composite = subtype == "Type0";
        pdf_obj* descriptor = Descriptor(font);
        data.name = NameOf(Entry(font, "BaseFont"));
        data.type = subtype;
        const bool embedded = Embedded(font);
        pdf_obj* flagsObject = Entry(descriptor, "Flags");
        // A Flags entry that is not an integer counts as 0; a negative integer keeps its bits in
        // the unsigned value.
        std::uint32_t flags = flagsObject && plmu_kind(m_context, flagsObject) == kIntObject
            ? static_cast<std::uint32_t>(plmu_int(m_context, flagsObject))
            : 0;
        bool symbolic = (flags & 0x4) != 0;
        // With no descriptor, symbolic is decided by BaseFont alone.
        if (!descriptor)
            symbolic = data.name == "Symbol" || data.name == "ZapfDingbats";
        if (!composite && !symbolic)
            data.charSet = "Roman";
        // For example, a Type1 Helvetica with no descriptor is not symbolic and not embedded, so
        // it gets the character set Roman and flags 0x10; a Symbol font in the same case gets
        // neither.
        if ((subtype == "Type1" || subtype == "MMType1") && !symbolic && !embedded)
            flags |= 0x10;
        pdf_obj* encoding = Entry(font, "Encoding");
        // For an encoding dictionary, its BaseEncoding name is reported; a missing one, or a
        // non-name, gives "".
        if (encoding && plmu_kind(m_context, encoding) == kDictObject)
            encoding = Entry(encoding, "BaseEncoding");
        data.encoding = NameOf(encoding);
        BridgeFontAttributes& attributes = data.attributes;
        attributes.flags = flags;
        pdf_obj* box = Entry(descriptor, "FontBBox");
        // The box is read only from an array of exactly four items; a side whose item cannot be
        // resolved keeps its previous value.
        if (box && plmu_kind(m_context, box) == kArrayObject
            && plmu_array_len(m_context, box) == 4) {
            Fixed* sides[] = { &attributes.bbox.left, &attributes.bbox.bottom,
                &attributes.bbox.right, &attributes.bbox.top };
            for (int i = 0; i < 4; ++i) {
                pdf_obj* item = nullptr;
                int num = 0;
                int gen = 0;
                int stream = 0;
                if (plmu_resolve(m_context, m_fontDocument, plmu_array_get(m_context, box, i), &item,
                        &num, &gen, &stream)
                    == kOk) {
                    *sides[i] = FixedOfReal(Number(item));
                    plmu_drop_obj(m_context, item);
                }
            }
        }
        const char* metrics[] = { "MissingWidth", "StemV", "StemH", "CapHeight", "XHeight",
            "Ascent", "Descent", "Leading", "MaxWidth", "AvgWidth", "ItalicAngle" };
        // Each number lands at the same index as its key in the list above, rounded half away from
        // zero: an ItalicAngle of -12.5 gives -13, and a missing one gives 0.
        for (int i = 0; i < 11; ++i)
            attributes.metrics[i]
                = static_cast<std::int32_t>(std::lround(Number(Entry(descriptor, metrics[i]))));
        attributes.embedded = embedded ? 1 : 0;
        // The CID fields are filled only for Type0 fonts; for other fonts they stay empty strings
        // and the supplement keeps its previous value.
        if (composite) {
            pdf_obj* descendant = DescendantOrSelf(font);
            data.cidFontType = NameOf(Entry(descendant, "Subtype"));
            pdf_obj* info = Entry(descendant, "CIDSystemInfo");
            data.registry = StringOf(Entry(info, "Registry"));
            data.ordering = StringOf(Entry(info, "Ordering"));
            attributes.supplement = static_cast<std::int32_t>(
                std::lround(Number(Entry(info, "Supplement"))));
        }
        // These pointers stay valid because the strings are never changed again once
        // attributesMade is set.
        attributes.name = data.name.c_str();
        attributes.type = data.type.c_str();
        attributes.charSet = data.charSet.c_str();
        attributes.encoding = data.encoding.c_str();
        attributes.cidFontType = data.cidFontType.c_str();
        attributes.registry = data.registry.c_str();
        attributes.ordering = data.ordering.c_str();
        data.attributesMade = true;
    }
    std::string StringOf(pdf_obj* object)
    {
        if (!object || plmu_kind(m_context, object) != kStringObject)
            return {};
        std::size_t length = 0;
        const unsigned char* bytes = plmu_string(m_context, object, &length);
        // The length is passed explicitly, so bytes after an embedded zero are kept.
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    // Forgets the fonts of a closing document (0: of every document).
    void DropFonts(BridgeHandle document)
    {
        // erase returns the next iterator, so the loop can remove entries while walking the map.
        for (auto font = m_fonts.begin(); font != m_fonts.end();) {
            if (document != 0 && font->second.document != document) {
                ++font;
                continue;
            }
            if (font->second.cmap)
                plmu_drop_cmap(m_context, font->second.cmap);
            // The reverse map is kept in step, so the same dictionary gets a fresh font handle if
            // it is asked for again.
            m_fontOfObject.erase(std::make_pair(font->second.dict.word1, font->second.dict.word2));
            font = m_fonts.erase(font);
        }
    }
    // Asks for a password while one is needed to open the document (kind 0),
    // then for the owner password while copying is forbidden and the owner
    // password was not given (kind 1). MuPDF's own permission test ignores
    // an accepted owner password, so the bridge remembers it.
    std::int32_t Unlock(pdf_document* document, IPasswordCallback* passwords)
    {
        int needs = 0;
        std::int32_t code = plmu_needs_password(m_context, document, &needs);
        if (code != kOk)
            return code;
        int accepted = 0;
        if (needs) {
            // A document that needs a password is refused with kEncrypted when no answer opens it.
            code = AskPassword(document, passwords, 0, kEncrypted, &accepted);
            if (code != kOk)
                return code;
        } else {
            // An empty owner password counts as given.
            code = plmu_authenticate(m_context, document, "", &accepted);
            if (code != kOk)
                return code;
        }
        // Bit 4 of the authentication result is the owner password; once it has been given,
        // copying is not checked.
        if (accepted & 4)
            return kOk;
        int mayCopy = 1;
        code = plmu_may_copy(m_context, document, &mayCopy);
        // Copying allowed returns kOk, and a failing check returns its code.
        if (code != kOk || mayCopy)
            return code;
        // Asking with kind 1 refuses with kNotPermitted, so a document that forbids copying opens
        // only with its owner password.
        code = AskPassword(document, passwords, 1, kNotPermitted, &accepted);
        if (code == kOk && !(accepted & 4))
            return kNotPermitted;
        return code;
    }

    // Asks up to three times for a password of `kind`; `refused` when none of
    // the answers is accepted or the callback gives none. A kind-1 answer
    // counts only when it is the owner password.
    std::int32_t AskPassword(pdf_document* document, IPasswordCallback* passwords,
                             std::int32_t kind, std::int32_t refused, int* accepted)
    {
        for (int attempt = 1; attempt <= kPasswordAttempts; ++attempt) {
            // The callback receives the attempt number, 1 to 3. A missing callback, or a null
            // answer, ends the rounds at once.
            const char* password = passwords ? passwords->GetPassword(attempt, kind) : nullptr;
            if (!password)
                return refused;
            int result = 0;
            std::int32_t code = plmu_authenticate(m_context, document, password, &result);
            if (code != kOk)
                return code;
            // For kind 0, any nonzero result opens the document; for kind 1, only bit 4 counts. So
            // a user password that gives 2 opens the document but does not lift the ban on
            // copying.
            if (kind == 0 ? result != 0 : (result & 4) != 0) {
                *accepted = result;
                return kOk;
            }
        }
        return refused;
    }

    // The interned objects of an open document, made on first demand.
    CDocumentObjects* ObjectsOf(BridgeHandle document)
    {
        pdf_document* opened = FindDocument(document);
        if (!opened)
            return nullptr;
        // The table is made lazily. It is held by unique_ptr so that its address stays fixed while
        // other tables keep pointers to it.
        if (auto found = m_documentObjects.find(document); found != m_documentObjects.end())
            return found->second.get();
        auto objects = std::make_unique<CDocumentObjects>(m_context, opened, document);
        CDocumentObjects* made = objects.get();
        m_documentObjects.emplace(document, std::move(objects));
        return made;
    }

    // Forgets a closing document's objects and its object store.
    void DropObjects(BridgeHandle document)
    {
        // Fonts are forgotten first, because their entries hold object handles into this table.
        DropFonts(document);
        auto found = m_documentObjects.find(document);
        if (found == m_documentObjects.end())
            return;
        // The store handle is removed from m_handles too, so it answers kBadObject afterwards.
        if (found->second->store != 0)
            m_handles.erase(found->second->store);
        m_documentObjects.erase(found);
    }

    // Runs `work` on the object a handle names; kBadObject for a handle of
    // no open document.
    template<typename Out, typename Work>
    std::int32_t WithObject(const PdfObj& handle, Out* out, Work&& work)
    {
        return Guarded([&]() -> std::int32_t {
            // The first word picks the document's table; Find then decides whether the rest of the
            // handle names an object in it.
            auto found = m_documentObjects.find(handle.word1);
            if (found == m_documentObjects.end())
                return kBadObject;
            const InternedObject* object = found->second->Find(handle);
            if (!object)
                return kBadObject;
            // out is checked only after the handle, so an unknown handle wins over a null out.
            if (!out)
                return kBadArgument;
            return work(*found->second, *object);
        });
    }

    // The same for an object that must be of one type.
    template<typename Out, typename Read>
    std::int32_t WithObjectOf(std::int32_t type, const PdfObj& handle, Out* out, Read&& read)
    {
        return WithObject(handle, out,
            [&](CDocumentObjects& objects, const InternedObject& object) -> std::int32_t {
                // A type mismatch is kBadObject, and read is not called.
                if (objects.TypeOf(object) != type)
                    return static_cast<std::int32_t>(kBadObject);
                read(object);
                return static_cast<std::int32_t>(kOk);
            });
    }

    // Runs `work` on an object that must be a dictionary.
    template<typename Out, typename Work>
    std::int32_t WithDict(const PdfObj& handle, Out* out, Work&& work)
    {
        return WithObject(handle, out,
            [&](CDocumentObjects& objects, const InternedObject& object) -> std::int32_t {
                if (objects.TypeOf(object) != kDictObject)
                    return kBadObject;
                return work(objects, object);
            });
    }

    // The handle itself, when it names a dictionary.
    std::int32_t SameDictionary(const PdfObj& handle, PdfObj* out)
    {
        return WithDict(handle, out, [&](CDocumentObjects&, const InternedObject&) -> std::int32_t {
            *out = handle;
            return kOk;
        });
    }

    template <typename Work>
    std::int32_t WithColor(Work&& work) noexcept
    {
        return Guarded([&]() -> std::int32_t {
            if (!m_color)
                return kCannotInitialize;
            return work(*m_color);
        });
    }

    BridgeHandle NewHandle()
    {
        // 0 is never handed out, so 0 can mean "none": an object store not yet made, or "every
        // document" in DropFonts.
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        return m_nextHandle++;
    }

    std::int32_t PageBox(BridgeHandle page, int which, FixedRect* out)
    {
        return Guarded([&] { return m_pages ? m_pages->GetBox(page, which, out) : kBadObject; });
    }

    pdf_document* FindDocument(BridgeHandle handle) const
    {
        // An unknown handle, and an object store handle, both give null.
        auto found = m_handles.find(handle);
        if (found == m_handles.end() || found->second.kind != HandleKind::Document)
            return nullptr;
        return static_cast<pdf_document*>(found->second.object);
    }

    // MuPDF's allocator, over the private heap. The heap never throws; the
    // guard keeps it so should an implementation do otherwise.
    static void* HeapAlloc(void* user, std::size_t size) noexcept
    {
        try {
            // user is the bridge that Initialize stored in m_allocator.
            return static_cast<CPdfLibBridge*>(user)->m_heap->Alloc(size);
        } catch (...) {
            return nullptr;
        }
    }

    static void* HeapRealloc(void* user, void* block, std::size_t size) noexcept
    {
        try {
            return static_cast<CPdfLibBridge*>(user)->m_heap->Realloc(block, size);
        } catch (...) {
            return nullptr;
        }
    }

    static void HeapFree(void* user, void* block) noexcept
    {
        try {
            static_cast<CPdfLibBridge*>(user)->m_heap->Free(block);
        } catch (...) {
        }
    }

    // Private, so the object is destroyed only through Release.
    ~CPdfLibBridge() = default;

    LxObj::IMemoryManager* m_heap = nullptr;
    plmu_allocator m_allocator{};
    fz_context* m_context = nullptr;
    // Holds documents and object stores only. Streams, fonts and the other tables keep their own
    // maps but draw from the same counter.
    std::unordered_map<BridgeHandle, HandleEntry> m_handles;
    std::unordered_map<BridgeHandle, std::unique_ptr<CDocumentObjects>> m_documentObjects;
    std::unordered_map<BridgeHandle, CStreamData> m_streams;
    std::unique_ptr<CColorManagement> m_color;
    std::unique_ptr<CContentTable> m_content;
    std::unique_ptr<CBridgePages> m_pages;
    std::unordered_map<BridgeHandle, CFontData> m_fonts;
    // The document of the font a font slot works on.
    pdf_document* m_fontDocument = nullptr;
    // The font handle of each font dictionary, by its object handle.
    std::map<std::pair<std::uint32_t, std::uint32_t>, BridgeHandle> m_fontOfObject;
    // Starts at 1 and returns to 1 if the counter ever wraps to 0.
    BridgeHandle m_nextHandle = 1;
};

} // namespace
} // namespace PdfBridge

// Gives null when allocation fails. The bridge is unusable until Initialize succeeds, and is given
// back with Release.
extern "C" PdfBridge::IPdfLibBridge* GetPdfLibBridge()
{
    return new (std::nothrow) PdfBridge::CPdfLibBridge();
}

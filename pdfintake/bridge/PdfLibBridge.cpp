// libPdfLibBridge.so: the PDF library bridge over MuPDF.
//
// One MuPDF context per Initialize, allocating only from the private heap the
// client hands over, so that unloading the bridge returns every byte. Handles
// of every kind come from one counter and are never reused while the bridge
// stays loaded; an unknown handle, or one of another kind, answers kBadObject.
// No exception leaves a slot, and every MuPDF call that may longjmp runs in
// MupdfCalls.c.
#include "PdfLibBridge.h"

#include "MupdfCalls.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <unordered_map>

namespace PdfBridge {
namespace {

// Every slot answers kUnknownFailure until it is implemented below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class CUnimplementedBridge : public IPdfLibBridge {
public:
#define PL_BRIDGE_STUB_OUT(slot, mapping, name, OutT, params, args) \
    std::int32_t name(PL_BRIDGE_APPEND(OutT*, params)) override { return kUnknownFailure; }
#define PL_BRIDGE_STUB_NOOUT(slot, mapping, name, params, args) \
    std::int32_t name(PL_BRIDGE_UNPAREN params) override { return kUnknownFailure; }
#define PL_BRIDGE_STUB_DIRECT(slot, name, RetT, params, args) \
    RetT name(PL_BRIDGE_UNPAREN params) override { return RetT(); }
#define PL_BRIDGE_STUB_RESERVED(slot) \
    std::int32_t Reserved##slot() override { return kUnknownFailure; }
    PL_PDFLIB_BRIDGE_SLOTS(PL_BRIDGE_STUB_OUT, PL_BRIDGE_STUB_NOOUT,
                           PL_BRIDGE_STUB_DIRECT, PL_BRIDGE_STUB_RESERVED)
#undef PL_BRIDGE_STUB_OUT
#undef PL_BRIDGE_STUB_NOOUT
#undef PL_BRIDGE_STUB_DIRECT
#undef PL_BRIDGE_STUB_RESERVED

protected:
    ~CUnimplementedBridge() = default;
};
#pragma GCC diagnostic pop

enum class HandleKind { Document };

struct HandleEntry {
    HandleKind kind;
    void* object;
};

// Runs `work`, turning any exception into a code: none may leave the bridge.
template <typename Work>
std::int32_t Guarded(Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnknownFailure;
    }
}

// The password rounds of OpenDocument: at most this many answers per kind.
constexpr int kPasswordAttempts = 3;

class CPdfLibBridge final : public CUnimplementedBridge {
public:
    std::int32_t Initialize(FolderList folders, LxObj::IMemoryManager* heap) override
    {
        return Guarded([&]() -> std::int32_t {
            if (m_context)
                return kBadArgument;
            if (!heap || !folders)
                return kBadArgument;
            // MuPDF carries its own CMaps and base fonts: the folders are
            // accepted and not needed.
            m_heap = heap;
            m_allocator = plmu_allocator{this, &HeapAlloc, &HeapRealloc, &HeapFree};
            m_context = plmu_new_context(&m_allocator);
            if (!m_context) {
                m_heap = nullptr;
                return kCannotInitialize;
            }
            return kOk;
        });
    }

    void Release() override
    {
        if (m_context) {
            for (auto& [handle, entry] : m_handles) {
                if (entry.kind == HandleKind::Document)
                    plmu_drop_document(m_context, static_cast<pdf_document*>(entry.object));
            }
            m_handles.clear();
            plmu_drop_context(m_context);
            m_context = nullptr;
        }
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
            if (stat(path, &status) == 0 && S_ISDIR(status.st_mode))
                return kFileError;
            m_handles.reserve(m_handles.size() + 1);
            pdf_document* document = nullptr;
            std::int32_t code = plmu_open_document(m_context, path, &document);
            if (code == kOk)
                code = Unlock(document, passwords);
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
            int count = 0;
            std::int32_t code = plmu_count_pages(m_context, document, &count);
            if (code == kOk)
                *out = count;
            return code;
        });
    }

private:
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
            code = AskPassword(document, passwords, 0, kEncrypted, &accepted);
            if (code != kOk)
                return code;
        } else {
            // An empty owner password counts as given.
            code = plmu_authenticate(m_context, document, "", &accepted);
            if (code != kOk)
                return code;
        }
        if (accepted & 4)
            return kOk;
        int mayCopy = 1;
        code = plmu_may_copy(m_context, document, &mayCopy);
        if (code != kOk || mayCopy)
            return code;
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
            const char* password = passwords ? passwords->GetPassword(attempt, kind) : nullptr;
            if (!password)
                return refused;
            int result = 0;
            std::int32_t code = plmu_authenticate(m_context, document, password, &result);
            if (code != kOk)
                return code;
            if (kind == 0 ? result != 0 : (result & 4) != 0) {
                *accepted = result;
                return kOk;
            }
        }
        return refused;
    }

    BridgeHandle NewHandle()
    {
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        return m_nextHandle++;
    }

    pdf_document* FindDocument(BridgeHandle handle) const
    {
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

    ~CPdfLibBridge() = default;

    LxObj::IMemoryManager* m_heap = nullptr;
    plmu_allocator m_allocator{};
    fz_context* m_context = nullptr;
    std::unordered_map<BridgeHandle, HandleEntry> m_handles;
    BridgeHandle m_nextHandle = 1;
};

} // namespace
} // namespace PdfBridge

extern "C" PdfBridge::IPdfLibBridge* GetPdfLibBridge()
{
    return new (std::nothrow) PdfBridge::CPdfLibBridge();
}

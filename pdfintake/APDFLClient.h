// The PDF library client: the one way the plug-in reaches the PDF library
// bridge. It loads the bridge from the plug-in folder on first use, hands it
// the private heap and the resource folders, runs every bridge call inside a
// call frame (the default memory manager current, the bridge's own
// floating-point environment loaded) and turns result codes into errors. It
// unloads the bridge when the engine holds no object with bridge handles and
// the bridge holds much memory or asks to go.
#pragma once

#include "PdfLibBridge.h"
#include "PrivateHeap.h"

#include "lxobj/LxObj.h"
#include "lxobj/MemoryManager.h"

#include <fenv.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace PdfIntake {

// The floating-point environment the bridge computes in: that of a reset
// processor at first, then whatever the bridge left at the end of its last
// call. It outlives every loading of the bridge.
//
// On x86 it is the three words that make the environment: the x87 control
// word, the x87 exception flags and the SSE control and status register.
// They are read with the cheap store instructions on every call, and only
// what differs between the caller's and the bridge's words is loaded.
class CBridgeFpState {
public:
    CBridgeFpState() noexcept;

#if defined(__x86_64__) || defined(__i386__)
    struct Words {
        std::uint16_t control = 0;
        std::uint16_t flags = 0; // the x87 status word's exception flags (stack fault included)
        std::uint32_t mxcsr = 0;
    };
    Words& Get() { return m_words; }

    // The thread's words now.
    static Words Read() noexcept;
    // Makes the thread's words `wanted`, the thread's words being `current`.
    static void Switch(const Words& current, const Words& wanted) noexcept;

private:
    Words m_words;
#else
    fenv_t& Env() { return m_env; }

private:
    fenv_t m_env;
#endif
};

// The frame around every bridge call: the object library's default memory
// manager current and the bridge's floating-point environment loaded; both
// put back, the environment first, on every exit.
class CBridgeCallFrame {
public:
    CBridgeCallFrame() noexcept;
    ~CBridgeCallFrame();
    CBridgeCallFrame(const CBridgeCallFrame&) = delete;
    CBridgeCallFrame& operator=(const CBridgeCallFrame&) = delete;

private:
    LxObj::CMemoryManagerSwitcher m_switcher;
#if defined(__x86_64__) || defined(__i386__)
    CBridgeFpState::Words m_caller;
#else
    fenv_t m_callerEnv;
#endif
};

// Raises the error of a bridge result code (nothing for 0); "%0" is the
// current document context's file name.
void CheckBridgeResult(std::int32_t code, PdfBridge::Mapping mapping);

class APDFLClient {
public:
    // The bridge's file in the plug-in folder.
    static constexpr const char16_t* kBridgeFileName = u"libPdfLibBridge.so";
    // Above this many bytes in the private heap, releasing the last use
    // unloads the bridge.
    static constexpr std::int64_t kUnloadThreshold = 0xA00000;

    // The client of the plug-in module: its folder is the module's.
    APDFLClient() noexcept = default;
    // A client whose plug-in folder is `pluginFolder` (tests).
    explicit APDFLClient(LxObj::CUnicodeString pluginFolder);
    // Unloads the bridge, without a call frame; raises nothing.
    ~APDFLClient();
    APDFLClient(const APDFLClient&) = delete;
    APDFLClient& operator=(const APDFLClient&) = delete;

    // Whether the bridge's file is there; loads nothing.
    bool IsLibraryPresent();
    // Loads the bridge now; its absence is an internal error.
    void EnsureLoaded();
    // The bridge, loaded first when it is not.
    PdfBridge::IPdfLibBridge& GetBridge();

    // Counts the live plug-in objects that hold bridge handles.
    void AddUse();
    // Gives one use back; at 0 applies the unload rule. Whether the count is
    // now 0.
    bool ReleaseUse();
    void Unload();

    bool IsLoaded() const { return m_module.library != nullptr; }
    std::int32_t GetUseCount() const { return m_useCount; }
    // The private heap while the bridge is loaded, else null.
    const CMemoryManager* GetPrivateHeap() const { return m_heap.get(); }

    // The folder the bridge and SharedFiles.ini are found in.
    LxObj::CUnicodeString GetPluginFolder() const;
    // Another folder than the module's (tests; null: the module's again),
    // taken only while the bridge is unloaded.
    void SetPluginFolder(std::optional<LxObj::CUnicodeString> folder);
    // Whether SharedFiles.ini, section "Folders", has a non-empty `key`.
    bool HasSharedFolder(const LxObj::CUnicodeString& key) const;
    // The folder `key` names, resolved against the plug-in folder (the
    // plug-in folder itself when the value is empty).
    LxObj::CUnicodeString GetSharedFolder(const LxObj::CUnicodeString& key) const;

    // One method per bridge slot but Initialize and Release, which only
    // loading and unloading call: inputs in, output out, result code checked.
#define PL_CLIENT_OUT(slot, mapping, name, OutT, params, args) \
    template <int Slot = slot> \
        requires(Slot > 1) \
    OutT name(PL_BRIDGE_UNPAREN params) \
    { \
        OutT out{}; \
        Call(PdfBridge::Mapping::mapping, \
            [&](PdfBridge::IPdfLibBridge& bridge) { return bridge.name(PL_BRIDGE_APPEND(&out, args)); }); \
        return out; \
    }
#define PL_CLIENT_NOOUT(slot, mapping, name, params, args) \
    template <int Slot = slot> \
        requires(Slot > 1) \
    void name(PL_BRIDGE_UNPAREN params) \
    { \
        Call(PdfBridge::Mapping::mapping, \
            [&](PdfBridge::IPdfLibBridge& bridge) { return bridge.name(PL_BRIDGE_UNPAREN args); }); \
    }
#define PL_CLIENT_DIRECT(slot, name, RetT, params, args) \
    template <int Slot = slot> \
        requires(Slot > 1) \
    RetT name(PL_BRIDGE_UNPAREN params) \
    { \
        CBridgeCallFrame frame; \
        return GetBridge().name(PL_BRIDGE_UNPAREN args); \
    }
#define PL_CLIENT_RESERVED(slot)
    PL_PDFLIB_BRIDGE_SLOTS(PL_CLIENT_OUT, PL_CLIENT_NOOUT, PL_CLIENT_DIRECT, PL_CLIENT_RESERVED)
#undef PL_CLIENT_OUT
#undef PL_CLIENT_NOOUT
#undef PL_CLIENT_DIRECT
#undef PL_CLIENT_RESERVED

private:
    template <typename Operation>
    void Call(PdfBridge::Mapping mapping, Operation&& operation)
    {
        CBridgeCallFrame frame;
        PdfBridge::IPdfLibBridge& bridge = GetBridge();
        CheckBridgeResult(operation(bridge), mapping);
    }

    void Load();
    // Releases the bridge, frees the library and the heap, in this order.
    void UnloadNow() noexcept;

    struct DllTools {
        void* library = nullptr;
        PdfBridge::IPdfLibBridge* bridge = nullptr;
    };

    std::unique_ptr<CMemoryManager> m_heap;
    DllTools m_module;
    std::int32_t m_useCount = 0;
    std::optional<LxObj::CUnicodeString> m_pluginFolder;
};

// The plug-in's one client, and the bridge's floating-point state.
extern APDFLClient g_apdflClient;
extern CBridgeFpState g_bridgeFpState;

} // namespace PdfIntake

#pragma once

// A test fixture holding the real bridge library, loaded and initialised on
// a private heap of the test's own, and released and unloaded afterwards.

#include "PdfLibBridge.h"
#include "PrivateHeap.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

class LoadedBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library = dlopen(PL_BRIDGE_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        auto entry = reinterpret_cast<GetPdfLibBridgeFn>(dlsym(m_library, "GetPdfLibBridge"));
        ASSERT_NE(entry, nullptr);
        m_bridge = entry();
        ASSERT_NE(m_bridge, nullptr);
        const char16_t* folders[] = {u"Resource/Cmap", u"Resource/Font", nullptr};
        ASSERT_EQ(m_bridge->Initialize(folders, &m_heap), PdfBridge::kOk);
    }

    void TearDown() override
    {
        ReleaseBridge();
        if (m_library)
            dlclose(m_library);
    }

    // Releases the bridge (once); what it held of the heap is given back.
    void ReleaseBridge()
    {
        if (m_bridge)
            m_bridge->Release();
        m_bridge = nullptr;
    }

    PdfIntake::CMemoryManager m_heap;
    void* m_library = nullptr;
    PdfBridge::IPdfLibBridge* m_bridge = nullptr;
};

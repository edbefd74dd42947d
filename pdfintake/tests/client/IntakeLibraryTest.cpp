// The service's library slots, with the plug-in loaded by the host from a
// folder that holds the test bridge, or none.
#include "BridgeFolder.h"
#include "IPdfIntake.h"
#include "LxHost.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using pltest::PluginFolder;

// Creates the service through the host by its class name and casts it to IPdfIntake; an object of
// another type gives a null pointer, which the tests' ASSERTs catch.
LxObj::CPtr<PdfIntake::IPdfIntake> CreateService()
{
    LxObj::CPtr<LxObj::IObject> object = LxObj::CreateObject(u"PdfIntake.PdfIntake");
    return LxObj::CPtr<PdfIntake::IPdfIntake>(dynamic_cast<PdfIntake::IPdfIntake*>(object.get()));
}

TEST(IntakeLibrary, PreparesTheBridgeOfItsFolder)
{
    // The plug-in folder holds the test bridge built as PL_TEST_BRIDGE_FILE, under the file name
    // the client looks for.
    PluginFolder folder(PluginFolder::Options{{}, {{PL_TEST_BRIDGE_FILE, "libPdfLibBridge.so"}}, std::nullopt});
    folder.load();
    pltest::TestBridgeLink bridge(folder.folder() / "libPdfLibBridge.so");
    bridge.useRealBridge(false);
    {
        auto service = CreateService();
        ASSERT_TRUE(service);
        // Availability is a check for the file alone; the empty log shows nothing was loaded.
        EXPECT_TRUE(service->IsLibraryAvailable());
        EXPECT_EQ(bridge.log(), "");
        service->PrepareLibrary();
        // A second PrepareLibrary does not initialize again.
        service->PrepareLibrary();
        EXPECT_EQ(bridge.log(), "Initialize\n");
    }
    // The module's release callback gives the bridge back.
    LxObj::CallReleaseCallbacks();
    EXPECT_EQ(bridge.log(), "Initialize\nRelease\n");
}

TEST(IntakeLibrary, UnloadingTheModuleUnloadsTheBridge)
{
    PluginFolder folder(PluginFolder::Options{{}, {{PL_TEST_BRIDGE_FILE, "libPdfLibBridge.so"}}, std::nullopt});
    folder.load();
    pltest::TestBridgeLink bridge(folder.folder() / "libPdfLibBridge.so");
    bridge.useRealBridge(false);
    CreateService()->PrepareLibrary();
    // Unloading the module releases the bridge without an explicit call to the release callbacks.
    folder.unload();
    EXPECT_EQ(bridge.log(), "Initialize\nRelease\n");
}

TEST(IntakeLibrary, WithoutABridgeFile)
{
    PluginFolder folder;
    folder.load();
    auto service = CreateService();
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->IsLibraryAvailable());
    // Installed before PrepareLibrary, which both throws NO_APDFL and reports one internal error.
    pltest::InternalErrorRecorder internalErrors;
    try {
        service->PrepareLibrary();
        ADD_FAILURE() << "prepared";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(LxObj::ToFileSystemPath(e.GetName()), "ERR_PDFINTAKE_NO_APDFL");
        EXPECT_EQ(LxObj::ToFileSystemPath(e.GetMessage()), "Adobe PDF Library is absent.");
    }
    EXPECT_EQ(internalErrors.reports().size(), 1u) << "the bridge was not there to prepare";
}

} // namespace

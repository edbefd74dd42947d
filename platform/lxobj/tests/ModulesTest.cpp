/*
 * Tests of the LxObj module layer. The tests cover loading and refusing shared libraries, mapping
 * addresses to module handles and file names, and the registry that creates objects by name. They
 * also cover per-module release callbacks, the version value with its test override, and resource
 * modules that are asked for message texts. Tests that register something in a process-wide
 * registry undo it before they end, so the next test starts from the same content. Where they
 * unregister, a second unregistration is expected to throw CInternalError.
 */
#include "LxHost.h"
#include "lxobj/LxObj.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using LxObj::CUnicodeString;

namespace {

// Converts a narrow file-system path into the library's UTF-16 string, the form LoadModule takes
// and the form the exception parameter is compared against.
CUnicodeString u16(const std::string& text)
{
    return LxObj::FromFileSystemPath(text);
}

TEST(LxObjModules, ALibraryWithoutTheMarkerIsRefusedAndUnloaded)
{
    // LXOBJ_NOMARKER_MODULE names a library that exports a function but not the marker, so
    // LoadModule must reject it with ERR_CANT_LOAD_DLL and the path as parameter 0.
    const std::filesystem::path file = LXOBJ_NOMARKER_MODULE;
    try {
        LxObj::LoadModule(u16(file.string()));
        FAIL() << "loaded";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(e.GetName(), CUnicodeString(u"ERR_CANT_LOAD_DLL"));
        EXPECT_EQ(e.GetParameter(0), u16(file.string()));
    }
    // A refusal must not leave the library mapped in the process; isLoaded checks that the loader
    // dropped it again.
    EXPECT_FALSE(pltest::isLoaded(file));
}

TEST(LxObjModules, AFileThatDoesNotLoadGivesTheLoadersText)
{
    // Two kinds of failure are tried: a path that does not exist and a text file with a library's
    // name. Both must throw CSystemException whose text contains the file name.
    pltest::TempDir dir;
    const std::filesystem::path missing = dir / "libMissing.so";
    const std::filesystem::path notALibrary = dir / "libText.so";
    // The .so name makes the file look like a library, so only its content makes loading fail.
    pltest::writeFile(notALibrary, "not a library");
    for (const auto& file : { missing, notALibrary }) {
        try {
            LxObj::LoadModule(u16(file.string()));
            FAIL() << "loaded " << file;
        } catch (const LxObj::CSystemException& e) {
            EXPECT_NE(std::string(e.what()).find(file.filename().string()), std::string::npos)
                << e.what();
        }
    }
}

TEST(LxObjModules, UnloadingAHandleNotLoadedIsAnInternalError)
{
    // The address of a local int is no module's handle, so UnloadModule must report it as an
    // internal error.
    int notAModule = 0;
    EXPECT_THROW(LxObj::UnloadModule(&notAModule), LxObj::CInternalError);
}

TEST(LxObjModules, ModuleHandlesAndFileNames)
{
    char exe[4096] = {};
    // readlink does not add a terminator. The zero-filled buffer and the size minus one leave room
    // for it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // The main module's file name must equal the executable path the kernel reports for this
    // process.
    EXPECT_EQ(LxObj::GetModuleFileName(LxObj::GetMainModuleHandle()), u16(exe));
    // readlink lies in the C library, so its address must map to some module handle.
    EXPECT_EQ(LxObj::GetModuleHandleOf(reinterpret_cast<const void*>(&readlink)) == nullptr, false);
    // LoadModule's own address lies inside the LxObj library, so that handle's file name ends in
    // libLxObj.so.
    const LxObj::ModuleHandle lxobj
        = LxObj::GetModuleHandleOf(reinterpret_cast<const void*>(&LxObj::LoadModule));
    EXPECT_EQ(LxObj::FileSystem::GetNameExt(LxObj::GetModuleFileName(lxobj)),
        CUnicodeString(u"libLxObj.so"));
}

// A creatable object type whose kind records which factory built it: 1 for createThing, 2 for
// createOtherThing.
class Thing : public virtual LxObj::IObject {
public:
    explicit Thing(int kind)
        : kind(kind)
    {
    }
    int kind;
};
class OtherThing : public Thing {
public:
    OtherThing()
        : Thing(2)
    {
    }
};

// Factories for RegisterCreateObjectFunction; each returns a new object held by one CPtr
// reference.
LxObj::CPtr<LxObj::IObject> createThing()
{
    return LxObj::CPtr<LxObj::IObject>(new Thing(1));
}
LxObj::CPtr<LxObj::IObject> createOtherThing()
{
    return LxObj::CPtr<LxObj::IObject>(new OtherThing);
}

TEST(LxObjModules, CreatableObjectsByName)
{
    const CUnicodeString name(u"Test.Thing");
    // Before registration the name yields an empty pointer.
    EXPECT_FALSE(LxObj::CreateObject(name));
    LxObj::RegisterCreateObjectFunction(&createThing, typeid(Thing), name);
    {
        LxObj::CPtr<LxObj::IObject> object = LxObj::CreateObject(name);
        ASSERT_TRUE(object);
        // The returned CPtr is the object's only holder, so the count is 1.
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(dynamic_cast<Thing&>(*object).kind, 1);
    }
    // A later registration hides the earlier one until it goes.
    LxObj::RegisterCreateObjectFunction(&createOtherThing, typeid(OtherThing), name);
    EXPECT_EQ(dynamic_cast<Thing&>(*LxObj::CreateObject(name)).kind, 2);
    // Unregistration is keyed by the type_info given at registration, not by name. Removing
    // OtherThing uncovers Thing's factory under the same name.
    LxObj::UnregisterCreateObjectFunction(typeid(OtherThing));
    EXPECT_EQ(dynamic_cast<Thing&>(*LxObj::CreateObject(name)).kind, 1);
    LxObj::UnregisterCreateObjectFunction(typeid(Thing));
    EXPECT_FALSE(LxObj::CreateObject(name));
    EXPECT_FALSE(LxObj::IsObjectNameRegistered(name));
    // Thing is no longer registered, so unregistering it again is an internal error.
    EXPECT_THROW(LxObj::UnregisterCreateObjectFunction(typeid(Thing)), LxObj::CInternalError);
}

// Counts calls of noteRelease. It is global, so the test resets it before use.
int g_released = 0;
void noteRelease()
{
    ++g_released;
}
// A release callback that throws, to show that one module's failure does not stop the others.
void failRelease()
{
    throw LxObj::CMemoryException();
}

TEST(LxObjModules, ReleaseCallbacksReachEveryRegisteredModule)
{
    int first = 0;
    int second = 0;
    pltest::WarningRecorder warnings;
    g_released = 0;
    // The int addresses serve as module handles; no real module is needed.
    LxObj::RegisterModule(&first, nullptr, &noteRelease);
    LxObj::RegisterModule(&second, nullptr, &failRelease);
    // Registering the same handle a second time is refused.
    EXPECT_THROW(LxObj::RegisterModule(&first, nullptr, &noteRelease), LxObj::CInternalError);
    LxObj::CallReleaseCallbacks();
    EXPECT_EQ(g_released, 1);
    // Both callbacks ran: noteRelease counted once, and failRelease's CMemoryException became a
    // warning with its text instead of propagating.
    EXPECT_EQ(warnings.messages(), std::vector<std::string> { "Out of memory." });
    LxObj::UnregisterModule(&first);
    LxObj::UnregisterModule(&second);
    EXPECT_THROW(LxObj::UnregisterModule(&second), LxObj::CInternalError);
    // With both modules unregistered no callback runs, so the count stays 1.
    LxObj::CallReleaseCallbacks();
    EXPECT_EQ(g_released, 1);
}

TEST(LxObjModules, VersionAndItsTestOverride)
{
    EXPECT_EQ(LxObj::GetLxObjectsVersion(), 902u);
    LxObj::SetLxObjectsVersionForTest(901);
    EXPECT_EQ(LxObj::GetLxObjectsVersion(), 901u);
    // An override of 0 removes the test value and brings back the built-in one.
    LxObj::SetLxObjectsVersionForTest(0);
    EXPECT_EQ(LxObj::GetLxObjectsVersion(), 902u);
}

TEST(LxObjModules, ResourceModulesAreAskedForTextsFirst)
{
    // The count is taken first so the checks do not depend on resource modules added elsewhere.
    const int before = LxObj::GetResourceModuleCount();
    // The main program has no message table of its own: the engine's texts
    // are still found.
    LxObj::AddResourceModule(LxObj::GetMainModuleHandle());
    EXPECT_EQ(LxObj::GetResourceModuleCount(), before + 1);
    EXPECT_EQ(LxObj::GetErrorText(CUnicodeString(u"ERR_PDF_UNKNOWN_ERROR")),
        CUnicodeString(u"Unknown error opening %0."));
    LxObj::RemoveResourceModule(LxObj::GetMainModuleHandle());
    EXPECT_EQ(LxObj::GetResourceModuleCount(), before);
    // The main module is already out of the list, so removing it again throws.
    EXPECT_THROW(LxObj::RemoveResourceModule(LxObj::GetMainModuleHandle()), LxObj::CInternalError);
}

} // namespace

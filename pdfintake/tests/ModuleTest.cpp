// The plug-in loaded by the object library's host side from a plug-in folder
// of its own.
#include "IPdfIntake.h"
#include "LxHost.h"
#include "lxobj/LxObj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

using LxObj::CPtr;
using LxObj::CUnicodeString;

namespace {

// The plug-in registers its creatable object under this name; CreateObject with it fails before
// loading and after unloading.
const CUnicodeString kName(u"PdfIntake.PdfIntake");

// Gives the file-system string form, so it can be compared with std::filesystem::path::string().
std::string utf8(const CUnicodeString& text)
{
    return LxObj::ToFileSystemPath(text);
}

// The names `nm -D --defined-only` lists for a file.
std::vector<std::string> exportedNames(const std::filesystem::path& file)
{
    // Single quotes keep a path with spaces as one shell argument.
    const std::string command = "nm -D --defined-only '" + file.string() + "'";
    // pclose is the deleter, so the pipe is closed on every return; a failed popen gives an empty
    // list.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::vector<std::string> names;
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Each defined-symbol line reads as address, type letter and name; lines that do not split
        // into three fields are skipped.
        if (fields >> address >> type >> name)
            names.push_back(name);
    }
    return names;
}

// The registry as it stands, to check that a module leaves nothing behind.
struct RegistryState {
    // The members are read when the object is constructed, so each RegistryState is a snapshot,
    // and the defaulted == compares all three fields.
    int modules = LxObj::GetRegisteredModuleCount();
    int resourceModules = LxObj::GetResourceModuleCount();
    bool creatable = LxObj::IsObjectNameRegistered(kName);
    bool operator==(const RegistryState&) const = default;
};

TEST(PdfIntakeModule, ExportsTheMarkerAlone)
{
    // An empty list, as a failed nm run gives, also fails this comparison.
    EXPECT_EQ(exportedNames(pltest::pdfIntakePlugin()), std::vector<std::string> { "__LxObjUsed" });
}

TEST(PdfIntakeModule, LoadsCreatesAndUnloads)
{
    pltest::InternalErrorRecorder internalErrors;
    // The snapshot is taken before loading, so the state after unloading can be compared with it.
    const RegistryState before;
    EXPECT_FALSE(before.creatable);
    pltest::PluginFolder folder;
    const LxObj::ModuleHandle module = folder.load();
    EXPECT_TRUE(internalErrors.reports().empty());
    EXPECT_FALSE(LxObj::GetErrorFlag());
    // The module is the file as loaded from this folder.
    EXPECT_EQ(utf8(LxObj::GetModuleFileName(module)), folder.pluginPath().string());
    EXPECT_EQ(LxObj::GetRegisteredModuleCount(), before.modules + 1);
    EXPECT_EQ(LxObj::GetResourceModuleCount(), before.resourceModules + 1);

    {
        CPtr<LxObj::IObject> first = LxObj::CreateObject(kName);
        CPtr<LxObj::IObject> second = LxObj::CreateObject(kName);
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        // Two creations give two distinct objects, each holding a single reference.
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(second->GetRefCount(), 1);
        auto* intake = dynamic_cast<PdfIntake::IPdfIntake*>(first.get());
        ASSERT_NE(intake, nullptr);
        EXPECT_NE(dynamic_cast<PdfIntake::IPdfIntake*>(second.get()), nullptr);
        EXPECT_FALSE(intake->IsLibraryAvailable());
        // What the plug-in throws, the host catches by type.
        try {
            intake->PrepareLibrary();
            FAIL() << "no exception";
        } catch (const LxObj::CCheckException& e) {
            EXPECT_EQ(e.GetName(), CUnicodeString(u"ERR_PDFINTAKE_NO_APDFL"));
            EXPECT_STREQ(e.what(), "Adobe PDF Library is absent.");
        }
        // The reserved slot throws CInternalError even while the recorder is alive, and it still
        // adds a report.
        EXPECT_THROW(first->Reserved(), LxObj::CInternalError);
        // PrepareLibrary without the bridge file, and the reserved slot.
        EXPECT_EQ(internalErrors.reports().size(), 2u);
        // Clearing here makes the final empty check cover only the release and the unload.
        internalErrors.clear();
    }
    // Release callbacks run after both objects have gone out of scope and before the file is
    // unloaded.
    LxObj::CallReleaseCallbacks();

    folder.unload();
    EXPECT_FALSE(LxObj::CreateObject(kName));
    // After unloading, every registry count and the name registration match the snapshot taken
    // before loading.
    EXPECT_EQ(RegistryState(), before);
    EXPECT_FALSE(pltest::isLoaded(folder.pluginPath()));
    EXPECT_TRUE(internalErrors.reports().empty());
}

TEST(PdfIntakeModule, TwoFoldersAreTwoModules)
{
    const RegistryState before;
    pltest::PluginFolder first;
    pltest::PluginFolder second;
    const LxObj::ModuleHandle a = first.load();
    const LxObj::ModuleHandle b = second.load();
    EXPECT_NE(a, b);
    EXPECT_EQ(LxObj::GetRegisteredModuleCount(), before.modules + 2);
    // Each copy removes its own registration only.
    first.unload();
    EXPECT_FALSE(pltest::isLoaded(first.pluginPath()));
    // The only copy still loaded is the second, so the object comes from it, and it is released
    // before that copy unloads.
    CPtr<LxObj::IObject> object = LxObj::CreateObject(kName);
    ASSERT_TRUE(object);
    EXPECT_NE(dynamic_cast<PdfIntake::IPdfIntake*>(object.get()), nullptr);
    object = nullptr;
    second.unload();
    EXPECT_EQ(RegistryState(), before);
}

TEST(PdfIntakeModule, AnotherObjectLibraryVersionFailsTheStart)
{
    const RegistryState before;
    pltest::InternalErrorRecorder internalErrors;
    pltest::PluginFolder folder;
    LxObj::SetLxObjectsVersionForTest(901);
    try {
        folder.load();
        ADD_FAILURE() << "loaded";
    } catch (const LxObj::CCheckException& e) {
        EXPECT_EQ(e.GetName(), CUnicodeString(u"ERR_CANT_LOAD_DLL"));
        EXPECT_EQ(utf8(e.GetParameter(0)), folder.pluginPath().string());
    }
    // The reset comes before the ASSERT below, since a failing ASSERT returns from the test and
    // would skip it.
    LxObj::SetLxObjectsVersionForTest(0);
    ASSERT_EQ(internalErrors.reports().size(), 1u);
    // The single report comes from the module's start code, and the failed start leaves no
    // registration and no loaded file.
    EXPECT_NE(internalErrors.reports()[0].file.find("PdfIntakeModule.cpp"), std::string::npos);
    EXPECT_EQ(RegistryState(), before);
    EXPECT_FALSE(pltest::isLoaded(folder.pluginPath()));
    EXPECT_FALSE(LxObj::CreateObject(kName));
}

} // namespace

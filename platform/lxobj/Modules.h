// Modules of the object library: the static part of a module's start and
// end, registered modules and resource modules, creatable objects, and the
// host side that loads plug-in modules.
#pragma once

#include "lxobj/Errors.h"
#include "lxobj/LxObjApi.h"
#include "lxobj/Object.h"
#include "lxobj/Strings.h"

#include <cstdint>
#include <typeinfo>

namespace LxObj {

// A loaded module as the dynamic linker knows it (what dlopen returns).
using ModuleHandle = void*;
using ModuleCallback = void (*)();
using CreateObjectFunction = CPtr<IObject> (*)();

// The version of this object library.
inline constexpr std::uint32_t kLxObjectsVersion = 902;

// A module's static objects are built and destroyed inside a static part,
// which belongs to the thread that opened it.
// Opening the outermost part clears the error flag; an internal error or an
// exception of the object library met during the part sets it.
LXOBJ_API void BeginStaticPart();
LXOBJ_API void EndStaticPart();
LXOBJ_API bool GetErrorFlag();
// For a module's static object that caught an object-library exception:
// sends it to the warning channel and sets the error flag.
LXOBJ_API void StaticPartFailed(const CException& exception);

LXOBJ_API void RegisterModule(ModuleHandle module, ModuleCallback first, ModuleCallback second);
LXOBJ_API void UnregisterModule(ModuleHandle module);
LXOBJ_API void AddResourceModule(ModuleHandle module);
LXOBJ_API void RemoveResourceModule(ModuleHandle module);

LXOBJ_API std::uint32_t GetLxObjectsVersion();
// Makes GetLxObjectsVersion answer `version`; 0 restores the real one.
LXOBJ_API void SetLxObjectsVersionForTest(std::uint32_t version);

// A later registration of a name hides an earlier one until it goes.
LXOBJ_API void RegisterCreateObjectFunction(
    CreateObjectFunction create, const std::type_info& type, const CUnicodeString& name);
// Removes the registrations made with this very type object.
LXOBJ_API void UnregisterCreateObjectFunction(const std::type_info& type);

// The handle of the module that holds `address` (the file as it was loaded),
// or null.
LXOBJ_API ModuleHandle GetModuleHandleOf(const void* address);
LXOBJ_API ModuleHandle GetMainModuleHandle();
// The full path the module was loaded from (the program's for the main
// module).
LXOBJ_API CUnicodeString GetModuleFileName(ModuleHandle module);

// Host side.
// Loads a plug-in module (dlopen, RTLD_NOW | RTLD_LOCAL). A file that does
// not export the marker __LxObjUsed itself, or whose start set the error
// flag, is unloaded again and refused with CCheckException
// (ERR_CANT_LOAD_DLL); a file that does not load gives CSystemException with
// the loader's text.
LXOBJ_API ModuleHandle LoadModule(const CUnicodeString& path);
// Unloads a module that LoadModule loaded; another handle is an internal
// error.
LXOBJ_API void UnloadModule(ModuleHandle module);
// A new object of the registered name, or null when no module registered it.
LXOBJ_API CPtr<IObject> CreateObject(const CUnicodeString& name);
// Calls the second callback of every registered module; an exception of the
// object library from one goes to the warning channel.
LXOBJ_API void CallReleaseCallbacks();

// What the registry holds, for tests.
LXOBJ_API int GetRegisteredModuleCount();
LXOBJ_API int GetResourceModuleCount();
LXOBJ_API bool IsObjectNameRegistered(const CUnicodeString& name);

namespace FileSystem {
// "c.pdf" of "/a/b/c.pdf".
LXOBJ_API CUnicodeString GetNameExt(const CUnicodeString& path);
// "/a/b/" of "/a/b/c.pdf"; empty for a bare name.
LXOBJ_API CUnicodeString GetDrivePath(const CUnicodeString& path);
} // namespace FileSystem

} // namespace LxObj

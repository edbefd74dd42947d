/*
 * Holds the process-wide module registries and loads and unloads plug-ins. The lists live in one
 * never-destroyed Registry behind a mutex. Each function that calls module code (resource lookups,
 * object factories, release callbacks) copies what it needs under the lock and calls after
 * releasing it. LoadModule and UnloadModule are serialised by a separate recursive mutex, always
 * taken before the registry mutex. The static-part depth is per thread, but the error flag is one
 * atomic shared by all threads. LoadModule clears it before dlopen runs the module's initialisers
 * and refuses the module if it is set afterwards.
 */
#include "lxobj/Modules.h"

#include "Internal.h"
#include "lxobj/Errors.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace LxObj {

namespace {

struct RegisteredModule {
    ModuleHandle handle;
    ModuleCallback first;
    ModuleCallback second;
};

struct Creatable {
    CreateObjectFunction create;
    const std::type_info* type;
    CUnicodeString name;
};

// The registries; `mutex` guards them and is never held while a module's
// code runs.
struct Registry {
    std::mutex mutex;
    std::vector<RegisteredModule> modules;
    std::vector<ModuleHandle> resourceModules;
    std::vector<Creatable> creatables;
    std::vector<ModuleHandle> loaded;
};

Registry& registry()
{
    static Registry* instance = new Registry; // outlives every module's static destruction
    return *instance;
}

// Loads and unloads, with the static parts they run, one at a time.
std::recursive_mutex& loadMutex()
{
    static auto* instance = new std::recursive_mutex;
    return *instance;
}

// Static parts run on the thread that loads or unloads a module; an internal
// error another thread reports meanwhile is not part of them.
thread_local int g_staticPartDepth = 0;
std::atomic<bool> g_errorFlag { false };
std::atomic<std::uint32_t> g_versionOverride { 0 };

// The dynamic linker's record of the module that holds `address`.
link_map* linkMapOf(const void* address)
{
    // dladdr1 with RTLD_DL_LINKMAP fills `extra` with the link_map of the object containing the
    // address. Callers compare that pointer directly with dlopen handles, treating the two as the
    // same value.
    Dl_info info {};
    void* extra = nullptr;
    if (dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return static_cast<link_map*>(extra);
}

CUnicodeString lastLoaderError()
{
    // dlerror returns the pending error only once and null after that, hence the fallback text.
    const char* text = dlerror();
    return FromFileSystemPath(text != nullptr ? text : "unknown error of the dynamic linker");
}

} // namespace

namespace internal {

bool StaticPartOpen()
{
    return g_staticPartDepth > 0;
}

void SetErrorFlag()
{
    g_errorFlag.store(true);
}

std::optional<CUnicodeString> FindTextInResourceModules(const CUnicodeString& name)
{
    // The list is copied under the lock, so each module's GetResourceID and GetMessageText run
    // with the registry mutex released.
    std::vector<ModuleHandle> modules;
    {
        std::lock_guard lock(registry().mutex);
        modules = registry().resourceModules;
    }
    using GetIdFunction = uint32_t (*)(const char16_t*);
    using GetTextFunction = const char16_t* (*)(uint32_t);
    for (ModuleHandle module : modules) {
        // dlsym also searches a module's dependencies; only the module's own
        // table counts.
        void* getId = dlsym(module, "GetResourceID");
        void* getText = dlsym(module, "GetMessageText");
        if (getId == nullptr || getText == nullptr || linkMapOf(getId) != module
            || linkMapOf(getText) != module)
            continue;
        const uint32_t id = reinterpret_cast<GetIdFunction>(getId)(name.c_str());
        // An id of 0 means this module does not know the name. The search goes on in registration
        // order, and the first non-null text wins.
        if (id == 0)
            continue;
        if (const char16_t* text = reinterpret_cast<GetTextFunction>(getText)(id))
            return CUnicodeString(text);
    }
    return std::nullopt;
}

} // namespace internal

void BeginStaticPart()
{
    // Only the outermost Begin clears the flag, so an error set inside a nested part stays
    // visible. Going from depth 0 to 1 clears it; going from 1 to 2 does not.
    if (g_staticPartDepth++ == 0)
        g_errorFlag.store(false);
}

void EndStaticPart()
{
    // An End without a matching Begin is reported and leaves the depth at 0 instead of going
    // negative.
    if (g_staticPartDepth <= 0) {
        LX_INTERNAL_ERROR();
        return;
    }
    --g_staticPartDepth;
}

bool GetErrorFlag()
{
    return g_errorFlag.load();
}

void StaticPartFailed(const CException& exception)
{
    Warning(exception);
    g_errorFlag.store(true);
}

void RegisterModule(ModuleHandle module, ModuleCallback first, ModuleCallback second)
{
    {
        std::lock_guard lock(registry().mutex);
        auto& modules = registry().modules;
        const bool known = std::any_of(modules.begin(), modules.end(),
            [module](const RegisteredModule& m) { return m.handle == module; });
        // For a duplicate handle the internal error is raised only after the lock is released, so
        // the registry mutex is not held while it is reported. The three functions below follow
        // the same shape.
        if (!known) {
            modules.push_back({ module, first, second });
            return;
        }
    }
    LX_INTERNAL_ERROR();
}

void UnregisterModule(ModuleHandle module)
{
    {
        std::lock_guard lock(registry().mutex);
        auto& modules = registry().modules;
        const auto found = std::find_if(modules.begin(), modules.end(),
            [module](const RegisteredModule& m) { return m.handle == module; });
        if (found != modules.end()) {
            modules.erase(found);
            return;
        }
    }
    LX_INTERNAL_ERROR();
}

void AddResourceModule(ModuleHandle module)
{
    {
        std::lock_guard lock(registry().mutex);
        auto& modules = registry().resourceModules;
        if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
            modules.push_back(module);
            return;
        }
    }
    LX_INTERNAL_ERROR();
}

void RemoveResourceModule(ModuleHandle module)
{
    {
        std::lock_guard lock(registry().mutex);
        auto& modules = registry().resourceModules;
        const auto found = std::find(modules.begin(), modules.end(), module);
        if (found != modules.end()) {
            modules.erase(found);
            return;
        }
    }
    LX_INTERNAL_ERROR();
}

std::uint32_t GetLxObjectsVersion()
{
    const std::uint32_t version = g_versionOverride.load();
    // An override of 0 means none, so the test hook cannot make the version read as 0.
    return version != 0 ? version : kLxObjectsVersion;
}

void SetLxObjectsVersionForTest(std::uint32_t version)
{
    g_versionOverride.store(version);
}

void RegisterCreateObjectFunction(
    CreateObjectFunction create, const std::type_info& type, const CUnicodeString& name)
{
    // A null function or an empty name is reported, and nothing is registered.
    if (create == nullptr || name.IsEmpty()) {
        LX_INTERNAL_ERROR();
        return;
    }
    std::lock_guard lock(registry().mutex);
    // Duplicates are kept. If two modules register "X", the later entry sits nearer the back,
    // where CreateObject searches first. The earlier one becomes reachable again once the later
    // type unregisters.
    registry().creatables.push_back({ create, &type, name });
}

void UnregisterCreateObjectFunction(const std::type_info& type)
{
    std::size_t removed = 0;
    {
        std::lock_guard lock(registry().mutex);
        // By the type object's address: two copies of one plug-in have types
        // of equal names, and each removes only its own registration.
        removed = std::erase_if(
            registry().creatables, [&type](const Creatable& c) { return c.type == &type; });
    }
    // Nothing removed means this type object never registered, which is reported.
    if (removed == 0)
        LX_INTERNAL_ERROR();
}

ModuleHandle GetModuleHandleOf(const void* address)
{
    return linkMapOf(address);
}

ModuleHandle GetMainModuleHandle()
{
    // dlopen with a null path yields the main program's handle, and the static local makes that
    // call once.
    static ModuleHandle main = dlopen(nullptr, RTLD_NOW);
    return main;
}

CUnicodeString GetModuleFileName(ModuleHandle module)
{
    link_map* map = nullptr;
    // dlinfo with RTLD_DI_LINKMAP turns the handle into its link_map. A null or unknown handle
    // raises an internal error.
    if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        LX_RAISE_INTERNAL_ERROR();
    if (map->l_name != nullptr && map->l_name[0] != '\0')
        return FromFileSystemPath(map->l_name);
    // The main program has no name in the linker's list.
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not null-terminate and silently truncates. A result that fills the whole
    // 4096-byte buffer may be cut, so it is treated as failure, like an error return.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        throw CSystemException(errno);
    buffer.resize(static_cast<std::size_t>(length));
    return FromFileSystemPath(buffer);
}

ModuleHandle LoadModule(const CUnicodeString& path)
{
    // The recursive mutex lets a load or unload reached again on the same thread, from code that
    // dlopen runs, proceed instead of deadlocking.
    std::lock_guard loadLock(loadMutex());
    g_errorFlag.store(false);
    const std::string file = ToFileSystemPath(path);
    ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw CSystemException(lastLoaderError());
    // The marker must be the module's own, not one of its dependencies'.
    void* marker = dlsym(module, "__LxObjUsed");
    const bool isPlugin = marker != nullptr && linkMapOf(marker) == module;
    // The handle is closed before the refusal is raised, so a refused file does not stay loaded or
    // enter the loaded list.
    if (!isPlugin || g_errorFlag.load()) {
        dlclose(module);
        GenerateCheck(ErrCantLoadDll(), path);
    }
    // Only accepted modules are recorded, so UnloadModule accepts exactly the handles returned
    // here.
    std::lock_guard lock(registry().mutex);
    registry().loaded.push_back(module);
    return module;
}

void UnloadModule(ModuleHandle module)
{
    std::lock_guard loadLock(loadMutex());
    bool known = false;
    {
        std::lock_guard lock(registry().mutex);
        auto& loaded = registry().loaded;
        const auto found = std::find(loaded.begin(), loaded.end(), module);
        known = found != loaded.end();
        if (known)
            loaded.erase(found);
    }
    // An unknown handle raises before dlclose, so a handle that LoadModule did not return is never
    // closed here.
    if (!known)
        LX_RAISE_INTERNAL_ERROR();
    // The registry mutex is already released, so the module destructors that dlclose runs do not
    // meet a held registry mutex.
    if (dlclose(module) != 0)
        throw CSystemException(lastLoaderError());
}

CPtr<IObject> CreateObject(const CUnicodeString& name)
{
    CreateObjectFunction create = nullptr;
    {
        std::lock_guard lock(registry().mutex);
        const auto& creatables = registry().creatables;
        // The search runs from the back, so the latest registration of a name wins.
        const auto found = std::find_if(creatables.rbegin(), creatables.rend(),
            [&name](const Creatable& c) { return c.name == name; });
        if (found == creatables.rend())
            return nullptr;
        create = found->create;
    }
    // The factory is module code, so it runs after the lock is released.
    return create();
}

void CallReleaseCallbacks()
{
    std::vector<ModuleCallback> callbacks;
    {
        std::lock_guard lock(registry().mutex);
        for (const RegisteredModule& module : registry().modules) {
            if (module.second != nullptr)
                callbacks.push_back(module.second);
        }
    }
    // Callbacks run in registration order over a snapshot. Only CException is caught, so any other
    // exception stops the remaining callbacks and propagates.
    for (ModuleCallback callback : callbacks) {
        try {
            callback();
        } catch (const CException& e) {
            Warning(e);
        }
    }
}

int GetRegisteredModuleCount()
{
    std::lock_guard lock(registry().mutex);
    return static_cast<int>(registry().modules.size());
}

int GetResourceModuleCount()
{
    std::lock_guard lock(registry().mutex);
    return static_cast<int>(registry().resourceModules.size());
}

bool IsObjectNameRegistered(const CUnicodeString& name)
{
    std::lock_guard lock(registry().mutex);
    const auto& creatables = registry().creatables;
    return std::any_of(creatables.begin(), creatables.end(),
        [&name](const Creatable& c) { return c.name == name; });
}

namespace FileSystem {

CUnicodeString GetNameExt(const CUnicodeString& path)
{
    // For "/a/b/c.pdf" the last '/' is at 4, giving Mid(5) = "c.pdf". For a bare name the +1 makes
    // the start 0, and the whole string is returned.
    return path.Mid(path.ReverseFind(u'/') + 1);
}

CUnicodeString GetDrivePath(const CUnicodeString& path)
{
    return path.Left(path.ReverseFind(u'/') + 1);
}

} // namespace FileSystem

} // namespace LxObj

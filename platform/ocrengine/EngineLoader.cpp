// libLXEngine.so: the engine's two exports. The recogniser beneath uses
// OpenMP, whose run time reads its limits once, when it is loaded; to hold
// it to one thread (faster for a single line than spreading it over cores)
// the limit is set here before the engine core, and with it the recogniser,
// is loaded from this library's own folder.

#include "LXEngine.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr const char* kCoreLibrary = "libLXEngineCore.so";

using CoreGetEngineObjectFn = LXSTATUS (*)(std::uint32_t, LXObject**);
using CoreDeinitializeFn = LXSTATUS (*)();

std::mutex g_lock;
void* g_core = nullptr;
CoreGetEngineObjectFn g_getEngineObject = nullptr;
CoreDeinitializeFn g_deinitialize = nullptr;

std::string OwnFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool LoadCore()
{
    if (g_core)
        return true;
    setenv("OMP_THREAD_LIMIT", "1", 0);
    // The core stays loaded for the life of the process: the recogniser's
    // run-time libraries do not support being unloaded.
    void* core = dlopen((OwnFolder() + kCoreLibrary).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!core)
        return false;
    auto get = reinterpret_cast<CoreGetEngineObjectFn>(dlsym(core, "LXCoreGetEngineObject"));
    auto deinit = reinterpret_cast<CoreDeinitializeFn>(dlsym(core, "LXCoreDeinitializeEngine"));
    if (!get || !deinit) {
        dlclose(core);
        return false;
    }
    g_core = core;
    g_getEngineObject = get;
    g_deinitialize = deinit;
    return true;
}

} // namespace

extern "C" LXSTATUS GetEngineObject(std::uint32_t interfaceVersion, LXObject** engine)
{
    if (!engine)
        return lxengine::LX_E_POINTER;
    *engine = nullptr;
    std::lock_guard lock(g_lock);
    if (!LoadCore())
        return lxengine::LX_E_FAIL;
    return g_getEngineObject(interfaceVersion, engine);
}

extern "C" LXSTATUS DeinitializeEngine()
{
    std::lock_guard lock(g_lock);
    return g_deinitialize ? g_deinitialize() : lxengine::LX_S_OK;
}

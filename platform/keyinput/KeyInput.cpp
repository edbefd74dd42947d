#include "keyinput/KeyInput.h"

#include "keyinput/KeyInjectorBackend.h"
#include "keyinput/XTestKeyInjector.h"

#include <mutex>

namespace pl::platform {

namespace {

std::mutex backendMutex;

std::unique_ptr<KeyInjectorBackend>& backendSlot()
{
    static std::unique_ptr<KeyInjectorBackend> backend;
    return backend;
}

KeyInjectorBackend& backend()
{
    auto& slot = backendSlot();
    if (!slot)
        slot = std::make_unique<XTestKeyInjector>();
    return *slot;
}

} // namespace

bool HasFocusWindow()
{
    std::lock_guard lock(backendMutex);
    return backend().HasFocusWindow();
}

bool TypeKeys(std::u32string_view run)
{
    std::lock_guard lock(backendMutex);
    return backend().TypeKeys(run);
}

bool PressPasteChord()
{
    std::lock_guard lock(backendMutex);
    return backend().PressPasteChord();
}

std::unique_ptr<KeyInjectorBackend> SetKeyInjectorBackend(std::unique_ptr<KeyInjectorBackend> backend)
{
    std::lock_guard lock(backendMutex);
    auto& slot = backendSlot();
    std::swap(slot, backend);
    return backend;
}

} // namespace pl::platform

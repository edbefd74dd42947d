#pragma once

// What a backend of the key injector does; KeyInput.h describes the rules
// every backend keeps (the three key code points, false without a focus
// window).

#include <string_view>

namespace pl::platform {

class KeyInjectorBackend {
public:
    virtual ~KeyInjectorBackend() = default;
    virtual bool HasFocusWindow() = 0;
    virtual bool TypeKeys(std::u32string_view run) = 0;
    virtual bool PressPasteChord() = 0;
};

} // namespace pl::platform

#pragma once

// A key injector for tests: it records what it was asked to type while it
// has a focus window, and answers false without one.

#include "keyinput/KeyInjectorBackend.h"

#include <string>
#include <vector>

namespace pl::platform {

class FakeKeyInjector : public KeyInjectorBackend {
public:
    bool HasFocusWindow() override { return focus; }
    bool TypeKeys(std::u32string_view run) override
    {
        if (!focus)
            return false;
        runs.emplace_back(run);
        return true;
    }
    bool PressPasteChord() override
    {
        if (!focus)
            return false;
        ++pasteChords;
        return true;
    }

    bool focus = true;
    std::vector<std::u32string> runs;
    int pasteChords = 0;
};

} // namespace pl::platform

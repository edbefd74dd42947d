#pragma once

// A scripted engine for the wrapper's tests, built as libLXEngine.so in
// three variants: complete, without GetEngineObject, without
// DeinitializeEngine. Tests reach its script through the export
// FakeEngineControl after loading the library themselves.

#include "../LXEngine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lxengine::fake {

struct Script {
    // Status of each call; a failing one also sets the error information to
    // ErrorText (when not empty).
    LXSTATUS GetEngineObject = LX_S_OK;
    bool YieldNoEngine = false; // GetEngineObject succeeds without an object
    LXSTATUS CreateParams = LX_S_OK;
    LXSTATUS RecognizerParams = LX_S_OK;
    LXSTATUS SetLanguages = LX_S_OK;
    LXSTATUS Recognize = LX_S_OK;
    LXSTATUS PlainText = LX_S_OK;
    LXSTATUS CharCount = LX_S_OK;
    LXSTATUS CharPosition = LX_S_OK;
    std::u16string ErrorText;

    // The result: its text, the count it reports (-1: the text's length),
    // and the position of each character (missing ones are 0).
    std::u16string Text;
    std::int32_t Count = -1;
    std::vector<std::int32_t> Positions;
};

struct Record {
    int GetEngineObjectCalls = 0;
    int DeinitializeCalls = 0;
    std::vector<std::u16string> Languages;
    std::vector<std::u16string> Files;
    std::vector<std::int32_t> PositionQueries;
    int LiveObjects = 0; // parameters, recognizer parameters and results not yet released
    int EngineReferences = 0;
};

struct Control {
    Script script;
    Record record;
};

using FakeEngineControlFn = Control* (*)();

} // namespace lxengine::fake

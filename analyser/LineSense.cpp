#include "LineSense.h"

#include "Pipeline.h"

#include <cstring>

namespace {

// The module storage: the source path and the result text survive between
// calls, everything else lives within one Run.
struct ModuleState {
    char sourcePath[255] = {};
    char result[256] = {};
};

ModuleState state;

} // namespace

extern "C" void SetSrcFileName(const char* path)
{
    if (path == nullptr) {
        state.sourcePath[0] = '\0';
        return;
    }
    const std::size_t n = strnlen(path, sizeof state.sourcePath - 1);
    std::memcpy(state.sourcePath, path, n);
    state.sourcePath[n] = '\0';
}

extern "C" const char* Run(void)
{
    state.result[0] = '\0';
    try {
        if (const auto verdicts = linesense::AnalyseFile(state.sourcePath)) {
            const std::string text = linesense::ResultText(*verdicts);
            const std::size_t n = std::min(text.size(), sizeof state.result - 1);
            std::memcpy(state.result, text.data(), n);
            state.result[n] = '\0';
        }
    } catch (...) {
        // Memory shortage (or any other failure) gives no verdict; nothing
        // may escape into a C caller.
        state.result[0] = '\0';
    }
    return state.result;
}

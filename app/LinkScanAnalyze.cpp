#include "LinkScanAnalyze.h"

#include "PLConsts.h"
#include "PLUtilFunctions.h"

#include <dlfcn.h>
#include <filesystem>
#include <map>

namespace pl::app {

namespace {

struct TAnalyzerLibrary {
    void (*SetSrcFileName)(const char* path);
    const char* (*Run)();
};

// The library of the current program folder, or null. One entry per folder:
// tests point the program folder elsewhere.
const TAnalyzerLibrary* AnalyzerLibrary()
{
    static std::map<std::string, TAnalyzerLibrary> opened;
    const std::string path = (std::filesystem::path(ProgramFolder()) / "libLineSense.so").string();
    if (const auto found = opened.find(path); found != opened.end())
        return &found->second;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    TAnalyzerLibrary library{reinterpret_cast<void (*)(const char*)>(::dlsym(handle, "SetSrcFileName")),
                             reinterpret_cast<const char* (*)()>(::dlsym(handle, "Run"))};
    if (!library.SetSrcFileName || !library.Run)
        return nullptr;
    return &opened.emplace(path, library).first->second;
}

const TAnalyzerLibrary& RequireAnalyzer(const std::string& notFoundText)
{
    const TAnalyzerLibrary* library = nullptr;
    try {
        library = AnalyzerLibrary();
    } catch (...) {
    }
    if (!library)
        throw EPLError(notFoundText);
    return *library;
}

bool IsBad(const std::string& word)
{
    if (word.size() != 3)
        return false;
    const char bad[] = "BAD";
    for (std::size_t i = 0; i < 3; ++i)
        if ((word[i] & ~0x20) != bad[i])
            return false;
    return true;
}

} // namespace

bool IsAnalyzerAvailable(const std::string& notFoundText)
{
    try {
        return AnalyzerLibrary() != nullptr;
    } catch (...) {
        throw EPLError(notFoundText);
    }
}

namespace analyzer {

void SetSrcFileName(const std::string& path, const std::string& notFoundText)
{
    RequireAnalyzer(notFoundText).SetSrcFileName(path.c_str());
}

std::string Run(const std::string& notFoundText)
{
    const char* result = RequireAnalyzer(notFoundText).Run();
    return result ? result : "";
}

} // namespace analyzer

std::uint8_t ParseAnalyzerResult(const std::string& text)
{
    std::uint8_t flags = 0;
    for (const TScanCorrection& row : TScanCorrections) {
        const std::size_t at = text.find(row.Key);
        if (at != std::string::npos && IsBad(text.substr(at + row.Key.size(), 3)))
            flags |= row.Flag;
    }
    return flags;
}

} // namespace pl::app

/*
 * Binds to the analyser library in the program folder through dlopen and dlsym, looking it up
 * again at every call, and turns its verdict text into correction flags. IsAnalyzerAvailable only
 * reports whether both exports resolve. The analyzer calls go through RequireAnalyzer, which turns
 * any failed lookup into the caller's not-found text.
 */
#include "LinkScanAnalyze.h"

#include "PLConsts.h"
#include "PLUtilFunctions.h"

#include <dlfcn.h>
#include <filesystem>
#include <optional>

namespace pl::app {

namespace {

struct TAnalyzerLibrary {
    void (*SetSrcFileName)(const char* path);
    const char* (*Run)();
};

// The library of the current program folder, opened by its path (tests
// point the program folder elsewhere); the loader hands back the library
// already loaded from there, which is never closed.
std::optional<TAnalyzerLibrary> AnalyzerLibrary()
{
    const std::string path = (std::filesystem::path(ProgramFolder()) / "libLineSense.so").string();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    // Both exports are resolved before either is used, and one null pointer makes the whole
    // library count as absent.
    const TAnalyzerLibrary library{reinterpret_cast<void (*)(const char*)>(::dlsym(handle, "SetSrcFileName")),
                                   reinterpret_cast<const char* (*)()>(::dlsym(handle, "Run"))};
    if (!library.SetSrcFileName || !library.Run)
        return std::nullopt;
    return library;
}

// An exception from the lookup, such as one from ProgramFolder, ends the same way as a missing
// library: EPLError with the caller's text.
TAnalyzerLibrary RequireAnalyzer(const std::string& notFoundText)
{
    std::optional<TAnalyzerLibrary> library;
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
    // Clearing bit 0x20 folds ASCII lower case onto upper case, so 'b' (0x62) becomes 'B' (0x42)
    // and "bad", "Bad" and "BAD" all match.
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
        return AnalyzerLibrary().has_value();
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
        // Since the key was found, the offset is at most the text's length and substr cannot
        // throw. Fewer than three characters left give a short word, which IsBad rejects.
        if (at != std::string::npos && IsBad(text.substr(at + row.Key.size(), 3)))
            flags |= row.Flag;
    }
    return flags;
}

} // namespace pl::app

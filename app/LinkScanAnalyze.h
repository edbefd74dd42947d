#pragma once

// The tray program's binding to the scan-quality analyser libLineSense.so in
// the program folder, opened at its first use and never closed, and the
// reading of its verdicts.

#include <cstdint>
#include <string>

namespace pl::app {

inline constexpr const char* AnalyzerNotFoundText = "Advanced scanning analyzing DLL not found.";

// True when the analyser library of the program folder opens and has both
// "SetSrcFileName" and "Run"; false when it is missing or lacks one. An
// error raised while looking it up becomes EPLError(notFoundText).
bool IsAnalyzerAvailable(const std::string& notFoundText = AnalyzerNotFoundText);

// The analyser's exports. Both throw EPLError(notFoundText) when the
// analyser is not available.
namespace analyzer {
void SetSrcFileName(const std::string& path, const std::string& notFoundText = AnalyzerNotFoundText);
// The verdict text ("SLOW_IS_GOOD JERKY_IS_BAD TEXTOUT_IS_GOOD"), empty
// when the analyser had none.
std::string Run(const std::string& notFoundText = AnalyzerNotFoundText);
} // namespace analyzer

// The correction flags of a verdict text: for each row of TScanCorrections,
// its flag when the three characters after the first occurrence of its key
// are "BAD" in any case. Never fails; a text without keys gives 0.
std::uint8_t ParseAnalyzerResult(const std::string& text);

} // namespace pl::app

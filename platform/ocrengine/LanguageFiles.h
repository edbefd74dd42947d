#pragma once

// The engine's language names, the recognition data behind them, and the
// check of a data file before the recogniser reads it (the recogniser ends
// the process on a damaged file instead of reporting it).

#include <string>
#include <vector>

namespace lxengine {

// What a language list asks the recogniser for.
struct LanguageSelection {
    std::string Codes;     // data file codes joined with '+': "deu+eng"
    std::string Whitelist; // characters to recognise, empty for all
};

// The data file code of an engine language name ("German" -> "deu"),
// compared without regard to case; empty for an unknown name. "Digits" is
// English with only digits and number signs recognised.
std::string LanguageCode(const std::string& name);

// The language name of a data file code as users read it ("spa" ->
// "Spanish"; "eng" -> "English"), the code itself for an unknown one.
std::string LanguageNameOfCode(const std::string& code);

// The distribution's package that installs the data file of a code.
std::string DataPackage(const std::string& code);

// Turns a comma-separated list of engine language names into a selection.
// Blanks around names are ignored and repeated codes appear once; the
// digit whitelist applies when every name is "Digits". On an unknown or
// empty name returns false with that name in `badName`.
bool SelectLanguages(const std::string& list, LanguageSelection& selection, std::string& badName);

// The folder of the recognition data: $TESSDATA_PREFIX when set, else the
// folder of the system's language packs.
std::string DataFolder();

// The data file of a code in a folder: "<folder>/<code>.traineddata".
std::string DataFile(const std::string& folder, const std::string& code);

enum class DataFileState { Good, Missing, Damaged };

// Checks that a data file exists, is readable, and that its table of parts
// is sound and holds the line recogniser's model.
DataFileState CheckDataFile(const std::string& path);

} // namespace lxengine

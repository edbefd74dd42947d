#pragma once

// The interface strings of penlyn by interface language. The program's
// string table (strings/penlyn-strings.txt, compiled in as a Qt resource)
// gives each interface language k (the setting "LaguageGUI") the ids
// 1000 * (k + 1) .. 1000 * (k + 1) + 999; the first id of a block holds the
// language's own name, the others the texts at their offsets.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pl::app {

// One interface language: its own name and the first id of its block.
struct TInterfaceLanguage {
    std::u16string Name;
    std::int32_t Id = 0;
};

class TResourceLocalizer {
public:
    // The longest text handed out; longer ones are cut.
    static constexpr std::size_t MaxStringLength = 255;

    // The interface languages in id order: 1000, 2000, ... up to the first
    // block that has no name.
    static std::vector<TInterfaceLanguage> GetLanguages();

    // The text of id base + offset, empty when the table has none.
    static std::u16string GetLocalizedString(std::int64_t base, std::int64_t offset);

    // The base of an interface language: 1000 * ("LaguageGUI" + 1).
    static std::int64_t LocalizationBase(std::int32_t languageGUI)
    {
        return 1000 * (static_cast<std::int64_t>(languageGUI) + 1);
    }
};

// A string table: id -> text.
using TStringTable = std::map<std::int64_t, std::u16string>;

// Reads a string table in the format of strings/penlyn-strings.txt. A line
// that is neither empty, a comment nor "<id>=<text>", and an id given twice,
// throw EPLError naming the line.
TStringTable ParseStringTable(std::string_view utf8);

// The program's own table, read once from the compiled-in resource.
const TStringTable& ProgramStringTable();

// The text of id in table, cut to TResourceLocalizer::MaxStringLength
// UTF-16 units (a character is never split); empty when there is none.
std::u16string LookUpString(const TStringTable& table, std::int64_t id);

} // namespace pl::app

#pragma once

// Letters the OCR engine returns from another script, or in a form the
// language does not write, where the line's script has a letter that looks
// the same: inside a word of that script only the script's own letter can
// be meant.

#include <cstdint>
#include <string>

namespace pl {

// Replaces, inside every word that holds a letter of the script of the
// language row (Cyrillic for Russian and Ukrainian, Greek for Greek), the
// look-alikes of that script's table by the script's letters. Words without
// such a letter, and the lines of other rows, stay as they are. A word is a
// run of letters and combining marks.
void MapLookAlikes(std::u16string& text, std::int32_t languageRow);

} // namespace pl

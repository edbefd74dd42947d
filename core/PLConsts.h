#pragma once

// The product's shared tables and message texts. The main program replaces
// the texts the user sees (scan-mode captions, correction messages, the
// messages at the end) by localised ones at run time, so those are mutable;
// the texts here are the built-in defaults.

#include <array>
#include <cstdint>
#include <string>

namespace pl {

// Rows of TLineSeperator; the setting "Line Seperator" selects one.
struct TLineSeperatorEntry {
    std::string Caption;
    std::string KeyText; // appended after delivered text
};
inline constexpr int DefaultLineSeperator = 2;
extern const std::array<TLineSeperatorEntry, 5> TLineSeperator;

// Rows of TConf_Scanmodes, indexed by the setting "Scan Mode".
struct TScanModeCaptions {
    std::u16string LongCaption;
    std::u16string ShortCaption;
};
inline constexpr int DefaultScanMode = 0;
extern std::array<TScanModeCaptions, 9> TConf_Scanmodes;

// Rows of PLErrorType: row k has code -k. Rows 16, 18 and 19 are the scan
// warnings; their row numbers are the warning codes.
struct TPLErrorTypeEntry {
    std::int32_t Code;
    std::int32_t Flag;
    std::string Message; // a format of the product's own where it holds %s
    std::string WarningKey;
};
inline constexpr int WarningTooSlow = 16;
inline constexpr int WarningOutOfLine = 18;
inline constexpr int WarningJerky = 19;
extern const std::array<TPLErrorTypeEntry, 20> PLErrorType;

// Rows of TScanCorrections; the main program takes the first row whose flag
// is set in the analyser's result and fills the messages from its own texts.
struct TScanCorrection {
    std::uint8_t Flag;
    std::string Key;
    std::u16string Message;
    std::int32_t ErrorRow; // row of PLErrorType
};
extern std::array<TScanCorrection, 3> TScanCorrections;

// Rows of TLanguageDefinition, indexed by the settings "Language",
// "Translation Language" and the second OCR language.
struct TLanguageDefinitionEntry {
    std::string DisplayName;
    std::int32_t LanguageGroup;      // 0, 1, 5 or 6; read by no program
    std::int32_t DictionaryIndex;    // row of DictionaryList
    std::string SpellCheckerNames;   // names separated by the character 0x01
    std::string OCRLanguage;         // passed to the OCR engine
    std::string Unused;              // empty in every row
    std::uint8_t SpellCheckerUILanguage;
    std::uint8_t ThesaurusUILanguage;
    std::uint16_t LocaleId;          // its low 16 bits are the language identifier
    std::uint16_t SecondLocaleId;    // read by no program
    std::uint8_t CharSet;
    std::string FontName;
    std::string TranslationCode;     // web translation language pair
    std::string DictionaryCode;      // passed to the dictionary program
};
extern const std::array<TLanguageDefinitionEntry, 16> TLanguageDefinition;

// The row of TLanguageDefinition for index; throws EPLError
// "Range check error" outside 0..15.
const TLanguageDefinitionEntry& LanguageDefinition(int index);

// Spell-checker dictionaries by dictionary index; an empty entry means the
// language has no thesaurus.
extern const std::array<std::string, 9> DictionaryList;

// Messages the main program may replace by localised texts.
extern std::string MsgEngineObjectsMissing;
extern std::string MsgNoPrinter;
extern std::string MsgNothingRecognised;
extern std::string MsgPenConnected;
extern std::string MsgPenDisconnected;
extern std::string MsgUnsavedChanges;

// The folder of the running executable, with a trailing "/".
const std::string& ProgramFolder();
// Makes another folder the program folder: tests of a program's modules
// point it at the build's program folder or at a folder of fakes.
void SetProgramFolder(const std::string& folder);

} // namespace pl

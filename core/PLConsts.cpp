/*
 * Defines the shared tables and default message texts declared in PLConsts.h, and the program
 * folder. The error, line-separator and language tables are const. The scan-mode captions, scan
 * corrections and message strings are plain globals, so the main program can overwrite them at run
 * time. LanguageDefinition gives checked access to the language rows. The program folder lives in
 * one function-local static, so ProgramFolder returns whatever SetProgramFolder stored last.
 */
#include "PLConsts.h"

#include "PLUtilFunctions.h"
#include "folders/Folders.h"

namespace pl {

// Row 0 appends nothing; row 2, a carriage return, is DefaultLineSeperator.
const std::array<TLineSeperatorEntry, 5> TLineSeperator{{
    {"(no key)", ""},
    {"<Space>", " "},
    {"<Enter>", "\r"},
    {"<Tab>", "\t"},
    {"<Bkspace>", "\b"},
}};

std::array<TScanModeCaptions, 9> TConf_Scanmodes{{
    {u"Textual (OCR) scan", u"Scan as text"},
    {u"Image of a text-line", u"Text as image"},
    {u"Scan to Thesaurus", u"Scan to Thesaurus"},
    {u"Locate text in MS-Word", u"Locate in MS-Word"},
    {u"Scan Text using Ruler", u"Scan text w/ruler"},
    {u"Translate scanned text", u"Text translation"},
    {u"Translate single word", u"Word translation"},
    {u"Scan to Dictionary", u"Scan to Dictionary"},
    {u"Scan to Twitter", u"Scan to Twittr"},
}};

// Each row's Code is its row index negated, so code c is found at row -c. Only rows 16, 18 and 19
// carry a WarningKey; these match WarningTooSlow, WarningOutOfLine and WarningJerky.
const std::array<TPLErrorTypeEntry, 20> PLErrorType{{
    {0, 0, "Successful operation", ""},
    {-1, 1, "Exception: %s encountered at %s", ""},
    {-2, 1, "Device not found", ""},
    {-3, 1, "Device returned an error", ""},
    {-4, 1, "", ""},
    {-5, 1, "", ""},
    {-6, 1, "Fatal device failure.  Please check your installation before retrying. ", ""},
    {-7, 1, "Could not find \"my documents\" folder", ""},
    {-8, 1, "Mail was not successfully sent!\n\nReason: %s.", ""},
    {-9, 1, "Error sending mail (%s)", ""},
    {-10, 1, "Cannot obtain address of deinitialization procedure", ""},
    {-11, 1, "", ""},
    {-12, 1, "Cannot load library %s", ""},
    {-13, 1, "", ""},
    {-14, 1, "Image is empty", ""},
    {-15, 1,
     "Form \"%s\" already opened. Select OK to switch to it, or YES to create a new form instance.",
     ""},
    {-16, 1, "Scan was too slow. For better results, try scanning smoothly in one fluent motion",
     "WARNINGSLOW"},
    {-17, 1, "", ""},
    {-18, 1, "We suspect scan moved out of line. ", "WARNINGOUTOFLINE"},
    {-19, 1, "Scan was not fluent. For better results, try scanning smoothly in one fluent motion",
     "WARNINGJERKY"},
}};

// The flags are distinct powers of two, so several can be set in one result. ErrorRow ties each
// correction to its warning row of PLErrorType. The empty messages are left for the main program
// to fill.
std::array<TScanCorrection, 3> TScanCorrections{{
    {1, "TEXTOUT_IS_", u"", WarningOutOfLine},
    {2, "SLOW_IS_", u"", WarningTooSlow},
    {4, "JERKY_IS_", u"", WarningJerky},
}};

namespace {
// In a literal, "\x01British" would read the B as one more hex digit, so the 0x01 separator is
// appended as a single char.
const std::string kEnglishSpellers = std::string("American English") + '\x01' + "British English";
} // namespace

const std::array<TLanguageDefinitionEntry, 16> TLanguageDefinition{{
    {"English (US)", 0, 0, kEnglishSpellers, "English", "", 0, 0, 0x0409, 0x0409, 0, "Arial", "en", "en"},
    {"English (UK)", 0, 1, kEnglishSpellers, "English", "", 0, 0, 0x9009, 0x0080, 0, "Arial", "en", "en"},
    {"French (France)", 1, 2, "", "French", "", 0x0C, 0x0A, 0x040C, 0x040C, 0, "Arial", "fr", "fr"},
    {"Spanish", 1, 3, "Spanish", "Spanish", "", 0x05, 0x0B, 0x0C0A, 0x0C0A, 0, "Arial", "es", "es"},
    {"Italian", 1, 4, "Italian", "Italian", "", 0x0D, 0x08, 0x0410, 0x0410, 0, "Arial", "it", "it"},
    {"German", 1, 4, "German", "German", "", 0x04, 0x02, 0x0407, 0x0407, 0, "Arial", "de", "de"},
    {"Dutch", 1, 4, "Dutch", "Dutch", "", 0x08, 0x00, 0x0413, 0x0413, 0, "Arial", "nl", "nl"},
    {"Swedish", 1, 4, "Swedish", "Swedish", "", 0x01, 0x00, 0x041D, 0x041D, 0, "Arial", "sv", "sv"},
    {"Norwegian", 1, 4, "Norwegian", "Norwegian", "", 0x0B, 0x06, 0x0414, 0x0414, 186, "Arial", "no", "no"},
    {"Finnish", 1, 4, "Finnish", "Finnish", "", 0x00, 0x00, 0x040B, 0x040B, 0, "Arial", "fi", "fi"},
    {"Russian", 5, 5, "Russian", "Russian", "", 0x06, 0x03, 0x0419, 0x0419, 204, "Arial", "ru", "ru"},
    {"Latvian", 5, 5, "Latvian", "Latvian", "", 0x06, 0x03, 0x0426, 0x0426, 186, "Arial", "lv", "lv"},
    {"Ukrainian", 5, 6, "Ukrainian", "Ukrainian", "", 0x06, 0x03, 0x2422, 0x0402, 204, "Arial", "uk", "uk"},
    {"Greek", 6, 6, "Greek", "Greek", "", 0x00, 0x00, 0x0408, 0x0408, 161, "Arial", "el", "el"},
    {"Turkish", 6, 6, "Turkish", "Turkish", "", 0x00, 0x00, 0x041F, 0x041F, 162, "Arial", "tr", "tr"},
    {"(Digits / Numeric)", 0, 0, "", "Digits", "", 0, 0, 0, 0, 0, "Arial", "en", "en"},
}};

// Checks the index before indexing, so a bad setting such as 16 or -1 throws "Range check error"
// instead of reading outside the array.
const TLanguageDefinitionEntry& LanguageDefinition(int index)
{
    if (index < 0 || index >= static_cast<int>(TLanguageDefinition.size()))
        throw EPLError("Range check error");
    return TLanguageDefinition[static_cast<std::size_t>(index)];
}

// Indexed by a language row's DictionaryIndex. Rows 6 to 8 are empty, so the rows with
// DictionaryIndex 6 get no thesaurus.
const std::array<std::string, 9> DictionaryList{
    "american.adm", "british.adm", "french.adm", "spanish.adm", "italian.adm", "russian.adm", "", "", "",
};

std::string MsgEngineObjectsMissing = "Cannot obtain OCR engine objects";
std::string MsgNoPrinter = "No printer object found";
std::string MsgNothingRecognised = "Could not recognize characters, please rescan       ";
std::string MsgPenConnected = "Penlyn scanner is now connected";
std::string MsgPenDisconnected = "Penlyn scanner has been disconnected";
std::string MsgUnsavedChanges = "Your changes will be lost if you proceed without saving.\n\rContinue anyway?";

namespace {
// A function-local static is built on first use, so it does not depend on the order in which other
// files' statics are initialised. It is returned by non-const reference so SetProgramFolder can
// replace it.
std::string& ProgramFolderValue()
{
    static std::string folder = platform::programFolder().string() + "/";
    return folder;
}
} // namespace

const std::string& ProgramFolder() { return ProgramFolderValue(); }

void SetProgramFolder(const std::string& folder)
{
    // Adds the trailing "/" unless one is already there: "/opt/x" becomes "/opt/x/", while
    // "/opt/x/" and an empty string stay as they are.
    ProgramFolderValue() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

} // namespace pl

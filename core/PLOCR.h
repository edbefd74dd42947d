#pragma once

// The OCR-engine wrapper. The engine library (libLXEngine.so in the
// "Kestrom8" folder of the program folder) is loaded once per process and
// kept; a TOVOCR is made for one recognition: its constructor loads the
// engine when needed and sets the recognition languages from the settings
// ("Language" read anew, the cached "MinorLanguage"), RecognizeLine reads
// one line-image file into text.
//
// Used on one thread at a time; all TOVOCR objects of a process share the
// one engine. The settings module must be initialised (InitializeSettings).
// Every failure throws EPLError.

#include "PLUtilFunctions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct LXObject;

namespace pl {

// The engine rejected the recognition languages: the message is "Language:
// Cannot load library <list>"; the notice is the engine's account of why,
// for the user (which language's data is missing or damaged, and what to
// install), empty when the engine gave none.
class EOCRLanguageError : public EPLError {
public:
    EOCRLanguageError(const std::string& message, std::string notice)
        : EPLError(message), notice_(std::move(notice))
    {
    }
    const std::string& Notice() const { return notice_; }

private:
    std::string notice_;
};

// The one-line report of a rejected language that a worker hands the main
// program: the message, " | " and the notice (the message alone without a
// notice).
std::string LanguageErrorReport(const EOCRLanguageError& error);
// The notice of such a report; nothing for any other text.
std::optional<std::string> LanguageErrorNotice(std::string_view report);

// Loads the engine library and obtains the engine object when there is
// none. Throws "Cannot load library <path>" when the library cannot be
// loaded, "Cannot obtain OCR engine objects" when it hands out no engine
// object (the library is then unloaded again, and the next call retries).
void LoadOCREngine();

// Releases the engine object, deinitialises the engine and unloads the
// library, when it is loaded. Throws "Cannot obtain address of
// deinitialization procedure" when the library lacks DeinitializeEngine
// (the library stays loaded then).
void UnloadOCREngine();

// The folder the engine library is loaded from: the program folder's
// "Kestrom8" folder, with a trailing "/". Tests point it elsewhere; a
// change applies at the next load (a library still loaded without an engine
// object is let go).
const std::string& OCREngineFolder();
void SetOCREngineFolder(const std::string& folder);

class TOVOCR {
public:
    // Bits of GetFlags().
    static constexpr std::uint8_t EngineAvailable = 0x01;
    static constexpr std::uint8_t Recognized = 0x08;
    static constexpr std::uint8_t EmptyResult = 0x10;

    // Loads the engine when needed and sets up the languages. Throws the
    // errors of LoadOCREngine and of SetupLanguages.
    TOVOCR();
    ~TOVOCR();
    TOVOCR(const TOVOCR&) = delete;
    TOVOCR& operator=(const TOVOCR&) = delete;

    // Recognises the line image in `fileName` (UTF-8 path). Without an
    // engine nothing happens but clearing EngineAvailable. The text keeps
    // the engine's characters but its last one (the line end), and when
    // TextLeft > 0 only those whose position lies in TextLeft..TextRight,
    // both inclusive. LineWidth and ColumnScale do not change the result.
    // A failure of the engine throws EPLError with the engine's description.
    void RecognizeLine(const std::string& fileName, std::int32_t LineWidth, std::int32_t ColumnScale,
                       std::int32_t TextLeft, std::int32_t TextRight);

    const std::u16string& GetText() const { return Text; }
    std::uint8_t GetFlags() const { return Flags; }
    bool IsEmpty() const { return (Flags & EmptyResult) != 0; }
    // The character count the engine reported for the last recognition.
    std::int32_t GetCharCount() const { return CharCount; }

private:
    // The language list: the OCR language name of row "Language" (read anew)
    // of TLanguageDefinition, and ",<name>" of row "MinorLanguage" when that
    // differs and the first is not "Digits". Throws EOCRLanguageError
    // "Language: Cannot load library <list>" when the engine rejects it.
    void SetupLanguages();

    std::uint8_t Flags = 0;
    std::u16string Text;
    LXObject* Parameters = nullptr; // owned reference
    std::int32_t CharCount = 0;
    std::uint64_t Generation = 0; // of the engine the parameters belong to
};

} // namespace pl

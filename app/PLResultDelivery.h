#pragma once

// What becomes of a swipe's result: the recognised text, taken through the
// service of the effective scan mode and typed into the application that has
// the keyboard focus, or the line image, put on the clipboard and pasted
// there. The main window keeps the state; `TResultDelivery` runs the steps
// and reaches the window through `TDeliveryWindow` and everything outside
// the process through `TDeliveryServices`, so that both can be replaced in
// tests.

#include "PLGraphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace pl {
class TOVLogger;
}

namespace pl::app {

class TPLImageCollectorFrame;

inline constexpr const char* ApplicationTag = "PENLYN_APPLICATION";
inline constexpr int BalloonTimeout = 6000;
// ShowBalloon severities.
inline constexpr int BalloonInfo = 0;
inline constexpr int BalloonWarning = 1;
inline constexpr int BalloonError = 2;
// Offsets of the interface strings used here.
inline constexpr int OffsetTwitSent = 70;
inline constexpr int OffsetRescan = 210;

// The effective scan modes the deliveries tell apart.
enum TDeliveryMode : int {
    ModeText = 0,
    ModeImage = 1,
    ModeThesaurus = 2,
    ModeLocate = 3,
    ModeRuler = 4,
    ModeTranslateText = 5,
    ModeTranslateWord = 6,
    ModeDictionary = 7,
    ModePost = 8,
};

// ---------------------------------------------------------------------------
// Text routines without side effects.

// A character that ends a word for one-word scanning: codes 0..47, 58..64,
// 127 and 255.
bool IsWordSeparator(char16_t c);

// The longest run of word characters; the earliest of equally long ones;
// empty when the text has none.
std::u16string LongestWord(std::u16string_view text);

// The repair pass over the web-address table. Answers whether any row
// matched; text is changed in place.
bool FixRecognizedURL(std::string& text);

// The address a recognised web address is opened as, before the check of its
// scheme: the repaired text without blanks and commas, with the missing
// slash after a first "http:/" added. Nothing when no row of the table
// matched.
std::optional<std::string> RecognizedURLAddress(std::string text);

// The address handed to the browser: an http or https address as it is, an
// address without a scheme with "http://" in front; nothing for any other
// scheme, a path, or control characters.
std::optional<std::string> BrowserAddress(const std::string& address);

// The mail link of a recognised mail address: "mailto:" + text without
// blanks, commas turned into full stops, the first ".corn" made ".com".
// Nothing when the text holds no "@".
std::optional<std::string> RecognizedMailLink(const std::string& text);

// A translation as typed: characters below 32 and DEL are dropped.
std::u16string StripControlCharacters(std::u16string_view text);

// The argument list of the dictionary program for a command line of the
// setting "Dictionary program": split at blanks; in each item "%c" becomes
// code and "%w" word (never split again). Empty for a line without items.
std::vector<std::string> DictionaryCommand(std::string_view commandLine, std::string_view code,
                                           std::string_view word);

// The langpair of the translation service: the two rows' translation codes
// joined by "%7C".
std::string TranslationLangPair(int scanLanguage, int translationLanguage);

// A copy of the picture at least minimalWidth wide: the added columns on the
// right are white, the picture's columns keep their place and content. A
// picture already that wide is returned unchanged.
TBitmap PadToMinimalWidth(const TBitmap& picture, std::int32_t minimalWidth);

// The first row of TScanCorrections all of whose bits are set in flags, or
// -1.
int CorrectionRow(std::uint8_t flags);

// ---------------------------------------------------------------------------
// What the deliveries need of the main window.
class TDeliveryWindow {
public:
    virtual ~TDeliveryWindow() = default;

    // The scan image of this record becomes the preview.
    virtual void ShowLastScanPreview() = 0;
    // The tray balloon; every balloon also frees the wait notifier.
    virtual void ShowBalloon(const std::u16string& text, int timeoutMs, int severity) = 0;
    // The text of the first panel of the status bar; the delivery lets the
    // pending events run right after.
    virtual void SetStatusText(const std::u16string& text) = 0;

    // The window's current text: kept after the delivery until the next
    // result.
    virtual void SetCurrentText(const std::u16string& text) = 0;
    // The effective scan mode of this swipe (0..8).
    virtual std::int32_t EffectiveMode() const = 0;
    // The minimal width of pasted pictures ("Paste whitespace padding" as
    // read at creation and after the settings dialog).
    virtual std::int32_t MinimalWidth() const = 0;

    // The wait notifier: a result arrived, so the notifier pops nothing more
    // and the wait form hides (both only when they exist).
    virtual void CancelNotify() = 0;
    // The result is handled: the notifier is freed and the wait form hidden.
    virtual void FreeNotify() = 0;
    virtual void HideWaitForm() = 0;

    // The collection page when the window is active with that page in
    // front; null otherwise.
    virtual TPLImageCollectorFrame* CollectionInFront() = 0;
    // The owner of the dialogs the delivery runs.
    virtual QWidget* DialogOwner() = 0;
};

// A window of another program that had the input focus.
using TFocusToken = std::uint64_t;

// Everything the deliveries reach outside the main window.
class TDeliveryServices {
public:
    virtual ~TDeliveryServices() = default;

    // Typing and pasting into the window that has the keyboard focus.
    virtual void SendTextToApplication(const std::u16string& text) = 0;
    virtual void SimulatePaste() = 0;
    // Replaces the clipboard's content by the picture.
    virtual void PutPictureOnClipboard(const TBitmap& picture) = 0;
    // The window that has the input focus now, 0 when none is known; gives
    // the focus back to such a window.
    virtual TFocusToken FocusWindow() = 0;
    virtual void RestoreFocus(TFocusToken window) = 0;

    // Web services: as TranslateText and PostStatus.
    virtual void TranslateText(const std::u16string& text, const std::string& langpair, std::string& result,
                               std::u16string& error) = 0;
    virtual std::string PostStatus(const std::u16string& text) = 0;

    // Opens an address in the browser / the mail program; false when it is
    // not opened.
    virtual bool OpenURL(const std::string& address) = 0;
    virtual bool OpenMailLink(const std::string& link) = 0;
    // Starts a program found on PATH with its arguments, without waiting;
    // false when it cannot be started.
    virtual bool StartProgram(const std::vector<std::string>& command) = 0;

    // The thesaurus mode. The misspellings of the text; the interactive
    // check, with the end-of-check message off and the checker's interface
    // language set, answering the corrected text; the thesaurus look-up,
    // answering the chosen word or nothing.
    virtual int CountMisspellings(const std::u16string& text) = 0;
    virtual std::u16string RunSpellDialog(const std::u16string& text, std::uint8_t uiLanguage,
                                          QWidget* owner) = 0;
    virtual std::u16string RunThesaurusDialog(const std::u16string& text, QWidget* owner) = 0;
    // The main window's thesaurus component: freed after every look-up and
    // made again for the scan language's row.
    virtual void FreeThesaurus() = 0;
    virtual bool ThesaurusExists() = 0;
    virtual void RecreateThesaurus(int languageRow) = 0;
    // Why the thesaurus mode cannot check the spelling of / look up words
    // in a language row (no dictionary or thesaurus installed): a notice for
    // the user, empty when it can.
    virtual std::u16string SpellingUnavailable(int languageRow)
    {
        static_cast<void>(languageRow);
        return {};
    }
    virtual std::u16string ThesaurusUnavailable(int languageRow)
    {
        static_cast<void>(languageRow);
        return {};
    }

    // The scan-quality analyser: whether it is there, and the correction
    // flags of its verdict on the latest swipe (throws when it fails).
    virtual bool IsAnalyzerAvailable() = 0;
    virtual std::uint8_t AnalyzeSwipe() = 0;
    // The tutorial player: writes the warning file of the working directory
    // and answers its path; starts the player on it (false when it cannot).
    virtual std::string WriteWarningFile(const std::string& workingDirectory, const std::u16string& message) = 0;
    virtual bool RunTutorialPlayer(std::int32_t code, const std::string& file) = 0;

    virtual void Speak(const std::u16string& text) = 0;
};

// The two deliveries of the main window. The window keeps one: it
// implements TDeliveryWindow, makes the services with
// MakeDeliveryServices({*AddictSpell3, Thesaurus3, this, [this] { return
// Speech(); }}) and hands the results of slots 4 and 5 to HandleImageReady
// and HandleAcceptedText.
class TResultDelivery {
public:
    TResultDelivery(TDeliveryWindow& window, TDeliveryServices& services, TOVLogger& logger);

    // The recognised text of slot 5.
    void HandleAcceptedText(const std::u16string& text);
    // The line image of slot 4.
    void HandleImageReady(const TBitmap& lineImage);

    // One-word scanning: the longest word, also shown in the status bar.
    std::u16string PickLongestWord(const std::u16string& text);
    // Opens the recognised web / mail address; true when it was opened.
    bool OpenRecognizedURL(const std::string& text);
    bool OpenRecognizedMailAddress(const std::string& text);

    // The correction flags of the latest delivery.
    std::uint8_t CorrectionFlags() const { return flags_; }

private:
    void Log(const std::string& text);
    void Balloon(const std::u16string& text, int severity);
    bool DeliverByMode(int mode, std::u16string& text);
    void Translate(std::u16string& text, bool& failed);
    void Post(const std::u16string& text);
    std::uint8_t AskAnalyzer();
    void ShowCorrection(bool forImage);

    TDeliveryWindow& window_;
    TDeliveryServices& services_;
    TOVLogger& logger_;
    std::uint8_t flags_ = 0;
};

// Puts the picture on the clipboard as a BMP of its own pixel format and
// palette, and as an image for programs that take other formats.
void PutBitmapOnClipboard(const TBitmap& picture);

class TPL1Speech;
class TPLSpellChecker;
class TPLThesaurus;

// The main window's components the services of the running program use;
// they must outlive the services.
struct TDeliveryComponents {
    TPLSpellChecker& Spell;
    // The window's thesaurus component, null while there is none: the
    // thesaurus mode deletes it and makes a new one, a child of
    // ThesaurusParent named "Thesaurus3", which owns it from then on.
    TPLThesaurus*& Thesaurus;
    QObject* ThesaurusParent = nullptr;
    // The window's voice at the moment of speaking; nothing is spoken
    // without one.
    std::function<TPL1Speech*()> Speech;
};

// The services of the running program.
std::unique_ptr<TDeliveryServices> MakeDeliveryServices(TDeliveryComponents components);

} // namespace pl::app

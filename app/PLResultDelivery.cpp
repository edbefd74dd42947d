/*
 * Turns a swipe's result into effects. HandleAcceptedText rejects empty or too short text, may
 * open it as a web or mail address, may cut it to its longest word, passes it through the
 * thesaurus, dictionary, translation or posting step of the effective mode, types it with the line
 * separator and may speak it. HandleImageReady may pad the line image, then puts it on the
 * clipboard and pastes it. The namespace-level functions do the text and picture work, and the
 * class reaches the window and the outside through the two interfaces it is given. Both handlers
 * clear flags_, which is set only from the analyser's verdict and read by ShowCorrection.
 */
#include "PLResultDelivery.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFrameImageCollector.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "ResourceLocalizer.h"
#include "unicode/Unicode.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>

namespace pl::app {

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// One repair row. Find is searched case-sensitively. Replacement replaces the first
// case-insensitive occurrence of Find. PositionLimit is the 1-based position the found occurrence
// must exceed for the row to count, and 0 lets any position count.
struct TURLRepair {
    const char* Find;
    const char* Replacement;
    std::size_t PositionLimit;
};

// Common misreadings of web addresses. A row whose two texts are equal only
// marks the text as a web address.
constexpr std::array<TURLRepair, 11> kURLRepairs{{
    {"www", "www", 0},
    {"http://", "http://", 0},
    {"ttp:", "ttp:", 0},
    {"/avvm", "/www", 0},
    {"//ww.", "//www.", 10},
    {"wvv", "www", 0},
    {"vrww", "www", 5},
    {"w3.", "w3.", 0},
    {"Avww", "www", 0},
    {".corn", ".com", 4},
    {".htm", ".htm", 10},
}};

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Tries each start position from `from` on and compares byte by byte through lower(). A start past
// the end, or a part longer than the text, gives npos. An empty part is found at `from` itself
// when that lies within the text.
std::size_t findNoCase(std::string_view text, std::string_view part, std::size_t from = 0)
{
    if (part.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + part.size() <= text.size(); ++i) {
        if (std::equal(part.begin(), part.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return lower(a) == lower(b); }))
            return i;
    }
    return std::string_view::npos;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && findNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

void replaceFirstNoCase(std::string& text, std::string_view part, std::string_view replacement)
{
    // Only the first occurrence in any case is replaced, and a text without one is left as it is.
    const std::size_t at = findNoCase(text, part);
    if (at != std::string::npos)
        text.replace(at, part.size(), replacement);
}

// Drops every byte that appears in characters. For example, removeAll("a, b", " ,") gives "ab".
std::string removeAll(std::string text, std::string_view characters)
{
    std::erase_if(text, [&](char c) { return characters.find(c) != std::string_view::npos; });
    return text;
}

// A scheme is a letter followed by letters, digits, "+" or "-" up to a
// colon. Dots are left out so that "www.example.com:8080" has none.
std::optional<std::string> schemeOf(std::string_view address)
{
    if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0])))
        return std::nullopt;
    for (std::size_t i = 1; i < address.size(); ++i) {
        const char c = address[i];
        if (c == ':')
            return std::string(address.substr(0, i));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-')
            return std::nullopt;
    }
    return std::nullopt;
}

// Counts the UTF-16 units that are not low surrogates (0xDC00..0xDFFF), so each pair adds one. "a"
// followed by one pair is three units and two characters.
std::size_t characterCount(std::u16string_view text)
{
    // A surrogate pair is one character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char16_t c) { return c < 0xDC00 || c > 0xDFFF; }));
}

// The interface string at offset in the table of the interface language setting, read anew on each
// call.
std::u16string localized(int offset)
{
    return TResourceLocalizer::GetLocalizedString(TResourceLocalizer::LocalizationBase(Settings().GetLanguageGUI()),
                                                  offset);
}

} // namespace

// ---------------------------------------------------------------------------

bool IsWordSeparator(char16_t c)
{
    // Digits (48..57) and everything from 'A' (65) up, apart from 127 and 255, are word
    // characters. So "abc1" is one word and "re-do" is two.
    return c <= 47 || (c >= 58 && c <= 64) || c == 127 || c == 255;
}

std::u16string LongestWord(std::u16string_view text)
{
    std::u16string_view best;
    std::size_t start = 0;
    // i runs one past the end so that the last run is closed too. A run replaces best only when it
    // is strictly longer, which keeps the earliest of equal runs. For "ab, cde" the runs close at
    // 2 ("ab"), at 3 (empty) and at 7 ("cde"), giving "cde".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsWordSeparator(text[i]))
            continue;
        if (i - start > best.size())
            best = text.substr(start, i - start);
        start = i + 1;
    }
    return std::u16string(best);
}

bool FixRecognizedURL(std::string& text)
{
    bool matched = false;
    // Rows run in table order on the text as earlier rows left it. So "wvv.site" is changed by the
    // "wvv" row after the "www" row has already missed.
    for (const TURLRepair& row : kURLRepairs) {
        // With the ".corn" limit of 4, "a.corn" finds it at position 2 and skips the row, while
        // "example.corn" finds it at position 8 and becomes "example.com".
        const std::size_t at = text.find(row.Find);
        // Positions count from 1; a row only counts beyond its limit.
        if (at == std::string::npos || at + 1 <= row.PositionLimit)
            continue;
        // The occurrence replaced is the first one in any case, which may lie
        // before the one found.
        replaceFirstNoCase(text, row.Find, row.Replacement);
        // Identity rows such as "www" or ".htm" set matched without changing the text, so a text
        // holding one of them counts as a web address.
        matched = true;
    }
    return matched;
}

std::optional<std::string> RecognizedURLAddress(std::string text)
{
    // A text no row matched is not treated as an address, so nothing is opened.
    if (!FixRecognizedURL(text))
        return std::nullopt;
    std::string address = removeAll(std::move(text), " ,");
    // The slash is added only when the character after the "http:/" found
    // is not one.
    const std::size_t at = findNoCase(address, "http:/");
    if (at != std::string::npos) {
        const std::size_t next = at + 6;
        if (next >= address.size() || address[next] != '/')
            address.insert(next, "/");
    }
    return address;
}

std::optional<std::string> BrowserAddress(const std::string& address)
{
    if (address.empty())
        return std::nullopt;
    // Any byte below 0x20, or DEL, refuses the whole address.
    for (const char c : address) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    if (const std::optional<std::string> scheme = schemeOf(address)) {
        if (startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://"))
            return address;
        return std::nullopt;
    }
    // A path (local or a network share) is never opened.
    if (address[0] == '/' || address[0] == '\\' || address[0] == '.' || address[0] == '~')
        return std::nullopt;
    return "http://" + address;
}

std::optional<std::string> RecognizedMailLink(const std::string& text)
{
    if (text.find('@') == std::string::npos)
        return std::nullopt;
    std::string link = removeAll("mailto:" + text, " ");
    std::replace(link.begin(), link.end(), ',', '.');
    // Only the first ".corn" is changed, and it is matched case-sensitively.
    if (const std::size_t at = link.find(".corn"); at != std::string::npos)
        link.replace(at, 5, ".com");
    // Control characters are checked on the finished link, so one anywhere in the text refuses the
    // link.
    for (const char c : link) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return link;
}

std::u16string StripControlCharacters(std::u16string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    for (const char16_t c : text) {
        // Tabs and line breaks are below 32 and are dropped too. Every unit at or above 32 other
        // than 127, surrogates included, is kept.
        if (c >= 32 && c != 127)
            result.push_back(c);
    }
    return result;
}

std::vector<std::string> DictionaryCommand(std::string_view commandLine, std::string_view code,
                                           std::string_view word)
{
    std::vector<std::string> command;
    std::size_t start = 0;
    // start passes the size only after the last item, so a trailing blank still ends the loop.
    // Runs of blanks give empty items, which are skipped.
    while (start <= commandLine.size()) {
        std::size_t end = commandLine.find(' ', start);
        if (end == std::string_view::npos)
            end = commandLine.size();
        const std::string_view item = commandLine.substr(start, end - start);
        if (!item.empty()) {
            std::string argument;
            for (std::size_t i = 0; i < item.size(); ++i) {
                // Only "%c" and "%w" are substituted, and any other "%" stays as typed. The
                // substituted text is never split again. The line "dict -d %c %w" with code "de"
                // and word "big house" gives the items dict, -d, de and "big house".
                if (item[i] == '%' && i + 1 < item.size() && (item[i + 1] == 'c' || item[i + 1] == 'w')) {
                    argument += item[i + 1] == 'c' ? code : word;
                    ++i;
                } else {
                    argument += item[i];
                }
            }
            command.push_back(std::move(argument));
        }
        start = end + 1;
    }
    return command;
}

std::string TranslationLangPair(int scanLanguage, int translationLanguage)
{
    // "%7C" is the URL encoding of "|", so the codes "en" and "de" give "en%7Cde".
    return LanguageDefinition(scanLanguage).TranslationCode + "%7C" +
           LanguageDefinition(translationLanguage).TranslationCode;
}

TBitmap PadToMinimalWidth(const TBitmap& picture, std::int32_t minimalWidth)
{
    // A picture already at least minimalWidth wide comes back as an unchanged copy.
    if (picture.Width() >= minimalWidth)
        return picture;
    // The new bitmap takes the picture's height, pixel format and palette, so the copied scan-line
    // bytes keep their colours.
    TBitmap wide(minimalWidth, picture.Height(), picture.PixelFormat(), picture.Palette());
    wide.TopDown = picture.TopDown;
    wide.XPelsPerMeter = picture.XPelsPerMeter;
    wide.YPelsPerMeter = picture.YPelsPerMeter;
    // White: the brightest palette entry, or all bits set without a palette.
    const TPalette& palette = picture.Palette();
    // Without a palette, 1 is the set bit of a 1-bit picture and 255 is the full value otherwise.
    std::uint8_t white = picture.PixelFormat() == TPixelFormat::pf1bit ? 1 : 255;
    if (!palette.empty()) {
        // max_element keeps the first of equally bright entries, and that entry's index becomes
        // white.
        const auto brightest = std::max_element(palette.begin(), palette.end(), [](const auto& a, const auto& b) {
            return a.Red + a.Green + a.Blue < b.Red + b.Green + b.Blue;
        });
        white = static_cast<std::uint8_t>(brightest - palette.begin());
    }
    const std::size_t bits = static_cast<std::size_t>(picture.BitsPerPixel());
    // usedBits is the width in bits. 10 pixels of a 1-bit picture are 10 bits, copied as 2 bytes.
    const std::size_t usedBits = static_cast<std::size_t>(picture.Width()) * bits;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* from = picture.ScanLine(y);
        std::uint8_t* to = wide.ScanLine(y);
        // Whole bytes are copied, so the spare bits of a last partial byte come along. The
        // per-pixel loop then overwrites every added column from x = Width on.
        std::copy(from, from + (usedBits + 7) / 8, to);
        if (picture.PixelFormat() == TPixelFormat::pf24bit) {
            // 24-bit rows are whitened directly, 3 bytes per added column, from byte Width*3 up to
            // minimalWidth*3.
            std::fill(to + usedBits / 8, to + static_cast<std::size_t>(minimalWidth) * 3, 0xFF);
        } else {
            for (std::int32_t x = picture.Width(); x < minimalWidth; ++x)
                wide.SetPixelIndex(x, y, white);
        }
    }
    return wide;
}

int CorrectionRow(std::uint8_t flags)
{
    // Rows are tried in table order. A row with Flag 0 is skipped because it would match any
    // flags. For flags 0b0110, a row with Flag 0b0010 matches and one with 0b1010 does not.
    for (std::size_t i = 0; i < TScanCorrections.size(); ++i) {
        const std::uint8_t bits = TScanCorrections[i].Flag;
        if (bits != 0 && (flags & bits) == bits)
            return static_cast<int>(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------

TResultDelivery::TResultDelivery(TDeliveryWindow& window, TDeliveryServices& services, TOVLogger& logger)
    : window_(window), services_(services), logger_(logger)
{
}

void TResultDelivery::Log(const std::string& text)
{
    // Every message gets the application tag and is logged at debug level.
    logger_.Log(Tagged(ApplicationTag, text), TOVLogger::LevelDebug);
}

void TResultDelivery::Balloon(const std::u16string& text, int severity)
{
    // Every balloon uses the same BalloonTimeout of 6000 ms.
    window_.ShowBalloon(text, BalloonTimeout, severity);
}

void TResultDelivery::HandleAcceptedText(const std::u16string& text)
{
    TSettings& settings = Settings();
    window_.ShowLastScanPreview();
    // Clears the previous delivery's flags, so CorrectionFlags reports none for a text rejected
    // below.
    flags_ = 0;
    std::u16string current = text;
    window_.SetCurrentText(current);
    logger_.Log(Format("[%s] Accepted text: \"%s\"", {ApplicationTag, Utf16ToUtf8(current)}), TOVLogger::LevelDebug);

    window_.CancelNotify();
    Log("Checking text handeling state");
    // Both tests are made; the second balloon replaces the first.
    bool accepted = true;
    if (current.empty()) {
        Balloon(Utf8ToUtf16(PLErrorType[3].Message), BalloonError);
        accepted = false;
    }
    // One-word scanning skips the length test. Otherwise a text of fewer than four characters,
    // each surrogate pair counted once, asks for a rescan.
    if (!settings.GetScanOneWord() && characterCount(current) < 4) {
        Balloon(localized(OffsetRescan), BalloonError);
        accepted = false;
    }
    // A rejected text returns before any mode step and before FreeNotify.
    if (!accepted)
        return;

    const int mode = window_.EffectiveMode();
    // The dialogs of the thesaurus mode take the focus; the window that had
    // it when the result arrived gets it back before the typing.
    const TFocusToken focus = mode == ModeThesaurus ? services_.FocusWindow() : 0;

    // Address detection sees the whole recognised text, before one-word scanning cuts it down.
    if (settings.GetActivateBrowser())
        OpenRecognizedURL(Utf16ToUtf8(current));
    if (settings.GetActivateEmail())
        OpenRecognizedMailAddress(Utf16ToUtf8(current));
    if (settings.GetScanOneWord()) {
        current = PickLongestWord(current);
        window_.SetCurrentText(current);
    }

    const TLanguageDefinitionEntry& language = LanguageDefinition(settings.GetLanguage());
    if (mode == ModeThesaurus) {
        window_.HideWaitForm();
        // A language without its dictionary or thesaurus says so; the text
        // is typed as it came.
        const std::u16string noSpelling = services_.SpellingUnavailable(settings.GetLanguage());
        const std::u16string noThesaurus = services_.ThesaurusUnavailable(settings.GetLanguage());
        if (!noSpelling.empty() || !noThesaurus.empty())
            Balloon(noSpelling + (noSpelling.empty() || noThesaurus.empty() ? u"" : u" ") + noThesaurus, BalloonWarning);
        // The spell dialog runs only when spelling is available and the text has misspellings. Its
        // corrected text is what the thesaurus dialog then looks up.
        if (noSpelling.empty() && services_.CountMisspellings(current) > 0)
            current = services_.RunSpellDialog(current, language.SpellCheckerUILanguage, window_.DialogOwner());
        const std::u16string chosen
            = noThesaurus.empty() ? services_.RunThesaurusDialog(current, window_.DialogOwner()) : std::u16string();
        // An empty choice, including the one given when no thesaurus is available, keeps the
        // current text.
        if (!chosen.empty())
            current = chosen;
        window_.SetCurrentText(current);
        services_.FreeThesaurus();
    } else if (mode == ModeDictionary) {
        const std::vector<std::string> command =
            DictionaryCommand(settings.GetDictionaryProgram(), language.DictionaryCode, Utf16ToUtf8(current));
        // An empty command line and a program that cannot be started both give the warning. The
        // name shown is the setting's text in the first case and the first item in the second.
        if (command.empty() || !services_.StartProgram(command)) {
            const std::string name = command.empty() ? settings.GetDictionaryProgram() : command.front();
            Balloon(Utf8ToUtf16(Format("The dictionary program %s could not be started", {name})), BalloonWarning);
        }
    }
    // Once the thesaurus mode has freed its component, or when none exists yet, a new one is made
    // for the scan language.
    if (!services_.ThesaurusExists())
        services_.RecreateThesaurus(settings.GetLanguage());

    // Dictionary and locate modes stop here, with nothing typed, posted, analysed or spoken.
    if (mode != ModeDictionary && mode != ModeLocate) {
        Log("Translating if required");
        bool translationFailed = false;
        if (mode == ModeTranslateText || mode == ModeTranslateWord) {
            Translate(current, translationFailed);
            window_.SetCurrentText(current);
        }
        Log("Sending text to application");
        // After a failed translation nothing is typed, not even the line separator.
        if (!translationFailed) {
            // The focus token is non-zero only in thesaurus mode, where the dialogs took the
            // focus.
            if (focus != 0)
                services_.RestoreFocus(focus);
            services_.SendTextToApplication(current);
            // The separator setting is clamped into the table, so an out-of-range value uses the
            // first or the last row.
            services_.SendTextToApplication(Utf8ToUtf16(TLineSeperator.at(static_cast<std::size_t>(
                std::clamp(settings.GetLineSeperator(), 0, static_cast<int>(TLineSeperator.size()) - 1))).KeyText));
        }
        if (mode == ModePost)
            Post(current);
        // flags_ stays 0 when warnings are off, so speech is then not held back by a verdict.
        if (settings.GetShowScanWarnings())
            flags_ = AskAnalyzer();
        // Speech is given only to a swipe in which the analyser found nothing to correct.
        if (flags_ == 0 && settings.GetVoiceEnabled() && !current.empty())
            services_.Speak(current);
        if (settings.GetShowScanWarnings() && flags_ != 0)
            ShowCorrection(false);
    }
    // Reached on every path past the acceptance check, whatever the mode.
    window_.FreeNotify();
}

void TResultDelivery::Translate(std::u16string& text, bool& failed)
{
    const TSettings& settings = Settings();
    const std::string langpair = TranslationLangPair(settings.GetLanguage(), settings.GetTranslationLanguage());
    std::string result;
    std::u16string error;
    // An exception from the service becomes an error message, so both ways of failing end the same
    // way.
    try {
        services_.TranslateText(text, langpair, result, error);
    } catch (const std::exception& e) {
        result.clear();
        error = Utf8ToUtf16(e.what());
    }
    // The result is cleaned before the error check, so a successful translation is typed without
    // control characters.
    text = StripControlCharacters(Utf8ToUtf16(result));
    if (!error.empty()) {
        // A failed translation is reported, never typed.
        failed = true;
        text.clear();
        Balloon(error, BalloonError);
    }
}

void TResultDelivery::Post(const std::u16string& text)
{
    const std::string result = services_.PostStatus(text);
    // Any answer other than exactly "Success" is shown as it came, with the service's name in
    // front. Success shows the localized confirmation.
    if (result != "Success")
        Balloon(Utf8ToUtf16(Format("Twitter: %s", {result})), BalloonInfo);
    else
        Balloon(localized(OffsetTwitSent), BalloonInfo);
}

std::uint8_t TResultDelivery::AskAnalyzer()
{
    // An unavailable analyser and a failing one both give 0 flags, the same as a clean verdict. So
    // no warning follows and speech is not held back. A failure is also written to the alert log.
    try {
        if (!services_.IsAnalyzerAvailable())
            return 0;
        return services_.AnalyzeSwipe();
    } catch (const std::exception& e) {
        logger_.AddAlertLine(Format("[%s] Error running LineSense.dll: %s", {ApplicationTag, e.what()}));
        return 0;
    }
}

void TResultDelivery::ShowCorrection(bool forImage)
{
    const int row = CorrectionRow(flags_);
    // Flags that match no row show nothing.
    if (row < 0)
        return;
    const TScanCorrection& correction = TScanCorrections[static_cast<std::size_t>(row)];
    const auto logCorrection = [&] {
        logger_.Log(Format("[%S] correction: %s", {ApplicationTag, Utf16ToUtf8(correction.Message)}),
                    TOVLogger::LevelInfo);
    };
    // Image swipes log the correction in every case. Text swipes log it only when the animation is
    // on.
    if (forImage)
        logCorrection();
    // With the animation off, the message goes straight to a balloon and the player is never
    // started.
    if (!Settings().ReadShowWarningsAnimation()) {
        Balloon(correction.Message, BalloonWarning);
        return;
    }
    if (!forImage)
        logCorrection();
    bool played = false;
    try {
        const std::string file = services_.WriteWarningFile(Settings().GetWorkingDirectory(), correction.Message);
        played = services_.RunTutorialPlayer(correction.ErrorRow, file);
    } catch (const std::exception& e) {
        logger_.AddAlertLine(Tagged(ApplicationTag, e.what()));
    }
    // Without the player the warning still reaches the user.
    if (!played)
        Balloon(correction.Message, BalloonWarning);
}

void TResultDelivery::HandleImageReady(const TBitmap& lineImage)
{
    const TSettings& settings = Settings();
    window_.ShowLastScanPreview();
    Log("on image ready called");
    window_.CancelNotify();
    // Flags are cleared before the empty-image check, so an empty image leaves none from an
    // earlier swipe.
    flags_ = 0;
    // A zero-width image has nothing to paste, so the notifier is freed and no analysis runs.
    if (lineImage.Width() == 0) {
        window_.FreeNotify();
        return;
    }
    // The picture keeps the grey palette of the line image.
    const TBitmap picture = settings.GetEnableWhitespacePadding() ? PadToMinimalWidth(lineImage, window_.MinimalWidth())
                                                                  : lineImage;
    Log("ImageReady - image ready - place in clipboard");
    services_.PutPictureOnClipboard(picture);
    Log("ImageReady - image ready - Paste");
    // The collection page, when it is in front, pastes the image itself. Otherwise the paste chord
    // goes to the focused application.
    if (TPLImageCollectorFrame* collection = window_.CollectionInFront())
        collection->ActionPasteImageExecute();
    else
        services_.SimulatePaste();
    // The notifier is freed once the paste is done, before the analyser runs.
    window_.FreeNotify();

    if (settings.GetShowScanWarnings()) {
        flags_ = AskAnalyzer();
        if (flags_ != 0)
            ShowCorrection(true);
    }
}

std::u16string TResultDelivery::PickLongestWord(const std::u16string& text)
{
    std::u16string word = LongestWord(text);
    window_.SetStatusText(u"Word " + word + u" found at text " + text);
    // Lets pending events run so that the status text can be painted before the delivery goes on.
    QCoreApplication::processEvents();
    return word;
}

bool TResultDelivery::OpenRecognizedURL(const std::string& text)
{
    // Works in two stages. The repair table decides whether the text is an address at all, then
    // BrowserAddress decides whether it may be opened. The answer is false when either refuses or
    // the browser does not open it.
    const std::optional<std::string> address = RecognizedURLAddress(text);
    if (!address)
        return false;
    const std::optional<std::string> url = BrowserAddress(*address);
    return url && services_.OpenURL(*url);
}

bool TResultDelivery::OpenRecognizedMailAddress(const std::string& text)
{
    // False when the text has no "@", when it holds control characters, or when the mail program
    // does not open the link.
    const std::optional<std::string> link = RecognizedMailLink(text);
    return link && services_.OpenMailLink(*link);
}

} // namespace pl::app

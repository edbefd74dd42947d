/*
 * Pure decision functions for the main window, which tests can call without one. A fixed table
 * says which tray-menu entries are on in each menu row, and audio, Internet and service-address
 * checks can then switch entries off. DecideModes yields the selected and effective scan modes,
 * and MenuRowFor turns the effective mode and the pen state into the row that MenuEntryEnabled
 * reads. Only ServiceAddressesFromSettings and LocalizedText read the settings; the rest depends
 * only on its arguments.
 */
#include "PLFormMainRules.h"

#include "PLSettings.h"
#include "ResourceLocalizer.h"

#include <cmath>

namespace pl::app {

namespace {
constexpr std::array<bool, 3> On3{true, true, true};
constexpr std::array<bool, 3> TextImage{true, true, false};
constexpr std::array<bool, 3> TextOnly{true, false, false};
} // namespace

// Entries are looked up by position, so this order must match TTrayEntry exactly. Each Rows triple
// is text, image, disconnected, in TMenuRow order.
const std::array<TMenuEnableRule, TrayEntryCount> MenuEnableTable{{
    {"ActionSelectScanMode", false, false, TextImage},
    {"ActionSetScanText", false, false, On3},
    {"ActionSetScanImage", false, false, On3},
    {"MenuSeperators", false, false, TextImage},
    {"MenuSayOutLoud", true, false, TextOnly},
    {"ActionSpeakout", true, false, TextImage},
    {"MenuRate", false, false, On3},
    {"ActionRateHigh", false, false, On3},
    {"ActionRateLow", false, false, On3},
    {"MenuVolume", false, false, On3},
    {"ActionVolumeHigh", false, false, On3},
    {"ActionVolumeMedium", false, false, On3},
    {"ActionVolumeLow", false, false, On3},
    {"ActionToggleThesaurus", false, false, TextOnly},
    {"MenuTranslate", false, true, TextOnly},
    {"ActionToggleTranslate", false, false, TextOnly, TServiceNeed::Translation},
    {"ActionToggleDictionary", false, true, TextOnly},
    {"MenuSocialNetworks", false, true, TextOnly},
    {"ActionToggleTweet", false, false, TextOnly, TServiceNeed::Status},
    {"MenuLanguages", false, false, TextOnly},
    {"ActionImageCollector", false, false, TextImage},
    {"ActionSettings", false, false, On3},
    {"ActionUsersManual", false, false, On3},
    {"ActionShowTrainer", false, false, On3},
    {"ActionExit", false, false, On3},
}};

TServiceAddresses ServiceAddressesFromSettings()
{
    const TSettings& settings = Settings();
    // An address counts as set whenever its string is non-empty; its form is not checked.
    return {!settings.GetTranslationServiceAddress().empty(), !settings.GetStatusServiceAddress().empty()};
}

bool MenuEntryEnabled(int entry, TMenuRow row, bool audioPresent, bool internetConnected,
                      const TServiceAddresses& addresses)
{
    // at() throws std::out_of_range for an entry outside 0..TrayEntryCount-1, while row is cast to
    // an index without a check.
    const auto& rule = MenuEnableTable.at(static_cast<std::size_t>(entry));
    bool enabled = rule.Rows[static_cast<std::size_t>(row)];
    // Each requirement can only turn an entry off. For example, ActionToggleTranslate in the text
    // row starts true but ends false when no translation address is set.
    if (rule.NeedsAudio)
        enabled = enabled && audioPresent;
    if (rule.NeedsInternet)
        enabled = enabled && internetConnected;
    if (rule.NeedsService == TServiceNeed::Translation)
        enabled = enabled && addresses.Translation;
    if (rule.NeedsService == TServiceNeed::Status)
        enabled = enabled && addresses.Status;
    return enabled;
}

TMenuRow MenuRowFor(bool disconnected, std::int32_t effectiveMode)
{
    if (disconnected)
        return TMenuRow::Disconnected;
    // Any mode other than 1, including out-of-range values, gives the text row.
    return effectiveMode == 1 ? TMenuRow::Image : TMenuRow::Text;
}

int BalloonTimeoutSeconds(std::int32_t ms)
{
    // nearbyint rounds in the current rounding mode, half to even by default: 2500 ms gives 2.5
    // and then 2, while 3500 ms gives 4.
    return static_cast<int>(std::nearbyint(static_cast<double>(ms) / 1000.0));
}

bool IsTextState(std::int32_t effectiveMode)
{
    return effectiveMode != 1 && effectiveMode != 3;
}

TModeDecision DecideModes(const TModeInputs& in)
{
    TModeDecision out;
    // Values outside 0..8 are stored as 0, so -3 and 9 both become 0.
    out.StoredScanMode = (in.ScanMode < 0 || in.ScanMode > 8) ? 0 : in.ScanMode;
    out.Selected = out.StoredScanMode;
    // While the window is active with the collection page showing, mode 1 is forced unless the
    // stored mode is 4. StoredScanMode keeps the user's setting.
    if (in.WindowActive && out.StoredScanMode != 4 && in.CollectionPageActive) {
        // Every swipe goes into the collection as a picture.
        out.Effective = 1;
        out.Selected = 1;
    } else if (in.ScanOneWord) {
        // With one word, modes 1, 6 and 7 are kept. Any other mode, such as 5, gives Effective 2
        // and Selected 2, and stores 0.
        if (out.Selected == 1 || out.Selected == 6 || out.Selected == 7) {
            out.Effective = out.Selected;
        } else {
            // The thesaurus is stored as text mode with one word.
            out.Effective = 2;
            out.Selected = 2;
            out.StoredScanMode = 0;
        }
    } else {
        out.Effective = out.Selected;
    }
    return out;
}

std::int32_t DisplayedMode(bool windowActive, std::int32_t selected, std::int32_t storedScanMode)
{
    return windowActive ? selected : storedScanMode;
}

int VolumeMark(std::int32_t volume)
{
    // 0..30 marks Low, 31..75 Medium, and 76 or more High.
    return volume < 31 ? 0 : volume < 76 ? 1 : 2;
}

int RateMark(std::int32_t rate)
{
    // -2 and below marks Low, -1..1 Medium, and 2 or more High.
    return rate < -1 ? 0 : rate < 2 ? 1 : 2;
}

std::u16string CaptionWithValue(const std::u16string& caption, const std::u16string& value)
{
    return caption + u": " + value;
}

} // namespace pl::app

namespace pl::app {

std::u16string LocalizedText(int offset, std::u16string_view english)
{
    auto text = TResourceLocalizer::GetLocalizedString(
        TResourceLocalizer::LocalizationBase(Settings().GetLanguageGUI()), offset);
    // An empty lookup result falls back to the English text.
    return text.empty() ? std::u16string(english) : text;
}

} // namespace pl::app

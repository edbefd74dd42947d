#pragma once

// What the main window decides about scan modes, menu enables and balloons,
// as plain functions that tests drive without a window.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pl::app {

// The rows of the menu-enable table.
enum class TMenuRow { Text = 0, Image = 1, Disconnected = 2 };

// The tray-menu entries the table governs, in its order.
enum TTrayEntry : int {
    EntryScanMode,
    EntryTextScan,
    EntryImageScan,
    EntrySeperators,
    EntrySayOutLoudMenu,
    EntrySayOutLoud,
    EntryRate,
    EntryRateHigh,
    EntryRateLow,
    EntryVolume,
    EntryVolumeHigh,
    EntryVolumeMedium,
    EntryVolumeLow,
    EntryThesaurus,
    EntryTranslate,
    EntryTranslateText,
    EntryDictionary,
    EntrySocialNetworks,
    EntryTwitter,
    EntryLanguages,
    EntryImageCollector,
    EntrySettings,
    EntryUsersManual,
    EntryShowTrainer,
    EntryExit,
    TrayEntryCount
};

// The web service whose address an entry needs; with that address empty the
// entry could only fail, so it is disabled.
enum class TServiceNeed { None, Translation, Status };

struct TMenuEnableRule {
    const char* Name;      // the objectName of the entry's action
    bool NeedsAudio;       // enabled only where the computer has audio
    bool NeedsInternet;    // enabled only with an Internet connection
    std::array<bool, 3> Rows; // text, image, disconnected
    TServiceNeed NeedsService = TServiceNeed::None;
};
extern const std::array<TMenuEnableRule, TrayEntryCount> MenuEnableTable;

// Which service addresses are set ("Translation service address", "Status
// service address").
struct TServiceAddresses {
    bool Translation = false;
    bool Status = false;
};
TServiceAddresses ServiceAddressesFromSettings();

// Whether an entry is enabled when row is applied.
bool MenuEntryEnabled(int entry, TMenuRow row, bool audioPresent, bool internetConnected,
                      const TServiceAddresses& addresses);

// The row for a pen state and the effective mode.
TMenuRow MenuRowFor(bool disconnected, std::int32_t effectiveMode);

// A balloon's time-out in whole seconds: ms / 1000 rounded half to even.
int BalloonTimeoutSeconds(std::int32_t ms);

// The effective mode delivers text: every mode but 1 (image) and 3.
bool IsTextState(std::int32_t effectiveMode);

// The selected and effective modes for the settings and the window's state.
struct TModeInputs {
    std::int32_t ScanMode = 0;
    bool ScanOneWord = false;
    bool WindowActive = false;
    bool CollectionPageActive = false;
};
struct TModeDecision {
    std::int32_t StoredScanMode = 0; // "Scan Mode" as it must be stored
    std::int32_t Selected = 0;
    std::int32_t Effective = 0;
};
TModeDecision DecideModes(const TModeInputs& in);

// The mode shown to the user: the selected one when the window was active,
// else the stored "Scan Mode".
std::int32_t DisplayedMode(bool windowActive, std::int32_t selected, std::int32_t storedScanMode);

// The check marks of the speech submenus: 0 Low, 1 Medium, 2 High.
int VolumeMark(std::int32_t volume);
int RateMark(std::int32_t rate);

// "Penlyn scanner ..." texts and captions: "caption: value".
std::u16string CaptionWithValue(const std::u16string& caption, const std::u16string& value);

} // namespace pl::app

namespace pl::app {

// The interface-language text of offset n (id 1000 x ("LaguageGUI" + 1) + n);
// `english` where the string table has none.
std::u16string LocalizedText(int offset, std::u16string_view english);

} // namespace pl::app

#pragma once

// The user's settings, kept in the registry key \Software\Orvane\Settings of
// the current user. Each process holds one TSettings that caches the values:
// the constructor loads the whole key and writes the default of every
// missing value; getters answer from the cache; setters write only a changed
// value; the Read* operations re-read the few values that another process
// may change meanwhile.
//
// The two passwords are kept in a secret store (the Secret Service), never in
// the registry. The log-on start entry is the autostart file
// $XDG_CONFIG_HOME/autostart/Penlyn.desktop.

#include "PLSecretStore.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pl::platform {
class RegistryEditor;
}

namespace pl {

inline constexpr const char* SettingsKey = "\\Software\\Orvane\\Settings";

struct TSettingsOptions {
    // The scan manager's rule: a stored "Fail Level", "DoubleClick" or "Log
    // level flags" outside 0..255 fails the load instead of being cut to
    // its low 8 bits.
    bool CheckByteValues = false;
    // Where the passwords live; DefaultSecretStore() when empty.
    std::shared_ptr<ISecretStore> Secrets;
};

class TSettings {
public:
    // Loads the key, creating it when missing. A value of the wrong type, a
    // damaged registry file or a failure to find a working directory throws
    // EPLError "Error loading settings from registry" (with the cause
    // nested). When the key cannot be created at all, nothing is loaded and
    // every value stays false, 0 or empty.
    explicit TSettings(TSettingsOptions options = {});
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    bool GetFirstTimeRun() const { return FirstTimeRun; }
    void SetFirstTimeRun(bool value);
    std::int32_t GetLanguageGUI() const { return LanguageGUI; }
    void SetLanguageGUI(std::int32_t value);
    std::int32_t GetTranslationLanguage() const { return TranslationLanguage; }
    void SetTranslationLanguage(std::int32_t value);
    bool GetShowHints() const { return ShowHints; }
    void SetShowHints(bool value);
    bool GetActivateEmail() const { return ActivateEmail; }
    void SetActivateEmail(bool value);
    bool GetUseOnlyNumerics() const { return UseOnlyNumerics; }
    void SetUseOnlyNumerics(bool value);
    bool GetScanOneWord() const { return ScanOneWord; }
    void SetScanOneWord(bool value);
    bool GetActivateBrowser() const { return ActivateBrowser; }
    void SetActivateBrowser(bool value);
    bool GetVoiceEnabled() const { return VoiceEnabled; }
    void SetVoiceEnabled(bool value);
    std::int32_t GetLineSeperator() const { return LineSeperator; }
    void SetLineSeperator(std::int32_t value);
    bool GetScanFromLeft() const { return ScanFromLeft; }
    void SetScanFromLeft(bool value);
    std::int32_t GetScanMode() const { return ScanMode; }
    void SetScanMode(std::int32_t value);
    std::int32_t GetLanguage() const { return Language; }
    void SetLanguage(std::int32_t value);
    std::int32_t GetMinorLanguage() const { return MinorLanguage; }
    void SetMinorLanguage(std::int32_t value);
    std::int32_t GetTTSSpeed() const { return TTSSpeed; }
    void SetTTSSpeed(std::int32_t value);
    std::int32_t GetTTSVolume() const { return TTSVolume; }
    void SetTTSVolume(std::int32_t value);
    std::uint8_t GetDoubleClick() const { return DoubleClick; }
    const std::string& GetDoubleClickText() const { return DoubleClickText; }
    std::int32_t GetPasteWhitespacePadding() const { return PasteWhitespacePadding; }
    void SetPasteWhitespacePadding(std::int32_t value);
    bool GetEnableWhitespacePadding() const { return EnableWhitespacePadding; }
    void SetEnableWhitespacePadding(bool value);
    bool GetDetectCentralTextInColumns() const { return DetectCentralTextInColumns; }
    void SetDetectCentralTextInColumns(bool value);
    bool GetPrintHeaders() const { return PrintHeaders; }
    void SetPrintHeaders(bool value);
    bool GetPrintFooters() const { return PrintFooters; }
    void SetPrintFooters(bool value);
    const std::string& GetPrintHeadersText() const { return PrintHeadersText; }
    void SetPrintHeadersText(const std::string& value);
    const std::string& GetPrintFootersText() const { return PrintFootersText; }
    void SetPrintFootersText(const std::string& value);
    bool GetTrimSurroundingBlanks() const { return TrimSurroundingBlanks; }
    void SetTrimSurroundingBlanks(bool value);
    bool GetShowScanWarnings() const { return ShowScanWarnings; }
    void SetShowScanWarnings(bool value);
    bool GetShowWarningsAnimation() const { return ShowWarningsAnimation; }
    void SetShowWarningsAnimation(bool value);
    bool GetShowSplash() const { return ShowSplash; }
    void SetShowSplash(bool value);
    std::uint8_t GetLogLevelFlags() const { return LogLevelFlags; }
    bool GetEnhanceOCRAccuracy() const { return EnhanceOCRAccuracy; }
    void SetEnhanceOCRAccuracy(bool value);
    const std::string& GetUser1() const { return User1; }
    void SetUser1(const std::string& value);
    const std::string& GetUser2() const { return User2; }
    void SetUser2(const std::string& value);
    bool GetAutoUpdate() const { return AutoUpdate; }
    void SetAutoUpdate(bool value);
    const std::string& GetTranslationServiceAddress() const { return TranslationServiceAddress; }
    const std::string& GetStatusServiceAddress() const { return StatusServiceAddress; }
    const std::string& GetWebSiteAddress() const { return WebSiteAddress; }
    const std::string& GetSupportAddress() const { return SupportAddress; }
    const std::string& GetFAQAddress() const { return FAQAddress; }
    const std::string& GetSecondNetworkAddress() const { return SecondNetworkAddress; }
    // The dictionary program's command: words split at blanks, "%c" the
    // dictionary code of the scan language, "%w" the word.
    const std::string& GetDictionaryProgram() const { return DictionaryProgram; }

    // The passwords of the two posting accounts, from the secret store
    // ("Pass 1", "Pass 2"); fetched on first use.
    const std::string& GetPass1();
    void SetPass1(const std::string& value);
    const std::string& GetPass2();
    void SetPass2(const std::string& value);

    // The cached "Working directory" when it is an existing folder whose
    // "tmp" work folder is (or can be made) the user's own, mode 0700.
    // Otherwise the default working directory, which is then stored.
    std::string GetWorkingDirectory();
    void SetWorkingDirectory(const std::string& value);

    // Whether the autostart entry exists; setting it writes or removes it.
    bool GetStartUp();
    void SetStartUp(bool value);

    // Fresh reads of values that another process may have changed; a
    // missing value is written with its default.
    std::int32_t ReadLanguage();
    bool ReadShowWarningsAnimation();
    bool ReadEnhanceOCRAccuracy();
    bool ReadScanFromLeft();

    // Loaded only, for completeness.
    bool GetToolBarOnTop() const { return ToolBarOnTop; }
    std::int32_t GetTTSMode() const { return TTSMode; }
    std::uint8_t GetFailLevel() const { return FailLevel; }
    std::int32_t GetOCREngine() const { return OCREngine; }
    const std::string& GetApplicationVersion() const { return ApplicationVersion; }
    const std::string& GetPatchVersion() const { return PatchVersion; }

private:
    void LoadFromRegistry();
    void LoadValues(platform::RegistryEditor& editor);
    template <class T>
    void SetValue(T& field, const T& value, const char* name);
    bool ReadBool(bool& field, const char* name, bool fallback);
    void StorePassword(std::string& field, bool& loaded, const std::string& value, const char* name);
    const std::string& LoadPassword(std::string& field, bool& loaded, const char* name);

    TSettingsOptions options_;

    bool FirstTimeRun = false;
    bool ShowHints = false;
    bool ActivateEmail = false;
    bool ToolBarOnTop = false;
    bool ActivateBrowser = false;
    bool VoiceEnabled = false;
    bool UseOnlyNumerics = false;
    bool ScanFromLeft = false;
    bool StartUp = false;
    bool ScanOneWord = false;
    bool EnableWhitespacePadding = false;
    bool DetectCentralTextInColumns = false;
    bool TrimSurroundingBlanks = false;
    std::int32_t PasteWhitespacePadding = 0;
    std::int32_t LineSeperator = 0;
    std::int32_t TTSMode = 0;
    std::int32_t TTSVolume = 0;
    std::int32_t TTSSpeed = 0;
    std::int32_t ScanMode = 0;
    std::uint8_t FailLevel = 0;
    std::int32_t Language = 0;
    std::int32_t MinorLanguage = 0;
    std::int32_t OCREngine = 0;
    bool PrintHeaders = false;
    bool PrintFooters = false;
    std::string PrintHeadersText;
    std::string PrintFootersText;
    std::uint8_t DoubleClick = 0;
    std::string DoubleClickText;
    bool ShowScanWarnings = false;
    bool ShowWarningsAnimation = false;
    std::int32_t LanguageGUI = 0;
    std::int32_t TranslationLanguage = 0;
    bool ShowSplash = false;
    std::string WorkingDirectory;
    std::uint8_t LogLevelFlags = 0;
    bool EnhanceOCRAccuracy = false;
    std::string User1;
    std::string Pass1;
    std::string User2;
    std::string Pass2;
    std::string ApplicationVersion;
    std::string PatchVersion;
    bool AutoUpdate = false;
    std::string TranslationServiceAddress;
    std::string StatusServiceAddress;
    std::string WebSiteAddress;
    std::string SupportAddress;
    std::string FAQAddress;
    std::string SecondNetworkAddress;
    std::string DictionaryProgram;

    bool pass1Loaded_ = false;
    bool pass2Loaded_ = false;
};

// The default working directory: "Penlyn130" in the first of the user's
// data folder, documents folder and cache folder where it exists or can be
// created, with its "tmp" work folder (mode 0700). Throws EPLError.
std::string GetDefaultWorkingDirectory();

// The autostart entry that starts the product at log-on, and its Exec line
// for a program path (quoted as desktop entries require).
std::string StartUpEntryPath();
std::string StartUpExecLine(const std::string& program);

// Start-up of the module in every program: creates the process's TSettings,
// resets "Scan Mode" to 0 and "Scan One Word" to false in the registry, and
// resolves the working directory and the work-file paths. Throws EPLError.
void InitializeSettings(TSettingsOptions options = {});
// Frees the process's TSettings (at program end).
void FinalizeSettings();

// The process's TSettings; throws EPLError before InitializeSettings.
TSettings& Settings();

struct TWorkFiles {
    std::string LoiToUser;  // <working directory>/tmp/loi-toUser.bmp
    std::string LoiToOCR;   // <working directory>/tmp/loi-toOCR.bmp
    std::string Loi;        // <working directory>/tmp/loi.bmp
    std::string LoiBands;   // <working directory>/tmp/loi-bands.bmp
    std::string Raw;        // <working directory>/tmp/raw.bmp
};

inline constexpr const char* WorkSubFolder = "/tmp";
// The working directory resolved at start-up, the work folder W (working
// directory + "/tmp") and the work-file paths.
const std::string& WorkingDirectory();
std::string WorkFolder();
const TWorkFiles& WorkFiles();

} // namespace pl

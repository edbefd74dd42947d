/*
 * Loads the user's settings from the current-user registry key into cached fields, writing the
 * default of each missing value in the same update, and writes a setter's value back only when it
 * changes. Passwords bypass the registry and go through a secret store, fetched on first use. It
 * also resolves the working folder and creates its tmp subfolder with owner-only permissions, and
 * it manages the desktop autostart entry. It holds the process-wide TSettings and work-file paths:
 * InitializeSettings must run before Settings(), WorkingDirectory() or WorkFiles() give anything
 * useful.
 */
#include "PLSettings.h"

#include "PLConsts.h"
#include "PLUtilFunctions.h"
#include "folders/Folders.h"
#include "registry/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pl {

namespace fs = std::filesystem;
using platform::RegistryEditor;
using platform::RegistryError;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

constexpr const char* kLoadError = "Error loading settings from registry";
constexpr const char* kFatalDeviceFailure =
    "Fatal device failure.  Please check your installation before retrying. ";
constexpr const char* kDefaultFootersText = "Printed with Penlyn on [date] at [time]";
// Names the passwords are kept under in the secret store, not registry value names.
constexpr const char* kPassword1 = "Pass 1";
constexpr const char* kPassword2 = "Pass 2";

// A key that cannot be opened gives nothing instead of throwing. Loading then leaves the fields at
// their initial values, and setters change only memory.
std::optional<RegistryKey> createSettingsKey()
{
    try {
        return RegistryKey::create(RegistryHive::CurrentUser, SettingsKey);
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

// Writes a cached field in its registry form, to a key or inside an update.
template <class Target>
void writeTyped(Target& key, const char* name, bool value)
{
    // Booleans are stored as DWORD 1 or 0; reading treats any non-zero DWORD as true.
    key.writeDWord(name, value ? 1 : 0);
}
template <class Target>
void writeTyped(Target& key, const char* name, std::int32_t value)
{
    // A negative value is stored as its two's-complement bit pattern: -1 becomes 0xFFFFFFFF, which
    // Stored casts back to -1.
    key.writeDWord(name, static_cast<std::uint32_t>(value));
}
template <class Target>
void writeTyped(Target& key, const char* name, std::uint8_t value)
{
    key.writeDWord(name, value);
}
template <class Target>
void writeTyped(Target& key, const char* name, const std::string& value)
{
    key.writeString(name, value);
}

// Reads each value of the table, writing the default of a missing one. All
// of it is one update of the key, so the defaults cost one write and a load
// that fails stores nothing.
class Loader {
public:
    // checkBytes decides whether an out-of-range byte value is an error or is silently cut to its
    // low eight bits.
    Loader(RegistryEditor& key, bool checkBytes) : key_(key), checkBytes_(checkBytes) {}

    // Reads without writing a default, for values whose repair the caller handles itself.
    std::optional<std::int32_t> Stored(const char* name)
    {
        if (auto value = key_.readDWord(name))
            return static_cast<std::int32_t>(*value);
        return std::nullopt;
    }

    bool Bool(const char* name, bool fallback)
    {
        if (auto value = key_.readDWord(name))
            return *value != 0;
        writeTyped(key_, name, fallback);
        return fallback;
    }

    std::int32_t Int(const char* name, std::int32_t fallback)
    {
        if (auto value = Stored(name))
            return *value;
        writeTyped(key_, name, fallback);
        return fallback;
    }

    // With checking on, a stored 300 throws. With checking off it gives 300 & 0xFF = 44, and a
    // stored -1 gives 255.
    std::uint8_t Byte(const char* name, std::uint8_t fallback)
    {
        if (auto value = Stored(name)) {
            if (checkBytes_ && (*value < 0 || *value > 255))
                throw EPLError(std::string("the value \"") + name + "\" is out of range");
            return static_cast<std::uint8_t>(*value & 0xFF);
        }
        writeTyped(key_, name, fallback);
        return fallback;
    }

    // The fallback is a callable so an expensive or throwing default, such as creating the default
    // working folder, runs only when the value is missing.
    template <class Default>
    std::string String(const char* name, const Default& fallback)
    {
        if (auto value = key_.readString(name))
            return *value;
        std::string computed = fallback();
        writeTyped(key_, name, computed);
        return computed;
    }

    std::string String(const char* name, const char* fallback)
    {
        return String(name, [fallback] { return std::string(fallback); });
    }

    // Overwrites unconditionally; used to store a repaired value.
    void Write(const char* name, std::int32_t value) { writeTyped(key_, name, value); }

private:
    RegistryEditor& key_;
    bool checkBytes_;
};

bool isDirectory(const fs::path& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder here.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes sure folder/tmp is a folder of this user with mode 0700 (creating it
// when missing). False when it cannot be made so: a work folder others can
// write to or own would let them feed swipes to the workers.
bool ensureWorkFolder(const fs::path& folder)
{
    const fs::path work = folder / "tmp";
    // mkdir's mode is narrowed by the umask, so a newly made folder never gets more than 0700 and
    // needs no further check.
    if (::mkdir(work.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link named tmp fails the folder test even when it
    // points at a folder.
    if (::lstat(work.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // An existing folder owned by this user with a wider mode is tightened to 0700 rather than
    // rejected.
    if ((st.st_mode & 0777) != 0700 && ::chmod(work.c_str(), 0700) != 0)
        return false;
    return true;
}

// Creates folder and the folders above it, the new ones with mode 0700.
bool makeFolders(const fs::path& folder)
{
    fs::path partial;
    // Builds the path one component at a time: "/a/b" checks "/", then "/a", then "/a/b". The root
    // is never created, and an EEXIST from a folder made in the meantime is accepted.
    for (const fs::path& part : folder) {
        partial /= part;
        if (partial == partial.root_path() || isDirectory(partial))
            continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && !(errno == EEXIST && isDirectory(partial)))
            return false;
    }
    return true;
}

fs::path configFolder()
{
    // Relative values are ignored in both variables; with neither usable the result is empty,
    // which turns the autostart entry off.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/')
        return value;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".config";
    return {};
}

// Desktop-entry quoting of one Exec argument: always in double quotes, with
// " ` $ \ escaped inside them, then the string escapes of the file format
// (each backslash doubled), and % doubled so no field code is seen.
std::string quoteExecArgument(const std::string& argument)
{
    // Example: /opt/x$y becomes "/opt/x\$y" here, then "/opt/x\\$y" after the second pass doubles
    // backslashes; a % in the path becomes %%.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += c;
    }
    return escaped;
}

bool writeFileAtomically(const fs::path& file, const std::string& text, mode_t mode)
{
    // The temporary file lives in the target's folder so the final rename stays on one file system
    // and replaces the entry in one step.
    std::string pattern = (file.parent_path() / ".Penlyn.desktop.XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with mode 0600, so the requested mode is applied before any data
    // is written.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried; a write returning 0 counts as failure so the
        // loop cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // close is called first in the expression, so the descriptor is closed even after a failed
    // write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(pattern.c_str(), file.c_str()) == 0;
    // On any failure the temporary file is removed and the existing entry is left untouched.
    if (!ok)
        ::unlink(pattern.c_str());
    return ok;
}

std::unique_ptr<TSettings>& globalSettings()
{
    static std::unique_ptr<TSettings> settings;
    return settings;
}

// Empty until InitializeSettings fills them; FinalizeSettings leaves them as they are.
std::string gWorkingDirectory;
TWorkFiles gWorkFiles;

} // namespace

TSettings::TSettings(TSettingsOptions options) : options_(std::move(options))
{
    if (!options_.Secrets)
        options_.Secrets = DefaultSecretStore();
    try {
        LoadFromRegistry();
    } catch (...) {
        // The registry or secret-store error stays reachable through std::rethrow_if_nested on the
        // EPLError.
        std::throw_with_nested(EPLError(kLoadError));
    }
}

void TSettings::LoadFromRegistry()
{
    std::optional<RegistryKey> key = createSettingsKey();
    if (!key)
        return;
    key->update([this](RegistryEditor& editor) { LoadValues(editor); });
}

void TSettings::LoadValues(RegistryEditor& editor)
{
    Loader load(editor, options_.CheckByteValues);

    FirstTimeRun = load.Bool("FirstTimeRun", true);
    // Registry value names are the stored keys; changing one would orphan the value users already
    // have.
    LanguageGUI = load.Int("LaguageGUI", 0);
    TranslationLanguage = load.Int("Translation Language", 0);
    ShowHints = load.Bool("ShowHints", true);
    ActivateEmail = load.Bool("ActivateEmail", false);
    ToolBarOnTop = load.Bool("ToolBarOnTop", false);
    UseOnlyNumerics = load.Bool("UseOnlyNumerics", true);
    ScanOneWord = load.Bool("Scan One Word", false);
    ActivateBrowser = load.Bool("ActivateBrowser", false);
    VoiceEnabled = load.Bool("Voice Enabled", true);

    LineSeperator = load.Int("Line Seperator", DefaultLineSeperator);
    // Example: a stored 7 gives DefaultLineSeperator in memory only.
    if (LineSeperator < 0 || LineSeperator > 4)
        LineSeperator = DefaultLineSeperator; // the registry keeps what it holds

    ScanFromLeft = load.Bool("Scan From Left", true);
    ScanMode = load.Int("Scan Mode", DefaultScanMode);
    // Read with the byte check, so a stored value outside 0-255 makes the whole load fail when
    // checking is on.
    FailLevel = load.Byte("Fail Level", 0);

    // "Language" backs two properties. A value beyond the table (or the
    // wizard's -1 for "nothing selected") is repaired to 1; 16 stays in the
    // registry but selects row 0.
    if (const auto stored = load.Stored("Language")) {
        // Example: a stored 20 becomes 1 and is written back. A stored 16 passes this check and
        // stays in the registry, and both Language and MinorLanguage then become 0 below.
        Language = *stored;
        if (Language < 0 || Language > 16) {
            Language = 1;
            load.Write("Language", 1);
        }
    } else {
        Language = 0;
        load.Write("Language", 0);
    }
    MinorLanguage = load.Int("Language", 1);
    if (Language >= 16)
        Language = 0;
    if (MinorLanguage >= 16)
        MinorLanguage = 0;

    TTSMode = load.Int("TTSMode", 0);
    TTSSpeed = load.Int("TTSSpeed", 5);
    TTSVolume = load.Int("TTSVolume", 5);
    // Unlike the line separator, a bad volume is repaired in the registry too: a stored 150
    // becomes 50 in both places.
    if (TTSVolume < 0 || TTSVolume > 100) {
        TTSVolume = 50;
        load.Write("TTSVolume", 50);
    }
    OCREngine = load.Int("OCR Engine", 0);
    DoubleClick = load.Byte("DoubleClick", 0);
    DoubleClickText = load.String("DoubleClickText", "");
    PasteWhitespacePadding = load.Int("Paste whitespace padding", 4000);
    EnableWhitespacePadding = load.Bool("Enable whitespace padding", true);
    DetectCentralTextInColumns = load.Bool("Detect central text in columns", false);
    PrintHeaders = load.Bool("Print headers", true);
    PrintFooters = load.Bool("Print footers", true);
    PrintHeadersText = load.String("Print headers text", "Page -[page]-");
    PrintFootersText = load.String("Print footers text", kDefaultFootersText);
    TrimSurroundingBlanks = load.Bool("Trim surrounding blanks", true);
    ShowScanWarnings = load.Bool("Show Scan Warnings", true);
    ShowWarningsAnimation = load.Bool("Show Warnings Animation", true);
    ShowSplash = load.Bool("Show splash", true);
    WorkingDirectory = load.String("Working directory", [] { return GetDefaultWorkingDirectory(); });
    LogLevelFlags = load.Byte("Log level flags", 24);
    EnhanceOCRAccuracy = load.Bool("Enhance OCR accuracy", false);
    User1 = load.String("User 1", "");
    User2 = load.String("User 2", "");
    // The passwords live in the secret store, read on first use.
    ApplicationVersion = load.String("Application Version", [] { return GetExeFileVersion(); });
    PatchVersion = load.String("Patch Version", "");
    AutoUpdate = load.Bool("Auto update", true);
    // The addresses of the services and web pages the tray program uses, and
    // the dictionary program; no service is built in, so the addresses are
    // empty until the user or the installer sets them.
    TranslationServiceAddress = load.String("Translation service address", "");
    StatusServiceAddress = load.String("Status service address", "");
    WebSiteAddress = load.String("Web site address", "");
    SupportAddress = load.String("Support address", "");
    FAQAddress = load.String("FAQ address", "");
    SecondNetworkAddress = load.String("Second network address", "");
    DictionaryProgram = load.String("Dictionary program", "goldendict %w");
}

template <class T>
void TSettings::SetValue(T& field, const T& value, const char* name)
{
    // An equal value causes no registry access. The field is set before the key is opened, so an
    // unopenable key leaves memory changed and the registry unchanged.
    if (field == value)
        return;
    field = value;
    std::optional<RegistryKey> key = createSettingsKey();
    if (!key)
        return;
    // Each setter writes its one value directly, outside any update.
    writeTyped(*key, name, value);
}

void TSettings::SetFirstTimeRun(bool value) { SetValue(FirstTimeRun, value, "FirstTimeRun"); }
void TSettings::SetLanguageGUI(std::int32_t value) { SetValue(LanguageGUI, value, "LaguageGUI"); }
void TSettings::SetTranslationLanguage(std::int32_t value)
{
    SetValue(TranslationLanguage, value, "Translation Language");
}
void TSettings::SetShowHints(bool value) { SetValue(ShowHints, value, "ShowHints"); }
void TSettings::SetActivateEmail(bool value) { SetValue(ActivateEmail, value, "ActivateEmail"); }
void TSettings::SetUseOnlyNumerics(bool value) { SetValue(UseOnlyNumerics, value, "UseOnlyNumerics"); }
void TSettings::SetScanOneWord(bool value) { SetValue(ScanOneWord, value, "Scan One Word"); }
void TSettings::SetActivateBrowser(bool value) { SetValue(ActivateBrowser, value, "ActivateBrowser"); }
void TSettings::SetVoiceEnabled(bool value) { SetValue(VoiceEnabled, value, "Voice Enabled"); }
void TSettings::SetLineSeperator(std::int32_t value) { SetValue(LineSeperator, value, "Line Seperator"); }
void TSettings::SetScanFromLeft(bool value) { SetValue(ScanFromLeft, value, "Scan From Left"); }
void TSettings::SetScanMode(std::int32_t value) { SetValue(ScanMode, value, "Scan Mode"); }
void TSettings::SetLanguage(std::int32_t value) { SetValue(Language, value, "Language"); }
void TSettings::SetMinorLanguage(std::int32_t value) { SetValue(MinorLanguage, value, "Language"); }
void TSettings::SetTTSSpeed(std::int32_t value) { SetValue(TTSSpeed, value, "TTSSpeed"); }
void TSettings::SetTTSVolume(std::int32_t value) { SetValue(TTSVolume, value, "TTSVolume"); }
void TSettings::SetPasteWhitespacePadding(std::int32_t value)
{
    SetValue(PasteWhitespacePadding, value, "Paste whitespace padding");
}
void TSettings::SetEnableWhitespacePadding(bool value)
{
    SetValue(EnableWhitespacePadding, value, "Enable whitespace padding");
}
void TSettings::SetDetectCentralTextInColumns(bool value)
{
    SetValue(DetectCentralTextInColumns, value, "Detect central text in columns");
}
void TSettings::SetPrintHeaders(bool value) { SetValue(PrintHeaders, value, "Print headers"); }
void TSettings::SetPrintFooters(bool value) { SetValue(PrintFooters, value, "Print footers"); }
void TSettings::SetPrintHeadersText(const std::string& value)
{
    SetValue(PrintHeadersText, value, "Print headers text");
}
void TSettings::SetPrintFootersText(const std::string& value)
{
    SetValue(PrintFootersText, value, "Print footers text");
}
void TSettings::SetTrimSurroundingBlanks(bool value)
{
    SetValue(TrimSurroundingBlanks, value, "Trim surrounding blanks");
}
void TSettings::SetShowScanWarnings(bool value) { SetValue(ShowScanWarnings, value, "Show Scan Warnings"); }
void TSettings::SetShowWarningsAnimation(bool value)
{
    SetValue(ShowWarningsAnimation, value, "Show Warnings Animation");
}
void TSettings::SetShowSplash(bool value) { SetValue(ShowSplash, value, "Show splash"); }
void TSettings::SetEnhanceOCRAccuracy(bool value)
{
    SetValue(EnhanceOCRAccuracy, value, "Enhance OCR accuracy");
}
void TSettings::SetUser1(const std::string& value) { SetValue(User1, value, "User 1"); }
void TSettings::SetUser2(const std::string& value) { SetValue(User2, value, "User 2"); }
void TSettings::SetAutoUpdate(bool value) { SetValue(AutoUpdate, value, "Auto update"); }
void TSettings::SetWorkingDirectory(const std::string& value)
{
    SetValue(WorkingDirectory, value, "Working directory");
}

const std::string& TSettings::LoadPassword(std::string& field, bool& loaded, const char* name)
{
    // Looked up once; a missing secret gives an empty string and still marks it loaded, so the
    // store is not asked again.
    if (!loaded) {
        field = options_.Secrets->Lookup(name).value_or("");
        loaded = true;
    }
    return field;
}

void TSettings::StorePassword(std::string& field, bool& loaded, const std::string& value, const char* name)
{
    // Loading first compares against the stored secret, so setting the current value costs no
    // store call; an empty value removes the secret.
    if (LoadPassword(field, loaded, name) == value)
        return;
    field = value;
    options_.Secrets->Store(name, value);
}

const std::string& TSettings::GetPass1() { return LoadPassword(Pass1, pass1Loaded_, kPassword1); }
void TSettings::SetPass1(const std::string& value) { StorePassword(Pass1, pass1Loaded_, value, kPassword1); }
const std::string& TSettings::GetPass2() { return LoadPassword(Pass2, pass2Loaded_, kPassword2); }
void TSettings::SetPass2(const std::string& value) { StorePassword(Pass2, pass2Loaded_, value, kPassword2); }

std::string TSettings::GetWorkingDirectory()
{
    // The stored folder is used only if it exists and its tmp subfolder passes the ownership and
    // mode check. Otherwise the default is created, saved and returned, and that step can throw.
    if (!WorkingDirectory.empty() && isDirectory(WorkingDirectory) && ensureWorkFolder(WorkingDirectory))
        return WorkingDirectory;
    const std::string folder = GetDefaultWorkingDirectory();
    SetWorkingDirectory(folder);
    return folder;
}

bool TSettings::GetStartUp()
{
    const std::string entry = StartUpEntryPath();
    struct stat st {};
    // Only a regular file counts; stat follows links, so a link to a regular file counts too.
    StartUp = !entry.empty() && ::stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return StartUp;
}

void TSettings::SetStartUp(bool value)
{
    const std::string entry = StartUpEntryPath();
    if (entry.empty())
        return;
    // A failed unlink, such as for an entry that does not exist, is ignored.
    if (!value) {
        ::unlink(entry.c_str());
        return;
    }
    // Creates the autostart folder and any missing parents with mode 0700 before writing the
    // entry.
    if (!makeFolders(fs::path(entry).parent_path()))
        return;
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Penlyn\n"
                             "Exec=" + StartUpExecLine(ProgramFolder() + "penlyn") + "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n";
    writeFileAtomically(entry, text, 0644);
}

bool TSettings::ReadBool(bool& field, const char* name, bool fallback)
{
    // Reads the registry anew instead of the cached field, so a change made by another process is
    // seen. Unlike createSettingsKey, a key that cannot be opened throws here.
    RegistryKey key = RegistryKey::create(RegistryHive::CurrentUser, SettingsKey);
    key.update([&](RegistryEditor& editor) {
        if (auto value = editor.readDWord(name)) {
            field = *value != 0;
        } else {
            field = fallback;
            writeTyped(editor, name, fallback);
        }
    });
    return field;
}

std::int32_t TSettings::ReadLanguage()
{
    RegistryKey key = RegistryKey::create(RegistryHive::CurrentUser, SettingsKey);
    key.update([&](RegistryEditor& editor) {
        // Returns the raw stored number without LoadValues' range repair: a stored 16 gives 16,
        // not 0.
        if (auto value = editor.readDWord("Language")) {
            Language = static_cast<std::int32_t>(*value);
        } else {
            Language = 0;
            writeTyped(editor, "Language", Language);
        }
    });
    return Language;
}

bool TSettings::ReadShowWarningsAnimation()
{
    return ReadBool(ShowWarningsAnimation, "Show Warnings Animation", true);
}
bool TSettings::ReadEnhanceOCRAccuracy() { return ReadBool(EnhanceOCRAccuracy, "Enhance OCR accuracy", false); }
bool TSettings::ReadScanFromLeft() { return ReadBool(ScanFromLeft, "Scan From Left", true); }

std::string GetDefaultWorkingDirectory()
{
    using platform::SpecialFolder;
    const SpecialFolder candidates[] = {SpecialFolder::CommonAppData, SpecialFolder::CommonDocuments,
                                        SpecialFolder::LocalAppData};
    fs::path chosen;
    // A candidate folder that is not known throws at once. A candidate whose folders cannot be
    // made moves on to the next; if none can be made, the last candidate's path goes to
    // ensureWorkFolder.
    for (const SpecialFolder which : candidates) {
        const std::optional<fs::path> base = platform::specialFolder(which);
        if (!base)
            throw EPLError(kFatalDeviceFailure);
        chosen = *base / "Penlyn130";
        if (makeFolders(chosen))
            break;
    }
    if (!ensureWorkFolder(chosen))
        throw EPLError("Cannot create the work folder " + (chosen / "tmp").string());
    return chosen.string();
}

std::string StartUpEntryPath()
{
    const fs::path config = configFolder();
    if (config.empty())
        return {};
    return (config / "autostart" / "Penlyn.desktop").string();
}

std::string StartUpExecLine(const std::string& program) { return quoteExecArgument(program); }

void InitializeSettings(TSettingsOptions options)
{
    // Everything that can throw runs before the global is replaced, so a failure leaves the
    // previous settings in place.
    auto settings = std::make_unique<TSettings>(std::move(options));
    // The scan mode and one-word scanning are reset at every start, and the setters write them
    // back only if they differ.
    settings->SetScanMode(DefaultScanMode);
    settings->SetScanOneWord(false);
    const std::string folder = settings->GetWorkingDirectory();
    globalSettings() = std::move(settings);
    gWorkingDirectory = folder;
    const std::string work = folder + WorkSubFolder;
    // The brace order follows the member order of TWorkFiles; all five paths sit in the work
    // subfolder.
    gWorkFiles = {work + "/loi-toUser.bmp", work + "/loi-toOCR.bmp", work + "/loi.bmp",
                  work + "/loi-bands.bmp", work + "/raw.bmp"};
}

void FinalizeSettings()
{
    // After this, Settings() throws until InitializeSettings runs again.
    globalSettings().reset();
}

TSettings& Settings()
{
    if (!globalSettings())
        throw EPLError("The settings are not initialised");
    return *globalSettings();
}

const std::string& WorkingDirectory() { return gWorkingDirectory; }
// Empty before initialisation, so callers cannot build a path relative to the current directory by
// mistake.
std::string WorkFolder() { return gWorkingDirectory.empty() ? std::string() : gWorkingDirectory + WorkSubFolder; }
const TWorkFiles& WorkFiles() { return gWorkFiles; }

} // namespace pl

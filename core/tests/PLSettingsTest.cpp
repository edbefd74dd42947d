/*
 * Tests for the settings store. TSettings loads every value from a per-user registry key, writes
 * missing ones with their defaults, applies range rules to what it caches, and writes back only
 * values that change; passwords go to a separate secret store instead. Each test gets a temporary
 * home and a counting secret store, builds TSettings from options() and checks the key, its
 * backing .values file or the cache. Tests that call InitializeSettings rely on TearDown's
 * FinalizeSettings so that the global settings do not carry over to the next test. Further tests
 * cover the working-directory fallbacks, start-up resets and the autostart entry.
 */
#include "PLConsts.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "registry/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pl;
using platform::RegistryError;
using platform::RegistryHive;
using platform::RegistryKey;
namespace fs = std::filesystem;

// Counts the writes that reach the secret store.
class CountingSecretStore : public TMemorySecretStore {
public:
    // Counts every call before handing it on, so tests can assert how many writes reached the
    // store. For example, setting the same password twice counts once, because the second call
    // never gets here.
    void Store(const std::string& name, const std::string& secret) override
    {
        ++stores;
        TMemorySecretStore::Store(name, secret);
    }
    // Number of Store calls since this store was made.
    int stores = 0;
};

class SettingsStore : public ::testing::Test {
protected:
    pltest::TempHome home;
    std::shared_ptr<CountingSecretStore> secrets = std::make_shared<CountingSecretStore>();

    // Runs after every test, including those that never call InitializeSettings, so a global
    // instance made by one test is not seen by the next.
    void TearDown() override { FinalizeSettings(); }

    // The first field, when true, makes out-of-range byte values throw during the load (see the
    // scan manager test); false loads them. The secret store is shared so tests can inspect it
    // after TSettings is gone.
    TSettingsOptions options() const { return {false, secrets}; }
    RegistryKey key() { return RegistryKey::create(RegistryHive::CurrentUser, SettingsKey); }
    // The key keeps its values in this file; tests read, damage or stat it directly.
    fs::path keyFile() { return key().folder() / ".values"; }
    // A changed inode shows that the file was rewritten. The no-write test relies on each registry
    // write replacing the file.
    ino_t keyInode()
    {
        struct stat st {};
        EXPECT_EQ(stat(keyFile().c_str(), &st), 0);
        return st.st_ino;
    }
    fs::path defaultFolder() const { return home.path() / ".local/share/Penlyn130"; }
};

using Expected = std::variant<std::uint32_t, std::string>;

// On an empty key, the first load writes every default, and values() returns them in the order
// they were loaded.
TEST_F(SettingsStore, AnEmptyKeyIsFilledWithEveryDefaultInLoadingOrder)
{
    TSettings settings(options());
    const std::vector<std::pair<std::string, Expected>> expected{
        {"FirstTimeRun", 1u},
        {"LaguageGUI", 0u},
        {"Translation Language", 0u},
        {"ShowHints", 1u},
        {"ActivateEmail", 0u},
        {"ToolBarOnTop", 0u},
        {"UseOnlyNumerics", 1u},
        {"Scan One Word", 0u},
        {"ActivateBrowser", 0u},
        {"Voice Enabled", 1u},
        {"Line Seperator", 2u},
        {"Scan From Left", 1u},
        {"Scan Mode", 0u},
        {"Fail Level", 0u},
        {"Language", 0u},
        {"TTSMode", 0u},
        {"TTSSpeed", 5u},
        {"TTSVolume", 5u},
        {"OCR Engine", 0u},
        {"DoubleClick", 0u},
        {"DoubleClickText", std::string()},
        {"Paste whitespace padding", 4000u},
        {"Enable whitespace padding", 1u},
        {"Detect central text in columns", 0u},
        {"Print headers", 1u},
        {"Print footers", 1u},
        {"Print headers text", std::string("Page -[page]-")},
        {"Print footers text", std::string("Printed with Penlyn on [date] at [time]")},
        {"Trim surrounding blanks", 1u},
        {"Show Scan Warnings", 1u},
        {"Show Warnings Animation", 1u},
        {"Show splash", 1u},
        {"Working directory", defaultFolder().string()},
        {"Log level flags", 24u},
        {"Enhance OCR accuracy", 0u},
        {"User 1", std::string()},
        {"User 2", std::string()},
        {"Application Version", GetExeFileVersion()},
        {"Patch Version", std::string()},
        {"Auto update", 1u},
        {"Translation service address", std::string()},
        {"Status service address", std::string()},
        {"Web site address", std::string()},
        {"Support address", std::string()},
        {"FAQ address", std::string()},
        {"Second network address", std::string()},
        {"Dictionary program", std::string("goldendict %w")},
    };
    RegistryKey stored = key();
    const auto values = stored.values();
    // ASSERT rather than EXPECT, so the loop below never indexes past the stored values when a
    // value is missing.
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, value] = expected[i];
        EXPECT_EQ(values[i].name, name) << i;
        // The variant picks the reader: DWORD entries go through readDWord, string entries through
        // readString.
        if (const auto* number = std::get_if<std::uint32_t>(&value))
            EXPECT_EQ(stored.readDWord(name), *number) << name;
        else
            EXPECT_EQ(stored.readString(name), std::get<std::string>(value)) << name;
    }
    // The default working directory exists with its private work folder.
    struct stat st {};
    // The load also creates the default folder's tmp folder. Masking with 0777 drops the file-type
    // bits, so only the permission bits are compared.
    ASSERT_EQ(stat((defaultFolder() / "tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The cache agrees with what was written.
    EXPECT_TRUE(settings.GetFirstTimeRun());
    EXPECT_EQ(settings.GetLineSeperator(), 2);
    EXPECT_EQ(settings.GetPasteWhitespacePadding(), 4000);
    EXPECT_EQ(settings.GetLogLevelFlags(), 24);
    EXPECT_EQ(settings.GetMinorLanguage(), 0);
    EXPECT_EQ(settings.GetTTSVolume(), 5);
}

// Each case stores one raw value, loads, then checks both the cached getter and what the registry
// holds afterwards. Some rules repair only the cache, others also rewrite the registry.
TEST_F(SettingsStore, LoadRulesRepairOrKeepOutOfRangeValues)
{
    struct Case {
        const char* name;
        std::int32_t stored;
        std::function<std::int32_t(const TSettings&)> cached;
        std::int32_t expectedCache;
        std::int32_t expectedRegistry;
    };
    const auto lineSeperator = [](const TSettings& s) { return s.GetLineSeperator(); };
    const auto language = [](const TSettings& s) { return s.GetLanguage(); };
    const auto minorLanguage = [](const TSettings& s) { return s.GetMinorLanguage(); };
    const auto volume = [](const TSettings& s) { return s.GetTTSVolume(); };
    const auto logFlags = [](const TSettings& s) { return std::int32_t(s.GetLogLevelFlags()); };
    const auto doubleClick = [](const TSettings& s) { return std::int32_t(s.GetDoubleClick()); };
    // Examples: Language 16 caches 0 but stays 16 in the registry, while 17 or a negative becomes
    // 1 in both. TTSVolume outside 0..100 becomes 50 in both. Log flags 0x1FF cache 0xFF, and
    // DoubleClick 258 (0x102) caches 2, both keeping the low byte while the registry keeps the raw
    // value.
    const Case cases[] = {
        {"Line Seperator", 5, lineSeperator, 2, 5},
        {"Line Seperator", -1, lineSeperator, 2, -1},
        {"Line Seperator", 4, lineSeperator, 4, 4},
        {"Language", 16, language, 0, 16},
        {"Language", 16, minorLanguage, 0, 16},
        {"Language", 17, language, 1, 1},
        {"Language", 17, minorLanguage, 1, 1},
        {"Language", -3, language, 1, 1},
        {"Language", -1, minorLanguage, 1, 1},
        {"Language", 15, language, 15, 15},
        {"Language", 15, minorLanguage, 15, 15},
        {"TTSVolume", 101, volume, 50, 50},
        {"TTSVolume", -1, volume, 50, 50},
        {"TTSVolume", 100, volume, 100, 100},
        {"TTSVolume", 0, volume, 0, 0},
        {"Log level flags", 0x1FF, logFlags, 0xFF, 0x1FF},
        {"DoubleClick", 258, doubleClick, 2, 258},
    };
    for (const Case& c : cases) {
        // Each case gets its own temporary home, so earlier cases' values do not reach this load.
        pltest::TempHome fresh;
        // Negative values go through the uint32 cast, so -1 is stored as 0xFFFFFFFF and read back
        // as -1 by the int32 getters.
        key().writeDWord(c.name, static_cast<std::uint32_t>(c.stored));
        TSettings settings(options());
        EXPECT_EQ(c.cached(settings), c.expectedCache) << c.name << " " << c.stored;
        EXPECT_EQ(key().readDWord(c.name), static_cast<std::uint32_t>(c.expectedRegistry))
            << c.name << " " << c.stored;
    }
}

// With the first option true, 256 or -1 in any of these three values throws EPLError. With it
// false, the same value loads.
TEST_F(SettingsStore, TheScanManagersBuildRefusesOutOfRangeByteValues)
{
    for (const char* name : {"Fail Level", "DoubleClick", "Log level flags"}) {
        for (const std::int32_t stored : {256, -1}) {
            pltest::TempHome fresh;
            key().writeDWord(name, static_cast<std::uint32_t>(stored));
            EXPECT_THROW(TSettings({true, secrets}), EPLError) << name << " " << stored;
            EXPECT_NO_THROW(TSettings({false, secrets})) << name;
        }
    }
}

// The load's own error, with the registry's reason nested inside it.
std::string loadFailure(const TSettingsOptions& options, std::string* cause = nullptr)
{
    try {
        // The constructor is the whole load; returning from it means no error.
        TSettings settings(options);
    } catch (const EPLError& e) {
        try {
            // If e carries a nested exception, this rethrows it and the inner catch records its
            // message. Otherwise nothing is thrown and cause stays unchanged.
            std::rethrow_if_nested(e);
        } catch (const std::exception& inner) {
            if (cause)
                *cause = inner.what();
        }
        return e.what();
    }
    return "no error";
}

// Each lambda stores one value with a type other than its default's. The load reports the generic
// message with a nested cause containing "not a", and the values written before it are still there
// afterwards.
TEST_F(SettingsStore, AValueOfTheWrongTypeFailsTheLoadAndKeepsTheOthers)
{
    const std::vector<std::function<void(RegistryKey&)>> wrong{
        [](RegistryKey& k) { k.writeString("Scan Mode", "3"); },
        [](RegistryKey& k) { k.writeDWord("Working directory", 1); },
        [](RegistryKey& k) { k.writeBinary("FirstTimeRun", {1}); },
        [](RegistryKey& k) { k.writeString("Auto update", "yes"); },
    };
    for (const auto& write : wrong) {
        pltest::TempHome fresh;
        RegistryKey k = key();
        k.writeString("User 1", "ann");
        k.writeDWord("TTSSpeed", 7);
        write(k);
        std::string cause;
        EXPECT_EQ(loadFailure(options(), &cause), "Error loading settings from registry");
        EXPECT_NE(cause.find("not a"), std::string::npos) << cause;
        EXPECT_EQ(k.readString("User 1"), "ann");
        EXPECT_EQ(k.readDWord("TTSSpeed"), 7u);
    }
}

// Text appended to the values file makes the load fail with a "damaged" cause. The file is left
// byte for byte as it was.
TEST_F(SettingsStore, AHandDamagedRegistryFileFailsTheLoadAndStaysAsItWas)
{
    RegistryKey k = key();
    k.writeString("User 1", "ann");
    const std::string damaged = pltest::readFile(keyFile()) + "}}} nonsense typed by hand\n";
    pltest::writeFile(keyFile(), damaged);
    std::string cause;
    EXPECT_EQ(loadFailure(options(), &cause), "Error loading settings from registry");
    EXPECT_NE(cause.find("damaged"), std::string::npos) << cause;
    EXPECT_EQ(pltest::readFile(keyFile()), damaged);
}

// The setter updates the cache before the write fails. The RegistryError carries the Damaged code
// and the file keeps its damaged bytes.
TEST_F(SettingsStore, ASetterOnADamagedFileFailsWithoutTouchingIt)
{
    TSettings settings(options());
    const std::string damaged = pltest::readFile(keyFile()) + "garbage\n";
    pltest::writeFile(keyFile(), damaged);
    try {
        settings.SetTTSSpeed(9);
        FAIL() << "no error";
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.code(), RegistryError::Code::Damaged);
    }
    EXPECT_EQ(settings.GetTTSSpeed(), 9);
    EXPECT_EQ(pltest::readFile(keyFile()), damaged);
}

// XDG_CONFIG_HOME points at a regular file, so the key cannot be created. Construction still
// succeeds, and the getters return zero and empty values rather than the defaults.
TEST_F(SettingsStore, AKeyThatCannotBeCreatedLoadsNothingAndSettersOnlyCache)
{
    pltest::ScopedEnv env;
    pltest::writeFile(home.path() / "not-a-folder", "x");
    env.set("XDG_CONFIG_HOME", (home.path() / "not-a-folder").string());
    TSettings settings(options());
    EXPECT_FALSE(settings.GetFirstTimeRun());
    EXPECT_EQ(settings.GetTTSSpeed(), 0);
    EXPECT_EQ(settings.GetPrintHeadersText(), "");
    EXPECT_NO_THROW(settings.SetTTSSpeed(3));
    EXPECT_EQ(settings.GetTTSSpeed(), 3);
}

// Each setter gets the value the key already holds. The unchanged inode and a store count of 0
// show that neither the file nor the secret store was written.
TEST_F(SettingsStore, SettingACurrentValueWritesNothing)
{
    TSettings settings(options());
    const std::string workingDirectory = settings.GetWorkingDirectory();
    const std::vector<std::pair<const char*, std::function<void()>>> unchanged{
        {"bool", [&] { settings.SetFirstTimeRun(true); }},
        {"int", [&] { settings.SetTTSSpeed(5); }},
        {"separator", [&] { settings.SetLineSeperator(2); }},
        {"language", [&] { settings.SetLanguage(0); }},
        {"minor language", [&] { settings.SetMinorLanguage(0); }},
        {"text", [&] { settings.SetPrintHeadersText("Page -[page]-"); }},
        {"empty text", [&] { settings.SetUser1(""); }},
        {"working directory", [&] { settings.SetWorkingDirectory(workingDirectory); }},
        {"password", [&] { settings.SetPass1(""); }},
    };
    const ino_t before = keyInode();
    for (const auto& [name, set] : unchanged) {
        set();
        EXPECT_EQ(keyInode(), before) << name;
    }
    EXPECT_EQ(secrets->stores, 0);
}

// -5 is written as its two's-complement DWORD. SetMinorLanguage writes the "Language" value, the
// same value GetLanguage reads on the fresh load.
TEST_F(SettingsStore, SettingANewValueWritesIt)
{
    TSettings settings(options());
    settings.SetScanFromLeft(false);
    settings.SetPasteWhitespacePadding(-5);
    // Non-ASCII bytes must come back from the registry unchanged.
    settings.SetPrintFootersText("Seite [page] \xc3\xa4");
    settings.SetMinorLanguage(7);
    RegistryKey k = key();
    EXPECT_EQ(k.readDWord("Scan From Left"), 0u);
    EXPECT_EQ(k.readDWord("Paste whitespace padding"), static_cast<std::uint32_t>(-5));
    EXPECT_EQ(k.readString("Print footers text"), "Seite [page] \xc3\xa4");
    EXPECT_EQ(k.readDWord("Language"), 7u);
    // A fresh load sees them.
    TSettings again(options());
    EXPECT_FALSE(again.GetScanFromLeft());
    EXPECT_EQ(again.GetPasteWhitespacePadding(), -5);
    EXPECT_EQ(again.GetLanguage(), 7);
}

// The third call repeats Pass 1's current value, so only two writes reach the store. The registry
// file must contain neither the password texts nor their names.
TEST_F(SettingsStore, PasswordsLiveInTheSecretStoreNeverInTheRegistry)
{
    {
        TSettings settings(options());
        settings.SetPass1("first secret");
        settings.SetPass2("second secret");
        settings.SetPass1("first secret");
        EXPECT_EQ(secrets->stores, 2);
    }
    // These lookups run after settings is destroyed, so the passwords outlive the TSettings that
    // stored them.
    EXPECT_EQ(secrets->Lookup("Pass 1"), "first secret");
    EXPECT_EQ(secrets->Lookup("Pass 2"), "second secret");
    const std::string file = pltest::readFile(keyFile());
    EXPECT_EQ(file.find("secret"), std::string::npos);
    EXPECT_EQ(file.find("Kmbn"), std::string::npos);
    EXPECT_EQ(file.find("Pass"), std::string::npos);

    TSettings again(options());
    EXPECT_EQ(again.GetPass1(), "first secret");
    EXPECT_EQ(again.GetPass2(), "second secret");
    // An empty password removes the entry, so Lookup then reports nothing.
    again.SetPass2("");
    EXPECT_FALSE(secrets->Lookup("Pass 2"));
}

// The session bus address names a socket that does not exist and DISPLAY is unset, so no secret
// service can be reached. The store then keeps passwords in memory for the session only.
TEST_F(SettingsStore, WithoutASecretServiceAPasswordIsKeptForTheSession)
{
    pltest::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string());
    env.unset("DISPLAY");
    TSecretServiceStore store;
    store.Store("Pass 1", "kept here");
    EXPECT_TRUE(store.SessionOnly());
    EXPECT_EQ(store.Lookup("Pass 1"), "kept here");
    EXPECT_FALSE(store.Lookup("Pass 2"));
}

// Get returns the cache, while Read fetches from the registry and updates the cache, as the second
// Get shows. Re-reads apply no range rule, and a value deleted meanwhile is written back with its
// default.
TEST_F(SettingsStore, ReReadsSeeAnotherWritersValues)
{
    TSettings settings(options());
    TSettings other(options());
    other.SetShowWarningsAnimation(false);
    other.SetEnhanceOCRAccuracy(true);
    other.SetScanFromLeft(false);
    key().writeDWord("Language", 16);
    EXPECT_TRUE(settings.GetShowWarningsAnimation());
    EXPECT_FALSE(settings.ReadShowWarningsAnimation());
    EXPECT_FALSE(settings.GetShowWarningsAnimation());
    EXPECT_TRUE(settings.ReadEnhanceOCRAccuracy());
    EXPECT_FALSE(settings.ReadScanFromLeft());
    EXPECT_EQ(settings.ReadLanguage(), 16); // no range rule on a re-read

    // A value removed meanwhile comes back with its default.
    RegistryKey k = key();
    k.deleteValue("Show Warnings Animation");
    k.deleteValue("Language");
    EXPECT_TRUE(settings.ReadShowWarningsAnimation());
    EXPECT_EQ(k.readDWord("Show Warnings Animation"), 1u);
    EXPECT_EQ(settings.ReadLanguage(), 0);
    EXPECT_EQ(k.readDWord("Language"), 0u);
}

// Once the chosen folder is removed, the getter returns the default folder, creates its tmp folder
// and stores that path in the key.
TEST_F(SettingsStore, ADeletedWorkingDirectoryIsReplacedByTheDefault)
{
    const fs::path chosen = home.path() / "my work";
    fs::create_directories(chosen);
    key().writeString("Working directory", chosen.string());
    TSettings settings(options());
    EXPECT_EQ(settings.GetWorkingDirectory(), chosen.string());
    EXPECT_TRUE(fs::is_directory(chosen / "tmp"));

    fs::remove_all(chosen);
    EXPECT_EQ(settings.GetWorkingDirectory(), defaultFolder().string());
    EXPECT_TRUE(fs::is_directory(defaultFolder() / "tmp"));
    EXPECT_EQ(key().readString("Working directory"), defaultFolder().string());
}

// An existing tmp folder with all permission bits is reduced to owner-only access when the
// settings load.
TEST_F(SettingsStore, TheWorkFolderIsMadePrivate)
{
    const fs::path chosen = home.path() / "work";
    fs::create_directories(chosen / "tmp");
    fs::permissions(chosen / "tmp", fs::perms::all);
    key().writeString("Working directory", chosen.string());
    TSettings settings(options());
    EXPECT_EQ(settings.GetWorkingDirectory(), chosen.string());
    EXPECT_EQ(fs::status(chosen / "tmp").permissions() & fs::perms::all, fs::perms::owner_all);
}

// Only root can hand the tmp folder to another user's id. The load then falls back to the default
// working directory.
TEST_F(SettingsStore, AWorkFolderOfAnotherUserIsNotUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    const fs::path chosen = home.path() / "shared";
    fs::create_directories(chosen / "tmp");
    ASSERT_EQ(chown((chosen / "tmp").c_str(), 65534, 65534), 0);
    key().writeString("Working directory", chosen.string());
    TSettings settings(options());
    EXPECT_EQ(settings.GetWorkingDirectory(), defaultFolder().string());
}

// The candidates are tried in order: the data folder, then the documents folder, then the cache
// folder. A path below a regular file cannot be created, so the next candidate is used; when all
// three are blocked, the call throws EPLError.
TEST_F(SettingsStore, TheDefaultWorkingDirectoryFallsBackThroughTheSpecialFolders)
{
    pltest::ScopedEnv env;
    pltest::writeFile(home.path() / "file", "x");
    const fs::path blocked = home.path() / "file" / "below";
    const fs::path documents = home.path() / "Documents";
    const fs::path cache = home.path() / ".cache";
    struct Case {
        const char* name;
        fs::path data, docs, cacheFolder, expected;
    } cases[] = {
        {"data folder", home.path() / "data", documents, cache, home.path() / "data/Penlyn130"},
        {"documents", blocked, documents, cache, documents / "Penlyn130"},
        {"cache", blocked, blocked, cache, cache / "Penlyn130"},
    };
    for (const Case& c : cases) {
        env.set("XDG_DATA_HOME", c.data.string());
        env.set("XDG_DOCUMENTS_DIR", c.docs.string());
        env.set("XDG_CACHE_HOME", c.cacheFolder.string());
        EXPECT_EQ(GetDefaultWorkingDirectory(), c.expected.string()) << c.name;
        EXPECT_TRUE(fs::is_directory(c.expected / "tmp")) << c.name;
    }
    env.set("XDG_CACHE_HOME", blocked.string());
    EXPECT_THROW(GetDefaultWorkingDirectory(), EPLError);
}

// InitializeSettings resets Scan Mode and Scan One Word in the registry and in the global
// Settings(). An instance that already exists keeps its cached 3 and true.
TEST_F(SettingsStore, StartUpResetsScanModeAndOneWordInTheRegistryOnly)
{
    TSettings mainProgram(options());
    mainProgram.SetScanMode(3);
    mainProgram.SetScanOneWord(true);
    EXPECT_EQ(key().readDWord("Scan Mode"), 3u);

    // A worker starting now.
    InitializeSettings(options());
    EXPECT_EQ(key().readDWord("Scan Mode"), 0u);
    EXPECT_EQ(key().readDWord("Scan One Word"), 0u);
    EXPECT_EQ(pl::Settings().GetScanMode(), 0);
    EXPECT_EQ(mainProgram.GetScanMode(), 3);
    EXPECT_TRUE(mainProgram.GetScanOneWord());

    EXPECT_EQ(WorkingDirectory(), defaultFolder().string());
    EXPECT_EQ(WorkFolder(), (defaultFolder() / "tmp").string());
    EXPECT_EQ(WorkFiles().LoiToOCR, (defaultFolder() / "tmp/loi-toOCR.bmp").string());
    EXPECT_EQ(WorkFiles().Raw, (defaultFolder() / "tmp/raw.bmp").string());
}

// A failed start-up leaves no global instance, so Settings() then throws too.
TEST_F(SettingsStore, StartUpOnADamagedRegistryStopsWithTheLoadError)
{
    key();
    pltest::writeFile(keyFile(), "nonsense");
    try {
        InitializeSettings(options());
        FAIL() << "no error";
    } catch (const EPLError& e) {
        EXPECT_STREQ(e.what(), "Error loading settings from registry");
    }
    EXPECT_THROW(pl::Settings(), EPLError);
}

// Turning start-up on writes a desktop entry under the autostart folder whose Exec line is
// StartUpExecLine of the program path. Turning it off deletes the file.
TEST_F(SettingsStore, TheLogOnEntryIsAnAutostartFileStartingTheProgram)
{
    TSettings settings(options());
    const fs::path entry = home.path() / ".config/autostart/Penlyn.desktop";
    EXPECT_EQ(StartUpEntryPath(), entry.string());
    EXPECT_FALSE(settings.GetStartUp());

    settings.SetStartUp(true);
    EXPECT_TRUE(settings.GetStartUp());
    const std::string text = pltest::readFile(entry);
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nExec=" + StartUpExecLine(ProgramFolder() + "penlyn") + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

    settings.SetStartUp(false);
    EXPECT_FALSE(settings.GetStartUp());
    EXPECT_FALSE(fs::exists(entry));
}

// The path is wrapped in double quotes. Each ", $ and ` gets two backslashes before it, each
// backslash becomes four, and % becomes %%; the C++ literals double every backslash again.
TEST(SettingsStartUpExec, QuotesThePathAsDesktopEntriesRequire)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/penlyn/penlyn", "\"/opt/penlyn/penlyn\""},
        {"/opt/pen lyn/penlyn", "\"/opt/pen lyn/penlyn\""},
        {"/a\"b/penlyn", "\"/a\\\\\"b/penlyn\""},
        {"/a$b`c/penlyn", "\"/a\\\\$b\\\\`c/penlyn\""},
        {"/a\\b/penlyn", "\"/a\\\\\\\\b/penlyn\""},
        {"/100%/penlyn", "\"/100%%/penlyn\""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(StartUpExecLine(path), exec) << path;
}

} // namespace

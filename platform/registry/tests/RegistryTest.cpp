/*
 * Tests the registry only through its public calls, against real files under a home folder the
 * fixture provides for each test. Most tests create the same Settings key, then inspect results,
 * error codes, and the .values file directly. codeOf turns an expected RegistryError into its
 * code, so a table of cases can be checked in a loop. runChild forks a process to run a body and
 * waitChild collects its exit status, so visibility across processes and locking are exercised
 * with real separate processes.
 */
#include "registry/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pl::platform::RegistryError;
using pl::platform::RegistryHive;
using pl::platform::RegistryKey;
using pl::platform::RegistryValueType;
using Code = RegistryError::Code;

constexpr const char* kSettings = "\\Software\\Orvane\\Settings";

class Registry : public ::testing::Test {
protected:
    pltest::TempHome home;

    RegistryKey createSettings() { return RegistryKey::create(RegistryHive::CurrentUser, kSettings); }
    std::filesystem::path valuesFile(const RegistryKey& key) { return key.folder() / ".values"; }
};

Code codeOf(const std::function<void()>& action)
{
    // Only RegistryError is caught, so other exceptions such as std::logic_error propagate. When
    // nothing throws, the test is failed below and Io is returned, so even a case expecting Io
    // still fails.
    try {
        action();
    } catch (const RegistryError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no RegistryError";
    return Code::Io;
}

// Runs body in a child process; its exit status 0 means success.
pid_t runChild(const std::function<int()>& body)
{
    // The child runs body, turns any exception into status 2, and leaves through _exit, so no
    // atexit handlers or static destructors of the test process run in it. The parent must collect
    // the returned pid with waitChild.
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 2;
        }
        _exit(status);
    }
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    // Gives -1 when waitpid fails or the child did not exit normally, for example after a signal,
    // so only a clean 0 counts as success.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(Registry, KeysLiveUnderTheUsersConfigFolderWithPrivateModes)
{
    RegistryKey key = createSettings();
    // Expects the hive folder under the fixture's home, through the .config fallback of
    // registryHiveFolder.
    const auto expected = home.path() / ".config/orvane/registry/HKCU/Software/Orvane/Settings";
    EXPECT_EQ(key.folder(), expected);
    key.writeDWord("x", 1);
    struct stat st {};
    ASSERT_EQ(stat(valuesFile(key).c_str(), &st), 0);
    // The 0777 mask strips the file-type bits. 0600 comes from storeValues' fchmod and 0700 from
    // makeFolder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The keys above are keys of their own.
    auto parent = RegistryKey::open(RegistryHive::CurrentUser, "Software\\Orvane");
    ASSERT_TRUE(parent);
    // create stored an empty .values at each level, so the parent opens as a key and lists only
    // Settings.
    EXPECT_EQ(parent->subKeyNames(), std::vector<std::string>{"Settings"});
}

TEST_F(Registry, OpenFindsOnlyExistingKeys)
{
    EXPECT_FALSE(RegistryKey::open(RegistryHive::CurrentUser, kSettings));
    createSettings();
    EXPECT_TRUE(RegistryKey::open(RegistryHive::CurrentUser, kSettings));
    // The leading backslash is optional, so both spellings reach the same folder.
    EXPECT_TRUE(RegistryKey::open(RegistryHive::CurrentUser, "Software\\Orvane\\Settings"));
}

TEST_F(Registry, ValuesOfEveryTypeComeBackAsWritten)
{
    RegistryKey key = createSettings();
    // Mixes escaped characters, NUL and 0x7F with valid UTF-8 (C3 A9, E2 82 AC) that is written
    // raw. It also holds bytes that must become \xHH: FF, FE, the surrogate ED A0 80, and a lone
    // trailing C3. One string thus covers both paths of appendQuoted and their inverse.
    const std::string awkward = std::string("quote \" back\\slash\nline\ttab\r") + '\0' + "\x01\x7f" +
                                "\xc3\xa9 \xe2\x82\xac \xff\xfe \xed\xa0\x80 \xc3";
    const std::vector<std::uint8_t> bytes{0x00, 0x0a, 0xff, 0x22};
    key.writeDWord("Scan Mode", 0);
    key.writeDWord("Language", 0xFFFFFFFFu);
    key.writeString("Working directory", "/home/ann/Penlyn130");
    // The empty name is a valid value name.
    key.writeString("", "default value");
    key.writeString(awkward, awkward);
    key.writeString("empty", "");
    key.writeBinary("blob", bytes);
    key.writeBinary("no bytes", {});

    EXPECT_EQ(key.readDWord("Scan Mode"), 0u);
    EXPECT_EQ(key.readDWord("Language"), 0xFFFFFFFFu);
    EXPECT_EQ(key.readString("Working directory"), "/home/ann/Penlyn130");
    EXPECT_EQ(key.readString(""), "default value");
    EXPECT_EQ(key.readString(awkward), awkward);
    EXPECT_EQ(key.readString("empty"), "");
    EXPECT_EQ(key.readBinary("blob"), bytes);
    EXPECT_EQ(key.readBinary("no bytes"), std::vector<std::uint8_t>{});
    EXPECT_FALSE(key.readDWord("missing"));
    EXPECT_FALSE(key.valueType("missing"));
    EXPECT_EQ(key.valueType("blob"), RegistryValueType::Binary);

    // The file stays one line per value, so that a person can read it.
    const std::string text = pltest::readFile(valuesFile(key));
    // Nine newlines: the header plus eight values. This holds only because the newlines inside
    // awkward are written as \n escapes.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
}

TEST_F(Registry, ValuesKeepTheirFirstPlaceAndMayChangeType)
{
    RegistryKey key = createSettings();
    key.writeDWord("a", 1);
    key.writeDWord("b", 2);
    key.writeString("a", "now text");
    const auto values = key.values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "a");
    // Rewriting a as a string keeps it at index 0, ahead of b.
    EXPECT_EQ(values[0].type, RegistryValueType::String);
    EXPECT_EQ(values[1].name, "b");
    EXPECT_EQ(values[1].type, RegistryValueType::DWord);

    EXPECT_TRUE(key.deleteValue("a"));
    // A second delete finds nothing and returns false.
    EXPECT_FALSE(key.deleteValue("a"));
    EXPECT_FALSE(key.readString("a"));
    EXPECT_EQ(key.values().size(), 1u);
}

TEST_F(Registry, AValueOfAnotherTypeIsATypeError)
{
    RegistryKey key = createSettings();
    key.writeDWord("dword", 5);
    key.writeString("text", "5");
    key.writeBinary("bytes", {5});
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"dword as text", [&] { key.readString("dword"); }},
        {"dword as bytes", [&] { key.readBinary("dword"); }},
        {"text as dword", [&] { key.readDWord("text"); }},
        {"text as bytes", [&] { key.readBinary("text"); }},
        {"bytes as dword", [&] { key.readDWord("bytes"); }},
        {"bytes as text", [&] { key.readString("bytes"); }},
    };
    for (const auto& [name, read] : cases)
        EXPECT_EQ(codeOf(read), Code::WrongType) << name;
}

TEST_F(Registry, AnUpdateStoresAllItsChangesOrNone)
{
    RegistryKey key = createSettings();
    key.writeDWord("kept", 1);
    key.update([](pl::platform::RegistryEditor& editor) {
        EXPECT_FALSE(editor.readDWord("a"));
        editor.writeDWord("a", 2);
        // Reads inside an update see the editor's own earlier writes, because they share one
        // vector.
        EXPECT_EQ(editor.readDWord("a"), 2u);
        editor.writeString("b", "x");
        EXPECT_TRUE(editor.deleteValue("kept"));
    });
    EXPECT_EQ(key.readDWord("a"), 2u);
    EXPECT_EQ(key.readString("b"), "x");
    EXPECT_FALSE(key.readDWord("kept"));

    const std::string before = pltest::readFile(valuesFile(key));
    EXPECT_EQ(codeOf([&] {
                  key.update([](pl::platform::RegistryEditor& editor) {
                      editor.writeDWord("c", 3);
                      // Reading b, a string, as a dword throws out of edit, so the write of c is
                      // never stored.
                      editor.readDWord("b"); // a string: the update fails
                  });
              }),
              Code::WrongType);
    EXPECT_EQ(pltest::readFile(valuesFile(key)), before);

    // An update that changes nothing leaves the file alone.
    struct stat st {};
    ASSERT_EQ(stat(valuesFile(key).c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    // A read alone leaves changed_ false, so no temporary is renamed in; a store would have
    // replaced the file with a new inode.
    key.update([](pl::platform::RegistryEditor& editor) { editor.readDWord("a"); });
    ASSERT_EQ(stat(valuesFile(key).c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
}

TEST_F(Registry, HandEditedFilesInTheDocumentedFormAreRead)
{
    RegistryKey key = createSettings();
    // CR LF endings, comment and blank lines, upper-case digits, a \x escape and a last line
    // without LF are all accepted.
    pltest::writeFile(valuesFile(key),
                      "PLREG 1\r\n"
                      "; edited by hand\r\n"
                      "\r\n"
                      "\"Scan Mode\"=dword:0000000A\r\n"
                      "# another comment\n"
                      "\"Name\"=\"Ann \\x41\"\n"
                      "\"Blob\"=hex:0A,0b");
    EXPECT_EQ(key.readDWord("Scan Mode"), 10u);
    EXPECT_EQ(key.readString("Name"), "Ann A");
    EXPECT_EQ(key.readBinary("Blob"), (std::vector<std::uint8_t>{10, 11}));
}

TEST_F(Registry, ADamagedFileIsReportedAndNeverOverwritten)
{
    // Each text breaks one parse rule. The empty file exists, so it is read as empty text and
    // fails for want of a header. Nine dword digits fail the exact-length check. The line that
    // ends in dwo matches neither prefix, so it is read as a quoted string and fails at its first
    // letter.
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"nonsense", "this is not a key file\n"},
        {"empty file", ""},
        {"no header", "\"a\"=dword:00000001\n"},
        {"wrong header", "PLREG 2\n\"a\"=dword:00000001\n"},
        {"unquoted name", "PLREG 1\na=dword:00000001\n"},
        {"short dword", "PLREG 1\n\"a\"=dword:1\n"},
        {"dword too long", "PLREG 1\n\"a\"=dword:000000001\n"},
        {"bad digit", "PLREG 1\n\"a\"=dword:0000000g\n"},
        {"unterminated text", "PLREG 1\n\"a\"=\"abc\n"},
        {"text after value", "PLREG 1\n\"a\"=\"abc\" x\n"},
        {"unknown escape", "PLREG 1\n\"a\"=\"\\q\"\n"},
        {"bad hex list", "PLREG 1\n\"a\"=hex:0a;0b\n"},
        {"odd hex", "PLREG 1\n\"a\"=hex:0\n"},
        {"duplicate name", "PLREG 1\n\"a\"=dword:00000001\n\"a\"=dword:00000002\n"},
        {"truncated line", "PLREG 1\n\"a\"=dword:00000001\n\"b\"=dwo"},
    };
    RegistryKey key = createSettings();
    for (const auto& [name, text] : damaged) {
        pltest::writeFile(valuesFile(key), text);
        EXPECT_EQ(codeOf([&] { key.readDWord("a"); }), Code::Damaged) << name;
        EXPECT_EQ(codeOf([&] { key.values(); }), Code::Damaged) << name;
        // Writes and deletes load the file under the lock before editing, so they throw Damaged
        // before anything can be stored, and the bytes compared below stay the same.
        EXPECT_EQ(codeOf([&] { key.writeDWord("b", 7); }), Code::Damaged) << name;
        EXPECT_EQ(codeOf([&] { key.deleteValue("a"); }), Code::Damaged) << name;
        EXPECT_EQ(pltest::readFile(valuesFile(key)), text) << name;
    }
}

TEST_F(Registry, TheDamageMessageNamesTheFileAndLine)
{
    RegistryKey key = createSettings();
    pltest::writeFile(valuesFile(key), "PLREG 1\n\"a\"=dword:00000001\nrubbish\n");
    try {
        key.readDWord("a");
        FAIL() << "no error";
    } catch (const RegistryError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(valuesFile(key).string()), std::string::npos) << message;
        EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    }
}

TEST_F(Registry, InvalidKeyPathsAreRefused)
{
    // The empty path and a lone backslash fail the empty-path check, and a doubled or trailing
    // backslash leaves an empty part. The dot-led parts are refused, as are the slash and the
    // embedded NUL. open validates the path before looking at the disk, so it throws just as
    // create does.
    for (const std::string& path : std::vector<std::string>{"", "\\", "a\\\\b", "a\\", "..\\x", "a\\.hidden", "a/b",
                                   std::string("a\0b", 3)}) {
        EXPECT_EQ(codeOf([&] { RegistryKey::create(RegistryHive::CurrentUser, path); }),
                  Code::InvalidName)
            << path;
        EXPECT_EQ(codeOf([&] { RegistryKey::open(RegistryHive::CurrentUser, path); }), Code::InvalidName)
            << path;
    }
}

TEST_F(Registry, AKeyRemovedByHandIsReportedAsMissing)
{
    RegistryKey key = createSettings();
    // The key object still holds its folder. The read fails on the missing .values and the write
    // on opening .lock in the vanished folder, both as KeyNotFound.
    std::filesystem::remove_all(key.folder());
    EXPECT_EQ(codeOf([&] { key.readDWord("a"); }), Code::KeyNotFound);
    EXPECT_EQ(codeOf([&] { key.writeDWord("a", 1); }), Code::KeyNotFound);
}

TEST_F(Registry, AClosedKeyCannotBeUsed)
{
    RegistryKey key = createSettings();
    key.close();
    EXPECT_FALSE(key.isOpen());
    // requireOpen runs before any file is touched, so a closed key throws std::logic_error rather
    // than a RegistryError.
    EXPECT_THROW(key.readDWord("a"), std::logic_error);
    EXPECT_THROW(key.writeDWord("a", 1), std::logic_error);
}

TEST_F(Registry, AReaderSeesAnotherProcesssWrite)
{
    RegistryKey key = createSettings();
    key.writeDWord("Scan From Left", 1);
    EXPECT_EQ(key.readDWord("Scan From Left"), 1u);
    const pid_t child = runChild([] {
        RegistryKey own = RegistryKey::create(RegistryHive::CurrentUser, kSettings);
        own.writeDWord("Scan From Left", 0);
        own.writeString("Language name", "Greek");
        return 0;
    });
    ASSERT_EQ(waitChild(child), 0);
    // The parent's key needs no reopening, because each read reloads .values and so sees both
    // values the child wrote.
    EXPECT_EQ(key.readDWord("Scan From Left"), 0u);
    EXPECT_EQ(key.readString("Language name"), "Greek");
}

TEST_F(Registry, TwoProcessesWritingDifferentValuesLoseNeither)
{
    constexpr int kWrites = 300;
    RegistryKey key = createSettings();
    const auto writer = [](char tag) {
        return [tag] {
            RegistryKey own = RegistryKey::create(RegistryHive::CurrentUser, kSettings);
            // Each write is a separate read-modify-write. Without the lock, one writer could store
            // a vector it loaded before the other's write and so drop that value.
            for (int i = 0; i < kWrites; ++i) {
                own.writeDWord(std::string(1, tag) + std::to_string(i), static_cast<std::uint32_t>(i));
                own.writeDWord(std::string("last ") + tag, static_cast<std::uint32_t>(i));
            }
            return 0;
        };
    };
    // A reader running beside the writers never sees a half-written file.
    const auto reader = [] {
        RegistryKey own = RegistryKey::create(RegistryHive::CurrentUser, kSettings);
        // A Damaged or KeyNotFound error from a half-written or missing file would throw, and the
        // child would exit with 2.
        for (int i = 0; i < 2 * kWrites; ++i)
            own.values();
        return 0;
    };
    const pid_t a = runChild(writer('A'));
    const pid_t b = runChild(writer('B'));
    const pid_t r = runChild(reader);
    EXPECT_EQ(waitChild(a), 0);
    EXPECT_EQ(waitChild(b), 0);
    EXPECT_EQ(waitChild(r), 0);

    // Each writer leaves 300 indexed values plus its own last value, so 2 * 300 + 2 = 602.
    EXPECT_EQ(key.values().size(), 2u * kWrites + 2);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(key.readDWord("A" + std::to_string(i)), static_cast<std::uint32_t>(i));
        EXPECT_EQ(key.readDWord("B" + std::to_string(i)), static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(key.readDWord("last A"), static_cast<std::uint32_t>(kWrites - 1));
    EXPECT_EQ(key.readDWord("last B"), static_cast<std::uint32_t>(kWrites - 1));
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(key.folder()))
        EXPECT_TRUE(entry.path().filename() == ".values" || entry.path().filename() == ".lock")
            << entry.path();
}

} // namespace

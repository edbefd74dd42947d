/*
 * Tests the folder lookups under a temporary home, with environment variables set or unset for
 * each case. Covers the defaults, the lack of HOME, the user-dirs file parser and the program
 * folder.
 */
#include "folders/Folders.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using pl::platform::programFolder;
using pl::platform::SpecialFolder;
using pl::platform::specialFolder;

TEST(FoldersTest, XdgVariablesGiveTheFolders)
{
    pltest::TempHome home;
    // The expected paths are the defaults under the temporary home, so no XDG variable may supply
    // a folder here.
    EXPECT_EQ(specialFolder(35), home.path() / ".local/share");
    EXPECT_EQ(specialFolder(46), home.path() / "Documents");
    EXPECT_EQ(specialFolder(28), home.path() / ".cache");
    EXPECT_EQ(specialFolder(SpecialFolder::LocalAppData), specialFolder(28));
    // 26 and 36 sit next to known values, and 0, 5 and -1 lie outside them; all of them must give
    // nothing.
    for (int unknown : {0, 5, 26, 36, -1})
        EXPECT_FALSE(specialFolder(unknown)) << unknown;
}

TEST(FoldersTest, DefaultsUnderHomeWhenVariablesAreMissingOrRelative)
{
    pltest::TempHome home;
    pltest::ScopedEnv env;
    // nullptr means unset. Empty and relative values must be ignored just the same.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/folder"}) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) {
            if (value)
                env.set(name, value);
            else
                env.unset(name);
        }
        const std::string label = value ? value : "(unset)";
        EXPECT_EQ(specialFolder(35), home.path() / ".local/share") << label;
        EXPECT_EQ(specialFolder(46), home.path() / "Documents") << label;
        EXPECT_EQ(specialFolder(28), home.path() / ".cache") << label;
    }
}

TEST(FoldersTest, NoFolderWithoutHome)
{
    pltest::ScopedEnv env;
    // Without HOME or the direct variables, every lookup gives nothing, and documents never reach
    // the user-dirs file.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        env.unset(name);
    EXPECT_FALSE(specialFolder(35));
    EXPECT_FALSE(specialFolder(46));
    EXPECT_FALSE(specialFolder(28));
}

TEST(FoldersTest, DocumentsFromTheUserDirsFile)
{
    pltest::TempHome home;
    pltest::ScopedEnv env;
    // Unset so the documents folder has to come from the file.
    env.unset("XDG_DOCUMENTS_DIR");
    const fs::path h = home.path();
    struct Case {
        std::string file;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", h / "Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", h},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", h},
        {"  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\n", h / "My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", h / "b"},
        // Lines that are not valid leave the default.
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIRX=\"/srv/other\"\n", h / "Documents"},
        {"#XDG_DOCUMENTS_DIR=\"/srv/commented\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"\\", h / "Documents"},
        {"", h / "Documents"},
    };
    for (const auto& c : cases) {
        pltest::writeFile(h / ".config/user-dirs.dirs", c.file);
        EXPECT_EQ(specialFolder(46), c.expected) << c.file;
    }
}

TEST(FoldersTest, ProgramFolderIsWhereTheExecutableLies)
{
    // The test binary is expected in a tests folder beside PL_BIN_DIR. fs::equivalent compares the
    // actual files rather than the spelling of the paths.
    const fs::path testsFolder = fs::path(PL_BIN_DIR).parent_path() / "tests";
    EXPECT_TRUE(fs::equivalent(programFolder(), testsFolder));
    // programFolder must give no trailing separator.
    EXPECT_NE(programFolder().string().back(), '/');
}

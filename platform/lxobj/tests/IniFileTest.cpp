/*
 * Tests the INI reader and the path helpers: how sections, keys, comments, repeated keys and blank
 * values read back, that a missing file reads as empty, how files, folders and missing paths are
 * told apart, and how paths are joined and resolved.
 */
#include "lxobj/FileAccess.h"
#include "lxobj/IniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using LxObj::CIniFile;
using LxObj::CUnicodeString;
using LxObj::FromFileSystemPath;
namespace FileSystem = LxObj::FileSystem;

TEST(IniFile, SectionsAndKeysIgnoreCaseValuesAreTrimmed)
{
    pltest::TempDir dir;
    // Section names, keys and values are trimmed of blanks and of the "\r" of a "\r\n" ending.
    // Because the first of two equal keys wins, Empty reading "" shows that the commented line
    // before it gave no key.
    pltest::writeFile(dir / "a.ini",
        "; a comment = not a key\n"
        "top=outside any section\n"
        "[Folders]\n"
        "  APDFLResources  =   ../shared res  \r\n"
        ";Empty=commented out\n"
        "Empty=\n"
        "Twice=first\n"
        "twice=second\n"
        "no equals sign here\n"
        "[ other ]\n"
        "APDFLResources=other section\n"
        "Unicode=\xC3\xA9t\xC3\xA9\n");
    const CIniFile ini(FromFileSystemPath((dir / "a.ini").string()));
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    // Keys before the first section are found only under the empty section name, and of "Twice"
    // and "twice" the first one wins.
    const Case cases[] = {
        {u"Folders", u"APDFLResources", u"../shared res"},
        {u"FOLDERS", u"apdflresources", u"../shared res"},
        {u"Folders", u"Empty", u""},
        {u"Folders", u"Twice", u"first"},
        {u"Folders", u"Missing", u"(default)"},
        {u"folders", u"top", u"(default)"},
        {u"", u"top", u"outside any section"},
        {u"Other", u"APDFLResources", u"other section"},
        {u"Other", u"Unicode", u"\u00e9t\u00e9"},
        {u"Absent", u"APDFLResources", u"(default)"},
    };
    for (const Case& c : cases) {
        // Labels a failure with its section and key.
        SCOPED_TRACE(LxObj::ToFileSystemPath(CUnicodeString(c.section) + CUnicodeString(u"/") + c.key));
        EXPECT_EQ(ini.GetString(c.section, c.key, u"(default)"), CUnicodeString(c.expected));
    }
}

TEST(IniFile, AMissingFileReadsAsEmpty)
{
    const CIniFile ini(u"/nonexistent/folder/SharedFiles.ini");
    // With no default given, the result is the empty string.
    EXPECT_EQ(ini.GetString(u"Folders", u"APDFLResources"), CUnicodeString());
}

TEST(FileAccess, TellsFilesFromFoldersAndMissingOnes)
{
    pltest::TempDir dir;
    pltest::writeFile(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    auto path = [&](const char* name) { return FromFileSystemPath((dir / name).string()); };
    EXPECT_TRUE(FileSystem::AccessFile(path("file"), FileSystem::kAccessExists));
    // AccessFile is false for a folder, a missing path and the empty path alike.
    EXPECT_FALSE(FileSystem::AccessFile(path("folder"), FileSystem::kAccessExists));
    EXPECT_FALSE(FileSystem::AccessFile(path("missing"), FileSystem::kAccessExists));
    EXPECT_FALSE(FileSystem::AccessFile(CUnicodeString(), FileSystem::kAccessExists));
    EXPECT_TRUE(FileSystem::IsDirectory(path("folder")));
    EXPECT_FALSE(FileSystem::IsDirectory(path("file")));
}

TEST(FileAccess, JoinsAndResolvesPaths)
{
    // Exactly one '/' joins the parts, whether the folder ends with one or the name starts with
    // one; an empty folder gives the name alone.
    EXPECT_EQ(FileSystem::JoinPath(u"/a/b/", u"c"), CUnicodeString(u"/a/b/c"));
    EXPECT_EQ(FileSystem::JoinPath(u"/a/b", u"c"), CUnicodeString(u"/a/b/c"));
    EXPECT_EQ(FileSystem::JoinPath(u"/a/b/", u"/c"), CUnicodeString(u"/a/b/c"));
    EXPECT_EQ(FileSystem::JoinPath(u"", u"c"), CUnicodeString(u"c"));

    struct Case {
        const char16_t* folder;
        const char16_t* path;
        const char16_t* expected;
    };
    // A relative path is put under the folder with "." and ".." collapsed and any trailing '/'
    // dropped; an absolute one ignores the folder but is still collapsed, so "/opt/../res" gives
    // "/res".
    const Case cases[] = {
        {u"/plugins/pdf/", u"Resource", u"/plugins/pdf/Resource"},
        {u"/plugins/pdf/", u"../shared/res/", u"/plugins/shared/res"},
        {u"/plugins/pdf/", u"./a/./b", u"/plugins/pdf/a/b"},
        {u"/plugins/pdf/", u"/opt/res", u"/opt/res"},
        {u"/plugins/pdf", u"/opt/../res", u"/res"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LxObj::ToFileSystemPath(c.path));
        EXPECT_EQ(FileSystem::ResolvePath(c.folder, c.path), CUnicodeString(c.expected));
    }
}

} // namespace

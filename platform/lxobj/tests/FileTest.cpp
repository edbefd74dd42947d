/*
 * Tests the file layer in a temporary directory: reading and seeking a CFile, the kind and path of
 * the file exception raised by failed opens, copies and temp file creation, the mode a copy keeps,
 * and the test override of physical memory. fileError turns a raised CFileException into a (kind,
 * path) pair, so cases can be checked in tables.
 */
#include "lxobj/Errors.h"
#include "lxobj/File.h"
#include "lxobj/MemoryManager.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

using LxObj::CBaseFile;
using LxObj::CFile;
using LxObj::CFileException;
using LxObj::CUnicodeString;
using LxObj::FromFileSystemPath;

// Takes the path's native string as UTF-8.
CUnicodeString u(const std::filesystem::path& path)
{
    return FromFileSystemPath(path.string());
}

int fileMode(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return static_cast<int>(status.st_mode & 07777);
}

// Runs `action` and gives back the kind and path of the file exception it
// raises (kind -1 when it raises none).
template<typename Action> std::pair<int, CUnicodeString> fileError(Action action)
{
    try {
        action();
    } catch (const CFileException& error) {
        return {error.GetKind(), error.GetPath()};
    }
    return {-1, {}};
}

TEST(File, ReadsSeeksAndReportsLengthAndName)
{
    pltest::TempDir dir;
    pltest::writeFile(dir / "a.bin", "0123456789");
    CFile file(u(dir / "a.bin"), CFile::kOpenRead);
    EXPECT_EQ(CFile::kOpenRead, 32u);
    EXPECT_EQ(file.GetFileName(), u(dir / "a.bin"));
    EXPECT_EQ(file.GetLength(), 10);
    char bytes[16] = {};
    EXPECT_EQ(file.Read(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    EXPECT_EQ(file.GetPosition(), 4);
    // Seek returns the new position: 10 - 3 = 7.
    EXPECT_EQ(file.Seek(-3, CBaseFile::end), 7);
    // Only the 3 bytes from position 7 to the end are read; a further read at the end gives 0.
    EXPECT_EQ(file.Read(bytes, 16), 3);
    EXPECT_EQ(std::string(bytes, 3), "789");
    EXPECT_EQ(file.Read(bytes, 16), 0);
    // From position 10: 10 - 2 = 8.
    EXPECT_EQ(file.Seek(-2, CBaseFile::current), 8);
    EXPECT_EQ(file.Seek(1, CBaseFile::begin), 1);
    // Position -5 from the start lies before the file, so the result is badSeek.
    EXPECT_EQ(fileError([&] { file.Seek(-5, CBaseFile::begin); }).first, CFileException::badSeek);
    // A read-only file refuses writes and length changes with a file error.
    EXPECT_EQ(fileError([&] { file.Write("x", 1); }).first, CFileException::accessDenied);
    EXPECT_EQ(fileError([&] { file.SetLength(0); }).first, CFileException::accessDenied);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // Using a closed file is an internal error, not a file exception; Abort on it afterwards is
    // expected not to throw.
    EXPECT_THROW(file.Read(bytes, 1), LxObj::CInternalError);
    file.Abort();
}

TEST(File, OpenFailuresRaiseTheFileExceptionWithThePath)
{
    pltest::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    pltest::writeFile(dir / "locked", "x");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
    struct Case {
        std::filesystem::path path;
        int kind;
    };
    std::vector<Case> cases = {
        {dir / "missing", CFileException::fileNotFound},
        {dir / "missing" / "below", CFileException::fileNotFound},
        {dir / "folder", CFileException::accessDenied},
    };
    // A process running as root can open a file with no permissions, so the locked case is only
    // checked for other users.
    if (geteuid() != 0)
        cases.push_back({dir / "locked", CFileException::accessDenied});
    for (const Case& c : cases) {
        const auto [kind, path] = fileError([&] { CFile file(u(c.path), CFile::kOpenRead); });
        EXPECT_EQ(kind, c.kind) << c.path;
        EXPECT_EQ(path, u(c.path));
    }
    // Only reading is offered.
    EXPECT_THROW(CFile(u(dir / "folder"), 1), LxObj::CInternalError);
}

TEST(FileSystem, CopyKeepsTheTargetModeAndReportsTheFailingPath)
{
    pltest::TempDir dir;
    std::string bytes(3 << 20, '\0');
    // Mixing in i / 4096 makes neighbouring 4096-byte blocks differ: byte 0 is 0, while byte 4096
    // is 28673 mod 256 = 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    pltest::writeFile(dir / "source", bytes);
    pltest::writeFile(dir / "target", "longer old contents that must go away entirely");
    // The copy must keep this 0600 mode while it replaces the contents.
    std::filesystem::permissions(dir / "target", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    LxObj::FileSystem::Copy(u(dir / "source"), u(dir / "target"));
    EXPECT_EQ(pltest::readFile(dir / "target"), bytes);
    EXPECT_EQ(fileMode(dir / "target"), 0600);
    LxObj::FileSystem::Copy(u(dir / "source"), u(dir / "new"));
    EXPECT_EQ(pltest::readFile(dir / "new"), bytes);

    // A missing source names the source path and leaves no target behind; a target in a missing
    // folder names the target path.
    auto error = fileError([&] { LxObj::FileSystem::Copy(u(dir / "missing"), u(dir / "x")); });
    EXPECT_EQ(error.first, CFileException::fileNotFound);
    EXPECT_EQ(error.second, u(dir / "missing"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    error = fileError([&] { LxObj::FileSystem::Copy(u(dir / "source"), u(dir / "no" / "x")); });
    EXPECT_EQ(error.first, CFileException::fileNotFound);
    EXPECT_EQ(error.second, u(dir / "no" / "x"));
}

TEST(TempFile, NewMakesPrivateFilesInTmpdirAndDeleteRemovesThem)
{
    pltest::TempDir dir;
    pltest::ScopedEnv env;
    env.set("TMPDIR", dir.path().string());
    const CUnicodeString first = LxObj::TempFile::New();
    const CUnicodeString second = LxObj::TempFile::New(u"pre");
    EXPECT_NE(first, second);
    const std::filesystem::path firstPath(LxObj::ToFileSystemPath(first));
    const std::filesystem::path secondPath(LxObj::ToFileSystemPath(second));
    EXPECT_EQ(firstPath.parent_path(), dir.path());
    // rfind at position 0 finds "pre" only as a prefix.
    EXPECT_EQ(secondPath.filename().string().rfind("pre", 0), 0u);
    // New creates each file empty, with mode 0600.
    EXPECT_EQ(std::filesystem::file_size(firstPath), 0u);
    EXPECT_EQ(fileMode(firstPath), 0600);
    EXPECT_EQ(fileMode(secondPath), 0600);
    LxObj::TempFile::Delete(first);
    EXPECT_FALSE(std::filesystem::exists(firstPath));
    // Deleting again, or deleting nothing, is no error.
    LxObj::TempFile::Delete(first);
    LxObj::TempFile::Delete(CUnicodeString());
    LxObj::TempFile::Delete(second);

    env.unset("TMPDIR");
    const CUnicodeString inTmp = LxObj::TempFile::New();
    // Without TMPDIR, files go to /tmp; with TMPDIR naming a missing folder, New raises
    // fileNotFound.
    EXPECT_EQ(std::filesystem::path(LxObj::ToFileSystemPath(inTmp)).parent_path(), "/tmp");
    LxObj::TempFile::Delete(inTmp);

    env.set("TMPDIR", (dir / "missing").string());
    EXPECT_EQ(fileError([] { LxObj::TempFile::New(); }).first, CFileException::fileNotFound);
}

TEST(PhysicalMemory, TheMachinesUnlessATestSetsIt)
{
    const std::int64_t machine = LxObj::GetPhysicalMemory();
    EXPECT_GT(machine, 64ll << 20);
    LxObj::SetPhysicalMemoryForTest(512ll << 20);
    EXPECT_EQ(LxObj::GetPhysicalMemory(), 512ll << 20);
    // Setting 0 removes the override, and the machine's value comes back.
    LxObj::SetPhysicalMemoryForTest(0);
    EXPECT_EQ(LxObj::GetPhysicalMemory(), machine);
}

} // namespace

/*
 * Tests the work-folder file helpers, delimited splitting and process lookup against a real
 * temporary folder and real child processes. The WorkFolder fixture points the work path at a
 * fresh folder before each test and unsets it afterwards. When nothing matches, the lookups return
 * that folder plus a separator. Waiting files are named prefix.scan.stage.dat, and hidden,
 * partial, claimed, bad-marked and foreign-owned entries are skipped. Locks and processes come
 * from fork, flock and copies of /bin/sleep, and the checks poll with a bounded wait.
 */
#include "PLFileUtils.h"
#include "PLUtilFunctions.h"
#include "processes/Processes.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pl;
namespace fs = std::filesystem;

class WorkFolder : public ::testing::Test {
protected:
    pltest::TempDir dir;
    std::string w = dir.path().string();

    void SetUp() override { SetWorkPath(w); }
    // Resetting the work path to empty keeps a later test from inheriting this folder.
    void TearDown() override { SetWorkPath(""); }
    void touch(const std::string& name) { pltest::writeFile(dir / name, "x"); }
};

TEST_F(WorkFolder, AnUnsetWorkPathIsAnAssertion)
{
    SetWorkPath("");
    for (const auto& call : std::vector<std::function<void()>>{
             [] { FindDataFile("*.1"); }, [] { FindDataFileByPrefix("errors"); }, [] { DeleteDataFiles(); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EPLError& e) {
            EXPECT_STREQ(e.what(), "Processes work path undefined");
        }
    }
}

TEST_F(WorkFolder, NothingFoundIsTheFolderWithASeparator)
{
    // The folder path with a trailing '/' is what the lookups return when they find nothing.
    EXPECT_EQ(FindDataFile("*.1"), w + "/");
    EXPECT_EQ(FindDataFileByPrefix("errors"), w + "/");
    EXPECT_NO_THROW(DeleteDataFiles());
}

TEST_F(WorkFolder, FindsTheWaitingSwipeWithTheLowestNumber)
{
    for (const char* name : {"PL.10.1.dat", "PL.9.1.dat", "PL.11.1.dat", "PL.3.2.dat", ".PL.1.1.dat",
                             ".PL.0.1.dat.123.part", "PL.2.1.dat.55.claimed", "PL.1.1.dat.bad", "errors.dat",
                             "status.dat"})
        touch(name);
    // This directory carries the lowest number, 0, and must not be picked.
    fs::create_directory(dir / "PL.0.1.dat"); // not a file
    const std::pair<const char*, std::string> cases[] = {
        {"*.1", "PL.9.1.dat"},
        {"*.2", "PL.3.2.dat"},
        {"*.3", ""},
    };
    // Numbers compare as numbers, so 9 wins over 10 and 11, which would sort first as text.
    for (const auto& [pattern, name] : cases)
        EXPECT_EQ(FindDataFile(pattern), w + "/" + name) << pattern;
    EXPECT_EQ(FindDataFileByPrefix("errors"), w + "/errors.dat");
    EXPECT_EQ(FindDataFileByPrefix("status"), w + "/status.dat");
}

TEST_F(WorkFolder, FilesOfOtherUsersAreIgnored)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    touch("PL.1.1.dat");
    touch("PL.2.1.dat");
    // Ownership passes to uid 65534, a different user from the root test process.
    ASSERT_EQ(chown((dir / "PL.1.1.dat").c_str(), 65534, 65534), 0);
    EXPECT_EQ(FindDataFile("*.1"), w + "/PL.2.1.dat");
    DeleteDataFiles();
    // The foreign file survives the deletion, while the file owned by the test process is removed.
    EXPECT_TRUE(fs::exists(dir / "PL.1.1.dat"));
    EXPECT_FALSE(fs::exists(dir / "PL.2.1.dat"));
}

TEST_F(WorkFolder, DeleteDataFilesRemovesOnlyDatFiles)
{
    for (const char* name : {"PL.1.1.dat", "PL.1.3.dat", "status.dat", "errors.dat", "raw.bmp", "PL.4.2.dat.bad",
                             ".PL.5.1.dat.9.part"})
        touch(name);
    DeleteDataFiles();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only names ending in .dat are deleted; a .dat followed by .bad or .9.part stays.
    EXPECT_EQ(left, (std::vector<std::string>{".PL.5.1.dat.9.part", "PL.4.2.dat.bad", "raw.bmp"}));
}

TEST_F(WorkFolder, NamesOfStageAndWorkFiles)
{
    SetScanNumber(7);
    SetStageNumber(2);
    // The name is the prefix, the scan number and the stage number joined by dots, followed by
    // .dat.
    EXPECT_EQ(BuildStageFileName("PL"), w + "/PL.7.2.dat");
    const std::string stamped = MakeTimestampedWorkFileName("LOI");
    // A backslash is put before each regex special character of the folder path ($& is the whole
    // match), so the folder is matched literally. The name that follows is LOI with groups of six,
    // six and three digits.
    EXPECT_TRUE(std::regex_match(stamped, std::regex(std::regex_replace(w, std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                                         R"(\$&)") +
                                                     R"(/LOI_\d{6}_\d{6}_\d{3}\.dat)")))
        << stamped;
}

TEST_F(WorkFolder, SaveLineImageFileWritesTheBitmapBesideTheSwipes)
{
    const std::vector<std::uint8_t> bmp{'B', 'M', 0, 1, 2, 3};
    const std::string path = SaveLineImageFile(bmp);
    EXPECT_EQ(fs::path(path).parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(LOI_\d{6}_\d{6}_\d{3}\.bmp)")));
    // The bytes are written exactly as given, embedded zeros included.
    EXPECT_EQ(pltest::readFile(path), std::string("BM\0\1\2\3", 6));

    SetWorkPath(w + "/missing");
    try {
        SaveLineImageFile(bmp);
        FAIL() << "no error";
    } catch (const EPLError& e) {
        // The message must start with the FILE_UTILS: tag.
        EXPECT_EQ(std::string(e.what()).rfind("FILE_UTILS: ", 0), 0u) << e.what();
    }
}

TEST_F(WorkFolder, AFileIsInUseWhileAnotherProcessHoldsALockOnIt)
{
    const std::string file = (dir / "PL.1.1.dat").string();
    EXPECT_FALSE(IsFileInUse(file)); // missing
    touch("PL.1.1.dat");
    EXPECT_FALSE(IsFileInUse(file));
    fs::create_directory(dir / "folder.dat");
    // A directory counts as in use.
    EXPECT_TRUE(IsFileInUse((dir / "folder.dat").string()));

    for (const int lock : {LOCK_SH, LOCK_EX}) {
        int ready[2];
        int release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t child = fork();
        // The child takes the lock, reports through ready, and then blocks on release until the
        // parent has checked. _exit skips the exit handlers and the stdio flushing the child
        // inherited from the test process.
        if (child == 0) {
            const int fd = open(file.c_str(), O_RDONLY);
            const bool locked = fd >= 0 && flock(fd, lock) == 0;
            char c = locked ? '1' : '0';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, '1');
        EXPECT_TRUE(IsFileInUse(file)) << lock;
        (void)!write(release[1], &c, 1);
        int status = 0;
        waitpid(child, &status, 0);
        // After waitpid the child is gone and its flock is released with it, so the file is free
        // again.
        EXPECT_FALSE(IsFileInUse(file)) << lock;
        for (const int fd : {ready[0], ready[1], release[0], release[1]})
            close(fd);
    }
}

TEST(SplitDelimited, SplitsAtTheDelimiterAndBlanksHonouringQuotes)
{
    using Pieces = std::vector<std::string>;
    // Blanks split like the delimiter and are trimmed, and repeated delimiters give empty pieces.
    // Quotes keep blanks and delimiters inside a piece, and a doubled quote stands for one quote.
    // An unclosed quote runs to the end, and text after a closing quote starts a new piece. The
    // last case stops at the embedded NUL.
    const std::tuple<char, std::string, Pieces> cases[] = {
        {',', "a,b,c", {"a", "b", "c"}},
        {',', "a b,c", {"a", "b", "c"}},
        {',', "  a ,  b  ", {"a", "b"}},
        {',', "a,,b", {"a", "", "b"}},
        {',', "a,", {"a", ""}},
        {',', "", {}},
        {',', "   ", {}},
        {',', "\"a b\",c", {"a b", "c"}},
        {',', "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {',', "\"open", {"open"}},
        {',', "\"ab\"cd", {"ab", "cd"}},
        {';', "a;b c;\xc3\xa9t\xc3\xa9", {"a", "b", "c", "\xc3\xa9t\xc3\xa9"}},
        {'.', "PL.12.3.dat", {"PL", "12", "3", "dat"}},
        {',', std::string("a,b\0,c", 6), {"a", "b"}},
    };
    for (const auto& [delimiter, text, expected] : cases)
        EXPECT_EQ(SplitDelimited(delimiter, text), expected) << text;
}

std::string upper(std::string text)
{
    // Casting through unsigned char keeps toupper defined for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(Processes, FindsAndStopsTheUsersProcessesByNameInAnyCase)
{
    pltest::TempDir dir;
    // The pid in the name keeps test runs happening at the same time from seeing each other's
    // program.
    const fs::path program = dir / ("PLTestSleeper" + std::to_string(getpid()));
    fs::copy_file("/bin/sleep", program);
    EXPECT_FALSE(IsProcessRunning(program.filename().string(), 0));
    EXPECT_FALSE(KillProcesses(program.filename().string()));

    const pid_t pid = platform::startProgram(program, {"30"});
    bool running = false;
    for (int i = 0; i < 500 && !running; ++i) {
        // The name is looked up in upper case, so the match ignores case; the loop waits up to
        // five seconds for the child to appear.
        running = IsProcessRunning(upper(program.filename().string()), 0);
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(running);
    EXPECT_TRUE(IsProcessRunning(upper(program.string()), 0));
    // Passing the child's own pid as the second argument leaves no other instance to find.
    EXPECT_FALSE(IsProcessRunning(program.filename().string(), pid));

    // Killing also accepts the full path in any case.
    EXPECT_TRUE(KillProcesses(upper(program.string())));
    EXPECT_FALSE(IsProcessRunning(program.filename().string(), 0));
}

TEST(Processes, OnlyASecondInstanceCountsAsRunning)
{
    pltest::TempDir dir;
    const fs::path program = dir / ("PLTestSingle" + std::to_string(getpid()));
    fs::copy_file("/bin/sleep", program);
    const std::string name = program.filename().string();
    const auto waitFor = [&](pid_t skip, bool wanted) {
        for (int i = 0; i < 500 && IsProcessRunning(name, skip) != wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return IsProcessRunning(name, skip);
    };
    const pid_t first = platform::startProgram(program, {"30"});
    ASSERT_TRUE(waitFor(0, true));
    // Skipping the first pid leaves nothing, so one instance alone does not count as running.
    EXPECT_FALSE(IsProcessRunning(name, first));
    platform::startProgram(program, {"30"});
    // A second instance now exists besides first.
    EXPECT_TRUE(waitFor(first, true));
    KillProcesses(name);
    // waitFor returns its last reading, so this passes once no instance remains within the wait.
    EXPECT_FALSE(waitFor(0, false));
}

} // namespace

/*
 * Tests the trainer link: the tutorial job, the library's error text, running the tutorial player
 * with a code and a file, and writing the warning file. The fixture points the program folder at
 * build or temporary folders. It sets PL_FAKE_PLAYER_RECORD so the fake player writes its
 * arguments into the temporary home. TearDown closes any open trainer before it restores the
 * program folder and the settings.
 */
#include "LinkTrainer.h"

#include "PLConsts.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "QtTestSupport.h"
#include "TempDir.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using pl::app::TTrainerInvoker;
using pl::app::TTrainerThread;

int visibleWindows(const char* name)
{
    // Pending deferred deletes run first, so windows the trainer has scheduled for deletion are
    // not counted. Then the visible top-level widgets with the given object name are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += w->objectName() == name && w->isVisible();
    return count;
}

// The program folder is pointed at a folder the test fills.
class LinkTrainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = pl::ProgramFolder();
        pl::InitializeSettings();
        env.set("PL_FAKE_PLAYER_RECORD", record.string());
    }
    void TearDown() override
    {
        pl::app::TerminateTrainer();
        pl::SetProgramFolder(saved);
        pl::FinalizeSettings();
    }
    void useFolder(const std::filesystem::path& folder) { pl::SetProgramFolder(folder.string()); }
    std::vector<std::string> recorded()
    {
        // The fake player writes the record whole, through a rename, so once the file exists it is
        // complete. A timeout gives an empty list. Removing the file makes the next call wait for
        // a new one.
        if (!pltest::waitUntil([&] { return std::filesystem::exists(record); }))
            return {};
        std::vector<std::string> lines;
        std::istringstream in(pltest::readFile(record));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::filesystem::remove(record);
        return lines;
    }

    std::string saved;
    pltest::TempHome home;
    pltest::TempDir folder;
    pltest::ScopedEnv env;
    std::filesystem::path record = home.path() / "player-arguments.txt";
};

TEST_F(LinkTrainerTest, TheTrainerJobShowsTheTutorialOnlyForItsName)
{
    useFolder(PL_BIN_DIR);
    // Only the exact name "Trainer" opens the tutorial; a different case or a trailing space does
    // nothing.
    TTrainerThread("trainer").Run();
    TTrainerThread("Trainer ").Run();
    EXPECT_EQ(visibleWindows("frmTrainer"), 0);
    TTrainerThread("Trainer").Run();
    EXPECT_EQ(visibleWindows("frmTrainer"), 1);
    TTrainerThread("Trainer").Run(); // already open: nothing changes
    EXPECT_EQ(visibleWindows("frmTrainer"), 1);
    pl::app::TerminateTrainer();
    EXPECT_EQ(visibleWindows("frmTrainer"), 0);
}

TEST_F(LinkTrainerTest, AFailingTutorialRaisesTheLibrarysText)
{
    // In this folder's library ShowWarning returns -1, and the error raised carries
    // TrainerLastError's text.
    useFolder(PL_FAILING_TRAINER_DIR);
    try {
        TTrainerThread("Trainer").Run();
        FAIL() << "no error";
    } catch (const pl::EPLError& e) {
        EXPECT_STREQ(e.what(), "Failed to load Trainer");
    }
}

TEST_F(LinkTrainerTest, WithoutTheLibraryTheTrainerDoesNothing)
{
    useFolder(folder.path());
    // With no library in the folder, running the job and terminating it are both quiet no-ops.
    EXPECT_FALSE(pl::app::TrainerLibrary());
    EXPECT_NO_THROW(TTrainerThread("Trainer").Run());
    EXPECT_NO_THROW(pl::app::TerminateTrainer());
}

TEST_F(LinkTrainerTest, ThePlayerGetsTheCodeAndTheFileAsTwoArguments)
{
    // The real library beside a fake player that records its arguments.
    std::filesystem::create_symlink(PL_BIN_DIR "/libPLTrainer.so", folder / "libPLTrainer.so");
    // The real trainer library sits beside the fake player, both linked into the test folder.
    std::filesystem::create_symlink(PL_FAKE_PLAYER, folder / "PLTutorialPlayer");
    useFolder(folder.path());
    TTrainerThread("Trainer").Run();
    ASSERT_EQ(visibleWindows("frmTrainer"), 1);

    TTrainerInvoker invoker;
    // A new invoker starts with code 0.
    EXPECT_EQ(invoker.code, 0);
    const std::string file = (home.path() / "a folder" / "warning.txt").string();
    ASSERT_TRUE(invoker.RunTutorialPlayer(file));
    // The code is passed as a decimal first argument and the file as the second. A path with a
    // space still arrives as one argument.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"0", file}));
    // The program's own tutorial gave way to the player's window.
    EXPECT_EQ(visibleWindows("frmTrainer"), 0);

    invoker.code = 16;
    // The file argument is passed as given, even a path that does not exist here.
    ASSERT_TRUE(invoker.RunTutorialPlayer("C:/W/warning.txt"));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"16", "C:/W/warning.txt"}));
}

TEST_F(LinkTrainerTest, NoPlayerNoStart)
{
    useFolder(folder.path());
    TTrainerInvoker invoker;
    invoker.code = 18;
    // With no player in the folder, RunTutorialPlayer answers false instead of throwing.
    EXPECT_FALSE(invoker.RunTutorialPlayer("warning.txt"));
    // Not executable is as good as missing.
    pltest::writeFile(folder / "PLTutorialPlayer", "#!/bin/sh\n");
    EXPECT_FALSE(invoker.RunTutorialPlayer("warning.txt"));
}

TEST_F(LinkTrainerTest, TheWarningFileIsTheMessageAndCrLf)
{
    // The file is warning.txt in the given folder. It holds the message as UTF-8 followed by CR
    // LF, and its mode is 0600.
    const std::string path = pl::app::WriteWarningFile(folder.path().string(), u"Scan was too slow \u00e4");
    EXPECT_EQ(path, (folder / "warning.txt").string());
    EXPECT_EQ(pltest::readFile(path), "Scan was too slow \xc3\xa4\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second write replaces the content. The folder still holds one file, so no temporary file
    // is left behind.
    pl::app::WriteWarningFile(folder.path().string(), u"second");
    EXPECT_EQ(pltest::readFile(path), "second\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    // A folder that does not exist makes the write throw EPLError.
    EXPECT_THROW(pl::app::WriteWarningFile((folder / "missing").string(), u"x"), pl::EPLError);
}

} // namespace

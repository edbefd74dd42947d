/*
 * Tests the tips ribbon: its default captions, tips read from hints.txt in the program folder,
 * paging with the back and forward buttons, the rules for splitting the file into lines, and the
 * check box that turns tips off in the stored settings. SetUp initialises settings, points the
 * program folder at a temporary folder so that its hints.txt is the one read, builds the frame and
 * finds its four controls by object name. TearDown frees the frame, then restores the folder and
 * finalises settings, in the reverse order. The last test reads the tips that ship in the build's
 * binary folder instead.
 */
#include "PLFrameHints.h"

#include "PLConsts.h"
#include "PLSettings.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "registry/Registry.h"

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pl::app::TFrameHints;

// The label shows this text until tips load, and keeps it when the file cannot be read.
const QString DefaultTip = QStringLiteral(
    "For best results, please scan in one smooth motion, starting just before the beginning of the line");

class TipsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        previousFolder = pl::ProgramFolder();
        pl::SetProgramFolder(folder.path().string() + "/");
        frame = std::make_unique<TFrameHints>();
        label = frame->findChild<QLabel*>("LabelTip");
        back = frame->findChild<QToolButton*>("SpeedButtonBack");
        forward = frame->findChild<QToolButton*>("SpeedButtonForward");
        close = frame->findChild<QCheckBox*>("CheckBoxRibbonClose");
        // Every test uses all four controls, so a missing object name stops the test here.
        ASSERT_TRUE(label && back && forward && close);
    }
    void TearDown() override
    {
        frame.reset();
        pl::SetProgramFolder(previousFolder);
        pl::FinalizeSettings();
    }
    void writeHints(const std::string& bytes) { pltest::writeFile(folder / "hints.txt", bytes); }

    pltest::TempHome home;
    pltest::TempDir folder;
    std::string previousFolder;
    std::unique_ptr<TFrameHints> frame;
    QLabel* label = nullptr;
    QToolButton* back = nullptr;
    QToolButton* forward = nullptr;
    QCheckBox* close = nullptr;
};

TEST_F(TipsTest, TheFormShowsItsDefaults)
{
    EXPECT_EQ(frame->height(), TFrameHints::RibbonHeight);
    EXPECT_TRUE(close->isChecked());
    EXPECT_EQ(close->text(), QStringLiteral("Hide tips  |"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Click here to close Tips ribbon"));
    EXPECT_EQ(back->text(), QStringLiteral("<"));
    EXPECT_EQ(back->toolTip(), QStringLiteral("Previous tip"));
    EXPECT_EQ(forward->text(), QStringLiteral(">"));
    EXPECT_EQ(forward->toolTip(), QStringLiteral("Next tip"));
    EXPECT_EQ(label->text(), DefaultTip);
}

// Both CRLF and LF end a line, and UTF-8 is decoded. The first tip disables back and the last
// disables forward, and both are enabled in between.
TEST_F(TipsTest, ThreeTipsArePagedThroughWithTheButtons)
{
    // The third line is UTF-8 bytes, expected back below as the decoded string.
    writeHints("Tips & tricks\r\nThe second tip\n\xD0\x9F\xD0\xBE\xD0\xB4\xD1\x81\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xBA\xD0\xB0\n");
    frame->LoadHints();
    ASSERT_EQ(frame->Tips().size(), 3);
    EXPECT_EQ(label->text(), QStringLiteral("Tips & tricks"));
    // With plain text, the "&" shows as it stands and is not read as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());

    forward->click();
    EXPECT_EQ(label->text(), QStringLiteral("The second tip"));
    EXPECT_TRUE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    forward->click();
    EXPECT_EQ(label->text(), QString::fromUtf8("Подсказка"));
    EXPECT_FALSE(forward->isEnabled());
    EXPECT_TRUE(back->isEnabled());

    back->click();
    EXPECT_EQ(frame->Current(), 1);
    // Out of range: nothing changes.
    frame->ShowTip(3);
    frame->ShowTip(-1);
    EXPECT_EQ(frame->Current(), 1);
    EXPECT_EQ(label->text(), QStringLiteral("The second tip"));
}

// With no hints.txt the tips stay empty, the label keeps the default and the buttons keep the
// states they had: back stays disabled as set here, and forward stays enabled.
TEST_F(TipsTest, AFileThatCannotBeReadLeavesTheRibbonAsItWas)
{
    back->setEnabled(false);
    frame->LoadHints();
    EXPECT_TRUE(frame->Tips().isEmpty());
    EXPECT_EQ(label->text(), DefaultTip);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());

    writeHints("Only tip\n");
    frame->LoadHints();
    ASSERT_EQ(label->text(), QStringLiteral("Only tip"));
    std::filesystem::remove(folder / "hints.txt");
    // A folder with the file's name makes the read fail while the path still exists, so the tips
    // loaded before stay.
    std::filesystem::create_directory(folder / "hints.txt");
    frame->LoadHints();
    EXPECT_EQ(frame->Tips(), QStringList{QStringLiteral("Only tip")});
    EXPECT_EQ(label->text(), QStringLiteral("Only tip"));
}

// An LF splits lines and empty lines are kept. The CR of a CRLF is dropped, but a lone CR stays
// inside its line. A final LF adds no empty tip, so "\n" gives one empty tip and no bytes give
// none. A leading UTF-8 byte-order mark is removed.
TEST_F(TipsTest, LinesAreKeptInOrderWithEmptyOnesAndWithoutTheCarriageReturn)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\n", {"a\rb"}},
        {"\n", {""}},
        {"", {}},
        {"\xEF\xBB\xBFwith a mark\n", {"with a mark"}},
    };
    for (const auto& [bytes, tips] : cases)
        EXPECT_EQ(TFrameHints::ParseHints(QByteArray(bytes)), tips) << bytes;
}

// One click hides the frame, clears ShowHints and writes the DWORD 0 under the settings key.
TEST_F(TipsTest, TheCheckBoxHidesTheRibbonForGood)
{
    frame->show();
    ASSERT_TRUE(pl::Settings().GetShowHints());
    close->click();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(pl::Settings().GetShowHints());
    const auto key = pl::platform::RegistryKey::open(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readDWord("ShowHints"), 0u);

    // Finalising and initialising again reads the settings back from the store, so the off state
    // is shown to persist.
    pl::FinalizeSettings();
    pl::InitializeSettings();
    EXPECT_FALSE(pl::Settings().GetShowHints());
}

} // namespace

namespace {

// TearDown restores the previous program folder, so pointing it at PL_BIN_DIR here does not carry
// into other tests. The shipped file must give at least five tips, none of them empty, and the
// label shows the first.
TEST_F(TipsTest, TheShippedTipsLieBesideTheProgram)
{
    pl::SetProgramFolder(PL_BIN_DIR "/");
    frame->LoadHints();
    EXPECT_GE(frame->Tips().size(), 5);
    EXPECT_FALSE(frame->Tips().contains(QString()));
    EXPECT_EQ(label->text(), frame->Tips().front());
}

} // namespace

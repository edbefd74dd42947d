/*
 * Tests the About box against settings read from a temporary home. The program folder is switched
 * to an empty temporary folder, and a recording "xdg-open" script is placed first on PATH.
 * Clicking the link must run the opener with the address, which the script writes to opened.txt; a
 * file address must run nothing.
 */
#include "About.h"

#include "PLConsts.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "registry/Registry.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using namespace std::chrono_literals;
using pl::app::TAboutBox;

// The version the build gives the program: the project's version.
std::string projectVersion()
{
    // Reads the version from the project() line of the top-level CMakeLists.txt; the answer is
    // empty when that line is not found, and the first test checks for that before comparing.
    const std::string text = pltest::readFile(std::filesystem::path(PL_SOURCE_DIR) / "CMakeLists.txt");
    std::smatch match;
    return std::regex_search(text, match, std::regex(R"(project\(Penlyn VERSION ([0-9.]+))")) ? match[1].str()
                                                                                                : std::string();
}

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousFolder = pl::ProgramFolder();
        pl::SetProgramFolder(folder.path().string() + "/");
        // A browser opener that records its arguments, first on PATH.
        const auto opener = tools / "xdg-open";
        // The script writes to a ".part" file and then renames it, so opened.txt only appears once
        // it is complete and the waiting test never reads half a line.
        pltest::writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + opened().string() + ".part\"\n"
                                  "mv \"" + opened().string() + ".part\" \"" + opened().string() + "\"\n");
        // Without the owner's execute bit, PATH lookup would not run the script.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The script's folder comes first so it wins over any real opener; when PATH is unset, the
        // system folders are appended.
        env.set("PATH", tools.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    void TearDown() override
    {
        // The folder is restored and the settings are torn down so the next test loads them
        // afresh.
        pl::SetProgramFolder(previousFolder);
        pl::FinalizeSettings();
    }
    // Loads the settings with "Web site address" as given.
    void startWith(const std::string& address)
    {
        // The value is written before InitializeSettings so that loading picks it up.
        pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey)
            .writeString("Web site address", address);
        pl::InitializeSettings();
    }
    std::filesystem::path opened() const { return tools / "opened.txt"; }
    static void click(QWidget* widget)
    {
        // Press and release are sent synchronously at a point inside the widget, which is what a
        // label reacting to a click needs.
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }

    // Declared first, so the temporary home is created before and removed after every other
    // member; env restores PATH when it is destroyed.
    pltest::TempHome home;
    pltest::TempDir folder;
    pltest::TempDir tools;
    pltest::ScopedEnv env;
    std::string previousFolder;
};

TEST_F(AboutTest, TheBoxShowsTheVersionAndTheAcknowledgementsAndStillShowsWithoutItsPicture)
{
    // The program folder is the empty temporary one, so no picture is found, yet the box must
    // still show.
    startWith("");
    TAboutBox box;
    box.show();
    ASSERT_TRUE(box.isVisible());
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(TAboutBox::ClientWidth, TAboutBox::ClientHeight));
    EXPECT_TRUE(box.windowFlags() & Qt::Window);

    const auto* version = box.findChild<QLabel*>("LabelVersion");
    ASSERT_TRUE(version);
    EXPECT_FALSE(projectVersion().empty());
    EXPECT_EQ(version->text().toStdString(), projectVersion());
    EXPECT_EQ(version->text().toStdString(), pl::GetExeFileVersion());

    const auto* memo = box.findChild<QPlainTextEdit*>("MemoCopyrights");
    ASSERT_TRUE(memo);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("GNU Affero General Public License")));

    const auto* logo = box.findChild<QLabel*>("ImageLogo");
    ASSERT_TRUE(logo);
    EXPECT_TRUE(logo->pixmap().isNull());
    // No address: no link.
    EXPECT_FALSE(box.findChild<QLabel*>("lblURL")->isVisible());
}

TEST_F(AboutTest, TheShippedPictureIsShown)
{
    startWith("");
    // The build's binary folder holds the shipped picture, which must show at the client size.
    pl::SetProgramFolder(PL_BIN_DIR "/");
    TAboutBox box;
    box.show();
    const auto* logo = box.findChild<QLabel*>("ImageLogo");
    ASSERT_FALSE(logo->pixmap().isNull());
    EXPECT_EQ(logo->pixmap().size(), QSize(TAboutBox::ClientWidth, TAboutBox::ClientHeight));
}

TEST_F(AboutTest, AClickOnTheLinkOpensTheWebSiteInTheBrowser)
{
    // The query with "&" must reach the opener unchanged.
    startWith("https://penlyn.example/about?a=1&b=2");
    TAboutBox box;
    box.show();
    auto* link = box.findChild<QLabel*>("lblURL");
    ASSERT_TRUE(link->isVisible());
    EXPECT_EQ(link->text(), QStringLiteral("https://penlyn.example/about?a=1&b=2"));
    click(link);
    // The opener runs as a separate process, so the test waits for its file instead of checking at
    // once.
    ASSERT_TRUE(pltest::waitUntil([&] { return std::filesystem::exists(opened()); }));
    EXPECT_EQ(pltest::readFile(opened()), "https://penlyn.example/about?a=1&b=2\n");
}

TEST_F(AboutTest, AFileAddressOpensNothing)
{
    startWith("file:///etc/passwd");
    TAboutBox box;
    box.show();
    click(box.findChild<QLabel*>("lblURL"));
    // Events are processed for a while so that an opener, had it been started, would have had time
    // to write its file.
    pltest::processEventsFor(300ms);
    EXPECT_FALSE(std::filesystem::exists(opened()));
}

TEST_F(AboutTest, OKHidesTheBox)
{
    startWith("");
    TAboutBox box;
    box.show();
    auto* ok = box.findChild<QPushButton*>("OKButton");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    ok->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

} // namespace

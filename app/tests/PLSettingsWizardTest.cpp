/*
 * Tests the first-run settings wizard: how it looks when built from the current settings, whether
 * its logo is read from a picture file in the program folder, and what closing it or pressing Done
 * does to the stored settings when the settings dialog runs it. SetUp gives each test its own
 * empty program folder, so a logo appears only where a test writes one. runWizard registers a
 * handler for the modal wizard before asking the dialog to run it, and the handler plays the
 * user's part.
 */
#include "PLSettingsWizard.h"

#include "PLFormConfigTestFixture.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using pl::Settings;
using pl::app::TFormSettingsWizard;
using pl::app::TSettingsForm;

class SettingsWizardTest : public pltest::SettingsFormTest {
protected:
    void SetUp() override
    {
        pltest::SettingsFormTest::SetUp();
        // A program folder of the test's own, without the logo unless a
        // test puts one there.
        pl::SetProgramFolder(programFolder.path().string() + "/");
    }

    // Runs the wizard from the dialog; act answers it.
    void runWizard(TSettingsForm& form, const std::function<void(TFormSettingsWizard&)>& act)
    {
        // Stays false unless the modal handler fires, so a wizard that never opened fails the test
        // instead of passing with no checks run.
        bool ran = false;
        // Registered before RunWizard is called, so the handler is in place by the time the wizard
        // opens.
        pltest::whenModal<TFormSettingsWizard>([&](TFormSettingsWizard& wizard) {
            ran = true;
            act(wizard);
        });
        form.RunWizard();
        EXPECT_TRUE(ran) << "the wizard did not run";
    }

    // Made fresh for each test and set as the program folder in SetUp; the logo tests write
    // wbg.jpg into it.
    pltest::TempDir programFolder;
};

TEST_F(SettingsWizardTest, TheWizardAsCreated)
{
    // Set before the wizard is built, since the checks below expect the constructor to read them:
    // scan-from-left false shows as item 1 ("Left handed"), language 10 is preselected and the
    // start-up box is ticked.
    Settings().SetScanFromLeft(false);
    Settings().SetLanguage(10);
    Settings().SetStartUp(true);
    TFormSettingsWizard wizard;
    EXPECT_EQ(wizard.windowTitle(), "Welcome to Penlyn Basic Setup");
    EXPECT_EQ(wizard.PagerWizard->tabPosition(), QTabWidget::South);
    ASSERT_EQ(wizard.PagerWizard->count(), 1);
    EXPECT_EQ(wizard.PagerWizard->tabText(0), "  Language and Direction  ");
    EXPECT_EQ(wizard.GroupBoxScanDirection->ItemIndex(), 1);
    EXPECT_EQ(wizard.GroupBoxScanDirection->Item(0)->text(), "Right handed");
    EXPECT_EQ(wizard.GroupBoxScanDirection->Item(1)->text(), "Left handed");
    ASSERT_EQ(wizard.ListBoxLanguage->count(), 16);
    EXPECT_EQ(wizard.ListBoxLanguage->item(0)->text(), "English (US)");
    EXPECT_EQ(wizard.SelectedLanguage(), 10);
    EXPECT_TRUE(wizard.checkboxStartUp->isChecked());
    EXPECT_EQ(wizard.checkboxStartUp->text(), "Automatically start on log-in");
    EXPECT_EQ(wizard.ButtonFinish->text(), "&Done");
    EXPECT_EQ(wizard.palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(SettingsWizardTest, TheLogoIsShownWhenItsFileIsThere)
{
    {
        // Kept in its own scope, so this wizard, built while the folder is still empty, is gone
        // before the picture is written.
        TFormSettingsWizard wizard;
        EXPECT_TRUE(wizard.ImageLogo->pixmap().isNull());
    }
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // A 40 by 30 picture; the next wizard's logo has exactly that size.
    ASSERT_TRUE(picture.save(programFolder.path().string().c_str() + QString("/wbg.jpg"), "JPG"));
    TFormSettingsWizard wizard;
    EXPECT_EQ(wizard.ImageLogo->pixmap().size(), QSize(40, 30));

    // A damaged file is no picture either.
    pltest::writeFile(programFolder / "wbg.jpg", "not a picture");
    // The file is still there but no longer decodes, and the logo is empty again.
    TFormSettingsWizard damaged;
    EXPECT_TRUE(damaged.ImageLogo->pixmap().isNull());
}

TEST_F(SettingsWizardTest, ClosingTheWizardChangesNothing)
{
    // A snapshot of the stored settings files; an identical one after the wizard closes means
    // nothing was written.
    const auto before = registryFiles();
    const auto form = makeForm();
    runWizard(*form, [](TFormSettingsWizard& wizard) {
        EXPECT_TRUE(wizard.ImageLogo->pixmap().isNull()); // no wbg.jpg, still shown
        // Choices are changed before closing, which shows they are dropped, not merely left alone.
        wizard.GroupBoxScanDirection->SetItemIndex(1);
        wizard.ListBoxLanguage->setCurrentRow(4);
        wizard.close();
    });
    EXPECT_TRUE(Settings().GetFirstTimeRun());
    EXPECT_EQ(registryFiles(), before);
    EXPECT_EQ(form->findChildren<TFormSettingsWizard*>().size(), 0);
}

TEST_F(SettingsWizardTest, DoneStoresTheChoicesThroughTheDialog)
{
    // Loaded into the dialog as 3, while the wizard then picks row 5.
    Settings().SetLanguage(3);
    const auto form = makeForm();
    // Changed after the dialog was loaded: the wizard's save keeps it.
    Settings().SetVoiceEnabled(false);
    ASSERT_TRUE(form->VoiceEnabledCb->isChecked());

    runWizard(*form, [](TFormSettingsWizard& wizard) {
        // The radio button for item 1 ("Left handed"), which is stored as Scan From Left 0 and
        // also shown in the dialog's own group.
        wizard.findChild<QRadioButton*>("GroupBoxScanDirectionItem1")->click();
        wizard.ListBoxLanguage->setCurrentRow(5);
        wizard.checkboxStartUp->setChecked(true);
        wizard.ButtonFinish->click();
    });
    EXPECT_EQ(storedDWord("Scan From Left"), 0u);
    EXPECT_EQ(storedDWord("Language"), 5u);
    EXPECT_EQ(Settings().GetLanguage(), 5);
    EXPECT_EQ(Settings().GetMinorLanguage(), 5);
    // Still 0 although the dialog's box showed it checked.
    EXPECT_EQ(storedDWord("Voice Enabled"), 0u);
    EXPECT_EQ(storedDWord("FirstTimeRun"), 0u);
    EXPECT_FALSE(Settings().GetFirstTimeRun());
    EXPECT_TRUE(autostartExists());
    EXPECT_EQ(form->GroupBoxScanDirection->ItemIndex(), 1);
}

TEST_F(SettingsWizardTest, WithoutASelectedLanguageTheLanguageStays)
{
    Settings().SetLanguage(7);
    const auto form = makeForm();
    runWizard(*form, [](TFormSettingsWizard& wizard) {
        // With no row selected, Done leaves the stored language at 7 and still clears
        // FirstTimeRun.
        wizard.ListBoxLanguage->clearSelection();
        wizard.ButtonFinish->click();
    });
    EXPECT_EQ(storedDWord("Language"), 7u);
    EXPECT_EQ(Settings().GetLanguage(), 7);
    EXPECT_EQ(storedDWord("FirstTimeRun"), 0u);
    EXPECT_FALSE(autostartExists());
}

} // namespace

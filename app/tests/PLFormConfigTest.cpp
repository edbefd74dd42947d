/*
 * Tests the settings dialog: its layout as created, when accepting writes to the registry files,
 * when Cancel asks first, and how captions, passwords, autostart and the second network picture
 * behave. makeForm builds a dialog from the current settings. Comparing registryFiles before and
 * after proves whether anything was written. storedDWord and settingsKey read stored values back.
 * The questions list records each confirmation prompt, answer sets its reply, and opened records
 * the addresses that were opened. Keys are sent as real events, so the fields' validators run.
 */
#include "PLFormConfig.h"

#include "PLFormConfigTestFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

using pl::Settings;
using pl::app::TSettingsForm;
using SettingsFormTest = pltest::SettingsFormTest;

void pressKey(QWidget* widget, int key, const QString& text = {})
{
    // Press and release go through sendEvent, so the widget handles them at once, as if typed.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget* widget, const QString& text)
{
    // An ASCII character sends its upper-case code as the key, which is Qt's code for that key:
    // 'a' gives 0x41, which is Qt::Key_A. Any other character sends Key_unknown, and the text
    // carries it.
    for (const QChar c : text)
        pressKey(widget, c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown),
            QString(c));
}

TEST_F(SettingsFormTest, TheDialogAsCreated)
{
    const auto form = makeForm();
    EXPECT_FALSE(form->isVisible());
    // The Startup tab is current when the dialog opens, although it is fourth of the five tabs.
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheetStartup);
    ASSERT_EQ(form->PageControl->count(), 5);
    EXPECT_EQ(form->PageControl->widget(3), form->TabSheetStartup);
    EXPECT_EQ(form->findChild<QPushButton*>("buttonCancel")->toolTip(),
        "Aborts all changes made to settings");

    // Hidden and disabled controls are there, and loaded.
    for (const char* name : { "CheckBoxDetectColumn", "CheckBoxScanWord", "CheckBoxNumerics",
             "CheckBoxHints", "DoubleClickCmb", "DoubleClickEdt" }) {
        // Each hidden control still exists, and its setting is still loaded.
        QWidget* widget = form->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isHidden()) << name;
    }
    EXPECT_FALSE(form->DoubleClickCmb->isEnabled());
    EXPECT_EQ(form->DoubleClickCmb->currentIndex(), 0);
    EXPECT_TRUE(form->CheckBoxNumerics->isChecked()); // "UseOnlyNumerics" defaults to true
    EXPECT_TRUE(form->CheckBoxHints->isChecked());

    // The lists the main window fills, and the one the dialog fills itself.
    EXPECT_EQ(form->cbScanLanguageSelect->count(), 16);
    // The scan list has one row more than the translation list, and that last row is the digits
    // entry.
    EXPECT_EQ(form->cbTransLanguageSelect->count(), 15);
    EXPECT_EQ(form->cbScanLanguageSelect->itemText(15), "(Digits / Numeric)");
    ASSERT_EQ(form->cbLanguageSelect->count(), 1);
    EXPECT_EQ(form->cbLanguageSelect->itemText(0), "English");
    // The one interface language row carries 1000, the same value as the dialog's localization
    // base.
    EXPECT_EQ(form->cbLanguageSelect->itemData(0).toInt(), 1000);

    // The speech labels follow their track bars.
    EXPECT_EQ(form->LabelRate->text(), "Speech rate set to 5 of 10");
    EXPECT_EQ(form->LabelVolume->text(), "Volume set to 5 of 100");
    form->trackbarVolume->setValue(70);
    // The rate bar goes into negatives, down to -10, and its label shows the signed value.
    form->trackbarRate->setValue(-3);
    EXPECT_EQ(form->LabelVolume->text(), "Volume set to 70 of 100");
    EXPECT_EQ(form->LabelRate->text(), "Speech rate set to -3 of 10");
    EXPECT_EQ(form->trackbarRate->minimum(), -10);
    EXPECT_EQ(form->trackbarVolume->maximum(), 100);

    // The padding field is enabled with its box.
    EXPECT_TRUE(form->EditPadWhitespace->isEnabled());
    // The box starts checked, so this click turns it off, and the padding field is disabled with
    // it.
    form->CheckBoxWhitespacing->click();
    EXPECT_FALSE(form->EditPadWhitespace->isEnabled());
}

TEST_F(SettingsFormTest, AcceptingWithoutAChangeWritesNothing)
{
    const auto before = registryFiles();
    const auto form = makeForm();
    // whenModal sets up a click on OK for when the dialog runs modal, so ShowModal returns
    // Accepted.
    pltest::whenModal<TSettingsForm>([](TSettingsForm& dialog) { dialog.buttonOk->click(); });
    EXPECT_EQ(form->ShowModal(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
    // The stored files are unchanged, so an accept with no edit writes nothing.
    EXPECT_EQ(registryFiles(), before);
    EXPECT_TRUE(questions.empty());
}

TEST_F(SettingsFormTest, TheSpeechTrackBarsCountOnlyWhileReadingAloud)
{
    Settings().SetVoiceEnabled(false);
    {
        const auto before = registryFiles();
        const auto form = makeForm();
        form->show();
        form->trackbarVolume->setValue(80);
        // While reading aloud is off, moving the volume bar is not an edit, so OK leaves the
        // registry files as they were.
        EXPECT_FALSE(form->IsModified());
        form->buttonOk->click();
        EXPECT_EQ(registryFiles(), before);
    }
    {
        const auto form = makeForm();
        form->show();
        // Once reading aloud is turned on, the volume counts, and both values are stored.
        form->VoiceEnabledCb->setChecked(true);
        form->trackbarVolume->setValue(80);
        form->buttonOk->click();
        EXPECT_EQ(storedDWord("TTSVolume"), 80u);
        EXPECT_EQ(storedDWord("Voice Enabled"), 1u);
    }
    {
        // Reading aloud stays on: the volume alone is a change.
        const auto form = makeForm();
        form->show();
        form->trackbarVolume->setValue(30);
        EXPECT_TRUE(form->IsModified());
        form->buttonOk->click();
        EXPECT_EQ(storedDWord("TTSVolume"), 30u);
    }
}

TEST_F(SettingsFormTest, CancelAsksOnlyAfterAnEdit)
{
    const auto before = registryFiles();
    const auto form = makeForm();
    form->show();

    // Nothing changed: Cancel closes without asking.
    form->buttonCancel->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(questions.empty());

    form->show();
    form->EditHeader->setText("Edited [page]");
    // With the answer No, the dialog stays open and keeps the edit.
    answer = false;
    form->buttonCancel->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(
        questions[0], "Your changes will be lost if you proceed without saving.\nContinue anyway?");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->EditHeader->text(), "Edited [page]");

    // Esc is Cancel.
    pressKey(form.get(), Qt::Key_Escape);
    // Esc asks the same question again, so it takes the Cancel path.
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(form->isVisible());

    // With the answer Yes, the dialog closes as Rejected and stores nothing.
    answer = true;
    form->buttonCancel->click();
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(registryFiles(), before);

    // The close box closes without asking and without saving.
    form->show();
    EXPECT_EQ(form->EditHeader->text(), "Page -[page]-"); // showing reloads
    form->EditHeader->setText("Edited again");
    // close() neither asks nor saves, and the question count stays at three.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(registryFiles(), before);
}

TEST_F(SettingsFormTest, WarningsOffDisablesTheRadioButtonsWhoseStateIsStillStored)
{
    const auto form = makeForm();
    form->show();
    // Animation is the default warning style.
    ASSERT_TRUE(form->RadioButtonShowAnimation->isChecked());
    form->RadioButtonShowBalloon->click();
    // Turning warnings off disables both radio buttons, but the balloon choice is still saved:
    // Show Warnings Animation is stored as 0.
    form->CheckBoxShowWarnings->click();
    EXPECT_FALSE(form->RadioButtonShowAnimation->isEnabled());
    EXPECT_FALSE(form->RadioButtonShowBalloon->isEnabled());
    form->CheckBoxEnhancedAccuracy->click(); // the same rule runs
    EXPECT_FALSE(form->RadioButtonShowBalloon->isEnabled());
    form->buttonOk->click();
    EXPECT_EQ(storedDWord("Show Scan Warnings"), 0u);
    EXPECT_EQ(storedDWord("Show Warnings Animation"), 0u);
    EXPECT_EQ(storedDWord("Enhance OCR accuracy"), 1u);

    // Loaded off, the radio buttons start disabled.
    const auto again = makeForm();
    // When the dialog loads with warnings off, the radio buttons start disabled and show the
    // stored balloon choice.
    EXPECT_FALSE(again->RadioButtonShowAnimation->isEnabled());
    EXPECT_TRUE(again->RadioButtonShowBalloon->isChecked());
    again->CheckBoxShowWarnings->click();
    EXPECT_TRUE(again->RadioButtonShowAnimation->isEnabled());
}

TEST_F(SettingsFormTest, TheScanLanguageIsStoredOnlyWithATranslationLanguage)
{
    // The stored translation language has no row in the list, so the list shows no selection.
    Settings().SetLanguage(2);
    Settings().SetTranslationLanguage(40); // no row of the list
    {
        const auto form = makeForm();
        form->show();
        ASSERT_EQ(form->cbTransLanguageSelect->currentIndex(), -1);
        // With no translation row chosen, the scan language pick is ignored, and both stored
        // values stay 2 and 40.
        form->cbScanLanguageSelect->setCurrentIndex(5);
        form->buttonOk->click();
        EXPECT_EQ(storedDWord("Language"), 2u);
        EXPECT_EQ(storedDWord("Translation Language"), 40u);
    }
    {
        const auto form = makeForm();
        form->show();
        // With a translation row chosen, both are stored. Here row 3 stores 3, and scan row 5
        // stores Language 5.
        form->cbTransLanguageSelect->setCurrentIndex(3);
        form->cbScanLanguageSelect->setCurrentIndex(5);
        form->buttonOk->click();
        EXPECT_EQ(storedDWord("Language"), 5u);
        EXPECT_EQ(storedDWord("Translation Language"), 3u);
    }
}

TEST_F(SettingsFormTest, ThePaddingFieldTakesOnlyANonNegativeNumber)
{
    const auto form = makeForm();
    form->show();
    // The padding starts at 4000.
    ASSERT_EQ(form->EditPadWhitespace->value(), 4000);
    form->EditPadWhitespace->selectAll();
    // The minus sign is refused, so typing -5 leaves 5.
    typeText(form->EditPadWhitespace, "-5");
    EXPECT_EQ(form->EditPadWhitespace->value(), 5);
    form->EditPadWhitespace->selectAll();
    // Letters are refused, so the field keeps 5.
    typeText(form->EditPadWhitespace, "abc");
    EXPECT_EQ(form->EditPadWhitespace->value(), 5);
    form->EditPadWhitespace->selectAll();
    typeText(form->EditPadWhitespace, "123");
    EXPECT_EQ(form->EditPadWhitespace->value(), 123);

    // The values written after the padding reach the registry too.
    form->EditFooter->setText("footer");
    form->VoiceEnabledCb->setChecked(false);
    // Turning reading aloud off with the footer edited counts as a change, so OK stores all three
    // values.
    EXPECT_TRUE(form->IsModified());
    form->buttonOk->click();
    EXPECT_EQ(storedDWord("Paste whitespace padding"), 123u);
    EXPECT_EQ(settingsKey().readString("Print footers text"), "footer");
    EXPECT_EQ(storedDWord("Voice Enabled"), 0u);
}

// The captions LocalizeDialog sets, by offset.
std::vector<std::pair<int, QString>> localizedCaptions(const TSettingsForm& form)
{
    // The tab helper looks up a tab label through the index of its page.
    const auto tab
        = [&](QWidget* page) { return form.PageControl->tabText(form.PageControl->indexOf(page)); };
    // The offsets are relative to the localization base. Both password labels share offset 174.
    return { { 100, form.windowTitle() }, { 101, tab(form.TabSheetScanning) },
        { 102, form.GBScanOptions->title() }, { 103, form.GroupBoxScanDirection->title() },
        { 104, form.GroupBoxScanDirection->Item(0)->text() },
        { 105, form.GroupBoxScanDirection->Item(1)->text() },
        { 106, form.GroupBoxWarnings->title() }, { 107, form.CheckBoxShowWarnings->text() },
        { 108, form.RadioButtonShowAnimation->text() },
        { 109, form.RadioButtonShowBalloon->text() },
        { 110, form.CheckBoxEnhancedAccuracy->text() }, { 120, tab(form.TabSheetAfterScanning) },
        { 121, form.GBReadAloud->title() }, { 122, form.VoiceEnabledCb->text() },
        { 125, form.GBSpecialText->title() }, { 126, form.checkboxActivateEMail->text() },
        { 127, form.checkboxActivateBrowser->text() }, { 128, form.GBPasteImage->title() },
        { 129, form.CheckBoxTrimUpDown->text() }, { 130, form.CheckBoxWhitespacing->text() },
        { 140, tab(form.TabSheetPrinting) }, { 141, form.lblLegend->text() },
        { 142, form.CheckBoxHeader->text() }, { 143, form.CheckBoxFooter->text() },
        { 150, tab(form.TabSheetStartup) }, { 151, form.checkboxStartUp->text() },
        { 152, form.CheckBoxShowWizard->text() }, { 153, form.lblGUILanguage->text() },
        { 155, form.lblTransLanguage->text() }, { 157, form.lblScanLanguage->text() },
        { 160, form.buttonOk->text() }, { 161, form.buttonCancel->text() },
        { 170, tab(form.TabSheetSocialNetworks) }, { 171, form.gbTweeter->title() },
        { 172, form.gbFaceBook->title() }, { 173, form.lblTwitterUser->text() },
        { 174, form.lblTwitterPassword->text() }, { 174, form.lblFaceBookPassword->text() },
        { 175, form.lblFaceBookUser->text() } };
}

TEST_F(SettingsFormTest, CaptionsComeFromTheInterfaceLanguage)
{
    const auto form = makeForm();
    // English gives the base 1000.
    EXPECT_EQ(form->LocalizationBase(), 1000);
    const std::map<int, QString> english
        = { { 100, "Penlyn Settings" }, { 104, "Right-handed scan" }, { 105, "Left-handed scan" },
              { 172, "Face Book" }, { 175, "Email" }, { 160, "Save" }, { 161, "Cancel" } };
    // Under English every caption must be non-empty, and the ones in the map must match exactly.
    for (const auto& [offset, caption] : localizedCaptions(*form)) {
        EXPECT_FALSE(caption.isEmpty()) << offset;
        if (english.count(offset)) {
            EXPECT_EQ(caption, english.at(offset)) << offset;
        }
    }
    // The legend names the three placeholders that the header and footer accept.
    EXPECT_TRUE(form->lblLegend->text().contains("[page]"));
    EXPECT_TRUE(form->lblLegend->text().contains("[date]"));
    EXPECT_TRUE(form->lblLegend->text().contains("[time]"));

    // A language the table lacks leaves every caption empty.
    Settings().SetLanguageGUI(1);
    // Language 1 gives the base 2000, which the table lacks, so each caption is empty after
    // relocalizing.
    form->LocalizeDialog();
    EXPECT_EQ(form->LocalizationBase(), 2000);
    for (const auto& [offset, caption] : localizedCaptions(*form))
        EXPECT_TRUE(caption.isEmpty()) << offset << ": " << caption.toStdString();

    // Its stored value survives an accept of other changes.
    form->show();
    // Language 1 has no row in the list, yet accepting other changes keeps its stored value of 1.
    EXPECT_EQ(form->cbLanguageSelect->currentIndex(), -1);
    // Auto update starts checked, so this click stores 0.
    form->CheckBoxAutoUpdate->click();
    form->buttonOk->click();
    EXPECT_EQ(storedDWord("LaguageGUI"), 1u);
    EXPECT_EQ(storedDWord("Auto update"), 0u);
}

TEST_F(SettingsFormTest, PasswordsGoToTheSecretStoreAndStartUpToTheAutostartFolder)
{
    // The passwords contain multi-byte UTF-8 characters, so the test checks that they come back
    // byte for byte.
    const std::string password1 = "p\xC3\xA4sswort-eins";
    const std::string password2 = "zwei-\xE2\x82\xAC";
    {
        const auto form = makeForm();
        form->show();
        form->ebTwitterUser->setText("tweeter");
        form->ebTwitterPassword->setText(QString::fromStdString(password1));
        form->ebFaceBookUser->setText("friend@example.org");
        form->ebFaceBookPassword->setText(QString::fromStdString(password2));
        EXPECT_EQ(form->ebTwitterPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form->ebFaceBookPassword->echoMode(), QLineEdit::Password);
        ASSERT_FALSE(autostartExists());
        form->checkboxStartUp->setChecked(true);
        form->buttonOk->click();
    }
    // Passwords go to the secret store under Pass 1 and Pass 2, while the user names go to the
    // settings key.
    EXPECT_EQ(secrets->Lookup("Pass 1"), password1);
    EXPECT_EQ(secrets->Lookup("Pass 2"), password2);
    EXPECT_EQ(settingsKey().readString("User 1"), "tweeter");
    EXPECT_EQ(settingsKey().readString("User 2"), "friend@example.org");
    // No registry file holds part of either password.
    for (const auto& [file, bytes] : registryFiles()) {
        EXPECT_EQ(bytes.find("sswort"), std::string::npos) << file;
        EXPECT_EQ(bytes.find("zwei-"), std::string::npos) << file;
    }
    EXPECT_TRUE(autostartExists());

    {
        const auto form = makeForm();
        // The start-up box is loaded from whether the autostart entry exists, and clearing it
        // removes the entry.
        EXPECT_TRUE(form->checkboxStartUp->isChecked());
        EXPECT_EQ(form->ebTwitterPassword->text().toStdString(), password1);
        form->checkboxStartUp->setChecked(false);
        form->buttonOk->click();
    }
    EXPECT_FALSE(autostartExists());
}

TEST_F(SettingsFormTest, TheSecondNetworkPictureAcceptsThenOpensItsAddress)
{
    {
        // No address configured: the picture is off and leaves the dialog open.
        const auto form = makeForm();
        form->show();
        // With no address configured, the picture is disabled and a click neither closes the
        // dialog nor opens anything.
        EXPECT_FALSE(form->imgFaceBookLogin->isEnabled());
        form->imgFaceBookLogin->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(opened.empty());
    }

    settingsKey().writeString("Second network address", "https://network.example/login");
    // The address is written straight to the key. Restarting the settings makes the next dialog
    // read it.
    restartSettings();
    const auto form = makeForm();
    form->show();
    form->ebFaceBookUser->setText("first");
    EXPECT_TRUE(form->imgFaceBookLogin->isEnabled());
    // The click accepts the dialog, which saves the edited user, and then opens the configured
    // address once.
    form->imgFaceBookLogin->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(settingsKey().readString("User 2"), "first");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://network.example/login");
}

} // namespace

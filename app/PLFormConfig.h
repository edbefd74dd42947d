#pragma once

// The settings dialog: the user-editable settings on five tabs, written back
// when the user accepts. The main window fills its two language lists,
// shows it modally and runs the first-run wizard through it.

#include <QDialog>
#include <QGroupBox>

#include <cstdint>
#include <functional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace pl::app {

// A group of radio buttons chosen by index, laid out in columns. Item i is
// named <name>Item<i>.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& name, const QString& caption, const QStringList& items, int columns,
        QWidget* parent = nullptr);

    // The checked item, -1 when none is.
    int ItemIndex() const;
    // Checks item index; any other index leaves no item checked.
    void SetItemIndex(int index);
    int Count() const;
    QRadioButton* Item(int index) const;

private:
    QButtonGroup* group_;
};

class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    // Asks the unsaved-changes question; true for Yes.
    using Question = std::function<bool(const QString& text)>;
    // Opens a web address in the browser.
    using BrowserOpener = std::function<bool(const std::string& address)>;

    // Creates the dialog, hidden, with the Startup tab in front; loads and
    // localises it. Needs the process's settings.
    explicit TSettingsForm(QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // Shows the dialog modally; every way of closing it only ends the dialog.
    int ShowModal();

    // The scan-language list gets the names of the 16 language rows, the
    // translation list those of the first 15. The main window calls this
    // once at its creation, before the lists are loaded.
    void FillLanguageLists();

    // Sets every control from the settings.
    void LoadControls();
    // Writes the controls' values through the settings, when IsModified.
    void SaveControls();
    // True when a control differs from its setting (the speech track bars
    // only while "Read out loud" is checked).
    bool IsModified();
    // Captions from the interface language's strings; a missing string
    // leaves the caption empty.
    void LocalizeDialog();
    // The first-run wizard: on Done its choices are saved through the dialog
    // and "FirstTimeRun" becomes false; closed otherwise, nothing changes.
    void RunWizard();

    // The localisation base of the last LocalizeDialog.
    std::int64_t LocalizationBase() const { return localizationBase_; }

    // Seams for tests and for the main window.
    void SetQuestion(Question question) { question_ = std::move(question); }
    void SetBrowserOpener(BrowserOpener opener) { browserOpener_ = std::move(opener); }

    // Components, named as their objectName.
    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetScanning = nullptr;
    QWidget* TabSheetAfterScanning = nullptr;
    QWidget* TabSheetPrinting = nullptr;
    QWidget* TabSheetStartup = nullptr;
    QWidget* TabSheetSocialNetworks = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCancel = nullptr;

    // " Scanning method "
    TRadioGroup* GroupBoxScanDirection = nullptr;
    QGroupBox* GroupBoxWarnings = nullptr;
    QCheckBox* CheckBoxShowWarnings = nullptr;
    QRadioButton* RadioButtonShowAnimation = nullptr;
    QRadioButton* RadioButtonShowBalloon = nullptr;
    QGroupBox* GBScanOptions = nullptr;
    QCheckBox* CheckBoxEnhancedAccuracy = nullptr;
    QCheckBox* CheckBoxDetectColumn = nullptr;
    QCheckBox* CheckBoxScanWord = nullptr;
    QCheckBox* CheckBoxNumerics = nullptr;
    QComboBox* DoubleClickCmb = nullptr;
    QLineEdit* DoubleClickEdt = nullptr;

    // " After scanning "
    QGroupBox* GBReadAloud = nullptr;
    QCheckBox* VoiceEnabledCb = nullptr;
    QSlider* trackbarRate = nullptr;
    QLabel* LabelRate = nullptr;
    QSlider* trackbarVolume = nullptr;
    QLabel* LabelVolume = nullptr;
    QGroupBox* GBPasteImage = nullptr;
    QCheckBox* CheckBoxWhitespacing = nullptr;
    QSpinBox* EditPadWhitespace = nullptr;
    QCheckBox* CheckBoxTrimUpDown = nullptr;
    QGroupBox* GBSpecialText = nullptr;
    QCheckBox* checkboxActivateEMail = nullptr;
    QCheckBox* checkboxActivateBrowser = nullptr;

    // "  Printing  "
    QLabel* lblLegend = nullptr;
    QCheckBox* CheckBoxHeader = nullptr;
    QLineEdit* EditHeader = nullptr;
    QCheckBox* CheckBoxFooter = nullptr;
    QLineEdit* EditFooter = nullptr;

    // " Startup "
    QCheckBox* checkboxStartUp = nullptr;
    QCheckBox* CheckBoxShowWizard = nullptr;
    QCheckBox* CheckBoxHints = nullptr;
    QCheckBox* CheckBoxSplashScreen = nullptr;
    QLabel* lblGUILanguage = nullptr;
    QComboBox* cbLanguageSelect = nullptr;
    QLabel* lblScanLanguage = nullptr;
    QComboBox* cbScanLanguageSelect = nullptr;
    QLabel* lblTransLanguage = nullptr;
    QComboBox* cbTransLanguageSelect = nullptr;
    QCheckBox* CheckBoxAutoUpdate = nullptr;

    // "Social Networks"
    QGroupBox* gbTweeter = nullptr;
    QLabel* lblTwitterUser = nullptr;
    QLineEdit* ebTwitterUser = nullptr;
    QLabel* lblTwitterPassword = nullptr;
    QLineEdit* ebTwitterPassword = nullptr;
    QGroupBox* gbFaceBook = nullptr;
    QLabel* lblFaceBookUser = nullptr;
    QLineEdit* ebFaceBookUser = nullptr;
    QLabel* lblFaceBookPassword = nullptr;
    QLineEdit* ebFaceBookPassword = nullptr;
    QToolButton* imgFaceBookLogin = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateComponents();
    void FormCreate();
    void FormShow();
    void buttonOkClick();
    void buttonCancelClick();
    void CheckBoxShowWarningsClick();
    void CheckBoxWhitespacingClick();
    void imgFaceBookLoginClick();
    void trackbarRateChange();
    void trackbarVolumeChange();

    std::int64_t localizationBase_ = 1000;
    Question question_;
    BrowserOpener browserOpener_;
};

} // namespace pl::app

#pragma once

// The first-run wizard: one page that asks a new user for the scanning
// direction, the scan language and whether to start at log-in. It only
// collects the choices; the settings dialog's RunWizard stores them.

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace pl::app {

class TRadioGroup;

class TFormSettingsWizard : public QDialog {
    Q_OBJECT
public:
    // Reads the log-on entry, "Scan From Left" and "Language" into the
    // controls and loads the logo "wbg.jpg" from the program folder; a
    // missing or unreadable picture leaves the logo empty.
    explicit TFormSettingsWizard(QWidget* parent = nullptr);

    // The logo's file.
    static QString LogoFile();
    // The row of the selected language, -1 when none is selected.
    int SelectedLanguage() const;

    QTabWidget* PagerWizard = nullptr;
    QWidget* TabSheetLanguage = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* LabelWelcome = nullptr;
    QLabel* LabelChangeLater = nullptr;
    TRadioGroup* GroupBoxScanDirection = nullptr;
    QListWidget* ListBoxLanguage = nullptr;
    QCheckBox* checkboxStartUp = nullptr;
    QPushButton* ButtonFinish = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shrinks the logo, keeping its proportions, until the dialog with its
    // window frame fits the available area of its screen.
    void FitToScreen();
    void CreateComponents();
    void FormCreate();
    void ButtonFinishClick();

    QImage logo_;
};

} // namespace pl::app

/*
 * Builds the settings dialog in code, loads its controls from Settings(), compares them with the
 * stored values and saves them back, and localizes the captions. The constructor runs
 * CreateComponents and then FormCreate, which loads, localizes and opens the Startup tab. Each
 * show made by the program reloads the controls, so edits left from a cancelled showing are
 * dropped. Accept writes through SaveControls only when IsModified finds a difference, and Cancel
 * or Esc asks first when there is one. TRadioGroup wraps a QButtonGroup of radio buttons whose ids
 * are their item indices.
 */
#include "PLFormConfig.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLSettings.h"
#include "PLSettingsWizard.h"
#include "PLUtilFunctions.h"
#include "ResourceLocalizer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <memory>

namespace pl::app {

namespace {

// Settings strings are UTF-8 std::string; these two helpers convert between them and QString.
QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Sets the object name and returns the widget, so a widget is created and named in one expression.
template<class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox* checkBox(const char* name, const char* caption)
{
    return named(new QCheckBox(QString::fromUtf8(caption)), name);
}

QLabel* label(const char* name, const char* caption)
{
    return named(new QLabel(QString::fromUtf8(caption)), name);
}

QLineEdit* lineEdit(const char* name)
{
    return named(new QLineEdit, name);
}

// No is the box's default button. The function answers true only for Yes.
bool askUnsavedChanges(QWidget* parent, const QString& text)
{
    return QMessageBox::warning(parent, parent->windowTitle(), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// A list's index; an empty list or one without a selection gives -1.
int indexOf(const QComboBox* list)
{
    return list->currentIndex();
}

} // namespace

// ---------------------------------------------------------------------------
// TRadioGroup

TRadioGroup::TRadioGroup(const QString& name, const QString& caption, const QStringList& items,
    int columns, QWidget* parent)
    : QGroupBox(caption, parent)
    , group_(new QButtonGroup(this))
{
    setObjectName(name);
    auto* layout = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i]);
        // Each button is named after its group and its index, for example
        // GroupBoxScanDirectionItem1.
        button->setObjectName(QStringLiteral("%1Item%2").arg(objectName()).arg(i));
        // The button's id is its index, which ItemIndex, SetItemIndex and Item all rely on.
        group_->addButton(button, i);
        // Items fill the rows from left to right. With 2 columns, item 2 goes to row 1, column 0.
        layout->addWidget(button, i / columns, i % columns);
    }
}

int TRadioGroup::ItemIndex() const
{
    // checkedId gives -1 when no button is checked.
    return group_->checkedId();
}

// An index with no button, -1 included, leaves every button unchecked.
void TRadioGroup::SetItemIndex(int index)
{
    // Checking this button unchecks the previous one, because the group is exclusive.
    if (QAbstractButton* button = group_->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; lift that to clear it.
    group_->setExclusive(false);
    for (QAbstractButton* button : group_->buttons())
        button->setChecked(false);
    group_->setExclusive(true);
}

int TRadioGroup::Count() const
{
    return static_cast<int>(group_->buttons().size());
}

QRadioButton* TRadioGroup::Item(int index) const
{
    // Null when no button has that id.
    return qobject_cast<QRadioButton*>(group_->button(index));
}

// ---------------------------------------------------------------------------
// TSettingsForm

TSettingsForm::TSettingsForm(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
            | Qt::WindowContextHelpButtonHint)
{
    setObjectName(QStringLiteral("TSettingsForm"));
    setModal(true);
    // The unsaved-changes question and the browser opener are stored as callables;
    // buttonCancelClick and imgFaceBookLoginClick call these, not the dialogs directly.
    question_ = [this](const QString& text) { return askUnsavedChanges(this, text); };
    browserOpener_ = [](const std::string& address) { return OpenURLInBrowser(address); };
    // The widgets must exist before FormCreate loads and localizes them.
    CreateComponents();
    FormCreate();
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::CreateComponents()
{
    setWindowTitle(QStringLiteral("Penlyn settings"));
    auto* top = new QVBoxLayout(this);
    // The dialog is fixed at its layout's size hint and cannot be resized.
    top->setSizeConstraint(QLayout::SetFixedSize);

    PageControl = named(new QTabWidget, "PageControl");
    // Every tab is shown whole: the dialog is as wide as the tab row.
    PageControl->setUsesScrollButtons(false);
    top->addWidget(PageControl);

    // " Scanning method "
    TabSheetScanning = named(new QWidget, "TabSheetScanning");
    {
        auto* page = new QVBoxLayout(TabSheetScanning);
        // Two items in two columns put both directions on one row. Index 0 stands for
        // GetScanFromLeft being true, both when loading and when saving.
        GroupBoxScanDirection = new TRadioGroup(QStringLiteral("GroupBoxScanDirection"),
            QStringLiteral("  Scanning direction  "),
            { QStringLiteral("Right handed scan"), QStringLiteral("Left handed scan") }, 2);
        page->addWidget(GroupBoxScanDirection);

        GroupBoxWarnings = named(
            new QGroupBox(QStringLiteral(" Scan errors notification ")), "GroupBoxWarnings");
        auto* warnings = new QVBoxLayout(GroupBoxWarnings);
        CheckBoxShowWarnings
            = checkBox("CheckBoxShowWarnings", "Display scanning errors and corrections");
        // Both radio buttons become children of GroupBoxWarnings once its layout takes them, so
        // Qt's auto-exclusivity lets only one of them be checked.
        RadioButtonShowAnimation
            = named(new QRadioButton(QStringLiteral("Show warning with descriptive animation")),
                "RadioButtonShowAnimation");
        RadioButtonShowBalloon
            = named(new QRadioButton(QStringLiteral("Show warning as info balloon")),
                "RadioButtonShowBalloon");
        warnings->addWidget(CheckBoxShowWarnings);
        warnings->addWidget(RadioButtonShowAnimation);
        warnings->addWidget(RadioButtonShowBalloon);
        page->addWidget(GroupBoxWarnings);

        GBScanOptions = named(new QGroupBox(QStringLiteral(" Scan options ")), "GBScanOptions");
        auto* options = new QVBoxLayout(GBScanOptions);
        CheckBoxEnhancedAccuracy = checkBox(
            "CheckBoxEnhancedAccuracy", "Enhanced OCR accuracy (prolongs processing time)");
        CheckBoxDetectColumn = checkBox("CheckBoxDetectColumn",
            "Detect text within a central column (Talmud, magazines, newspapers)");
        CheckBoxScanWord = checkBox("CheckBoxScanWord", "Scan a word instead of sentences");
        CheckBoxNumerics = checkBox("CheckBoxNumerics", "Scan only numbers and financial data");
        DoubleClickCmb = named(new QComboBox, "DoubleClickCmb");
        // The pen's double-click action; item 5 types the text of the edit.
        DoubleClickCmb->addItems(
            { QStringLiteral("Nothing"), QStringLiteral("Enter"), QStringLiteral("Tab"),
                QStringLiteral("Space"), QStringLiteral("Backspace"), QStringLiteral("Text") });
        DoubleClickEdt = lineEdit("DoubleClickEdt");
        // Both double-click controls are disabled and given a tooltip saying why; the loop below
        // also hides them.
        for (QWidget* w :
            { static_cast<QWidget*>(DoubleClickCmb), static_cast<QWidget*>(DoubleClickEdt) }) {
            w->setToolTip(QStringLiteral("This feature is temporarily disabled"));
            w->setEnabled(false);
        }
        for (QWidget* w : { static_cast<QWidget*>(CheckBoxEnhancedAccuracy),
                 static_cast<QWidget*>(CheckBoxDetectColumn),
                 static_cast<QWidget*>(CheckBoxScanWord), static_cast<QWidget*>(CheckBoxNumerics),
                 static_cast<QWidget*>(DoubleClickCmb), static_cast<QWidget*>(DoubleClickEdt) })
            options->addWidget(w);
        page->addWidget(GBScanOptions);
        page->addStretch();
        // Hidden controls are still loaded, compared and saved, so their stored values pass
        // through the dialog unchanged.
        for (QWidget* hidden : { static_cast<QWidget*>(CheckBoxDetectColumn),
                 static_cast<QWidget*>(CheckBoxScanWord), static_cast<QWidget*>(CheckBoxNumerics),
                 static_cast<QWidget*>(DoubleClickCmb), static_cast<QWidget*>(DoubleClickEdt) })
            hidden->setVisible(false);
    }

    // " After scanning "
    TabSheetAfterScanning = named(new QWidget, "TabSheetAfterScanning");
    {
        auto* page = new QVBoxLayout(TabSheetAfterScanning);
        GBReadAloud = named(new QGroupBox(QStringLiteral(" Read aloud ")), "GBReadAloud");
        auto* read = new QGridLayout(GBReadAloud);
        VoiceEnabledCb = checkBox("VoiceEnabledCb", "Read out loud");
        trackbarRate = named(new QSlider(Qt::Horizontal), "trackbarRate");
        // The rate runs from -10 to 10 and the volume from 0 to 100. trackbarRateChange and
        // trackbarVolumeChange write the current value into the labels beside the sliders.
        trackbarRate->setRange(-10, 10);
        trackbarRate->setToolTip(QStringLiteral("Speech rate"));
        trackbarRate->setTickPosition(QSlider::TicksBelow);
        LabelRate = named(new QLabel, "LabelRate");
        trackbarVolume = named(new QSlider(Qt::Horizontal), "trackbarVolume");
        trackbarVolume->setRange(0, 100);
        trackbarVolume->setTickInterval(10);
        trackbarVolume->setTickPosition(QSlider::TicksBelow);
        trackbarVolume->setToolTip(QStringLiteral("Speech volume"));
        LabelVolume = named(new QLabel, "LabelVolume");
        // The voice checkbox spans both columns, and each slider has its value label to its right.
        read->addWidget(VoiceEnabledCb, 0, 0, 1, 2);
        read->addWidget(trackbarRate, 1, 0);
        read->addWidget(LabelRate, 1, 1);
        read->addWidget(trackbarVolume, 2, 0);
        read->addWidget(LabelVolume, 2, 1);
        page->addWidget(GBReadAloud);

        GBPasteImage = named(new QGroupBox(QStringLiteral(" Image scan ")), "GBPasteImage");
        auto* paste = new QGridLayout(GBPasteImage);
        CheckBoxWhitespacing
            = checkBox("CheckBoxWhitespacing", "Designate minimal image length (in pixels)");
        EditPadWhitespace = named(new QSpinBox, "EditPadWhitespace");
        // QSpinBox's default maximum is 99, so the range is widened to any non-negative int.
        EditPadWhitespace->setRange(0, INT_MAX);
        CheckBoxTrimUpDown = checkBox("CheckBoxTrimUpDown", "Auto-crop");
        paste->addWidget(CheckBoxWhitespacing, 0, 0);
        paste->addWidget(EditPadWhitespace, 0, 1);
        paste->addWidget(CheckBoxTrimUpDown, 1, 0, 1, 2);
        page->addWidget(GBPasteImage);

        GBSpecialText
            = named(new QGroupBox(QStringLiteral(" Web and email addresses ")), "GBSpecialText");
        auto* special = new QVBoxLayout(GBSpecialText);
        checkboxActivateEMail
            = checkBox("checkboxActivateEMail", "Recognize email address, and open a new message");
        checkboxActivateBrowser = checkBox(
            "checkboxActivateBrowser", "Recognize HTTP:// web addresses, and open web window");
        special->addWidget(checkboxActivateEMail);
        special->addWidget(checkboxActivateBrowser);
        page->addWidget(GBSpecialText);
        page->addStretch();
    }

    // "  Printing  "
    TabSheetPrinting = named(new QWidget, "TabSheetPrinting");
    {
        auto* page = new QGridLayout(TabSheetPrinting);
        lblLegend = label("lblLegend",
            "In the header and footer texts, [page] stands for the page number, [date] "
            "for the date and [time] for the time of printing.");
        lblLegend->setWordWrap(true);
        CheckBoxHeader = checkBox("CheckBoxHeader", "Print header");
        EditHeader = lineEdit("EditHeader");
        CheckBoxFooter = checkBox("CheckBoxFooter", "Print footer");
        EditFooter = lineEdit("EditFooter");
        page->addWidget(lblLegend, 0, 0, 1, 2);
        page->addWidget(CheckBoxHeader, 1, 0);
        page->addWidget(EditHeader, 1, 1);
        page->addWidget(CheckBoxFooter, 2, 0);
        page->addWidget(EditFooter, 2, 1);
        page->setRowStretch(3, 1);
    }

    // " Startup "
    TabSheetStartup = named(new QWidget, "TabSheetStartup");
    {
        auto* page = new QGridLayout(TabSheetStartup);
        checkboxStartUp
            = checkBox("checkboxStartUp", "Automatically start Penlyn when logging in");
        CheckBoxShowWizard = checkBox("CheckBoxShowWizard", "Show settings Wizard on next run");
        CheckBoxHints = checkBox("CheckBoxHints", "Show tips when starting up Penlyn");
        // This checkbox is hidden, yet it is loaded, compared and saved like the others.
        CheckBoxHints->setVisible(false);
        CheckBoxSplashScreen = checkBox("CheckBoxSplashScreen", "Show splash screen on startup");
        lblGUILanguage = label("lblGUILanguage", "Interface Language");
        cbLanguageSelect = named(new QComboBox, "cbLanguageSelect");
        lblScanLanguage = label("lblScanLanguage", "Scan Language");
        cbScanLanguageSelect = named(new QComboBox, "cbScanLanguageSelect");
        lblTransLanguage = label("lblTransLanguage", "Translation Language");
        cbTransLanguageSelect = named(new QComboBox, "cbTransLanguageSelect");
        CheckBoxAutoUpdate = checkBox("CheckBoxAutoUpdate", "Enable Auto-update");
        // Rows are counted as widgets go in. The four checkboxes take rows 0 to 3, the three
        // language pairs rows 4 to 6 and auto-update row 7, and row 8 takes the stretch.
        int row = 0;
        for (QWidget* w :
            { static_cast<QWidget*>(checkboxStartUp), static_cast<QWidget*>(CheckBoxShowWizard),
                static_cast<QWidget*>(CheckBoxHints), static_cast<QWidget*>(CheckBoxSplashScreen) })
            page->addWidget(w, row++, 0, 1, 2);
        page->addWidget(lblGUILanguage, row, 0);
        page->addWidget(cbLanguageSelect, row++, 1);
        page->addWidget(lblScanLanguage, row, 0);
        page->addWidget(cbScanLanguageSelect, row++, 1);
        page->addWidget(lblTransLanguage, row, 0);
        page->addWidget(cbTransLanguageSelect, row++, 1);
        page->addWidget(CheckBoxAutoUpdate, row++, 0, 1, 2);
        page->setRowStretch(row, 1);
    }

    // "Social Networks"
    TabSheetSocialNetworks = named(new QWidget, "TabSheetSocialNetworks");
    {
        auto* page = new QVBoxLayout(TabSheetSocialNetworks);
        // Lays out one account as a two-row grid and masks the password. The grid is returned so
        // the Facebook group can add its arrow in a third column that spans both rows.
        auto account = [](QGroupBox* group, QLabel* user, QLineEdit* userEdit, QLabel* password,
                           QLineEdit* passwordEdit) {
            auto* grid = new QGridLayout(group);
            passwordEdit->setEchoMode(QLineEdit::Password);
            grid->addWidget(user, 0, 0);
            grid->addWidget(userEdit, 0, 1);
            grid->addWidget(password, 1, 0);
            grid->addWidget(passwordEdit, 1, 1);
            return grid;
        };
        gbTweeter = named(new QGroupBox(QStringLiteral("Twitter")), "gbTweeter");
        lblTwitterUser = label("lblTwitterUser", "User name");
        ebTwitterUser = lineEdit("ebTwitterUser");
        lblTwitterPassword = label("lblTwitterPassword", "Password");
        ebTwitterPassword = lineEdit("ebTwitterPassword");
        account(gbTweeter, lblTwitterUser, ebTwitterUser, lblTwitterPassword, ebTwitterPassword);
        page->addWidget(gbTweeter);

        gbFaceBook = named(new QGroupBox(QStringLiteral("Face Book")), "gbFaceBook");
        lblFaceBookUser = label("lblFaceBookUser", "User name");
        ebFaceBookUser = lineEdit("ebFaceBookUser");
        lblFaceBookPassword = label("lblFaceBookPassword", "Password");
        ebFaceBookPassword = lineEdit("ebFaceBookPassword");
        QGridLayout* grid = account(
            gbFaceBook, lblFaceBookUser, ebFaceBookUser, lblFaceBookPassword, ebFaceBookPassword);
        imgFaceBookLogin = named(new QToolButton, "imgFaceBookLogin");
        imgFaceBookLogin->setAutoRaise(true);
        imgFaceBookLogin->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
        imgFaceBookLogin->setIconSize(QSize(32, 32));
        grid->addWidget(imgFaceBookLogin, 0, 2, 2, 1);
        page->addWidget(gbFaceBook);
        page->addStretch();
    }

    // LocalizeDialog later finds each tab by its page, not by this order.
    PageControl->addTab(TabSheetScanning, QStringLiteral(" Scanning method "));
    PageControl->addTab(TabSheetAfterScanning, QStringLiteral(" After scanning "));
    PageControl->addTab(TabSheetPrinting, QStringLiteral("  Printing  "));
    PageControl->addTab(TabSheetStartup, QStringLiteral(" Startup "));
    PageControl->addTab(TabSheetSocialNetworks, QStringLiteral("Social Networks"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttonOk = named(new QPushButton(QStringLiteral("Accept changes")), "buttonOk");
    buttonCancel = named(new QPushButton(QStringLiteral("Cancel changes")), "buttonCancel");
    buttonCancel->setToolTip(QStringLiteral("Aborts all changes made to settings"));
    // With neither button auto-default, the dialog has no default button, and Enter presses
    // neither of them.
    buttonOk->setAutoDefault(false);
    buttonCancel->setAutoDefault(false);
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    top->addLayout(buttons);

    // Guarded runs each slot inside RunGuarded, so an exception in a slot is reported and the
    // dialog stays usable. The lambdas take no arguments but still stand for signals that pass a
    // bool or an int.
    connect(buttonOk, &QPushButton::clicked, this, Guarded([this] { buttonOkClick(); }));
    connect(buttonCancel, &QPushButton::clicked, this, Guarded([this] { buttonCancelClick(); }));
    connect(CheckBoxShowWarnings, &QCheckBox::toggled, this,
        Guarded([this] { CheckBoxShowWarningsClick(); }));
    // Toggling enhanced accuracy reruns the warnings handler, which reads only
    // CheckBoxShowWarnings.
    connect(CheckBoxEnhancedAccuracy, &QCheckBox::toggled, this,
        Guarded([this] { CheckBoxShowWarningsClick(); }));
    connect(CheckBoxWhitespacing, &QCheckBox::toggled, this,
        Guarded([this] { CheckBoxWhitespacingClick(); }));
    connect(imgFaceBookLogin, &QToolButton::clicked, this,
        Guarded([this] { imgFaceBookLoginClick(); }));
    // valueChanged keeps the labels current while a slider moves.
    connect(trackbarRate, &QSlider::valueChanged, this, Guarded([this] { trackbarRateChange(); }));
    connect(
        trackbarVolume, &QSlider::valueChanged, this, Guarded([this] { trackbarVolumeChange(); }));
}

void TSettingsForm::FormCreate()
{
    LoadControls();
    LocalizeDialog();
    // Whatever the last tab was, the dialog opens on the Startup tab.
    PageControl->setCurrentWidget(TabSheetStartup);
}

void TSettingsForm::FormShow()
{
    LoadControls();
}

int TSettingsForm::ShowModal()
{
    // exec blocks in a local event loop and returns QDialog::Accepted or Rejected, depending on
    // whether accept or reject ended it.
    return exec();
}

void TSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Only shows made by the program reload the controls, so a restore keeps the user's edits.
    if (!event->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TSettingsForm::keyPressEvent(QKeyEvent* event)
{
    // Esc is the Cancel button; the close box (reject) closes without asking.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // click runs buttonCancelClick, which may ask about unsaved changes and keep the dialog
        // open.
        buttonCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSettingsForm::FillLanguageLists()
{
    cbScanLanguageSelect->clear();
    cbTransLanguageSelect->clear();
    // The translation list gets every definition except the last: with four definitions, the scan
    // list has four items and the translation list three.
    for (std::size_t i = 0; i < TLanguageDefinition.size(); ++i) {
        const QString name = qs(TLanguageDefinition[i].DisplayName);
        cbScanLanguageSelect->addItem(name);
        if (i + 1 < TLanguageDefinition.size())
            cbTransLanguageSelect->addItem(name);
    }
}

// Sets every control from Settings(), the hidden ones included. A checkbox or slider whose value
// changes fires its connected handler.
void TSettingsForm::LoadControls()
{
    TSettings& s = Settings();
    GroupBoxScanDirection->SetItemIndex(s.GetScanFromLeft() ? 0 : 1);
    CheckBoxShowWarnings->setChecked(s.GetShowScanWarnings());
    const bool animation = s.ReadShowWarningsAnimation();
    RadioButtonShowAnimation->setChecked(animation);
    RadioButtonShowBalloon->setChecked(!animation);
    CheckBoxEnhancedAccuracy->setChecked(s.GetEnhanceOCRAccuracy());
    CheckBoxDetectColumn->setChecked(s.GetDetectCentralTextInColumns());
    CheckBoxScanWord->setChecked(s.GetScanOneWord());
    CheckBoxNumerics->setChecked(s.GetUseOnlyNumerics());
    // A stored value beyond the list gives no selection: a stored 7 with six items sets -1.
    DoubleClickCmb->setCurrentIndex(
        s.GetDoubleClick() < DoubleClickCmb->count() ? s.GetDoubleClick() : -1);
    DoubleClickEdt->setText(qs(s.GetDoubleClickText()));
    // The text edit is shown only when item 5 is chosen.
    DoubleClickEdt->setVisible(DoubleClickCmb->currentIndex() == 5);

    VoiceEnabledCb->setChecked(s.GetVoiceEnabled());
    trackbarRate->setValue(s.GetTTSSpeed());
    trackbarVolume->setValue(s.GetTTSVolume());
    CheckBoxWhitespacing->setChecked(s.GetEnableWhitespacePadding());
    EditPadWhitespace->setValue(s.GetPasteWhitespacePadding());
    CheckBoxTrimUpDown->setChecked(s.GetTrimSurroundingBlanks());
    checkboxActivateEMail->setChecked(s.GetActivateEmail());
    checkboxActivateBrowser->setChecked(s.GetActivateBrowser());

    CheckBoxHeader->setChecked(s.GetPrintHeaders());
    CheckBoxFooter->setChecked(s.GetPrintFooters());
    EditHeader->setText(qs(s.GetPrintHeadersText()));
    EditFooter->setText(qs(s.GetPrintFootersText()));

    checkboxStartUp->setChecked(s.GetStartUp());
    CheckBoxShowWizard->setChecked(s.GetFirstTimeRun());
    // Without an address the arrow would only close the dialog.
    imgFaceBookLogin->setEnabled(!s.GetSecondNetworkAddress().empty());
    CheckBoxHints->setChecked(s.GetShowHints());
    CheckBoxSplashScreen->setChecked(s.GetShowSplash());
    cbLanguageSelect->clear();
    // The interface list is refilled on every load, each item carrying its language Id as data. A
    // stored index past the list's end leaves no selection, which IsModified and SaveControls then
    // leave alone.
    for (const TInterfaceLanguage& language : TResourceLocalizer::GetLanguages())
        cbLanguageSelect->addItem(QString::fromStdU16String(language.Name), language.Id);
    cbLanguageSelect->setCurrentIndex(
        s.GetLanguageGUI() < cbLanguageSelect->count() ? s.GetLanguageGUI() : -1);
    // The scan and translation lists are not refilled here; they are only set to an item they
    // already hold.
    cbScanLanguageSelect->setCurrentIndex(
        s.GetLanguage() < cbScanLanguageSelect->count() ? s.GetLanguage() : -1);
    cbTransLanguageSelect->setCurrentIndex(
        s.GetTranslationLanguage() < cbTransLanguageSelect->count() ? s.GetTranslationLanguage()
                                                                    : -1);
    CheckBoxAutoUpdate->setChecked(s.GetAutoUpdate());

    ebTwitterUser->setText(qs(s.GetUser1()));
    ebTwitterPassword->setText(qs(s.GetPass1()));
    ebFaceBookUser->setText(qs(s.GetUser2()));
    ebFaceBookPassword->setText(qs(s.GetPass2()));

    // The enables follow the boxes as their click rules have it.
    CheckBoxShowWarningsClick();
    CheckBoxWhitespacingClick();
    // setValue emits valueChanged only when the value changes. These calls fill the labels even
    // when the stored value equals the slider's value, as on the first load with a rate of 0.
    trackbarRateChange();
    trackbarVolumeChange();
}

// Answers true as soon as any control differs from its stored value.
bool TSettingsForm::IsModified()
{
    TSettings& s = Settings();
    // Index 0 of the direction group means scanning from the left.
    const bool fromLeft = GroupBoxScanDirection->ItemIndex() == 0;
    // An interface-language list without a selection keeps the stored
    // language (one the table does not hold yet).
    const bool guiLanguageChanged
        = indexOf(cbLanguageSelect) >= 0 && indexOf(cbLanguageSelect) != s.GetLanguageGUI();
    // The scan and translation lists are compared as they stand, -1 included. Volume and rate
    // count only while Read out loud is checked: with it off, moving a slider alone is no change,
    // though a save caused by another change still writes both.
    return checkboxStartUp->isChecked() != s.GetStartUp() || fromLeft != s.GetScanFromLeft()
        || checkboxActivateEMail->isChecked() != s.GetActivateEmail()
        || checkboxActivateBrowser->isChecked() != s.GetActivateBrowser()
        || CheckBoxAutoUpdate->isChecked() != s.GetAutoUpdate()
        || EditPadWhitespace->value() != s.GetPasteWhitespacePadding()
        || CheckBoxWhitespacing->isChecked() != s.GetEnableWhitespacePadding()
        || VoiceEnabledCb->isChecked() != s.GetVoiceEnabled()
        || CheckBoxDetectColumn->isChecked() != s.GetDetectCentralTextInColumns()
        || CheckBoxNumerics->isChecked() != s.GetUseOnlyNumerics()
        || CheckBoxScanWord->isChecked() != s.GetScanOneWord()
        || CheckBoxShowWizard->isChecked() != s.GetFirstTimeRun()
        || CheckBoxHints->isChecked() != s.GetShowHints()
        || CheckBoxTrimUpDown->isChecked() != s.GetTrimSurroundingBlanks() || guiLanguageChanged
        || indexOf(cbScanLanguageSelect) != s.GetLanguage()
        || indexOf(cbTransLanguageSelect) != s.GetTranslationLanguage()
        || CheckBoxShowWarnings->isChecked() != s.GetShowScanWarnings()
        || RadioButtonShowAnimation->isChecked() != s.GetShowWarningsAnimation()
        || CheckBoxSplashScreen->isChecked() != s.GetShowSplash()
        || CheckBoxEnhancedAccuracy->isChecked() != s.GetEnhanceOCRAccuracy()
        || utf8(ebTwitterUser->text()) != s.GetUser1()
        || utf8(ebTwitterPassword->text()) != s.GetPass1()
        || utf8(ebFaceBookUser->text()) != s.GetUser2()
        || utf8(ebFaceBookPassword->text()) != s.GetPass2()
        || CheckBoxHeader->isChecked() != s.GetPrintHeaders()
        || CheckBoxFooter->isChecked() != s.GetPrintFooters()
        || utf8(EditHeader->text()) != s.GetPrintHeadersText()
        || utf8(EditFooter->text()) != s.GetPrintFootersText()
        || (VoiceEnabledCb->isChecked()
            && (trackbarVolume->value() != s.GetTTSVolume()
                || trackbarRate->value() != s.GetTTSSpeed()));
}

void TSettingsForm::SaveControls()
{
    // Nothing is written unless some control differs from its setting.
    if (!IsModified())
        return;
    TSettings& s = Settings();
    s.SetStartUp(checkboxStartUp->isChecked());
    s.SetFirstTimeRun(CheckBoxShowWizard->isChecked());
    s.SetShowHints(CheckBoxHints->isChecked());
    s.SetAutoUpdate(CheckBoxAutoUpdate->isChecked());
    // Volume and rate are written whatever the state of Read out loud.
    s.SetTTSVolume(trackbarVolume->value());
    s.SetTTSSpeed(trackbarRate->value());
    s.SetScanFromLeft(GroupBoxScanDirection->ItemIndex() == 0);
    s.SetActivateEmail(checkboxActivateEMail->isChecked());
    s.SetActivateBrowser(checkboxActivateBrowser->isChecked());
    s.SetEnableWhitespacePadding(CheckBoxWhitespacing->isChecked());
    s.SetDetectCentralTextInColumns(CheckBoxDetectColumn->isChecked());
    s.SetTrimSurroundingBlanks(CheckBoxTrimUpDown->isChecked());
    s.SetScanOneWord(CheckBoxScanWord->isChecked());
    s.SetUseOnlyNumerics(CheckBoxNumerics->isChecked());
    // An interface list with no selection (-1) keeps the stored language.
    if (indexOf(cbLanguageSelect) >= 0)
        s.SetLanguageGUI(indexOf(cbLanguageSelect));
    // The scan language is stored only together with a translation language.
    if (indexOf(cbTransLanguageSelect) >= 0) {
        s.SetLanguage(indexOf(cbScanLanguageSelect));
        s.SetTranslationLanguage(indexOf(cbTransLanguageSelect));
    }
    s.SetShowScanWarnings(CheckBoxShowWarnings->isChecked());
    s.SetShowWarningsAnimation(RadioButtonShowAnimation->isChecked());
    s.SetShowSplash(CheckBoxSplashScreen->isChecked());
    s.SetEnhanceOCRAccuracy(CheckBoxEnhancedAccuracy->isChecked());
    s.SetUser1(utf8(ebTwitterUser->text()));
    s.SetPass1(utf8(ebTwitterPassword->text()));
    s.SetUser2(utf8(ebFaceBookUser->text()));
    s.SetPass2(utf8(ebFaceBookPassword->text()));
    s.SetPasteWhitespacePadding(EditPadWhitespace->value());
    s.SetPrintHeaders(CheckBoxHeader->isChecked());
    s.SetPrintFooters(CheckBoxFooter->isChecked());
    s.SetPrintHeadersText(utf8(EditHeader->text()));
    s.SetPrintFootersText(utf8(EditFooter->text()));
    s.SetVoiceEnabled(VoiceEnabledCb->isChecked());
}

void TSettingsForm::LocalizeDialog()
{
    // The base comes from the stored interface language, so the captions follow the last saved
    // choice, not the list's current selection.
    localizationBase_ = TResourceLocalizer::LocalizationBase(Settings().GetLanguageGUI());
    // Each caption is the localized UTF-16 string at `offset` from that base.
    auto text = [this](int offset) {
        return QString::fromStdU16String(
            TResourceLocalizer::GetLocalizedString(localizationBase_, offset));
    };
    // Each tab is found by its page's current index.
    auto tab = [&](QWidget* page, int offset) {
        PageControl->setTabText(PageControl->indexOf(page), text(offset));
    };

    // Controls not set below, such as the splash-screen and auto-update boxes, keep the captions
    // from CreateComponents.
    setWindowTitle(text(100));
    tab(TabSheetScanning, 101);
    GBScanOptions->setTitle(text(102));
    GroupBoxScanDirection->setTitle(text(103));
    GroupBoxScanDirection->Item(0)->setText(text(104));
    GroupBoxScanDirection->Item(1)->setText(text(105));
    GroupBoxWarnings->setTitle(text(106));
    CheckBoxShowWarnings->setText(text(107));
    RadioButtonShowAnimation->setText(text(108));
    RadioButtonShowBalloon->setText(text(109));
    CheckBoxEnhancedAccuracy->setText(text(110));
    tab(TabSheetAfterScanning, 120);
    GBReadAloud->setTitle(text(121));
    VoiceEnabledCb->setText(text(122));
    GBSpecialText->setTitle(text(125));
    checkboxActivateEMail->setText(text(126));
    checkboxActivateBrowser->setText(text(127));
    GBPasteImage->setTitle(text(128));
    CheckBoxTrimUpDown->setText(text(129));
    CheckBoxWhitespacing->setText(text(130));
    tab(TabSheetPrinting, 140);
    lblLegend->setText(text(141));
    CheckBoxHeader->setText(text(142));
    CheckBoxFooter->setText(text(143));
    tab(TabSheetStartup, 150);
    checkboxStartUp->setText(text(151));
    CheckBoxShowWizard->setText(text(152));
    lblGUILanguage->setText(text(153));
    lblTransLanguage->setText(text(155));
    lblScanLanguage->setText(text(157));
    buttonOk->setText(text(160));
    buttonCancel->setText(text(161));
    tab(TabSheetSocialNetworks, 170);
    gbTweeter->setTitle(text(171));
    gbFaceBook->setTitle(text(172));
    lblTwitterUser->setText(text(173));
    lblTwitterPassword->setText(text(174));
    // Both password labels use offset 174.
    lblFaceBookPassword->setText(text(174));
    lblFaceBookUser->setText(text(175));
}

void TSettingsForm::RunWizard()
{
    auto* wizard = new TFormSettingsWizard(this);
    // The wizard has this dialog as its parent and is also owned here, so it is deleted when this
    // method returns, whichever path it takes.
    const std::unique_ptr<TFormSettingsWizard> owned(wizard);
    // Only an accepted wizard changes anything.
    if (wizard->exec() != QDialog::Accepted)
        return;

    // The dialog may have been created long before: its controls are loaded
    // afresh, so that the save below writes back only the wizard's choices.
    LoadControls();
    GroupBoxScanDirection->SetItemIndex(wizard->GroupBoxScanDirection->ItemIndex());
    checkboxStartUp->setChecked(wizard->checkboxStartUp->isChecked());
    // A negative answer means no language was picked, and the stored languages stay as they are.
    const int language = wizard->SelectedLanguage();
    if (language >= 0) {
        TSettings& s = Settings();
        // The scan language is written to Settings() at once and the minor language follows it.
        // The list is set to match, so SaveControls cannot write the old index back.
        s.SetLanguage(language);
        s.SetMinorLanguage(s.GetLanguage());
        cbScanLanguageSelect->setCurrentIndex(language);
    }
    // With the controls freshly loaded, SaveControls finds a change only in what the wizard set.
    SaveControls();
    // This is cleared after the save, because SaveControls writes CheckBoxShowWizard's state,
    // which was loaded from this same setting.
    Settings().SetFirstTimeRun(false);
}

void TSettingsForm::buttonOkClick()
{
    // accept comes after the save, so exec returns Accepted with the settings already written.
    SaveControls();
    accept();
}

void TSettingsForm::buttonCancelClick()
{
    if (IsModified()) {
        // Each "\n\r" pair in the stored message becomes a single newline for the message box.
        QString message = qs(MsgUnsavedChanges);
        message.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
        // Answering No keeps the dialog open with its edits.
        if (!question_(message))
            return;
    }
    reject();
}

// The choice between animation and balloon applies only while warnings are shown, so both buttons
// follow the checkbox.
void TSettingsForm::CheckBoxShowWarningsClick()
{
    const bool enabled = CheckBoxShowWarnings->isChecked();
    RadioButtonShowAnimation->setEnabled(enabled);
    RadioButtonShowBalloon->setEnabled(enabled);
}

void TSettingsForm::CheckBoxWhitespacingClick()
{
    EditPadWhitespace->setEnabled(CheckBoxWhitespacing->isChecked());
}

void TSettingsForm::imgFaceBookLoginClick()
{
    // Saves and closes the dialog first, then opens the address from the saved settings; an empty
    // address opens nothing.
    buttonOkClick();
    const std::string& address = Settings().GetSecondNetworkAddress();
    if (!address.empty())
        browserOpener_(address);
}

void TSettingsForm::trackbarRateChange()
{
    // For example, a value of -3 shows "Speech rate set to -3 of 10".
    LabelRate->setText(
        qs(Format("Speech rate set to %s of 10", { std::to_string(trackbarRate->value()) })));
}

void TSettingsForm::trackbarVolumeChange()
{
    // For example, a value of 70 shows "Volume set to 70 of 100".
    LabelVolume->setText(
        qs(Format("Volume set to %s of 100", { std::to_string(trackbarVolume->value()) })));
}

} // namespace pl::app

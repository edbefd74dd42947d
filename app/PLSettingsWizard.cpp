/*
 * Builds the first-run dialog's widgets, fills them from the settings, and on each non-spontaneous
 * show shrinks the logo to fit the screen and centres the window. The constructor runs
 * CreateComponents before FormCreate because FormCreate writes into the widgets the first one
 * makes. showEvent calls FitToScreen before positioning, so the centring uses the final size.
 * logo_ keeps the full-size picture, so every fit scales from the original.
 */
#include "PLSettingsWizard.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLFormConfig.h"
#include "PLSettings.h"
#include "PLWindowPlacement.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pl::app {

namespace {
// Room kept for the title bar and borders the window manager adds.
constexpr int FrameAllowance = 32;
} // namespace

TFormSettingsWizard::TFormSettingsWizard(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TFormSettingsWizard"));
    // A loaded window manager may frame the dialog where it was made, before
    // it reads the position asked for, and leave the title bar above the
    // screen.
    new TOnScreenKeeper(*this);
    CreateComponents();
    FormCreate();
}

QString TFormSettingsWizard::LogoFile()
{
    // The file name is appended with no separator added, so the folder text must already end in
    // one.
    return QString::fromStdString(ProgramFolder() + "wbg.jpg");
}

void TFormSettingsWizard::CreateComponents()
{
    setWindowTitle(QStringLiteral("Welcome to Penlyn Basic Setup"));
    // A white window colour with background filling makes the page white; the logo label is
    // translucent so that white shows through it.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto* top = new QVBoxLayout(this);
    // The fixed size constraint makes the dialog take its layout's size hint, so scaling the logo
    // in FitToScreen resizes the whole dialog.
    top->setSizeConstraint(QLayout::SetFixedSize);
    PagerWizard = new QTabWidget;
    PagerWizard->setObjectName(QStringLiteral("PagerWizard"));
    PagerWizard->setTabPosition(QTabWidget::South);
    top->addWidget(PagerWizard);

    TabSheetLanguage = new QWidget;
    TabSheetLanguage->setObjectName(QStringLiteral("TabSheetLanguage"));
    auto* page = new QVBoxLayout(TabSheetLanguage);

    ImageLogo = new QLabel;
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setAttribute(Qt::WA_TranslucentBackground);
    ImageLogo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    LabelWelcome = new QLabel(QStringLiteral("Welcome to"));
    LabelWelcome->setObjectName(QStringLiteral("LabelWelcome"));
    auto* header = new QHBoxLayout;
    header->addWidget(LabelWelcome);
    header->addWidget(ImageLogo);
    header->addStretch();
    page->addLayout(header);

    LabelChangeLater
        = new QLabel(QStringLiteral("You may always change the settings later on.  Choose them by "
                                    "choosing Settings... from the menu of the Penlyn icon "
                                    "in the notification area"));
    LabelChangeLater->setObjectName(QStringLiteral("LabelChangeLater"));
    LabelChangeLater->setWordWrap(true);
    page->addWidget(LabelChangeLater);

    GroupBoxScanDirection = new TRadioGroup(QStringLiteral("GroupBoxScanDirection"),
        QStringLiteral("   Scanning direction   "),
        { QStringLiteral("Right handed"), QStringLiteral("Left handed") }, 2);
    GroupBoxScanDirection->setToolTip(QStringLiteral(
        "Do you scan from left to right (right hand for English) or right to left?"));
    page->addWidget(GroupBoxScanDirection);

    ListBoxLanguage = new QListWidget;
    ListBoxLanguage->setObjectName(QStringLiteral("ListBoxLanguage"));
    ListBoxLanguage->setSelectionMode(QAbstractItemView::SingleSelection);
    page->addWidget(ListBoxLanguage);

    checkboxStartUp = new QCheckBox(QStringLiteral("Automatically start on log-in"));
    checkboxStartUp->setObjectName(QStringLiteral("checkboxStartUp"));
    page->addWidget(checkboxStartUp);

    PagerWizard->addTab(TabSheetLanguage, QStringLiteral("  Language and Direction  "));

    ButtonFinish = new QPushButton(QStringLiteral("&Done"));
    ButtonFinish->setObjectName(QStringLiteral("ButtonFinish"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonFinish);
    top->addLayout(buttons);

    connect(ButtonFinish, &QPushButton::clicked, this, Guarded([this] { ButtonFinishClick(); }));
}

void TFormSettingsWizard::FormCreate()
{
    TSettings& s = Settings();
    checkboxStartUp->setChecked(s.GetStartUp());
    // Row 0 is Right handed, the choice stored as scanning from the left; a false setting selects
    // Left handed.
    GroupBoxScanDirection->SetItemIndex(s.GetScanFromLeft() ? 0 : 1);
    for (const TLanguageDefinitionEntry& row : TLanguageDefinition)
        ListBoxLanguage->addItem(QString::fromStdString(row.DisplayName));
    const int language = s.GetLanguage();
    // A stored language outside the list selects no row, so SelectedLanguage answers -1 until the
    // user picks one.
    if (language >= 0 && language < ListBoxLanguage->count())
        ListBoxLanguage->setCurrentRow(language);

    // The logo is an asset shipped beside the program; without it the
    // wizard shows no picture.
    QImageReader reader(LogoFile());
    // read() answers a null image for a missing or unreadable file; the label then stays empty and
    // FitToScreen does nothing.
    logo_ = reader.read();
    if (!logo_.isNull()) {
        ImageLogo->setPixmap(QPixmap::fromImage(logo_));
        ImageLogo->adjustSize();
    }
}

int TFormSettingsWizard::SelectedLanguage() const
{
    const QList<QListWidgetItem*> selected = ListBoxLanguage->selectedItems();
    return selected.isEmpty() ? -1 : ListBoxLanguage->row(selected.first());
}

void TFormSettingsWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shows that the window system reports itself, such as restoring from minimised, keep the
    // current size and place.
    if (event->spontaneous())
        return;
    FitToScreen();
    if (const QScreen* screen
        = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        // Before the window manager has framed the window its frame is not
        // known: the title bar is allowed for above the window.
        const QRect available = screen->availableGeometry();
        // The frame top is the gap between the client top and the frame top, never below
        // FrameAllowance: before framing the two tops match, giving 0, so 32 is used.
        const int frameTop = std::max(geometry().top() - frameGeometry().top(), FrameAllowance);
        // Example: an available area of 0,0,1920x1040 and a 400x900 window give a 400x932 frame
        // centred at 959,519, so its top lands at 54 and its left at 760; on a short screen the
        // negative top is held at the available top.
        QRect frame(0, 0, width(), height() + frameTop);
        frame.moveCenter(available.center());
        const int top = std::max(frame.top(), available.top());
        const int left = std::max(frame.left(), available.left());
        move(left, top);
    }
}

void TFormSettingsWizard::FitToScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || logo_.isNull())
        return;
    // Example: a 768-pixel available height leaves 704; a dialog hint of 800 gives an excess of
    // 96, so a 300-pixel logo is scaled to 204. No excess keeps the full height, and the clamp
    // keeps at least 1 pixel.
    const int room = screen->availableGeometry().height() - 2 * FrameAllowance;
    // Activating first brings sizeHint up to date with the current widgets.
    layout()->activate();
    const int excess = sizeHint().height() - room;
    const int height = std::clamp(logo_.height() - std::max(excess, 0), 1, logo_.height());
    if (height == ImageLogo->height())
        return;
    ImageLogo->setPixmap(QPixmap::fromImage(
        logo_.scaledToHeight(height, Qt::SmoothTransformation)));
    ImageLogo->adjustSize();
    // Activating again lets the fixed-size layout resize the dialog to the new logo before
    // showEvent centres it.
    layout()->activate();
}

void TFormSettingsWizard::ButtonFinishClick()
{
    // Only closes the dialog as accepted; nothing is written to the settings here.
    accept();
}

} // namespace pl::app

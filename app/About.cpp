/*
 * Builds the about window by hand. The constructor places a full-size logo label, a version label,
 * a read-only acknowledgements box, an address label and an OK button at fixed positions. On every
 * show, FormShow reloads the picture, the version and the web site address from the settings and
 * centres the window. A left click on the address label is caught by the window's own event filter
 * and opens the address. Handlers run through Guarded or RunGuarded.
 */
#include "About.h"

#include "PLApplication.h"
#include "PLConsts.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace pl::app {

TAboutBox::TAboutBox(QWidget* parent)
    // A window of its own rather than a dialog of the main window, so that
    // it has its own entry in the task bar.
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      imageLogo_(new QLabel(this)),
      labelVersion_(new QLabel(this)),
      memoCopyrights_(new QPlainTextEdit(this)),
      lblURL_(new QLabel(this)),
      okButton_(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // The size is fixed because every child is placed at absolute coordinates inside this client
    // area.
    setFixedSize(ClientWidth, ClientHeight);

    imageLogo_->setObjectName(QStringLiteral("ImageLogo"));
    // The logo is created before the other children, so Qt stacks it beneath them and it serves as
    // the background, scaled to the whole client area.
    imageLogo_->setGeometry(0, 0, ClientWidth, ClientHeight);
    imageLogo_->setScaledContents(true);

    labelVersion_->setObjectName(QStringLiteral("LabelVersion"));
    labelVersion_->setGeometry(300, 172, 269, 22);
    labelVersion_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelVersion_->setWordWrap(true);
    // The translucent background lets the picture show through behind the version text.
    labelVersion_->setAttribute(Qt::WA_TranslucentBackground);
    QFont bold = labelVersion_->font();
    bold.setBold(true);
    labelVersion_->setFont(bold);

    memoCopyrights_->setObjectName(QStringLiteral("MemoCopyrights"));
    memoCopyrights_->setGeometry(28, 198, 541, 152);
    memoCopyrights_->setReadOnly(true);
    // The scroll bar stays visible even when the text fits.
    memoCopyrights_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoCopyrights_->setPlainText(Copyrights());

    lblURL_->setObjectName(QStringLiteral("lblURL"));
    lblURL_->setGeometry(28, 366, 440, 22);
    // Plain text format shows the configured address as it is rather than interpreting it as rich
    // text.
    lblURL_->setTextFormat(Qt::PlainText);
    lblURL_->setCursor(Qt::PointingHandCursor);
    QFont underlined = lblURL_->font();
    underlined.setUnderline(true);
    lblURL_->setFont(underlined);
    // QLabel has no click signal, so the label's mouse events are routed to eventFilter on this
    // window.
    lblURL_->installEventFilter(this);

    okButton_->setObjectName(QStringLiteral("OKButton"));
    okButton_->setGeometry(489, 362, 80, 28);
    okButton_->setDefault(true);
    // As the default button, OK also answers the Enter key.
    connect(okButton_, &QPushButton::clicked, this, Guarded([this] { OKButtonClick(); }));
}

QString TAboutBox::Copyrights()
{
    return QStringLiteral(
        "Penlyn, the software of the pen scanner.\n"
        "Copyright (C) the Penlyn developers.\n"
        "\n"
        "This program is free software: you can redistribute it and/or modify it under the terms "
        "of the GNU Affero General Public License as published by the Free Software Foundation, "
        "either version 3 of the License, or (at your option) any later version.\n"
        "\n"
        "This program is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; "
        "without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. "
        "See the GNU Affero General Public License for more details. You should have received a "
        "copy of it along with this program; if not, see <https://www.gnu.org/licenses/>.\n"
        "\n"
        "Penlyn is built with these components, each under its own licence:\n"
        "- Qt 6 (LGPL-3.0)\n"
        "- eSpeak NG speech synthesiser (GPL-3.0-or-later)\n"
        "- PulseAudio client library (LGPL-2.1-or-later)\n"
        "- Tesseract OCR (Apache-2.0) and Leptonica (BSD-2-Clause)\n"
        "- MuPDF (AGPL-3.0-or-later)\n"
        "- Little CMS (MIT)\n"
        "- libcurl (curl licence, MIT-style)\n"
        "- JSON for Modern C++ (MIT)\n"
        "- Hunspell (MPL-1.1/GPL-2.0/LGPL-2.1) and MyThes (BSD-3-Clause)\n"
        "- libsecret (LGPL-2.1-or-later)\n"
        "- libusb (LGPL-2.1-or-later) and hidapi (BSD-3-Clause)\n"
        "- X11 libraries and the XTest extension library (MIT/X11)\n"
        "\n"
        "The spelling dictionaries and thesauri are those of the system, under their own licences.");
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // FormShow runs before the base handler on every show, so a second showing picks up a changed
    // picture file or changed settings.
    RunGuarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TAboutBox::FormShow()
{
    // A missing or unreadable picture leaves the box without one.
    QPixmap logo;
    // The picture is reloaded at each show; if it is missing, the label is cleared and no stale
    // pixmap remains.
    if (logo.load(QString::fromStdString(ProgramFolder()) + QStringLiteral("wbg.jpg")))
        imageLogo_->setPixmap(logo);
    else
        imageLogo_->clear();
    labelVersion_->setText(QString::fromStdString(GetExeFileVersion()));
    const QString address = QString::fromStdString(Settings().GetWebSiteAddress());
    lblURL_->setText(address);
    // With no address configured, the label is hidden and can never be clicked.
    lblURL_->setVisible(!address.isEmpty());

    // A window not yet on a screen falls back to the primary screen; if there is neither, the
    // window is not moved. For the fixed 597 by 403 size, the top-left corner lands 298 and 201
    // pixels above and left of the centre.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only the release of the left button on the address label counts as a click; every other
    // event goes to the base filter.
    if (watched == lblURL_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        RunGuarded([this] { lblURLClick(); });
        // Returning true stops the label from also handling the release.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::lblURLClick()
{
    const std::string address = lblURL_->text().toStdString();
    // Empty text, which only arises when no address is set, opens nothing.
    if (!address.empty())
        OpenURLInBrowser(address);
}

void TAboutBox::OKButtonClick()
{
    accept();
}

} // namespace pl::app

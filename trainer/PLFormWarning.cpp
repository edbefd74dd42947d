/*
 * Builds the warning window: a fixed-height dark message strip, a centred 400x150 movie player and
 * a thin strip holding the animations check box, stacked in one vertical layout with no margins or
 * spacing. The window is frameless, stays on top and takes no focus. A click on the box goes
 * through RunHandler to cbShowAsBaloonClick, which writes the box's state through the window's
 * settings object. That object is set by the code that shows the window, so a click before then
 * only toggles the box.
 */
#include "PLFormWarning.h"

#include "PLSettings.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace pl::trainer {

TfrmWarning::TfrmWarning() : TTrainerForm(QStringLiteral("frmWarning"))
{
    setWindowTitle(QStringLiteral("Penlyn Scanning Note"));
    // WindowDoesNotAcceptFocus means that showing the warning does not take keyboard focus from
    // the window the user is working in.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    resize(406, 244);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlMessage = new QFrame(this);
    pnlMessage->setObjectName(QStringLiteral("pnlMessage"));
    // The fixed heights 70 and 18, together with the player panel's stretch of 1, leave 244 - 70 -
    // 18 = 156 pixels for the 150-high player.
    pnlMessage->setFixedHeight(70);
    auto* messageLayout = new QVBoxLayout(pnlMessage);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    lblWarning = new QLabel(pnlMessage);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    QFont font(QStringLiteral("Arial Black"));
    font.setPixelSize(16);
    font.setBold(true);
    lblWarning->setFont(font);
    // The message may come from a file: shown as it is, never as markup.
    lblWarning->setTextFormat(Qt::PlainText);
    lblWarning->setAlignment(Qt::AlignCenter);
    lblWarning->setWordWrap(true);
    // Without auto-fill the label's background is not painted, and the dark Window colour set
    // below would not show.
    lblWarning->setAutoFillBackground(true);
    QPalette palette = lblWarning->palette();
    palette.setColor(QPalette::Window, QColor(68, 68, 68));
    palette.setColor(QPalette::WindowText, Qt::white);
    lblWarning->setPalette(palette);
    messageLayout->addWidget(lblWarning);
    layout->addWidget(pnlMessage);

    pnlPlayer = new QFrame(this);
    pnlPlayer->setObjectName(QStringLiteral("pnlPlayer"));
    auto* playerLayout = new QVBoxLayout(pnlPlayer);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    sfPlayer = MakePlayer(pnlPlayer);
    sfPlayer->setFixedSize(400, 150);
    playerLayout->addWidget(sfPlayer, 0, Qt::AlignCenter);
    layout->addWidget(pnlPlayer, 1);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(18);
    auto* bottomLayout = new QVBoxLayout(pnlBottom);
    bottomLayout->setContentsMargins(4, 0, 4, 0);
    cbShowAsBaloon = new QCheckBox(QStringLiteral("Show Corrections as Animations"), pnlBottom);
    cbShowAsBaloon->setObjectName(QStringLiteral("cbShowAsBaloon"));
    // Starts checked, so a warning closed without a click reports the animations as on.
    cbShowAsBaloon->setChecked(true);
    cbShowAsBaloon->setFocusPolicy(Qt::NoFocus);
    bottomLayout->addWidget(cbShowAsBaloon);
    layout->addWidget(pnlBottom);

    // clicked is emitted only for user clicks, not for setChecked, so the initial state above
    // writes nothing to settings.
    connect(cbShowAsBaloon, &QCheckBox::clicked, this,
            [this] { RunHandler("cbShowAsBaloonClick", [this] { cbShowAsBaloonClick(); }); });
}

TfrmWarning::~TfrmWarning() = default;

void TfrmWarning::cbShowAsBaloonClick()
{
    // The settings object is null until the code showing the window sets it.
    if (!settings)
        return;
    // Another program may have changed the value since the window loaded
    // it: refresh first, so that the click always reaches the registry.
    settings->ReadShowWarningsAnimation();
    // isChecked already holds the state after the click.
    settings->SetShowWarningsAnimation(cbShowAsBaloon->isChecked());
}

} // namespace pl::trainer

/*
 * Builds the tutorial window: an 802 by 602 window with a title and a close button only. It holds
 * a one-pixel panel, pnlFlashPlaer, which the movie player fills through two nested layouts.
 */
#include "plFormTrainer.h"

#include <QFrame>
#include <QVBoxLayout>

namespace pl::trainer {

TfrmTrainer::TfrmTrainer() : TTrainerForm(QStringLiteral("frmTrainer"))
{
    setWindowTitle(QStringLiteral("Penlyn training animation"));
    // CustomizeWindowHint drops the default buttons so that only the listed hints apply: no
    // minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(802, 602);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlFlashPlaer = new QFrame(this);
    pnlFlashPlaer->setObjectName(QStringLiteral("pnlFlashPlaer"));
    pnlFlashPlaer->setFrameShape(QFrame::Panel);
    pnlFlashPlaer->setLineWidth(1);
    layout->addWidget(pnlFlashPlaer);

    auto* panelLayout = new QVBoxLayout(pnlFlashPlaer);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    sfPlayer = MakePlayer(pnlFlashPlaer);
    sfPlayer->setMinimumSize(200, 150);
    panelLayout->addWidget(sfPlayer);
}

} // namespace pl::trainer

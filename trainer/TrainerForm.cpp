/*
 * Implements the base of the trainer's windows. Each window deletes itself once closed and shows
 * without taking activation or focus. When a close is accepted, it stops its movie and emits
 * Closed. MakePlayer routes the player's ready-state signal through RunHandler, so the movie
 * starts only after it reports complete and the window has been marked loaded. RunHandler turns
 * any exception from a handler into a log line.
 */
#include "TrainerForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QtGlobal>

#include <exception>

namespace pl::trainer {

TTrainerForm::TTrainerForm(const QString& name)
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    // A movie about scanning must not take the keyboard from the program
    // the user scans into.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void TTrainerForm::CenterOnDesktop()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

void TTrainerForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Only an accepted close stops the player and emits Closed, so a window that stays open keeps
    // playing.
    if (event->isAccepted()) {
        if (sfPlayer)
            sfPlayer->Stop();
        emit Closed(this);
    }
}

TPLMoviePlayer* TTrainerForm::MakePlayer(QWidget* parent)
{
    auto* player = new TPLMoviePlayer(parent);
    player->setObjectName(QStringLiteral("sfPlayer"));
    // The lambda is bound to this window as context, so the connection ends when the window is
    // deleted.
    connect(player, &TPLMoviePlayer::OnReadyStateChange, this,
            [this](int state) { RunHandler("sfPlayerOnReadyStateChange", [&] { sfPlayerOnReadyStateChange(state); }); });
    return player;
}

void TTrainerForm::sfPlayerOnReadyStateChange(int state)
{
    // Both conditions must hold: a movie that becomes ready before loaded is set does not start
    // here.
    if (state == TPLMoviePlayer::ReadyStateComplete && loaded)
        sfPlayer->Play();
}

void RunHandler(const char* handler, const std::function<void()>& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        qWarning("PLTrainer: %s failed: %s", handler, e.what());
    } catch (...) {
        qWarning("PLTrainer: %s failed", handler);
    }
}

} // namespace pl::trainer

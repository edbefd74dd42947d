#pragma once

// What the trainer's two windows share: a movie player, the flag that the
// window is loaded, never taking the keyboard focus, deletion on close, and
// a signal when the window has closed.

#include "PLMoviePlayer.h"

#include <QWidget>

#include <functional>

namespace pl::trainer {

class TTrainerForm : public QWidget {
    Q_OBJECT
public:
    explicit TTrainerForm(const QString& name);

    TPLMoviePlayer* sfPlayer = nullptr;
    bool loaded = false;

    // Centres the window on the screen it will appear on.
    void CenterOnDesktop();

signals:
    // The window has closed (it is deleted later).
    void Closed(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Makes the player, starting it once it is ready and the window loaded.
    TPLMoviePlayer* MakePlayer(QWidget* parent);
    void sfPlayerOnReadyStateChange(int state);
};

// Runs a handler of a window so that no error leaves it into Qt's event
// loop: the library has no application object of its own to show it, so it
// goes to the log.
void RunHandler(const char* handler, const std::function<void()>& body) noexcept;

} // namespace pl::trainer

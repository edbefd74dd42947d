#pragma once

// The small borderless "Processing, please wait..." window that the wait
// notifier brings up when recognition takes long. It never takes the
// keyboard focus: the result is still to be typed into the window the user
// was working in.

#include <QWidget>

class QLabel;
class QTimer;

namespace pl::app {

// A 16 x 16 busy indicator: a ring of dots, one of them highlighted in turn,
// turning while it is visible.
class TWaitSpinner : public QWidget {
    Q_OBJECT
public:
    explicit TWaitSpinner(QWidget* parent = nullptr);

    // The dot drawn highlighted; advances while the spinner is shown.
    int Step() const { return step_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
};

class TfrmWait : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 336;
    static constexpr int ClientHeight = 48;

    explicit TfrmWait(QWidget* parent = nullptr);

    // Centres the form on the screen it is on, stays on top of every
    // window, shows it without activating it and paints it at once.
    void PopUp();

private:
    QLabel* label_;
    TWaitSpinner* spinner_;
};

} // namespace pl::app

#pragma once

// The splash shown while penlyn starts: the product's name, what it does,
// and a picture, freed by its own timer 5.5 s after it was made.

#include <QWidget>

class QTimer;

namespace pl::app {

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int SplashInterval = 5500;

    explicit TfrmSplash(QWidget* parent = nullptr, int interval = SplashInterval);

    QTimer* SplashTimer = nullptr;

    // Frees the form, whether it was shown or not.
    void SplashTimerTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pl::app

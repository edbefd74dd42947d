#pragma once

// Keeping a top-level window, with the frame and title bar the window
// manager puts around it, wholly on the available area of its screen (the
// screen less its panels): when the window manager frames it late, where it
// was made rather than where it was asked to go, and when it grows after it
// was placed.

#include <QObject>
#include <QPoint>
#include <QRect>

class QTimer;
class QWidget;

namespace pl::app {

// Where a frame's top-left corner goes so that the frame lies on the area,
// moved as little as possible; a frame wider or taller than the area is put
// at the area's left or top edge, where its title bar stays in reach.
QPoint FramePositionOnArea(const QRect& frame, const QRect& area);

// Watches a top-level window, whose child it is: for a few seconds after the
// window is shown or resized, while its frame lies partly outside the
// available area of its screen, moves it wholly onto it. Until the window
// manager has framed the window its frame is not known, and nothing moves.
class TOnScreenKeeper : public QObject {
public:
    explicit TOnScreenKeeper(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch();
    void Look();

    QWidget& window_;
    QTimer* timer_ = nullptr;
    int looks_ = 0;
};

} // namespace pl::app

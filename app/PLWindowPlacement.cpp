#include "PLWindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace pl::app {

namespace {
// A loaded window manager may take a few seconds to frame a window or to
// apply its new size: the frame is looked at this often, this many times.
constexpr int LookInterval = 50;
constexpr int Looks = 60;
} // namespace

QPoint FramePositionOnArea(const QRect& frame, const QRect& area)
{
    const int left = std::clamp(
        frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1));
    const int top = std::clamp(
        frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1));
    return { left, top };
}

TOnScreenKeeper::TOnScreenKeeper(QWidget& window)
    : QObject(&window)
    , window_(window)
{
    timer_ = new QTimer(this);
    timer_->setInterval(LookInterval);
    connect(timer_, &QTimer::timeout, this, [this] { Look(); });
    window_.installEventFilter(this);
}

bool TOnScreenKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &window_) {
        if (event->type() == QEvent::Show) {
            Watch();
        } else if (event->type() == QEvent::Resize && window_.isVisible()) {
            // A window that grows keeps its top-left corner: its new bottom
            // may lie below the screen at once.
            Watch();
            Look();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TOnScreenKeeper::Watch()
{
    looks_ = 0;
    timer_->start();
}

void TOnScreenKeeper::Look()
{
    if (!window_.isVisible() || ++looks_ > Looks) {
        timer_->stop();
        return;
    }
    const QScreen* screen = window_.screen() ? window_.screen() : QGuiApplication::primaryScreen();
    const QRect frame = window_.frameGeometry();
    if (!screen || frame == window_.geometry())
        return; // not framed yet
    const QRect available = screen->availableGeometry();
    if (available.contains(frame))
        return;
    window_.move(FramePositionOnArea(frame, available));
}

} // namespace pl::app

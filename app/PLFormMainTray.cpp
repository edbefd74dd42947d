/*
 * Three presenters behind TTrayPresenter: one wraps a QSystemTrayIcon, one uses the main window
 * and a message label instead, and a switching one forwards every call to whichever of the two is
 * current. The switching presenter remembers the last icon, hint, menu and shown flag, so the
 * presenter that takes over is brought up to date. A 250 ms timer polls hostRunning to choose
 * between them, and both inner presenters pass their clicks to the switching presenter's handler.
 * TrayImage paints the tray images at run time instead of loading them.
 */
#include "PLFormMainTray.h"

#include "PLApplication.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pl::app {

// The icon is parented to parent, so Qt deletes it along with that object; the destructor only
// hides it.
TQtTrayPresenter::TQtTrayPresenter(QObject* parent) : icon_(new QSystemTrayIcon(parent))
{
    icon_->setObjectName("plTrayIcon");
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                     Guarded([this](QSystemTrayIcon::ActivationReason reason) {
                         // Other activation reasons, such as a context request, do not reach the
                         // click handler.
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                             Clicked();
                     }));
}

TQtTrayPresenter::~TQtTrayPresenter()
{
    icon_->hide();
}

void TQtTrayPresenter::SetIcon(const QIcon& icon) { icon_->setIcon(icon); }
void TQtTrayPresenter::SetHint(const QString& hint) { icon_->setToolTip(hint); }
void TQtTrayPresenter::SetMenu(QMenu* menu) { icon_->setContextMenu(menu); }
void TQtTrayPresenter::Show() { icon_->show(); }

void TQtTrayPresenter::ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds)
{
    // Seconds become the millisecond time-out hint. Only Warning maps to the warning icon; every
    // other value shows as information.
    icon_->showMessage(title, text,
                       icon == TBalloonIcon::Warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                       seconds * 1000);
}

void TQtTrayPresenter::Beep() { QApplication::beep(); }
QRect TQtTrayPresenter::Geometry() const { return icon_->geometry(); }

TWindowTrayPresenter::TWindowTrayPresenter(QWidget& window, QLabel& messageLine)
    : window_(window), messageLine_(messageLine), hideTimer_(new QTimer(&messageLine))
{
    // Single-shot, so each message is hidden at most once after its time-out.
    hideTimer_->setSingleShot(true);
    QObject::connect(hideTimer_, &QTimer::timeout, &messageLine_, Guarded([this] {
                         messageLine_.clear();
                         messageLine_.hide();
                     }));
}

void TWindowTrayPresenter::SetIcon(const QIcon& icon) { window_.setWindowIcon(icon); }
void TWindowTrayPresenter::SetHint(const QString& hint) { window_.setToolTip(hint); }
void TWindowTrayPresenter::Show() { window_.show(); }

void TWindowTrayPresenter::ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds)
{
    // Stopping first keeps an earlier message's timer from hiding this newer message early.
    hideTimer_->stop();
    // An empty title and text is the hide request, which Poll sends when switching to the tray
    // icon.
    if (title.isEmpty() && text.isEmpty()) {
        messageLine_.clear();
        messageLine_.hide();
        return;
    }
    // Dynamic property that a style sheet can select on to style warnings.
    messageLine_.setProperty("warning", icon == TBalloonIcon::Warning);
    messageLine_.setText(icon == TBalloonIcon::Warning ? QString::fromUtf8("\u26A0 ") + text : text);
    messageLine_.setToolTip(title);
    messageLine_.show();
    // Zero or negative seconds leave the message visible until the next ShowMessage.
    if (seconds > 0)
        hideTimer_->start(seconds * 1000);
}

void TWindowTrayPresenter::Beep() { QApplication::beep(); }
// A hidden window reports an empty rectangle, meaning the icon is nowhere.
QRect TWindowTrayPresenter::Geometry() const { return window_.isVisible() ? window_.frameGeometry() : QRect(); }

TSwitchingTrayPresenter::TSwitchingTrayPresenter(QWidget& window, QLabel& messageLine,
                                                 std::function<bool()> hostRunning)
    : hostRunning_(std::move(hostRunning)),
      owner_(&window),
      windowPresenter_(std::make_unique<TWindowTrayPresenter>(window, messageLine)),
      poll_(new QTimer(&messageLine))
{
    // Window clicks go through this presenter's Clicked, so callers only set a handler here.
    windowPresenter_->SetClickHandler([this] { Clicked(); });
    // The first choice is made here; afterwards only Poll changes current_.
    if (hostRunning_())
        UseIcon();
    else
        current_ = windowPresenter_.get();
    // 250 ms gives four checks a second.
    poll_->setInterval(250);
    QObject::connect(poll_, &QTimer::timeout, &messageLine, Guarded([this] { Poll(); }));
    poll_->start();
}

TSwitchingTrayPresenter::~TSwitchingTrayPresenter()
{
    poll_->stop();
}

void TSwitchingTrayPresenter::UseIcon()
{
    // Once made, the icon stays: the tray icon docks itself again in a host
    // that starts after it was shown.
    if (!iconPresenter_) {
        iconPresenter_ = std::make_unique<TQtTrayPresenter>(owner_);
        iconPresenter_->SetClickHandler([this] { Clicked(); });
    }
    // Replays the remembered state; a null icon is skipped, but the hint and menu are passed even
    // when empty.
    current_ = iconPresenter_.get();
    if (!icon_.isNull())
        iconPresenter_->SetIcon(icon_);
    iconPresenter_->SetHint(hint_);
    iconPresenter_->SetMenu(menu_);
    // The icon becomes visible only if Show was already called on this presenter.
    if (shown_)
        iconPresenter_->Show();
}

void TSwitchingTrayPresenter::Poll()
{
    const bool running = hostRunning_();
    // HostPresent compares current_ with the window presenter, so nothing happens unless the
    // host's state has changed.
    if (running == HostPresent())
        return;
    if (running) {
        // Clears the window's message line, since balloons now go to the tray icon.
        windowPresenter_->ShowMessage(QString(), QString(), TBalloonIcon::Information, 0);
        UseIcon();
    } else {
        // The icon presenter stays alive, but calls now go to the window presenter, which gets the
        // remembered icon and hint.
        current_ = windowPresenter_.get();
        if (!icon_.isNull())
            windowPresenter_->SetIcon(icon_);
        windowPresenter_->SetHint(hint_);
    }
    // Called after the switch, so the handler sees the new HostPresent value.
    if (onHostChanged_)
        onHostChanged_(running);
}

void TSwitchingTrayPresenter::SetIcon(const QIcon& icon)
{
    // Stored before forwarding, so a later switch can replay it; SetHint, SetMenu and Show follow
    // the same pattern.
    icon_ = icon;
    current_->SetIcon(icon);
}

void TSwitchingTrayPresenter::SetHint(const QString& hint)
{
    hint_ = hint;
    current_->SetHint(hint);
}

void TSwitchingTrayPresenter::SetMenu(QMenu* menu)
{
    menu_ = menu;
    current_->SetMenu(menu);
}

void TSwitchingTrayPresenter::Show()
{
    shown_ = true;
    current_->Show();
}

void TSwitchingTrayPresenter::ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds)
{
    current_->ShowMessage(title, text, icon, seconds);
}

void TSwitchingTrayPresenter::Beep() { current_->Beep(); }
QRect TSwitchingTrayPresenter::Geometry() const { return current_->Geometry(); }

QIcon TrayImage(int index)
{
    // A 32 by 32 transparent pixmap, painted with antialiasing.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen: a slanted body with its scanning tip at the bottom left.
    QPainterPath pen;
    pen.moveTo(4, 28);
    pen.lineTo(8, 20);
    pen.lineTo(24, 4);
    pen.lineTo(28, 8);
    pen.lineTo(12, 24);
    pen.closeSubpath();
    // Index 14 greys the body; any other index, including ones outside 12..14, draws the blue
    // body.
    const QColor body = index == 14 ? QColor(128, 128, 128) : QColor(40, 70, 140);
    painter.fillPath(pen, body);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawPath(pen);
    // The state light: green idle, amber while a swipe runs, red unplugged.
    const QColor light = index == 13 ? QColor(255, 170, 0) : index == 14 ? QColor(200, 30, 30) : QColor(30, 170, 60);
    painter.setBrush(light);
    // The state light is a circle of radius 6 at the bottom right, drawn over the pen.
    painter.drawEllipse(QPointF(24, 24), 6, 6);
    painter.end();
    return QIcon(pixmap);
}

} // namespace pl::app

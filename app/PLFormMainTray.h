#pragma once

// The main window's presence in the notification area: its icon, hint,
// menu and balloons. Where a tray host runs, a QSystemTrayIcon; where none
// does, the main window itself, shown, with the balloons in a message line.
// Tests put a recording presenter in its place.

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace pl::app {

enum class TBalloonIcon { Information, Warning };

class TTrayPresenter {
public:
    virtual ~TTrayPresenter() = default;

    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetHint(const QString& hint) = 0;
    // The menu the presenter opens on a context request; not owned.
    virtual void SetMenu(QMenu* menu) = 0;
    virtual void Show() = 0;
    // Shows the balloon; `seconds` 0 keeps it until it is hidden. An empty
    // title and text hide the balloon.
    virtual void ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds) = 0;
    virtual void Beep() = 0;
    // Where the icon is on the screen; empty when it is nowhere.
    virtual QRect Geometry() const = 0;
    // Click and double-click on the icon.
    void SetClickHandler(std::function<void()> handler) { onClick_ = std::move(handler); }

protected:
    void Clicked()
    {
        if (onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

// The icon in the tray host's notification area.
class TQtTrayPresenter : public TTrayPresenter {
public:
    explicit TQtTrayPresenter(QObject* parent);
    ~TQtTrayPresenter() override;

    void SetIcon(const QIcon& icon) override;
    void SetHint(const QString& hint) override;
    void SetMenu(QMenu* menu) override;
    void Show() override;
    void ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds) override;
    void Beep() override;
    QRect Geometry() const override;

    QSystemTrayIcon* Icon() const { return icon_; }

private:
    QSystemTrayIcon* icon_;
};

// Without a tray host: the window carries the icon and hint, and the
// balloons appear in its message line for their time-out.
class TWindowTrayPresenter : public TTrayPresenter {
public:
    TWindowTrayPresenter(QWidget& window, QLabel& messageLine);

    void SetIcon(const QIcon& icon) override;
    void SetHint(const QString& hint) override;
    void SetMenu(QMenu*) override {}
    void Show() override;
    void ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds) override;
    void Beep() override;
    QRect Geometry() const override;

private:
    QWidget& window_;
    QLabel& messageLine_;
    QTimer* hideTimer_;
};

// The product's three tray images, drawn here: 12 pen connected and idle,
// 13 swipe in progress, 14 pen disconnected.
QIcon TrayImage(int index);

} // namespace pl::app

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
#include <memory>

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

// Where a tray host may stop and start while the program runs: the icon in
// the notification area while a host runs, the window while none does. The
// host is looked for four times a second; every call goes to the presenter
// in charge, and the one that takes over gets the icon, hint and menu.
class TSwitchingTrayPresenter : public TTrayPresenter {
public:
    TSwitchingTrayPresenter(QWidget& window, QLabel& messageLine, std::function<bool()> hostRunning);
    ~TSwitchingTrayPresenter() override;

    bool HostPresent() const { return current_ != windowPresenter_.get(); }
    // Called after the presenter changed, with whether a host runs now.
    void SetHostChangedHandler(std::function<void(bool present)> handler) { onHostChanged_ = std::move(handler); }
    // Looks for the host now (the timer does it by itself).
    void Poll();

    void SetIcon(const QIcon& icon) override;
    void SetHint(const QString& hint) override;
    void SetMenu(QMenu* menu) override;
    void Show() override;
    void ShowMessage(const QString& title, const QString& text, TBalloonIcon icon, int seconds) override;
    void Beep() override;
    QRect Geometry() const override;

private:
    void UseIcon();

    std::function<bool()> hostRunning_;
    std::function<void(bool)> onHostChanged_;
    QObject* owner_;
    std::unique_ptr<TQtTrayPresenter> iconPresenter_;
    std::unique_ptr<TWindowTrayPresenter> windowPresenter_;
    TTrayPresenter* current_ = nullptr;
    QIcon icon_;
    QString hint_;
    QMenu* menu_ = nullptr;
    bool shown_ = false;
    QTimer* poll_;
};

// The product's three tray images, drawn here: 12 pen connected and idle,
// 13 swipe in progress, 14 pen disconnected.
QIcon TrayImage(int index);

} // namespace pl::app

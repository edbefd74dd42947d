// The main window in the notification area of a tray host, and shown in
// its place where none runs. Each test has an X server of its own.
#include "../PLFormMainFixture.h"

#include <QApplication>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class MainWindowTray : public pltest::MainWindowTest {
protected:
    // The window with the real presenter the display calls for.
    void CreateOnDisplay(bool plugged)
    {
        workers.plugged = plugged;
        auto hooks = Hooks();
        hooks.MakeTray = nullptr;
        form = std::make_unique<pl::app::TPLForm>(hooks);
        form->SetUpPages();
    }

    static QWidget* VisibleBalloon()
    {
        for (auto* widget : QApplication::topLevelWidgets())
            if (QString(widget->metaObject()->className()) == "QBalloonTip" && widget->isVisible())
                return widget;
        return nullptr;
    }
};

TEST_F(MainWindowTray, TheIconSitsInTheTrayShowsThePenStateAndOpensItsMenuOnAClick)
{
    ASSERT_TRUE(pltest::TestDisplay::current().startTray());
    ASSERT_TRUE(pltest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    CreateOnDisplay(/*plugged=*/false);
    ASSERT_TRUE(form->TrayHostPresent());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->plTrayIconIndex(), 14);
    ASSERT_TRUE(pltest::waitUntil([&] { return !form->TrayPresenter().Geometry().isEmpty(); }));
    EXPECT_EQ(VisibleBalloon(), nullptr);

    form->Dispatcher()->OnConnect();
    EXPECT_EQ(form->plTrayIconIndex(), 12);
    ASSERT_TRUE(pltest::waitUntil([] { return VisibleBalloon() != nullptr; }));
    // The hide timer takes the balloon down again.
    form->TimerBalloon->setInterval(1);
    ASSERT_TRUE(pltest::waitUntil([] { return VisibleBalloon() == nullptr; }));

    const QPoint centre = form->TrayPresenter().Geometry().center();
    ASSERT_EQ(pltest::runProgram({"xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()),
                                  "click", "1"}),
              0);
    ASSERT_TRUE(pltest::waitUntil([&] { return form->PopupMenuIcon->isVisible(); }))
        << centre.x() << "," << centre.y();
    QStringList topLevel;
    for (const auto& line : pltest::MenuOutline(form->PopupMenuIcon))
        if (!line.startsWith(' '))
            topLevel << line;
    EXPECT_EQ(topLevel, (QStringList{"Scan Mode: Scan as text", "Separators: <Enter>", "Languages: English (US)", "-",
                                     "Translate to: English (US)", "Dictionary", "Thesaurus", "Social Networks", "-",
                                     "Say out loud", "-", "Image Collector...", "-", "Settings...", "-",
                                     "Users manual", "Tutorial Video", "About Penlyn", "-", "Exit Penlyn"}));
    form->PopupMenuIcon->hide();
}

TEST_F(MainWindowTray, WithoutATrayHostTheWindowIsShownWithTheTrayMenuAndItsBalloonLine)
{
    pltest::processEventsFor(100ms);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    CreateOnDisplay(/*plugged=*/true);
    EXPECT_FALSE(form->TrayHostPresent());
    ASSERT_TRUE(pltest::waitUntil([&] { return form->isVisible(); }));
    ASSERT_FALSE(form->menuBar()->actions().isEmpty());
    EXPECT_EQ(form->menuBar()->actions().first()->menu(), form->PopupMenuIcon);
    EXPECT_EQ(form->menuBar()->actions().first()->text(), "Penlyn");

    form->ShowBalloon(u"Penlyn scanner is now connected", 1000, 0);
    EXPECT_TRUE(form->BalloonLine->isVisible());
    EXPECT_EQ(form->BalloonLine->text(), "Penlyn scanner is now connected");
    EXPECT_TRUE(pltest::waitUntil([&] { return !form->BalloonLine->isVisible(); }, 10s));

    // Closing keeps the program in reach: the window is minimised.
    form->close();
    EXPECT_TRUE(pltest::waitUntil([&] { return form->isMinimized() || !form->isVisible(); }));
    EXPECT_FALSE(form->TerminateRequested());
}

// Whether the X server shows the window (mapped, with its parents mapped).
bool Viewable(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XWindowAttributes attributes;
    const bool viewable = XGetWindowAttributes(display, static_cast<Window>(window), &attributes)
                          && attributes.map_state == IsViewable;
    XCloseDisplay(display);
    return viewable;
}

TEST_F(MainWindowTray, WhenTheTrayHostEndsTheWindowTakesItsPlaceUntilTheIconReturnsWithANewHost)
{
    auto& display = pltest::TestDisplay::current();
    ASSERT_TRUE(display.startTray());
    ASSERT_TRUE(pltest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    CreateOnDisplay(/*plugged=*/true);
    ASSERT_TRUE(form->TrayHostPresent());
    ASSERT_TRUE(pltest::waitUntil([&] { return !form->TrayPresenter().Geometry().isEmpty(); }));
    const WId window = form->winId();
    EXPECT_FALSE(Viewable(window));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The panel ends: within a second the window is on the screen, with
        // the tray menu first and the balloons in its message line.
        display.stopTray();
        EXPECT_TRUE(pltest::waitUntil([&] { return Viewable(window); }, 1s));
        EXPECT_FALSE(form->TrayHostPresent());
        ASSERT_FALSE(form->menuBar()->actions().isEmpty());
        EXPECT_EQ(form->menuBar()->actions().first()->menu(), form->PopupMenuIcon);
        form->ShowBalloon(u"Penlyn scanner is now connected", 5000, 0);
        EXPECT_TRUE(form->BalloonLine->isVisible());
        // Closing it keeps the program in reach.
        form->close();
        EXPECT_TRUE(pltest::waitUntil([&] { return form->isMinimized(); }));
        EXPECT_FALSE(form->TerminateRequested());

        // A tray host starts again: the icon is back in it, the window goes.
        ASSERT_TRUE(display.startTray());
        EXPECT_TRUE(pltest::waitUntil([&] { return form->TrayHostPresent() && !Viewable(window); }, 5s));
        EXPECT_TRUE(pltest::waitUntil([&] { return !form->TrayPresenter().Geometry().isEmpty(); }, 5s));
        EXPECT_NE(form->menuBar()->actions().value(0)->menu(), form->PopupMenuIcon);
        EXPECT_FALSE(form->BalloonLine->isVisible());
    }
}

} // namespace

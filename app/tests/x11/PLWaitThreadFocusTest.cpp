#include "PLFormWait.h"
#include "PLWaitThread.h"

#include "PLLogger.h"
#include "QtTestSupport.h"
#include "TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with the names of the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// The X window that has the input focus, as the server sees it.
Window serverFocus()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

TEST(WaitNotifierFocusTest, ThePoppedFormLeavesTheFocusWithTheWindowTheUserTypesIn)
{
    pltest::TempDir dir;
    auto& logger = pl::TOVLogger::Create(dir.path().string());
    logger.LevelFlags = pl::TOVLogger::LevelError | pl::TOVLogger::LevelFatal;

    // The window the user types in, with a focused line edit.
    QWidget receiver;
    auto* edit = new QLineEdit(&receiver);
    (new QVBoxLayout(&receiver))->addWidget(edit);
    receiver.resize(300, 80);
    receiver.show();
    receiver.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(pltest::waitUntil([&] {
        return QApplication::activeWindow() == &receiver && edit->hasFocus() &&
               serverFocus() == receiver.winId();
    }));

    pl::app::TfrmWait form;
    pl::app::TWaitNotifier notifier(logger, form, 200ms);
    notifier.Start();
    ASSERT_TRUE(pltest::waitUntil([&] { return form.isVisible(); }));
    pltest::processEventsFor(300ms);

    EXPECT_EQ(QApplication::activeWindow(), &receiver);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(serverFocus(), receiver.winId());
    notifier.Free();
    EXPECT_FALSE(form.isVisible());
}

} // namespace

/*
 * Tests the application's last-resort error handling and its signal delivery. GuardTest replaces
 * the error presenter with one that records each shown message, and it reads the alerts log back
 * line by line. An exception from a guarded slot, from an unguarded timer handler and from a
 * widget event must each be shown and logged once, and the event loop must keep running.
 */
#include "PLApplication.h"

#include "PLLogger.h"
#include "PLSettings.h"
#include "QtTestSupport.h"
#include "TempDir.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <stdexcept>

namespace {

using pl::app::TPLApplication;

std::vector<std::string> lines(const std::string& file)
{
    // A missing log file gives an empty list.
    std::vector<std::string> result;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

class WidgetThatThrows : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("from an event"); }
};

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pl::InitializeSettings();
        app()->SetErrorPresenter([this](const QString& m) { shown.push_back(m.toStdString()); });
    }
    void TearDown() override
    {
        app()->SetErrorPresenter({});
        pl::FinalizeSettings();
    }
    static TPLApplication* app() { return TPLApplication::Instance(); }
    std::vector<std::string> alerts()
    {
        return lines(pl::app::MainLogger().AlertsLogPath());
    }

    pltest::TempHome home;
    std::vector<std::string> shown;
};

TEST_F(GuardTest, ErrorsOfSlotsTimersAndEventsAreLoggedShownAndTheLoopGoesOn)
{
    QTimer timer;
    timer.setSingleShot(true);
    // Guarded wraps the lambda, so its exception is caught inside the slot instead of escaping
    // into the loop.
    QObject::connect(&timer, &QTimer::timeout, pl::app::Guarded([] { throw std::runtime_error("from a slot"); }));
    timer.start(0);
    ASSERT_TRUE(pltest::waitUntil([&] { return shown.size() == 1; }));

    // A handler connected without the guard reaches the application's
    // last resort.
    QTimer unguarded;
    unguarded.setSingleShot(true);
    QObject::connect(&unguarded, &QTimer::timeout, [] { throw std::runtime_error("from a timer"); });
    unguarded.start(0);
    ASSERT_TRUE(pltest::waitUntil([&] { return shown.size() == 2; }));

    WidgetThatThrows widget;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press at once, so the third message is there without waiting.
    QApplication::sendEvent(&widget, &press);
    ASSERT_EQ(shown.size(), 3u);

    EXPECT_EQ(shown[0], "from a slot");
    EXPECT_EQ(shown[1], "from a timer");
    EXPECT_EQ(shown[2], "from an event");
    const auto logged = alerts();
    // There is one log line per error, in order. The first carries the ERROR level, the component
    // tag and the message.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("[ERROR] [PENLYN_APPLICATION] Unhandled error: from a slot"), std::string::npos);

    // The loop still runs handlers.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(pltest::waitUntil([&] { return ran; }));
}

TEST_F(GuardTest, ATerminationSignalReachesTheLoopAsAnEvent)
{
    int received = 0;
    // The raised SIGHUP arrives later as an event in the loop. The handler gets the signal number,
    // and TerminateRequested becomes true.
    app()->SetTerminateHandler([&](int signal) { received = signal; });
    ::raise(SIGHUP);
    EXPECT_TRUE(pltest::waitUntil([&] { return received == SIGHUP; }));
    EXPECT_TRUE(app()->TerminateRequested());
    // This handler replaces the one that captured a local variable, which would dangle once the
    // test returns.
    app()->SetTerminateHandler([](int) { QCoreApplication::quit(); });
}

} // namespace

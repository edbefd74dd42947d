#include "QtTestSupport.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

// Each test runs in a process of its own, on an X server of its own.
TEST(TrayHostTest, WithoutATrayHostNoTrayIsAvailable)
{
    pltest::processEventsFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
}

TEST(TrayHostTest, WithTheTrayHostATrayIsAvailable)
{
    ASSERT_TRUE(pltest::TestDisplay::current().startTray());
    EXPECT_TRUE(pltest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
}

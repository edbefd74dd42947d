// The main of Qt tests. Listing the tests needs neither a display nor a
// QApplication; running them makes the application on the offscreen
// platform, or, built with PL_TEST_X11, on an X server of this process.
#include "QtTestSupport.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

__attribute__((weak)) QApplication* pltest::CreateTestApplication(int& argc, char** argv)
{
    return new QApplication(argc, argv);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    ::unsetenv("WAYLAND_DISPLAY");
#ifdef PL_TEST_X11
    std::unique_ptr<pltest::TestDisplay> display;
    try {
        display = std::make_unique<pltest::TestDisplay>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No X server for the tests: %s\n", e.what());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
#else
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    int result = 0;
    {
        std::unique_ptr<QApplication> application(pltest::CreateTestApplication(argc, argv));
        QApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    return result;
}

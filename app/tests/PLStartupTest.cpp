/*
 * Tests the parsing of command-line arguments into the three start-up flags, and the splash
 * window: its size, frameless style, texts, and freeing itself when its timer fires.
 */
#include "PLSplash.h"
#include "PLStartup.h"

#include "QtTestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using pl::app::ParseSwitches;
using pl::app::TStartupFlags;

TEST(ParseSwitchesTest, ItemsOneAndTwoSetAllFlagsItemZeroAndEmptyItemsCountForNothing)
{
    // As the cases show, "n" or "nothing" as item one sets every flag but "N" or "x" there does
    // not; "x" as item two sets them, but not "n" there or "x" as item three; item zero is never
    // read, nor are empty items.
    const TStartupFlags set{1, 1, 1};
    const TStartupFlags clear{0, 0, 0};
    const struct {
        std::vector<std::string> arguments;
        TStartupFlags flags;
    } cases[] = {
        {{"/usr/bin/penlyn"}, clear},
        {{}, clear},
        {{"/usr/bin/penlyn", "a", "x"}, set},
        {{"/usr/bin/penlyn", "n"}, set},
        {{"/usr/bin/penlyn", "nothing"}, set},
        {{"/usr/bin/penlyn", "N"}, clear},
        {{"/usr/bin/penlyn", "x"}, clear},
        {{"/usr/bin/penlyn", "a", "n"}, clear},
        {{"q/penlyn"}, clear},
        {{"q/penlyn", "q"}, clear},
        {{"/usr/bin/penlyn", ""}, clear},
        {{"/usr/bin/penlyn", "", "x"}, set},
        {{"/usr/bin/penlyn", "a", "b", "x"}, clear},
    };
    for (const auto& c : cases) {
        // Each argument is bracketed so that empty ones are visible in a failure message.
        std::string shown;
        for (const auto& a : c.arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(ParseSwitches(c.arguments), c.flags) << shown;
    }
}

TEST(SplashTest, ShowsTheProductAndFreesItselfOnItsTimer)
{
    // A 50 ms interval instead of the default 5500 keeps the wait short; the QPointer turns null
    // when the window is deleted, which is how the test sees it free itself.
    QPointer<pl::app::TfrmSplash> splash = new pl::app::TfrmSplash(nullptr, 50);
    EXPECT_EQ(splash->SplashTimer->interval(), 50);
    EXPECT_EQ(pl::app::TfrmSplash::SplashInterval, 5500);
    EXPECT_EQ(splash->size(), QSize(500, 370));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    QStringList texts;
    for (const auto* label : splash->findChildren<QLabel*>())
        texts << label->text();
    for (const char* text : {"You can now use your Penlyn ", "to scan text", "to any desktop application",
                             "Touch and Scan"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    splash->show();
    EXPECT_TRUE(pltest::waitUntil([&] { return splash.isNull(); }));

    // Never shown, it goes all the same.
    QPointer<pl::app::TfrmSplash> hidden = new pl::app::TfrmSplash(nullptr, 50);
    EXPECT_TRUE(pltest::waitUntil([&] { return hidden.isNull(); }));
}

} // namespace

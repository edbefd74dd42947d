/*
 * Reads the start-up switches, takes the single-instance lock, and reports an error that escapes
 * the start-up to stderr, the alerts log and, where possible, a message box.
 */
#include "PLStartup.h"

#include "PLApplication.h"
#include "PLLogger.h"
#include "instances/Instances.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

namespace pl::app {

TStartupFlags ParseSwitches(const std::vector<std::string>& arguments)
{
    constexpr char Letters[] = {'q', 'n', 'x'};
    bool any = false;
    // The loop starts at 1, so the program path and Letters[0] are never compared. For {"prog",
    // "now"}, 'n' matches Letters[1] and all three flags become 1. For {"prog", "x"} nothing
    // matches.
    for (std::size_t i = 1; i < std::size(Letters) && i < arguments.size(); ++i)
        any = any || (!arguments[i].empty() && arguments[i][0] == Letters[i]);
    const std::uint8_t value = any ? 1 : 0;
    return {value, value, value};
}

std::unique_ptr<platform::InstanceLock> TakeSingleInstance()
{
    return platform::InstanceLock::acquire(SettingsFormClass, SettingsFormCaption);
}

int ShowStartupError(const std::string& message)
{
    std::fprintf(stderr, "penlyn: %s\n", message.c_str());
    try {
        MainLogger().Alert("[LINK_PROCESSES] " + message, TOVLogger::LevelError);
    } catch (...) {
        // Without settings there is no log; stderr has it.
    }
    const QString platform = QGuiApplication::platformName();
    // The message box is skipped on the offscreen and minimal platforms and when no application
    // object exists.
    if (QGuiApplication::instance() && platform != QLatin1String("offscreen")
        && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Penlyn"), QString::fromStdString(message));
    return 1;
}

} // namespace pl::app

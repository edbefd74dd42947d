#pragma once

// What penlyn's main block needs besides its forms: the start-up switches,
// the single-instance test and the handler of an error that escapes the
// start-up.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pl::platform {
class InstanceLock;
}

namespace pl::app {

// The three start-up flags; only the third is read: when set, the program
// creates its forms (so starts the workers), then ends without its loop.
using TStartupFlags = std::array<std::uint8_t, 3>;

// Items 1 and 2 of the command line are compared by their first character,
// case-sensitive, with "n" and "x" (the letters of their positions in
// "q", "n", "x"); item 0, the program's own path, and empty items count for
// nothing. Any match sets all three flags, otherwise all are clear.
TStartupFlags ParseSwitches(const std::vector<std::string>& arguments);

// The settings dialog's class and caption, held by the running copy for
// its whole life.
inline constexpr const char* SettingsFormClass = "TSettingsForm";
inline constexpr const char* SettingsFormCaption = "Penlyn settings";

// Takes the instance of the running copy; nothing when another copy holds
// it (IsAlreadyRunning). Taken before anything touches the work folder.
std::unique_ptr<platform::InstanceLock> TakeSingleInstance();

// Reports an error that escaped the start-up: the alerts log and stderr,
// and a message box where a screen is there. Answers the exit status 1.
int ShowStartupError(const std::string& message);

} // namespace pl::app

#pragma once

// Keeps the three workers running: starts each one that is missing from the
// program folder, and stops them all at the end.

#include <chrono>

namespace pl::app {

inline constexpr const char* ScanManagerProgram = "PLScanManager";
inline constexpr const char* ProcessorHostProgram = "PLProcessorHost";
inline constexpr const char* TextManagerProgram = "PLTextManager";
inline constexpr const char* ProcessorHostClass = "TfrmPLProcessorHost";
inline constexpr const char* TextManagerClass = "TfrmTextManagerForm";

// Starts every worker that is not running: the scan manager when no process
// of that name runs, the other two when nobody holds their class. Each is
// started by its absolute path in the program folder, without arguments or
// a shell, the scan manager at high priority where the system allows. A
// worker that cannot be started is logged (once until it runs again) and
// tried again at the next call. Always true; throws EPLError with the start
// error when a worker's path cannot be made.
bool StartLinkedProcesses();

// Stops all workers: every scan manager process, then the holders of the
// two classes, each with a quit request and `grace` to end, then SIGTERM, a
// bounded wait and SIGKILL. Always true.
bool StopLinkedProcesses(std::chrono::milliseconds grace = std::chrono::seconds(3));

} // namespace pl::app

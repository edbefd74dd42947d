#pragma once

// Keeps the three workers running: starts each one that is missing from the
// program folder, and stops them all at the end.

#include <chrono>

namespace pl::app {

inline constexpr const char* ScanManagerProgram = "PLScanManager";
inline constexpr const char* ProcessorHostProgram = "PLProcessorHost";
inline constexpr const char* TextManagerProgram = "PLTextManager";
inline constexpr const char* ScanManagerClass = "PLScanManager";
inline constexpr const char* ProcessorHostClass = "TfrmPLProcessorHost";
inline constexpr const char* TextManagerClass = "TfrmTextManagerForm";

// Starts every worker whose class nobody holds in this home's runtime
// folder. Each is started by its absolute path in the program folder,
// without arguments or a shell, the scan manager at high priority where the
// system allows, as a child that ends when this program ends. A worker that
// cannot be started is logged (once until it runs again) and tried again at
// the next call. The first call also has the workers stopped in order when
// this program calls exit() (Qt's exit on a lost X11 connection included).
// Always true; throws EPLError with the start error when a worker's path
// cannot be made.
bool StartLinkedProcesses();

// Stops the workers of this home, started here or found running: the
// holders of the three classes (the scan manager first), each with a quit
// request and `grace` to end, then SIGTERM, a bounded wait and SIGKILL.
// Workers of another home of the same user are never touched. Always true.
bool StopLinkedProcesses(std::chrono::milliseconds grace = std::chrono::seconds(3));

} // namespace pl::app

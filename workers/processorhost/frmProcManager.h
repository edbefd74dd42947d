#pragma once

// The processor host's hidden form: every 20 ms it takes the waiting
// stage-1 file with the lowest swipe number, runs the scan interpreter on it
// and hands the swipe on as a stage-2 file.

#include "PLLogger.h"
#include "PLStageFiles.h"
#include "ScanInterpreter.h"
#include "WorkerProgram.h"

#include "eventloop/FolderTicker.h"

#include <chrono>
#include <memory>

namespace pl {

class TfrmPLProcessorHost : public workers::THiddenForm {
public:
    static constexpr const char* ClassName = "TfrmPLProcessorHost";
    static constexpr const char* Caption = "Penlyn Processor Manager";
    static constexpr std::chrono::milliseconds TimerInterval { 20 };

    // Needs the settings start-up; sets the work path and the stage number
    // of the file routines.
    explicit TfrmPLProcessorHost(std::unique_ptr<IScanProcessor> processor);

    // Between two ticks with work this long at most, and this long while
    // nothing came: the work folder's watch wakes the loop at once when a
    // file arrives, this only covers what a watch may miss.
    static constexpr std::chrono::milliseconds IdleInterval { 1000 };

    // Adds TimerFileMonitor to the loop: every TimerInterval while swipes
    // come, and whenever the work folder changes, else every IdleInterval.
    void Start(platform::EventLoop& loop);

    // One tick: at most one swipe. Never throws; a failure is logged and
    // written to the error file.
    void TimerFileMonitorTimer();

private:
    void ProcessScanFile(ClaimedStageFile& file);
    void ReportError(const std::string& message);

    TOVLogger& logger_;
    StageFolder folder_;
    TScanInterpreter interpreter_;
    bool busy_ = false;
    // The tick found a file, so another may wait.
    bool found_ = false;
    std::unique_ptr<platform::FolderTicker> ticker_;
};

} // namespace pl

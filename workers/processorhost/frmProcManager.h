#pragma once

// The processor host's hidden form: every 20 ms it takes the waiting
// stage-1 file with the lowest swipe number, runs the scan interpreter on it
// and hands the swipe on as a stage-2 file.

#include "PLLogger.h"
#include "PLStageFiles.h"
#include "ScanInterpreter.h"
#include "WorkerProgram.h"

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

    // Adds TimerFileMonitor to the loop.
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
};

} // namespace pl

#pragma once

// The scan manager's work: one tick of its loop reads the pen once, mirrors
// the pen's connection and the running swipe into the markers "status.dat"
// and "scanning.dat" of the work folder, and at the end of every swipe
// writes the stage-1 file PL.<n>.1.dat.

#include "PLScanControl.h"
#include "PLStageFiles.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pl {

class TOVLogger;

class TScanManager {
public:
    // The pen is looked at (and the setting re-read) every this many ticks.
    static constexpr int ConnectionCheckTicks = 40;
    static constexpr int TickCounterLimit = 1000;

    // workFolder is W; readScanFromLeft answers the setting "Scan From
    // Left" afresh at every connection check. Stage-1 files are numbered on
    // from the highest swipe number still in W.
    TScanManager(TOVLogger& logger, const std::string& workFolder, std::function<bool()> readScanFromLeft);

    // One step of the loop. Failures are logged and written to the error
    // file; only a failure to report a failure escapes.
    void ManagerTick();

    // True when the last tick had nothing to do before the next connection
    // check: no pen, or a pen that sent nothing while no swipe ran. The
    // loop may then wait for the pen instead of ticking on.
    bool Idle() const { return idle_; }
    // The ticks that may be left out before the next connection check: 0
    // when the next tick checks.
    int TicksBeforeNextCheck() const;
    // Moves the tick counter on by up to `ticks` ticks that were left out
    // while idle, never past the next connection check.
    void SkipIdleTicks(int ticks);
    // What the loop waits on while idle: see TNothing::WaitDescriptor.
    int WaitDescriptor() { return device_.WaitDescriptor(); }

    void UpdateConnectionStatus(bool connected);
    void UpdateScanningStatus(bool scanning);

    TNothing& Device() { return device_; }
    int TickCounter() const { return tickCounter_; }
    // n of the next stage-1 file.
    int ScanNumber() const;

private:
    bool GetScanBuffer();
    void GetScanImage();
    void WriteScanDataFile();
    void Report(const char* format, const std::string& message);

    TOVLogger& logger_;
    StageFolder folder_;
    std::function<bool()> readScanFromLeft_;
    TNothing device_;
    DataToProcessor handOff_;
    int tickCounter_ = 0;
    bool idle_ = false;
    bool connectedState_ = false;
    bool scanningState_ = false;
    int scanNumber_ = 0;
};

} // namespace pl

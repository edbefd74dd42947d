#pragma once

// Turns what the workers leave in the work folder into events for the main
// window: the pen's connection and swipe markers, the stage-3 results and
// the workers' error file.

#include "PLGraphics.h"
#include "PLStageFiles.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace pl {
class TOVLogger;
}

namespace pl::app {

class TFileMonitor;

// The sink of the monitor's events. The implementation creates and frees
// the monitor.
class TScanEventDispatcher {
public:
    virtual ~TScanEventDispatcher() = default;

    virtual void OnConnect() = 0;
    virtual void OnDisconnect() = 0;
    virtual void OnScanStart() = 0;
    virtual void OnScanEnd() = 0;
    // A result while image mode is set: its line image (width 0 when the
    // swipe gave none).
    virtual void OnImageReady(const TBitmap& lineImage) = 0;
    // A result while image mode is clear: its text.
    virtual void OnTextReady(const std::u16string& text) = 0;
    // A worker reported an error, or a swipe was lost on its way.
    virtual void OnScanError(const std::u16string& error) = 0;
    virtual bool IsDisconnected() = 0;
    // The scan image of the last result, handed over once.
    virtual std::optional<TBitmap> GetLastScanImage() = 0;
    virtual std::u16string GetLastText() = 0;
    virtual void SetImageMode(bool imageMode) = 0;
};

// Starting and stopping the workers; the monitor's tests replace it.
class TLinkedProcesses {
public:
    virtual ~TLinkedProcesses() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// StartLinkedProcesses and StopLinkedProcesses.
class TWorkerProcesses : public TLinkedProcesses {
public:
    void Start() override;
    void Stop() override;
};

class TFileMonitor {
public:
    // Passes between two restart passes.
    static constexpr std::uint32_t RestartInterval = 50;
    // The time of fifty passes at the short period: a restart pass comes
    // after this long also when fewer passes ran, the work folder's watch
    // having left nothing to look at in between.
    static constexpr std::chrono::milliseconds RestartPeriod { 1000 };
    // The period of passes while something happens in the work folder, and
    // while nothing does (the watch of the folder wakes the poll at once
    // when a file changes).
    static constexpr std::chrono::milliseconds ActivePeriod { 20 };
    static constexpr std::chrono::milliseconds IdlePeriod { 1000 };

    // Clears the work folder of "*.dat" files, starts the workers, waits
    // `settle` for the scan manager to see a pen, and takes the connection
    // state without reporting it. `processes` must outlive the monitor.
    TFileMonitor(TScanEventDispatcher& dispatcher, TOVLogger& logger, TLinkedProcesses& processes,
                 std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    // Stops the workers.
    ~TFileMonitor();
    TFileMonitor(const TFileMonitor&) = delete;
    TFileMonitor& operator=(const TFileMonitor&) = delete;

    // One pass over the work folder. A pass entered while another runs (a
    // handler that waits while pumping events) returns at once.
    void Poll();

    // How long the next pass may wait: ActivePeriod after a pass that found
    // a change, a result or an error (another may follow), else IdlePeriod.
    std::chrono::milliseconds NextPollDelay() const { return active_ ? ActivePeriod : IdlePeriod; }

    bool Connected() const { return connected_; }
    const std::u16string& LastText() const { return lastText_; }
    std::optional<TBitmap> TakeLastScanImage();
    bool ImageMode() const { return imageMode_; }
    void SetImageMode(bool imageMode) { imageMode_ = imageMode; }

private:
    void Pass();
    void ReadResult();
    void ReadErrorFile();
    void RestartPass();
    void ReportLoss(const std::string& error);

    TScanEventDispatcher& dispatcher_;
    TOVLogger& logger_;
    TLinkedProcesses& processes_;
    StageFolder folder_;
    Bytes lastScanImage_;
    bool connected_ = false;
    bool scanning_ = false;
    std::u16string lastText_;
    std::uint32_t pollCount_ = 0;
    std::chrono::steady_clock::time_point lastRestart_ = std::chrono::steady_clock::now();
    bool active_ = true;
    bool imageMode_ = false;
    bool polling_ = false;
    std::string lastFailure_;
    // Swipes whose result was delivered, so that a claim left behind after
    // its swipe went on is not reported as a loss.
    std::deque<int> delivered_;
};

} // namespace pl::app

#pragma once

// The text manager's hidden form: every 20 ms it takes the waiting stage-2
// file with the lowest swipe number, recognises its line image and hands the
// text on as a stage-3 file for the main program.

#include "PLConvertToText.h"
#include "PLLogger.h"
#include "PLStageFiles.h"
#include "WorkerProgram.h"

#include "eventloop/FolderTicker.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pl {

class TfrmTextManagerForm : public workers::THiddenForm {
public:
    static constexpr const char* ClassName = "TfrmTextManagerForm";
    static constexpr const char* Caption = "frmTextServer";
    static constexpr std::chrono::milliseconds TimerInterval { 20 };

    // Needs the settings start-up; sets the work path and the stage number
    // of the file routines and runs the warm-up recognition.
    explicit TfrmTextManagerForm(std::unique_ptr<ILineRecognizer> recognizer);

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

    // Recognises the built-in sample line once, from a file of its own, so
    // that the engine is loaded before the first swipe. A failure is logged;
    // the engine is tried again with the next swipe.
    void WarmUpEngine();

    // The lines kept in memText: the latest swipes'.
    static constexpr std::size_t MemTextLines = 100;

    // One line per processed swipe, its text, for the latest MemTextLines
    // swipes: a worker that runs for days must not keep every text.
    const std::vector<std::u16string>& memText() const { return memText_; }

private:
    void ProcessStage2File(ClaimedStageFile& file);
    void ReportError(const std::string& text);

    TOVLogger& logger_;
    StageFolder folder_;
    TConvertToText converter_;
    std::vector<std::u16string> memText_;
    bool busy_ = false;
    // The tick found a file, so another may wait.
    bool found_ = false;
    std::unique_ptr<platform::FolderTicker> ticker_;
};

} // namespace pl

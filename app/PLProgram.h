#pragma once

// penlyn's main block: one copy only, the forms created in their order, the
// splash, the title, and the message loop.

#include "PLFormMain.h"
#include "PLSplash.h"

#include <QPointer>

#include <memory>

namespace pl::app {

class TAboutBox;
class TSettingsForm;
class TfrmWait;

// The forms of the program, made and freed in order. Tests make one with
// hooks of their own and run its steps without the loop.
class TPenlynProgram {
public:
    static constexpr const char* ApplicationTitle = "Penlyn USB";

    explicit TPenlynProgram(TPLFormHooks hooks = {});
    // Frees the forms, the main window first (it stops the workers).
    ~TPenlynProgram();
    TPenlynProgram(const TPenlynProgram&) = delete;
    TPenlynProgram& operator=(const TPenlynProgram&) = delete;

    // The settings dialog, the main window (which starts the workers), the
    // about box, the splash and the wait form.
    void CreateForms();
    // Shows the splash unless "Show splash" is false.
    void ShowSplash();
    // The main window's pages.
    void SetUpPages();
    // "Penlyn version <file version>" on the main window; the application's
    // title.
    void SetTitle();

    TPLForm* MainForm() const { return mainForm_.get(); }
    TSettingsForm* SettingsForm() const { return settingsForm_.get(); }
    TfrmSplash* Splash() const { return splash_.data(); }
    // The main window asked the program to end before the loop ran.
    bool TerminateRequested() const { return mainForm_ && mainForm_->TerminateRequested(); }
    bool CreationFailed() const { return mainForm_ && mainForm_->CreationFailed(); }

private:
    TPLFormHooks hooks_;
    std::unique_ptr<TfrmWait> waitForm_;
    std::unique_ptr<TSettingsForm> settingsForm_;
    std::unique_ptr<TPLForm> mainForm_;
    std::unique_ptr<TAboutBox> aboutBox_;
    QPointer<TfrmSplash> splash_;
};

// The whole program: settings, the application object, the single-instance
// test, the forms and the loop. Answers the exit status.
int RunPenlyn(int argc, char** argv);

} // namespace pl::app

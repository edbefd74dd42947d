#pragma once

// The main window's sink of worker events: it owns the work-folder monitor
// and hands each event to the window's handlers.

#include "LinkFileMonitor.h"

#include <memory>

namespace pl::app {

// The main window's handlers of worker events.
class TScanEventHandlers {
public:
    virtual ~TScanEventHandlers() = default;
    virtual void ScanEventConnect() = 0;
    virtual void ScanEventDisconnect() = 0;
    virtual void ScanEventScanStart() = 0;
    virtual void ScanEventScanEnd() = 0;
    virtual void HandleImageReady(const TBitmap& lineImage) = 0;
    virtual void HandleAcceptedText(const std::u16string& text) = 0;
    virtual void ScanEventError(const std::u16string& error) = 0;
};

class TScanDispatcher : public TScanEventDispatcher {
public:
    // Creates the monitor (which clears the work folder and starts the
    // workers). `handlers` and `processes` must outlive the dispatcher.
    TScanDispatcher(TOVLogger& logger, TScanEventHandlers& handlers, TLinkedProcesses& processes,
                    std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    // Frees the monitor, which stops the workers.
    ~TScanDispatcher() override;

    TFileMonitor* Monitor() { return monitor_.get(); }
    // The window's creation asks this before any event.
    bool IsDisconnectedNow() const { return !monitor_ || !monitor_->Connected(); }

    void OnConnect() override { handlers_.ScanEventConnect(); }
    void OnDisconnect() override { handlers_.ScanEventDisconnect(); }
    void OnScanStart() override { handlers_.ScanEventScanStart(); }
    void OnScanEnd() override { handlers_.ScanEventScanEnd(); }
    void OnImageReady(const TBitmap& lineImage) override { handlers_.HandleImageReady(lineImage); }
    void OnTextReady(const std::u16string& text) override { handlers_.HandleAcceptedText(text); }
    void OnScanError(const std::u16string& error) override { handlers_.ScanEventError(error); }
    bool IsDisconnected() override { return IsDisconnectedNow(); }
    std::optional<TBitmap> GetLastScanImage() override;
    std::u16string GetLastText() override;
    void SetImageMode(bool imageMode) override;

private:
    TOVLogger& logger_;
    TScanEventHandlers& handlers_;
    std::unique_ptr<TFileMonitor> monitor_;
};

} // namespace pl::app

/*
 * Forwards the image, text and image-mode queries of the event interface to the monitor it
 * creates, and answers an empty image or text when no monitor is held.
 */
#include "PLScanDispatcher.h"

namespace pl::app {

TScanDispatcher::TScanDispatcher(TOVLogger& logger, TScanEventHandlers& handlers,
                                 TLinkedProcesses& processes, std::chrono::milliseconds settle)
    : logger_(logger), handlers_(handlers)
{
    monitor_ = std::make_unique<TFileMonitor>(*this, logger_, processes, settle);
}

// Empties monitor_ first, so the forwarding methods that test it answer empty results from then
// on.
TScanDispatcher::~TScanDispatcher() { monitor_.reset(); }

std::optional<TBitmap> TScanDispatcher::GetLastScanImage()
{
    return monitor_ ? monitor_->TakeLastScanImage() : std::nullopt;
}

std::u16string TScanDispatcher::GetLastText()
{
    return monitor_ ? monitor_->LastText() : std::u16string();
}

void TScanDispatcher::SetImageMode(bool imageMode)
{
    if (monitor_)
        monitor_->SetImageMode(imageMode);
}

} // namespace pl::app

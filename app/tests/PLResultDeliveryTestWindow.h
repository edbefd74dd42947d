#pragma once

// A window that stands in for the main window where the deliveries are
// measured or tested with the real workers: it hands each result of the
// work-folder monitor to the delivery and records what the delivery showed.

#include "PLApplication.h"
#include "PLFrameImageCollector.h"
#include "PLResultDelivery.h"
#include "PLScanDispatcher.h"
#include "PLSettings.h"
#include "PLSpellComponents.h"
#include "unicode/Unicode.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace deliverytest {

using namespace pl;
using namespace pl::app;

using ServicesMaker = std::function<std::unique_ptr<TDeliveryServices>(TDeliveryComponents)>;

// The parts of the main window the deliveries use.
class DeliveryWindow : public TScanEventHandlers, public TDeliveryWindow {
public:
    // Members initialize in declaration order, so owner, spell and thesaurus exist before the
    // maker uses them, and services is built before delivery dereferences it; the fourth component
    // is value-initialized.
    explicit DeliveryWindow(const ServicesMaker& make)
        : services(make({spell, thesaurus, &owner, {}})), delivery(*this, *services, MainLogger())
    {
    }

    void ScanEventConnect() override { connected = true; }
    void ScanEventDisconnect() override { connected = false; }
    // The dispatcher must be set before a scan starts; image mode is on only when mode equals
    // ModeImage.
    void ScanEventScanStart() override { dispatcher->SetImageMode(mode == ModeImage); }
    void ScanEventScanEnd() override {}
    void HandleImageReady(const TBitmap& lineImage) override
    {
        lineImages.push_back(lineImage);
        delivery.HandleImageReady(lineImage);
        ++results;
    }
    void HandleAcceptedText(const std::u16string& text) override
    {
        texts.push_back(platform::Utf16ToUtf8(text));
        delivery.HandleAcceptedText(text);
        ++results;
    }
    void ScanEventError(const std::u16string& error) override { errors.push_back(platform::Utf16ToUtf8(error)); }

    void ShowLastScanPreview() override {}
    void ShowBalloon(const std::u16string& text, int, int severity) override
    {
        // The entry is the severity, a space, then the text, so severity 2 with "Done" gives "2
        // Done"; the middle argument is ignored.
        balloons.push_back(std::to_string(severity) + " " + platform::Utf16ToUtf8(text));
    }
    void SetStatusText(const std::u16string&) override {}
    void SetCurrentText(const std::u16string&) override {}
    std::int32_t EffectiveMode() const override { return mode; }
    std::int32_t MinimalWidth() const override { return Settings().GetPasteWhitespacePadding(); }
    void CancelNotify() override {}
    void FreeNotify() override {}
    void HideWaitForm() override {}
    TPLImageCollectorFrame* CollectionInFront() override { return collection; }
    QWidget* DialogOwner() override { return nullptr; }

    QObject owner;
    TPLSpellChecker spell;
    TPLThesaurus* thesaurus = nullptr;
    std::unique_ptr<TDeliveryServices> services;
    TResultDelivery delivery;
    TScanDispatcher* dispatcher = nullptr;
    int mode = ModeText;
    TPLImageCollectorFrame* collection = nullptr;
    bool connected = false;
    // Counts delivered images and accepted texts only, not errors or balloons.
    std::size_t results = 0;
    std::vector<std::string> texts;
    std::vector<TBitmap> lineImages;
    std::vector<std::string> balloons;
    std::vector<std::string> errors;
};

} // namespace deliverytest

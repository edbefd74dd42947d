/*
 * ForwardingServices owns one TDeliveryServices and passes every overridden call straight to it
 * with the same arguments, returning its result unchanged. A test subclass overrides only the
 * calls it wants to record or fake and inherits real behaviour for the rest, as DialogServices
 * does. The wrapped object is owned solely through the unique_ptr, so it lives exactly as long as
 * the forwarder. Out-parameters and the owner widget are passed through by reference or pointer,
 * so the wrapped service fills or uses the caller's own objects.
 */
#pragma once

// Services of the deliveries that hand every call to other services; tests
// derive from it to record or replace a few.

#include "PLResultDelivery.h"

#include <memory>

namespace deliverytest {

using namespace pl;
using namespace pl::app;

class ForwardingServices : public TDeliveryServices {
public:
    // Takes ownership of the wrapped services. Every method dereferences to_, so the pointer must
    // not be null.
    explicit ForwardingServices(std::unique_ptr<TDeliveryServices> to) : to_(std::move(to)) {}

    void SendTextToApplication(const std::u16string& text) override { to_->SendTextToApplication(text); }
    void SimulatePaste() override { to_->SimulatePaste(); }
    void PutPictureOnClipboard(const TBitmap& picture) override { to_->PutPictureOnClipboard(picture); }
    TFocusToken FocusWindow() override { return to_->FocusWindow(); }
    void RestoreFocus(TFocusToken window) override { to_->RestoreFocus(window); }
    void TranslateText(const std::u16string& text, const std::string& langpair, std::string& result,
                       std::u16string& error) override
    {
        // result and error are the caller's references, so the wrapped service writes into them
        // directly.
        to_->TranslateText(text, langpair, result, error);
    }
    std::string PostStatus(const std::u16string& text) override { return to_->PostStatus(text); }
    bool OpenURL(const std::string& address) override { return to_->OpenURL(address); }
    bool OpenMailLink(const std::string& link) override { return to_->OpenMailLink(link); }
    bool StartProgram(const std::vector<std::string>& command) override { return to_->StartProgram(command); }
    int CountMisspellings(const std::u16string& text) override { return to_->CountMisspellings(text); }
    std::u16string RunSpellDialog(const std::u16string& text, std::uint8_t ui, QWidget* owner) override
    {
        // The owner widget goes on as given, so dialogs of the wrapped service get the caller's
        // parent.
        return to_->RunSpellDialog(text, ui, owner);
    }
    std::u16string RunThesaurusDialog(const std::u16string& text, QWidget* owner) override
    {
        return to_->RunThesaurusDialog(text, owner);
    }
    void FreeThesaurus() override { to_->FreeThesaurus(); }
    bool ThesaurusExists() override { return to_->ThesaurusExists(); }
    void RecreateThesaurus(int row) override { to_->RecreateThesaurus(row); }
    std::u16string SpellingUnavailable(int row) override { return to_->SpellingUnavailable(row); }
    std::u16string ThesaurusUnavailable(int row) override { return to_->ThesaurusUnavailable(row); }
    bool IsAnalyzerAvailable() override { return to_->IsAnalyzerAvailable(); }
    std::uint8_t AnalyzeSwipe() override { return to_->AnalyzeSwipe(); }
    std::string WriteWarningFile(const std::string& folder, const std::u16string& message) override
    {
        return to_->WriteWarningFile(folder, message);
    }
    bool RunTutorialPlayer(std::int32_t code, const std::string& file) override
    {
        return to_->RunTutorialPlayer(code, file);
    }
    void Speak(const std::u16string& text) override { to_->Speak(text); }

private:
    // Sole owner of the wrapped services; destroyed with the forwarder.
    std::unique_ptr<TDeliveryServices> to_;
};

} // namespace deliverytest

#pragma once

// The web translation of the scanned text: one GET to the translation
// service, whose JSON answer is picked apart by plain substring search.

#include "PLHttp.h"

#include <string>

namespace pl::app {

inline constexpr const char* TranslatePath = "/ajax/services/language/translate";

struct TTranslationService {
    // The service's address without the path ("https://translate.example.org");
    // empty when none is configured.
    std::string Address;
    // Sent as the Referer header; none when empty.
    std::string Referer;
    THttpTimeouts Timeouts;
};

// The service of the settings: "Translation service address", with the
// "Web site address" as Referer.
TTranslationService TranslationServiceFromSettings();

// Translates text for langpair ("en%7Cfr": the two language codes joined by
// an escaped vertical bar, sent unchanged). On success result holds the
// translation as UTF-8 and error is empty; when the service reports a
// failure, result is empty and error holds its details. Throws EPLError,
// naming the failure, when no address is configured (nothing is sent), when
// the request gets no answer and when the answer has an HTTP error status.
void TranslateText(const std::u16string& text, const std::string& langpair, std::string& result,
                   std::u16string& error);
void TranslateText(const TTranslationService& service, const std::u16string& text, const std::string& langpair,
                   std::string& result, std::u16string& error);

// Reads the service's answer into result and error as TranslateText does.
// An answer without the expected keys gives an empty result and error.
void ReadTranslationAnswer(const std::string& answer, std::string& result, std::u16string& error);

} // namespace pl::app

/*
 * Sends scanned text to a web translation service and reads its answer. TranslateText builds a GET
 * address from the service address, the fixed path, the URL-encoded UTF-8 text and the language
 * pair. It rejects HTTP statuses outside 200 to 299 by throwing, then passes the body to
 * ReadTranslationAnswer. That function finds each value by searching for fixed key text and undoes
 * the service's escaping of HTML entities. The short overload reads the service from the settings
 * on every call.
 */
#include "GoogleAPI.h"

#include "PLSettings.h"
#include "PLTweet.h"
#include "PLUtilFunctions.h"
#include "unicode/Unicode.h"

#include <cctype>

namespace pl::app {

namespace {


// Compares ASCII case-insensitively; casting to unsigned char keeps bytes above 127 valid input
// for std::tolower.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Replaces every occurrence of pattern (ASCII letters in any case), left to
// right; what a replacement wrote is not searched again.
std::string ReplaceIgnoringCase(const std::string& text, std::string_view pattern, std::string_view by)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The length check stops the comparison window from running past the text's end near the
        // tail.
        if (text.size() - i >= pattern.size()
            && SameIgnoringCase(std::string_view(text).substr(i, pattern.size()), pattern)) {
            out += by;
            i += pattern.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The answer from 1-based position from to its end, cut before the first
// occurrence of end; empty when end is missing.
std::string ValueBetween(const std::string& answer, long long from, std::string_view end)
{
    const std::string rest = CopyOf(answer, from, static_cast<long long>(answer.size()));
    return CopyOf(rest, 1, static_cast<long long>(PosOf(end, rest)) - 1);
}

} // namespace

TTranslationService TranslationServiceFromSettings()
{
    TTranslationService service;
    service.Address = Settings().GetTranslationServiceAddress();
    service.Referer = Settings().GetWebSiteAddress();
    return service;
}

void ReadTranslationAnswer(const std::string& answer, std::string& result, std::u16string& error)
{
    // {"responseData": {"translatedText":"..."}, "responseDetails": null, "responseStatus": 200}
    error.clear();
    const auto a = static_cast<long long>(PosOf("\"responseStatus\":", answer));
    // The key "responseStatus": is 17 characters long, so a + 18 skips it and the following space
    // of the sample answer. The value is cut at the next "}", so 200} gives "200".
    const std::string status = ValueBetween(answer, a + 18, "}");
    if (status != "200") {
        // The 18-character key plus a space and the opening quote put the details text at c + 20.
        const auto c = static_cast<long long>(PosOf("\"responseDetails\":", answer));
        result.clear();
        // The details are text of the service, which answers in UTF-8.
        error = platform::Utf8ToUtf16(ValueBetween(answer, c + 20, "\", \"responseStatus\""));
        return;
    }
    // In the sample there is no space after this 17-character key, so c + 18 skips the key and the
    // opening quote.
    const auto c = static_cast<long long>(PosOf("\"translatedText\":", answer));
    result = ValueBetween(answer, c + 18, "\"}, \"responseDetails\"");
    // The ampersand comes last, so that an escaped escape is decoded once.
    result = ReplaceIgnoringCase(result, "\\u0026quot;", "\"");
    result = ReplaceIgnoringCase(result, "\\u0026#39;", "'");
    result = ReplaceIgnoringCase(result, "\\u0026lt;", "<");
    result = ReplaceIgnoringCase(result, "\\u0026gt;", ">");
    result = ReplaceIgnoringCase(result, "\\u0026amp;", "&");
}

void TranslateText(const std::u16string& text, const std::string& langpair, std::string& result,
                   std::u16string& error)
{
    TranslateText(TranslationServiceFromSettings(), text, langpair, result, error);
}

void TranslateText(const TTranslationService& service, const std::u16string& text, const std::string& langpair,
                   std::string& result, std::u16string& error)
{
    error.clear();
    result.clear();
    std::string address = service.Address;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    if (address.empty())
        throw EPLError("Translation is not possible: no translation service address is set");

    THttpRequest request;
    request.Method = "GET";
    request.Url = address + TranslatePath + "?v=1.0&q=" + URLEncode(platform::Utf16ToUtf8(text))
        + "&langpair=" + langpair;
    request.Headers.emplace_back("User-Agent", "Penlyn");
    if (!service.Referer.empty())
        request.Headers.emplace_back("Referer", service.Referer);
    request.Timeouts = service.Timeouts;

    const THttpResponse response = HttpRequest(request);
    // A non-2xx answer throws here; a failure the service reports inside a 200 answer comes back
    // through error instead.
    if (response.Status < 200 || response.Status > 299)
        throw EPLError("The translation service at " + UrlOrigin(request.Url) + " answered HTTP "
                       + std::to_string(response.Status));
    // ReadTranslationAnswer clears error again and sets result only on a status of 200.
    ReadTranslationAnswer(response.Body, result, error);
}

} // namespace pl::app

/*
 * Tests the reading of translation answers and the translation request, sent to a local loopback
 * HTTP server. The answer cases go through ReadTranslationAnswer alone. The fixture's tests check
 * the request's target and headers, that transport failures raise EPLError with a message shown as
 * is, and that an empty address raises without any traffic.
 */
#include "GoogleAPI.h"

#include "LoopbackHttpServer.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "TempDir.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using pl::app::ReadTranslationAnswer;
using pl::app::TranslateText;
using pl::app::TTranslationService;

std::string Answer(const std::string& translated)
{
    // Wraps the text the way a successful answer does: the text is followed by the closing quote
    // and brace.
    return "{\"responseData\": {\"translatedText\":\"" + translated
        + "\"}, \"responseDetails\": null, \"responseStatus\": 200}";
}

TEST(GoogleAPITest, AnswersArePickedApartBySubstringRules)
{
    const struct {
        const char* name;
        std::string answer;
        std::string result;
        std::u16string error;
    } cases[] = {
        {"plain", Answer("Bonjour le monde"), "Bonjour le monde", u""},
        {"UTF-8 kept as bytes", Answer("Gr\xC3\xBC\xC3\x9F" "e"), "Gr\xC3\xBC\xC3\x9F" "e", u""},
        {"escapes", Answer("\\u0026lt;a\\u0026gt; \\u0026quot;b\\u0026quot; \\u0026#39;c\\u0026#39; d \\u0026amp; e"),
         "<a> \"b\" 'c' d & e", u""},
        {"decoded once", Answer("\\u0026amp;lt;"), "&lt;", u""},
        {"any case", Answer("\\U0026QUOT;x\\U0026Amp;"), "\"x&", u""},
        {"other escapes stay", Answer("a\\nb\\u00e9\\\"c"), "a\\nb\\u00e9\\\"c", u""},
        {"failure with details",
         "{\"responseData\": null, \"responseDetails\": \"invalid translation language pair\", "
         "\"responseStatus\": 400}",
         "", u"invalid translation language pair"},
        {"details are UTF-8",
         "{\"responseData\": null, \"responseDetails\": \"langue non prise en charge: \xC3\xA9\", "
         "\"responseStatus\": 400}",
         "", u"langue non prise en charge: \u00e9"},
        {"failure without quoted details",
         "{\"responseData\": null, \"responseDetails\": null, \"responseStatus\": 503}", "", u""},
        {"no markers", "<html>Service unavailable</html>", "", u""},
        {"empty", "", "", u""},
        {"status 200 without the text's end", "{\"translatedText\":\"abc\", \"responseStatus\": 200}", "", u""},
    };
    // Both outputs start as "stale", so each case also proves that they are overwritten, including
    // with an empty value.
    for (const auto& c : cases) {
        std::string result = "stale";
        std::u16string error = u"stale";
        ReadTranslationAnswer(c.answer, result, error);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

class GoogleAPILoopbackTest : public ::testing::Test {
protected:
    TTranslationService Service(std::chrono::milliseconds total = 10s) const
    {
        TTranslationService service;
        service.Address = server.address();
        service.Timeouts.Connect = 5s;
        service.Timeouts.Total = total;
        return service;
    }

    // Declared before the server, so that proxy variables are cleared for the whole test and local
    // requests go straight to the server.
    pltest::NoProxyEnvironment noProxy;
    pltest::LoopbackHttpServer server;
};

TEST_F(GoogleAPILoopbackTest, RequestCarriesTheEncodedTextTheLanguagesAndBothHeaders)
{
    pltest::TempHome home;
    auto key = pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    key.writeString("Translation service address", server.address());
    key.writeString("Web site address", "https://www.example.org/");
    pl::InitializeSettings();
    server.answer({200, Answer("Salutations de Cologne \\u0026amp; Cie")});

    std::string result;
    std::u16string error = u"stale";
    // The language pair is passed already encoded and appears verbatim in the target, while the
    // text is UTF-8 encoded, with "+" for each blank and "%26" for "&".
    TranslateText(u"Gr\u00fc\u00dfe aus K\u00f6ln & Co", "en%7Cfr", result, error);
    // Settings are torn down right after the call; the assertions below only use the captured
    // values.
    pl::FinalizeSettings();

    EXPECT_EQ(result, "Salutations de Cologne & Cie");
    EXPECT_EQ(error, u"");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/ajax/services/language/translate?v=1.0&q="
                                  "Gr%C3%BC%C3%9Fe+aus+K%C3%B6ln+%26+Co&langpair=en%7Cfr");
    EXPECT_EQ(requests[0].header("User-Agent"), "Penlyn");
    EXPECT_EQ(requests[0].header("Referer"), "https://www.example.org/");
}

TEST_F(GoogleAPILoopbackTest, NoRefererWithoutAWebSiteAddress)
{
    server.answer({200, Answer("x")});
    std::string result;
    std::u16string error;
    // The overload that takes a service reads no Web site address, so no Referer is sent.
    TranslateText(Service(), u"x", "en%7Cde", result, error);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].hasHeader("Referer"));
}

TEST_F(GoogleAPILoopbackTest, TransportFailuresRaise)
{
    std::string result;
    std::u16string error;

    // The failure's text is shown to the user as it is: no log tag in it.
    const auto failure = [&](const TTranslationService& service) {
        try {
            TranslateText(service, u"a", "en%7Cfr", result, error);
        } catch (const pl::EPLError& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    // A non-2xx status raises with the address and the status, and result is left empty.
    server.answer({500, Answer("ignored")});
    EXPECT_EQ(failure(Service()), "The translation service at " + server.address() + " answered HTTP 500");
    EXPECT_EQ(result, "");

    TTranslationService closed = Service();
    // A port with nothing listening gives a connection failure.
    closed.Address = "http://127.0.0.1:" + std::to_string(pltest::closedLoopbackPort());
    EXPECT_TRUE(failure(closed).starts_with("No answer from http://127.0.0.1:")) << failure(closed);
    TTranslationService none = Service();
    none.Address.clear();
    EXPECT_EQ(failure(none), "Translation is not possible: no translation service address is set");

    // An answer delayed by an hour, with a total timeout of 300 ms, must raise naming the address
    // instead of hanging.
    server.answer({200, Answer("late"), "application/json", std::chrono::hours(1)});
    try {
        TranslateText(Service(300ms), u"a", "en%7Cfr", result, error);
        FAIL() << "a server that never answers must raise";
    } catch (const pl::EPLError& e) {
        EXPECT_NE(std::string(e.what()).find(server.address()), std::string::npos) << e.what();
    }
}

TEST_F(GoogleAPILoopbackTest, AnEmptyAddressRaisesWithoutTraffic)
{
    TTranslationService none = Service();
    none.Address.clear();
    std::string result = "stale";
    std::u16string error = u"stale";
    // Even when raising, both outputs are cleared first.
    EXPECT_THROW(TranslateText(none, u"a", "en%7Cfr", result, error), pl::EPLError);
    EXPECT_EQ(result, "");
    EXPECT_EQ(error, u"");

    // The settings' default is no address.
    pltest::TempHome home;
    pl::InitializeSettings();
    EXPECT_THROW(TranslateText(u"a", "en%7Cfr", result, error), pl::EPLError);
    pl::FinalizeSettings();
    // Neither empty-address call may reach the server.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace

/*
 * Tests posting a status: URLEncode, JudgePostAnswer's verdict from the status code and body, and
 * PostStatus against a loopback HTTP server with the proxy variables cleared. The loopback tests
 * check the request's method, path, Basic credentials and form-encoded body, failures for a closed
 * port, a timeout, plain http to a host other than this machine and a missing address, that the
 * password never reaches the logs, and that Qt events keep being handled while a post waits. Each
 * PostStatus call writes its verdict into the string passed to it.
 */
#include "PLTweet.h"

#include "LoopbackHttpServer.h"
#include "PLApplication.h"
#include "PLLogger.h"
#include "PLSecretStore.h"
#include "PLSettings.h"
#include "QtTestSupport.h"
#include "TempDir.h"
#include "registry/Registry.h"

#include <QByteArray>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
using pl::app::JudgePostAnswer;
using pl::app::PostFailure;
using pl::app::PostStatus;
using pl::app::PostSuccess;
using pl::app::TStatusService;
using pl::app::URLEncode;

TEST(PLTweetTest, URLEncodeKeepsTheSafeCharactersAndEscapesEveryOtherByte)
{
    // Letters, digits and !$'()*-.@_ are kept, a space becomes "+", every other byte, "~"
    // included, becomes % and two upper-case hex digits, and the output stops at the first NUL
    // byte.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a b&c", "a+b%26c"},
        {"\xC3\xA9", "%C3%A9"},
        {"~", "%7E"},
        {"it's", "it's"},
        {"!$'()*-.@_", "!$'()*-.@_"},
        {"AZaz09", "AZaz09"},
        {"\"#%+,/:;<=>?[\\]^`{|}", "%22%23%25%2B%2C%2F%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60%7B%7C%7D"},
        {"\r\n\t", "%0D%0A%09"},
        {"\x7F\xFF\x80", "%7F%FF%80"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0x", 2), ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncode(c.in), c.out) << c.in;
}

TEST(PLTweetTest, AnswersAreJudgedByTheServiceErrorThenTheStatus)
{
    // An error field in the body wins over any status, even 200, and a trailing LF or CR LF is
    // allowed; otherwise 200 or 204 with an empty, line-end-only or other body succeeds, except a
    // body starting with "curl", and every other status fails, 0 included.
    const std::string error = "{\"request\":\"/statuses/update.json\",\"error\":\"Could not authenticate you.\"}";
    const struct {
        const char* name;
        long status;
        std::string body;
        std::string result;
    } cases[] = {
        {"error answer", 401, error, "Could not authenticate you."},
        {"error answer with LF", 401, error + "\n", "Could not authenticate you."},
        {"error answer with CR LF", 401, error + "\r\n", "Could not authenticate you."},
        {"error answer with a 200", 200, error, "Could not authenticate you."},
        {"created", 200, "{\"created_at\":\"Sat Dec 12\",\"id\":1}", PostSuccess},
        {"no content", 204, "", PostSuccess},
        {"empty 200", 200, "", PostSuccess},
        {"only a line end", 200, "\r\n", PostSuccess},
        {"200 starting with curl", 200, "curl: (7) couldn't connect", PostFailure},
        {"server error", 500, "Internal Server Error", PostFailure},
        {"empty 500", 500, "", PostFailure},
        {"unauthorised without the error answer", 401, "Unauthorized", PostFailure},
        {"redirect", 302, "", PostFailure},
        {"no status", 0, "", PostFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgePostAnswer(c.status, c.body), c.result) << c.name;
}

// The expected Authorization value: "Basic " and the Base64 of user:password.
std::string Basic(const std::string& credentials)
{
    return "Basic " + QByteArray::fromStdString(credentials).toBase64().toStdString();
}

class PLTweetLoopbackTest : public ::testing::Test {
protected:
    TStatusService Service() const
    {
        TStatusService service;
        // Points the service at the loopback server.
        service.Address = server.address();
        return service;
    }

    std::string Post(const TStatusService& service, const std::u16string& text)
    {
        // Preset so that a call which never wrote its verdict would show up as "stale".
        std::string result = "stale";
        PostStatus(service, "ann", "pa:ss w0rd", text, result);
        return result;
    }

    pltest::NoProxyEnvironment noProxy;
    pltest::LoopbackHttpServer server;
};

TEST_F(PLTweetLoopbackTest, PostCarriesTheCredentialsAndTheEncodedText)
{
    server.answer({200, "{\"id\":1}"});
    EXPECT_EQ(Post(Service(), u"say \"hi\" & 100% = ok\nbye \u00e9"), PostSuccess);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/statuses/update.json");
    EXPECT_EQ(requests[0].header("Authorization"), Basic("ann:pa:ss w0rd"));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // UTF-8 é becomes %C3%A9, the line end %0A, spaces "+", and the quote, &, % and = are escaped.
    EXPECT_EQ(requests[0].body, "status=say+%22hi%22+%26+100%25+%3D+ok%0Abye+%C3%A9");
}

TEST_F(PLTweetLoopbackTest, TheVerdictFollowsTheAnswer)
{
    server.answer({401, "{\"request\":\"/statuses/update.json\",\"error\":\"Could not authenticate you.\"}\n"});
    EXPECT_EQ(Post(Service(), u"x"), "Could not authenticate you.");

    server.answer({500, "", "text/plain"});
    EXPECT_EQ(Post(Service(), u"x"), PostFailure);

    TStatusService closed = Service();
    // A port with nothing listening, so the connection fails.
    closed.Address = "http://127.0.0.1:" + std::to_string(pltest::closedLoopbackPort());
    EXPECT_EQ(Post(closed, u"x"), PostFailure);

    TStatusService silent = Service();
    // A 300 ms limit against an answer held back an hour, so only the time limit can end this
    // post.
    silent.Timeouts.Total = 300ms;
    server.answer({200, "{\"id\":1}", "application/json", std::chrono::hours(1)});
    EXPECT_EQ(Post(silent, u"x"), PostFailure);

    // localhost is this machine: plain http is allowed there.
    server.answer({200, "{\"id\":1}"});
    TStatusService byName = Service();
    byName.Address = "http://localhost:" + std::to_string(server.port()) + "/";
    EXPECT_EQ(Post(byName, u"x"), PostSuccess);
    // The trailing slash in the address does not change the request path.
    EXPECT_EQ(server.requests().back().target, "/statuses/update.json");
}

TEST_F(PLTweetLoopbackTest, CredentialsNeverLeaveOverPlainHttpAndNothingIsSentWithoutAnAddress)
{
    // Were a connection made, the proxy (the loopback server) would see it.
    pltest::ScopedEnv proxy;
    proxy.set("http_proxy", server.address());
    proxy.set("https_proxy", server.address());
    TStatusService remote;
    remote.Address = "http://status.example.org";
    // Neither the remote plain-http address nor an empty service produces a request, as the empty
    // request list then shows.
    EXPECT_EQ(Post(remote, u"x"), PostFailure);
    EXPECT_EQ(Post(TStatusService{}, u"x"), PostFailure);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PLTweetLoopbackTest, TheSettingsPasswordReachesNeitherLog)
{
    const std::string password = "Zq81-unique-pass";
    pltest::TempHome home;
    auto key = pl::platform::RegistryKey::create(pl::platform::RegistryHive::CurrentUser, pl::SettingsKey);
    key.writeString("Status service address", "http://127.0.0.1:" + std::to_string(pltest::closedLoopbackPort()));
    key.writeString("User 1", "ann");
    key.writeDWord("Log level flags", 31);
    auto secrets = std::make_shared<pl::TMemorySecretStore>();
    secrets->Store("Pass 1", password);
    pl::TSettingsOptions options;
    options.Secrets = secrets;
    pl::InitializeSettings(options);

    std::string result;
    // The overload without a service takes the address from the settings, a closed port here, so
    // this post fails.
    PostStatus(pl::Settings().GetUser1(), pl::Settings().GetPass1(), u"x", result);
    EXPECT_EQ(result, PostFailure);
    server.answer({401, "{\"request\":\"/statuses/update.json\",\"error\":\"Invalid credentials\"}"});
    PostStatus(Service(), pl::Settings().GetUser1(), pl::Settings().GetPass1(), u"x", result);
    EXPECT_EQ(result, "Invalid credentials");
    ASSERT_EQ(server.requests().size(), 1u);
    // The password from the secret store did reach the server, so its absence from the logs below
    // is meaningful.
    EXPECT_EQ(server.requests()[0].header("Authorization"), Basic("ann:" + password));
    server.answer({500, ""});
    PostStatus(Service(), pl::Settings().GetUser1(), pl::Settings().GetPass1(), u"x", result);
    EXPECT_EQ(result, PostFailure);

    const auto& logger = pl::app::MainLogger();
    std::string logged;
    for (const auto& file : {logger.MainLogPath(), logger.AlertsLogPath()})
        if (std::filesystem::exists(file))
            logged += pltest::readFile(file);
    pl::FinalizeSettings();
    EXPECT_NE(logged.find("Status post failed"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(password), std::string::npos) << logged;
    // substr(6) drops "Basic ", leaving the encoded credentials alone.
    EXPECT_EQ(logged.find(Basic("ann:" + password).substr(6)), std::string::npos) << logged;
}

TEST_F(PLTweetLoopbackTest, TheGuiThreadKeepsHandlingEventsWhileAPostWaits)
{
    // The server holds its answer for a second while the 50 ms timer counts ticks during Post.
    server.answer({200, "{\"id\":1}", "application/json", 1s});
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    const auto result = Post(Service(), u"x");
    timer.stop();
    EXPECT_EQ(result, PostSuccess);
    // About 20 in the second; a thread blocked in the request would see none.
    EXPECT_GE(ticks, 5);
}

} // namespace

/*
 * Tests the HTTP helper in two parts. The first is a table of URLs that IsSafeForCredentials must
 * accept only when the scheme is https or the host is the loopback range or localhost. The second
 * sends real requests to a LoopbackHttpServer and reads back what it received through
 * server.requests(). Because the fixture's members are built in order, noProxy is in place before
 * the server exists and outlives it.
 */
#include "PLHttp.h"

#include "LoopbackHttpServer.h"
#include "PLUtilFunctions.h"

#include <gtest/gtest.h>

namespace {

using pl::app::HttpRequest;
using pl::app::IsSafeForCredentials;
using pl::app::THttpRequest;

TEST(PLHttpTest, CredentialsGoOverHttpsOrToThisMachineOnly)
{
    const struct {
        const char* url;
        bool safe;
    } cases[] = {
        {"https://api.example.org/statuses/update.json", true},
        {"HTTPS://API.EXAMPLE.ORG/x", true},
        {"https://192.0.2.7:8443/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.254.3.9/x", true},
        {"http://[::1]:8080/x", true},
        {"http://localhost:8080/x", true},
        {"http://LocalHost/x", true},
        {"http://api.example.org/x", false},
        {"http://128.0.0.1/x", false},
        {"http://192.168.1.2/x", false},
        {"http://[::2]/x", false},
        {"http://localhost.example.org/x", false},
        {"http://127.0.0.1.example.org/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1/x", false},
        {"", false},
    };
    // Streaming the URL into the message names the failing row, since the loop gives no index.
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeForCredentials(c.url), c.safe) << c.url;
}

class PLHttpLoopbackTest : public ::testing::Test {
protected:
    pltest::NoProxyEnvironment noProxy;
    pltest::LoopbackHttpServer server;
};

TEST_F(PLHttpLoopbackTest, AnswersStatusAndBodyAndFollowsNoRedirect)
{
    // The server answers 302 with a body, and HttpRequest must hand both back as they are. Exactly
    // one recorded request shows that no redirect was followed.
    server.answer({302, "moved", "text/plain"});
    THttpRequest request;
    request.Url = server.address() + "/first";
    const auto response = HttpRequest(request);
    EXPECT_EQ(response.Status, 302);
    EXPECT_EQ(response.Body, "moved");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // No credentials are set on this request, so none may be sent.
    EXPECT_FALSE(server.requests()[0].hasHeader("Authorization"));
}

TEST_F(PLHttpLoopbackTest, FailuresNameTheServerButNotTheRequest)
{
    THttpRequest request;
    request.Method = "POST";
    // A refused port must raise EPLError. Query, body and password all contain "secret", so one
    // search of the message covers all three.
    request.Url = "http://127.0.0.1:" + std::to_string(pltest::closedLoopbackPort()) + "/p?q=secret-query";
    request.Body = "status=secret-body";
    request.Authenticate = true;
    request.User = "ann";
    request.Password = "secret-password";
    try {
        HttpRequest(request);
        FAIL() << "a closed port must raise";
    } catch (const pl::EPLError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("http://127.0.0.1:"), std::string::npos) << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }

    // A header may not smuggle in a header of its own.
    THttpRequest injected;
    injected.Url = server.address() + "/";
    // The CRLF inside the value would begin a second header line. HttpRequest must throw before
    // sending, which the empty request list then confirms.
    injected.Headers.emplace_back("Referer", "https://a.example\r\nX-Evil: 1");
    EXPECT_THROW(HttpRequest(injected), pl::EPLError);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace

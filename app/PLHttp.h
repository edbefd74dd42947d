#pragma once

// The tray program's HTTP client: one request at a time over libcurl, in
// this process. Certificates are checked, proxies are taken from the
// environment (http_proxy, https_proxy, no_proxy ...), only http and https
// are spoken and redirects are not followed. Nothing of a request is logged:
// its credentials and body stay between the program and the server, and
// failures name only the server's origin.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace pl::app {

struct THttpTimeouts {
    // Until the connection (with TLS) is up.
    std::chrono::milliseconds Connect{5000};
    // The whole request, answer included.
    std::chrono::milliseconds Total{15000};
};

struct THttpRequest {
    // "GET" or "POST"; a POST sends Body as a form
    // (application/x-www-form-urlencoded).
    std::string Method = "GET";
    std::string Url;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // HTTP Basic authentication, sent with the request when Authenticate.
    bool Authenticate = false;
    std::string User;
    std::string Password;
    THttpTimeouts Timeouts;
};

struct THttpResponse {
    long Status = 0;
    std::string Body;
};

// Performs the request and answers the server's status and body, whatever
// the status. A request that gets no answer (bad address, no connection,
// TLS failure, time-out, an answer too large) throws EPLError naming the
// failure. Called on the GUI thread, the thread keeps handling its events
// while the request runs, so timers and clicks are served meanwhile.
THttpResponse HttpRequest(const THttpRequest& request);

// Whether credentials may be sent to the address: any https address, and
// http only to a loopback host (127.0.0.0/8, ::1, localhost).
bool IsSafeForCredentials(const std::string& url);

// "scheme://host[:port]" of an address, for messages; empty when the
// address cannot be parsed.
std::string UrlOrigin(const std::string& url);

} // namespace pl::app

#pragma once

// An HTTP server on 127.0.0.1 for tests of code that speaks HTTP. It listens
// on a port the system picks, answers every request (GET or POST, any path)
// with the canned answer of the moment, and records what each request
// carried: method, the target exactly as sent, headers and body.

#include "TempDir.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pltest {

struct RecordedRequest {
    std::string method;
    // The request target as it stood in the request line, before any
    // decoding ("/path?q=a+b%26c").
    std::string target;
    // Header names in lower case, sorted by name.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (name in any case); empty when missing.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // How long the server waits before answering. The wait ends early when
    // the server stops, so a very long delay stands for a server that never
    // answers.
    std::chrono::milliseconds delay{0};
};

class LoopbackHttpServer {
public:
    // Starts listening; throws std::runtime_error when it cannot.
    LoopbackHttpServer();
    // Ends pending waits and stops the server.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string address() const;

    // The answer to every following request (by default 200, empty body).
    void answer(CannedAnswer answer);

    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (one the system just handed
// out and took back).
int closedLoopbackPort();

// Removes the proxy variables from the environment for the life of the
// object, so that requests to loopback go straight there.
class NoProxyEnvironment {
public:
    NoProxyEnvironment();

private:
    ScopedEnv env_;
};

} // namespace pltest

#include "LoopbackHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pltest {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    // Header names are stored in lower case, so lookups ignore case; the first match is returned,
    // or an empty string when none, and hasHeader tells an empty value from an absent one.
    const auto wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (key == wanted)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    const auto wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return entry.first == wanted; });
}

struct LoopbackHttpServer::Impl {
    httplib::Server server;
    std::thread listener;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    CannedAnswer answer;
    std::vector<RecordedRequest> requests;
    bool stopping = false;

    void serve(const httplib::Request& request, httplib::Response& response)
    {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.target = request.target;
        for (const auto& [name, value] : request.headers)
            recorded.headers.emplace_back(lower(name), value);
        recorded.body = request.body;

        std::unique_lock lock(mutex);
        requests.push_back(std::move(recorded));
        // The answer is copied under the lock, so a later answer() call leaves a response already
        // under way unchanged.
        const CannedAnswer now = answer;
        // waitForRequests is woken before the delay starts, so a test sees the request while its
        // answer is still pending.
        changed.notify_all();
        // The wait ends early only when stopping is set; the handler then returns without setting
        // status or body.
        changed.wait_for(lock, now.delay, [this] { return stopping; });
        if (stopping)
            return;
        response.status = now.status;
        response.set_content(now.body, now.contentType.c_str());
    }
};

LoopbackHttpServer::LoopbackHttpServer()
    : impl_(std::make_unique<Impl>())
{
    // Handlers keep the raw Impl pointer; impl_ holds Impl until after the destructor has joined
    // the listener thread.
    auto* impl = impl_.get();
    const auto handler = [impl](const httplib::Request& request, httplib::Response& response) {
        impl->serve(request, response);
    };
    // The pattern .* sends every path of these four methods to the same handler.
    impl->server.Get(".*", handler);
    impl->server.Post(".*", handler);
    impl->server.Put(".*", handler);
    impl->server.Delete(".*", handler);
    port_ = impl->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the loopback HTTP server cannot listen");
    // The socket listens from bind_to_any_port on: connections made before
    // the thread accepts wait in the backlog.
    impl->listener = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() only reaches a server whose loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits at most 10 seconds for the loop; after that the constructor returns even when it is
    // not running yet.
    while (!impl->server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    if (impl_->listener.joinable())
        impl_->listener.join();
}

std::string LoopbackHttpServer::address() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::answer(CannedAnswer answer)
{
    std::lock_guard lock(impl_->mutex);
    impl_->answer = std::move(answer);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->mutex);
    // True as soon as at least count requests have been recorded, counting those from before the
    // call; false once the timeout passes.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

int closedLoopbackPort()
{
    // Binding to port 0 lets the system choose a free port; closing the socket releases it, so
    // nothing listens there unless another process takes it meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("no socket for a free port");
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

NoProxyEnvironment::NoProxyEnvironment()
{
    // Both lower- and upper-case spellings are unset, since programs read either.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env_.unset(name);
}

} // namespace pltest

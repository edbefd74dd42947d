/*
 * Sends one HTTP GET or POST through a libcurl easy handle and answers the status and body.
 * Perform sets up the handle, its headers, method and Basic authentication, collects the body
 * through CollectAnswer up to MaxAnswerBytes, and turns every curl failure into an EPLError that
 * names only the address's origin. HttpRequest calls Perform directly off the GUI thread, and on
 * it runs Perform on a worker thread while Qt events keep being handled. ParseUrl, built on curl's
 * URL parser, serves both IsSafeForCredentials and UrlOrigin.
 */
#include "PLHttp.h"

#include "PLUtilFunctions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <thread>

namespace pl::app {

namespace {

// An answer larger than this is not one of the small JSON answers the
// program asks for; it is refused instead of filling the memory.
constexpr std::size_t MaxAnswerBytes = 16u << 20;

// call_once keeps curl_global_init to a single run even when threads race; the cached status makes
// every later call throw the same failure instead of retrying.
void InitializeCurl()
{
    static std::once_flag once;
    static CURLcode status = CURLE_OK;
    std::call_once(once, [] { status = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (status != CURLE_OK)
        throw EPLError(std::string("The HTTP client cannot start: ") + curl_easy_strerror(status));
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower away from negative char values, which it does
    // not accept.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct TUrlParts {
    std::string Scheme;
    std::string Host;
    std::string Port; // empty when the address names none
};

// The parts of an absolute http or https address; false when it is none.
bool ParseUrl(const std::string& url, TUrlParts& parts)
{
    // The deleter frees the URL handle on every return path.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    const auto part = [&](CURLUPart which, std::string& into) {
        char* text = nullptr;
        // curl allocates the returned text, so it must go back through curl_free.
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK)
            return false;
        into = text;
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, parts.Scheme) || !part(CURLUPART_HOST, parts.Host))
        return false;
    // curl reports no port when the address names none, so Port stays empty and UrlOrigin leaves
    // the ":port" out.
    if (!part(CURLUPART_PORT, parts.Port))
        parts.Port.clear();
    // Lowercasing lets "HTTPS" and "LOCALHOST" pass the comparisons below.
    parts.Scheme = Lower(parts.Scheme);
    parts.Host = Lower(parts.Host);
    return parts.Scheme == "http" || parts.Scheme == "https";
}

bool IsLoopbackHost(std::string host)
{
    if (host == "localhost")
        return true;
    in_addr v4 = {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    // A bracketed IPv6 literal is unwrapped before inet_pton reads it.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in6_addr v6 = {};
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1
        && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

// Takes size x count bytes per call. Answering fewer bytes than were given makes curl abort with
// CURLE_WRITE_ERROR, which Perform reports as an answer too large.
size_t CollectAnswer(char* data, size_t size, size_t count, void* target)
{
    auto& body = *static_cast<std::string*>(target);
    const size_t bytes = size * count;
    if (body.size() + bytes > MaxAnswerBytes)
        return 0; // curl ends the transfer with a write error
    body.append(data, bytes);
    return bytes;
}

// Frees the header list and the handle on every exit, including the throws after setup has begun.
struct TEasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~TEasyHandle()
    {
        curl_slist_free_all(headers);
        if (handle)
            curl_easy_cleanup(handle);
    }
};

// The request itself, on whatever thread calls it.
THttpResponse Perform(const THttpRequest& request)
{
    InitializeCurl();
    // The origin is taken up front so that messages never carry the path, query or credentials.
    const std::string origin = UrlOrigin(request.Url);
    const auto failure = [&](const std::string& reason) {
        return EPLError("No answer from " + (origin.empty() ? std::string("the server") : origin) + ": "
                        + reason);
    };

    TEasyHandle easy;
    if (!easy.handle)
        throw failure("the HTTP client cannot start");
    CURL* curl = easy.handle;
    THttpResponse response;
    // curl writes its detailed message here; the buffer must outlive curl_easy_perform.
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Needed because Perform runs on worker threads, where curl must not use signals for its
    // time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.Timeouts.Connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Timeouts.Total.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.Body);

    for (const auto& [name, value] : request.Headers) {
        // A line break would end the header and start another one.
        if ((name + value).find_first_of("\r\n") != std::string::npos)
            throw failure("the header " + name + " holds a line break");
        const std::string line = name + ": " + value;
        // When append fails, the old list is still whole in easy.headers and the destructor frees
        // it.
        curl_slist* more = curl_slist_append(easy.headers, line.c_str());
        if (!more)
            throw failure("out of memory");
        easy.headers = more;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);

    if (request.Method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Giving the size explicitly means the body is not measured as a C string, so an empty
        // body or one with zero bytes is sent exactly.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.data());
    } else if (request.Method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        throw failure("the method " + request.Method + " is not supported");
    }

    if (request.Authenticate) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.User.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, request.Password.c_str());
    }

    const CURLcode status = curl_easy_perform(curl);
    if (status != CURLE_OK) {
        if (status == CURLE_WRITE_ERROR)
            throw failure("the answer is too large");
        // The error buffer's detailed text is preferred; curl's generic text is used only when the
        // buffer stayed empty.
        throw failure(errorText[0] ? errorText : curl_easy_strerror(status));
    }
    // Any HTTP answer, 4xx and 5xx included, comes back as a status rather than an exception.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    return response;
}

} // namespace

THttpResponse HttpRequest(const THttpRequest& request)
{
    auto* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return Perform(request);

    // On the GUI thread the request runs on a thread of its own while this
    // one keeps handling events; the request thread wakes the loop when it
    // is done.
    struct TState {
        std::atomic<bool> Done{false};
        THttpResponse Response;
        std::exception_ptr Error;
    };
    // The shared state and the copied request keep the worker's data alive, whatever happens to
    // the caller's objects.
    auto state = std::make_shared<TState>();
    std::thread worker([state, request] {
        try {
            state->Response = Perform(request);
        } catch (...) {
            state->Error = std::current_exception();
        }
        // Done is set before the empty queued call is posted; that call wakes processEvents, which
        // would otherwise wait for an unrelated event.
        state->Done = true;
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    // Done is checked again after each wake, since other events also end processEvents.
    while (!state->Done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    // The worker's exception is rethrown on the calling thread.
    if (state->Error)
        std::rethrow_exception(state->Error);
    return std::move(state->Response);
}

bool IsSafeForCredentials(const std::string& url)
{
    TUrlParts parts;
    if (!ParseUrl(url, parts))
        return false;
    // An unparsable address is refused; https passes with any host, http only with a loopback
    // host.
    return parts.Scheme == "https" || IsLoopbackHost(parts.Host);
}

std::string UrlOrigin(const std::string& url)
{
    TUrlParts parts;
    if (!ParseUrl(url, parts))
        return {};
    return parts.Scheme + "://" + parts.Host + (parts.Port.empty() ? "" : ":" + parts.Port);
}

} // namespace pl::app

#include "PLTweet.h"

#include "PLApplication.h"
#include "PLLogger.h"
#include "PLSettings.h"
#include "PLUtilFunctions.h"
#include "unicode/Unicode.h"

namespace pl::app {

namespace {

constexpr const char* Tag = "PENLYN_APPLICATION";

// Notes why a post failed in the main log. The note never holds the
// credentials or the text, and writing it never changes the verdict.
void NoteFailure(const std::string& reason) noexcept
{
    try {
        MainLogger().Log(Tagged(Tag, "Status post failed: " + reason), TOVLogger::LevelDebug);
    } catch (...) {
        // Without settings there is no log to write to.
    }
}

bool IsKept(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!' || c == '$'
        || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '@' || c == '_';
}

} // namespace

std::string URLEncode(std::string_view bytes)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == 0)
            break;
        if (IsKept(c)) {
            out += byte;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

std::size_t PosOf(std::string_view part, std::string_view text)
{
    const auto at = text.find(part);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string CopyOf(std::string_view text, long long index, long long count)
{
    if (index < 1)
        index = 1;
    const auto length = static_cast<long long>(text.size());
    if (count <= 0 || index > length)
        return {};
    return std::string(text.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

TStatusService StatusServiceFromSettings()
{
    TStatusService service;
    service.Address = Settings().GetStatusServiceAddress();
    return service;
}

std::string JudgePostAnswer(long status, std::string body)
{
    // The cut below assumes the answer ends with the closing quote and
    // brace; a line end after them, or none, must not shift it.
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
        body.pop_back();
    if (CopyOf(body, 3, 7) == "request") {
        // {"request":"...","error":"<message>"}
        const auto p = static_cast<long long>(PosOf("error\":", body));
        return CopyOf(body, p + 8, static_cast<long long>(body.size()) - p - 9);
    }
    if (CopyOf(body, 1, 4) == "curl")
        return PostFailure;
    return status >= 200 && status < 300 ? PostSuccess : PostFailure;
}

void PostStatus(const std::string& user, const std::string& password, const std::u16string& text,
                std::string& result)
{
    PostStatus(StatusServiceFromSettings(), user, password, text, result);
}

void PostStatus(const TStatusService& service, const std::string& user, const std::string& password,
                const std::u16string& text, std::string& result)
{
    result = PostFailure;
    std::string address = service.Address;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    if (address.empty()) {
        NoteFailure("no status service address is set");
        return;
    }

    THttpRequest request;
    request.Method = "POST";
    request.Url = address + StatusUpdatePath;
    if (!IsSafeForCredentials(request.Url)) {
        NoteFailure("the password would travel unencrypted to " + UrlOrigin(request.Url)
                    + "; only https addresses, or http to this machine, are used");
        return;
    }
    request.Authenticate = true;
    request.User = user;
    request.Password = password;
    // The text is percent-encoded so that none of its characters can end the
    // value or add a field of its own.
    request.Body = "status=" + URLEncode(platform::Utf16ToUtf8(text));
    request.Timeouts = service.Timeouts;

    THttpResponse response;
    try {
        response = HttpRequest(request);
    } catch (const EPLError& error) {
        NoteFailure(error.what());
        return;
    }
    result = JudgePostAnswer(response.Status, response.Body);
    if (result == PostFailure)
        NoteFailure("the service answered HTTP " + std::to_string(response.Status));
}

} // namespace pl::app

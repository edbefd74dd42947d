/*
 * Small helpers shared by the programs: a format filler that inserts its arguments in order,
 * message tagging, the build's version text, an integer base-2 logarithm, a PATH search, opening
 * web and mail addresses through xdg-open without a shell, and a check for a live network
 * interface.
 */
#include "PLUtilFunctions.h"

#include "processes/Processes.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

namespace pl {

std::string Format(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    // Example: format "%s: 100%%" with {"x"} gives "x: 100%". Arguments left over after the last
    // "%s" are ignored without error.
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // A lone '%' as the last character has no directive to read, so it is rejected.
        if (i + 1 >= format.size())
            throw EPLError("Format '" + std::string(format) + "' invalid");
        const char directive = format[++i];
        if (directive == '%') {
            out += '%';
        } else if (directive == 's' || directive == 'S') {
            if (next == args.end())
                throw EPLError("Format '" + std::string(format) + "' has too few arguments");
            out.append(*next++);
        } else {
            throw EPLError("Format '" + std::string(format) + "' invalid");
        }
    }
    return out;
}

std::string Tagged(std::string_view tag, std::string_view text)
{
    std::string out = "[";
    out.append(tag);
    out += "] ";
    out.append(text);
    return out;
}

std::string GetExeFileVersion()
{
#ifdef PL_FILE_VERSION
    return PL_FILE_VERSION;
#else
    return {};
#endif
}

int IntLog2(std::int64_t n)
{
    if (n <= 0)
        throw EPLError("Invalid input to logarithm function.");
    int bit = 0;
    // Counts right shifts until nothing is left. Example: n = 10 goes 5, 2, 1, 0, so bit is 3.
    while (n >>= 1)
        ++bit;
    return bit;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is lowered, so the prefix must already be lowercase, as every caller here
        // passes it.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::filesystem::path FindProgramOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // Used only when PATH is unset.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Empty and relative entries are skipped, so the result never depends on the current
        // folder.
        if (!folder.empty() && folder[0] == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        // The last entry has no colon after it; it is checked before the search gives up.
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

namespace {

// Hands the address to xdg-open: never a control character, never a shell.
bool openWithDesktop(const std::string& address)
{
    for (const char c : address) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    const std::filesystem::path opener = FindProgramOnPath("xdg-open");
    if (opener.empty())
        return false;
    try {
        // A failure to start becomes a false result instead of an exception.
        platform::startProgram(opener, {address});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

bool OpenURLInBrowser(const std::string& url)
{
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
        return false;
    return openWithDesktop(url);
}

bool OpenMailLink(const std::string& link)
{
    return startsWithNoCase(link, "mailto:") && openWithDesktop(link);
}

bool IsInternetConnected()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool connected = false;
    // Stops at the first matching entry; the list is freed once, after the loop.
    for (const ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        // Some interfaces have no address; they are skipped instead of being dereferenced.
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        const unsigned flags = entry->ifa_flags;
        connected = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) &&
                    (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return connected;
}

} // namespace pl

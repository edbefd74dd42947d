#pragma once

// Routines used across the programs, and the product's one exception type.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pl {

// Every failure inside the product's programs. The message is the product's
// own text, usually with its component tag in front ("[SCAN_MANAGER] ...").
class EPLError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills a format of the product's own with arguments: "%s" and "%S" take the
// next argument, "%%" is one percent sign. Arguments are inserted as they
// are, never read as formats, so outside text (a file's contents, a scanned
// line) can be an argument but never the format. A format that asks for more
// arguments than given, or holds another directive, throws EPLError.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args);

// "[<tag>] " + text: how every component tags its messages.
std::string Tagged(std::string_view tag, std::string_view text);

// The product's file version ("1.3.0"); empty when the build has none.
std::string GetExeFileVersion();

template <class T>
T IfThen(bool flag, const T& a, const T& b)
{
    return flag ? a : b;
}
inline std::string IfThen(bool flag, const char* a, const char* b)
{
    return flag ? a : b;
}

// Index of the highest set bit of a positive n; throws EPLError
// "Invalid input to logarithm function." for n <= 0.
int IntLog2(std::int64_t n);

// Opens an http or https address in the user's browser through xdg-open,
// started with an argument list (never through a shell). False for any other
// address and when the browser cannot be started.
bool OpenURLInBrowser(const std::string& url);

// Opens a "mailto:" link in the user's mail program through xdg-open, as
// OpenURLInBrowser does. False for any other link.
bool OpenMailLink(const std::string& link);

// The executable file of that name in the first folder of PATH that holds
// one; empty when there is none.
std::filesystem::path FindProgramOnPath(const std::string& program);

// True when a network interface other than loopback is up and running with
// an address.
bool IsInternetConnected();

} // namespace pl

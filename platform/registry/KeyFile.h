#pragma once

// The text form of one key's values (internal to the registry layer).
//
//   PLREG 1
//   "Scan Mode"=dword:00000000
//   "Working directory"="/home/ann/.local/share/Penlyn130"
//   "Blob"=hex:0a,ff,00
//
// Names and strings are in double quotes with the escapes \\ \" \n \r \t and
// \xHH (used for other control bytes and for bytes that are not UTF-8).
// Blank lines and lines starting with ";" or "#" are ignored; a line may end
// in CR LF. Anything else makes the whole file damaged.

#include "Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pl::platform::keyfile {

struct Value {
    std::string name;
    RegistryValueType type = RegistryValueType::DWord;
    std::uint32_t dword = 0;
    std::string bytes; // String: the text; Binary: the bytes
};

class ParseError : public std::runtime_error {
public:
    ParseError(int line, const std::string& what)
        : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Values in file order. Throws ParseError.
std::vector<Value> parse(std::string_view text);
std::string format(const std::vector<Value>& values);

} // namespace pl::platform::keyfile

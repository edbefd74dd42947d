#pragma once

// What the tutorial player is asked to show: "PLTutorialPlayer <code>
// <file>", the warning code and a file whose first line is the message.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pl::trainer {

// Arguments the player cannot use; the message is for stderr.
class EPlayerArguments : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPlayerRequest {
    std::int32_t Code = 0;
    std::u16string Message;
};

// The first line of a UTF-8 file, without its line end (CR, LF or CR LF).
// Throws EPlayerArguments when the file cannot be read.
std::u16string ReadWarningLine(const std::filesystem::path& file);

// The request from the arguments after the program's name: a decimal code
// and the file. Throws EPlayerArguments.
TPlayerRequest ParsePlayerArguments(const std::vector<std::string>& arguments);

} // namespace pl::trainer

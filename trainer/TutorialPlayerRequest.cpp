/*
 * Turns the tutorial player's two arguments into a request: a decimal code and the first line of a
 * file, decoded from UTF-8 into UTF-16. The argument count and the code are checked before the
 * file is read, so a bad code fails without touching the disk. Every failure is an
 * EPlayerArguments.
 */
#include "TutorialPlayerRequest.h"

#include <QString>

#include <charconv>
#include <fstream>

namespace pl::trainer {

namespace {
// A message is one line for a label; more than this is not read.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
} // namespace

std::u16string ReadWarningLine(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw EPlayerArguments("cannot read the warning file " + file.string());
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EPlayerArguments("cannot read the warning file " + file.string());
    // At most 64 KiB are read, so a longer first line is cut at that length rather than rejected.
    std::string bytes(kMaxLineBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        throw EPlayerArguments("cannot read the warning file " + file.string());
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // With no CR or LF, find_first_of gives npos and the whole buffer is kept; "abc\r\ndef" gives
    // "abc".
    bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}

TPlayerRequest ParsePlayerArguments(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        throw EPlayerArguments("usage: PLTutorialPlayer <warning code> <file>");
    TPlayerRequest request;
    const std::string& code = arguments[0];
    // The end must reach the end of the argument, so "16x" fails; so do a value beyond int32_t and
    // an empty argument.
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), request.Code);
    if (code.empty() || ec != std::errc() || end != code.data() + code.size())
        throw EPlayerArguments("the warning code is not a number: " + code);
    request.Message = ReadWarningLine(arguments[1]);
    return request;
}

} // namespace pl::trainer

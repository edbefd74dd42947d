/*
 * Maps three folder identifiers to XDG folders, each from an absolute environment variable or a
 * default under HOME. The documents folder can also come from the user-dirs file under the config
 * home, where the last valid line wins. programFolder reads the /proc/self/exe link and drops the
 * deleted-file suffix.
 */
#include "folders/Folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace pl::platform {

namespace {

// The XDG rules: a variable that is unset, empty or relative is ignored.
std::optional<std::filesystem::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    // A value that does not start with '/', empty or relative, counts as unset.
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> underHome(const char* variable, const char* relative)
{
    if (auto direct = absoluteVariable(variable))
        return direct;
    if (auto home = absoluteVariable("HOME"))
        return *home / relative;
    return std::nullopt;
}

// One line of the user-dirs file: XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute path in quotes, with backslash escapes.
std::optional<std::filesystem::path> parseUserDirsLine(const std::string& line,
                                                       const std::string& key,
                                                       const std::filesystem::path& home)
{
    size_t at = line.find_first_not_of(" \t");
    // Only the prefix is compared, so "XDG_DOCUMENTS_DIRX" passes here and is refused by the '='
    // check below.
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + key.size());
    if (at == std::string::npos || line[at] != '=')
        return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"')
        return std::nullopt;
    ++at;
    std::string value;
    bool closed = false;
    for (; at < line.size(); ++at) {
        // A backslash takes the next character literally. A backslash at the very end is kept as a
        // plain character, the quote never closes, and the line is refused.
        if (line[at] == '\\' && at + 1 < line.size())
            value += line[++at];
        else if (line[at] == '"') {
            closed = true;
            break;
        } else
            value += line[at];
    }
    if (!closed)
        return std::nullopt;
    // "$HOME" counts only as a whole word: "$HOMEWORK" leaves "WORK", which does not start with
    // '/', so the line is refused. Leading slashes are stripped because joining an absolute path
    // would drop home; "$HOME/" leaves nothing and gives home itself.
    if (value.rfind("$HOME", 0) == 0) {
        std::string rest = value.substr(5);
        if (!rest.empty() && rest[0] != '/')
            return std::nullopt;
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        return rest.empty() ? home : home / rest;
    }
    if (value.empty() || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> documentsFolder()
{
    if (auto direct = absoluteVariable("XDG_DOCUMENTS_DIR"))
        return direct;
    const auto home = absoluteVariable("HOME");
    if (!home)
        return std::nullopt;
    const auto config = absoluteVariable("XDG_CONFIG_HOME").value_or(*home / ".config");
    // A missing or unreadable file reads no lines and leaves the default.
    std::ifstream in(config / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    std::string line;
    while (std::getline(in, line)) {
        // Later lines win, as when the file is sourced by a shell.
        if (auto path = parseUserDirsLine(line, "XDG_DOCUMENTS_DIR", *home))
            found = path;
    }
    // Falls back to HOME/Documents when no line was valid.
    return found ? found : *home / "Documents";
}

} // namespace

std::optional<std::filesystem::path> specialFolder(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::CommonAppData:
        return underHome("XDG_DATA_HOME", ".local/share");
    case SpecialFolder::CommonDocuments:
        return documentsFolder();
    case SpecialFolder::LocalAppData:
        return underHome("XDG_CACHE_HOME", ".cache");
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

std::optional<std::filesystem::path> specialFolder(int csidl)
{
    switch (csidl) {
    case int(SpecialFolder::CommonAppData):
    case int(SpecialFolder::CommonDocuments):
    case int(SpecialFolder::LocalAppData):
        // Only the three known values reach this cast; any other int gives nothing.
        return specialFolder(SpecialFolder(csidl));
    default:
        return std::nullopt;
    }
}

std::filesystem::path programFolder()
{
    std::error_code error;
    // The error_code form reports failure here instead of throwing a filesystem error.
    std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        throw std::system_error(error, "cannot find the program's own executable");
    // The file may have been replaced (a new build) while the program runs.
    const std::string deleted = " (deleted)";
    // The kernel appends " (deleted)" to the link target when the executable was removed or
    // replaced, so that suffix is cut off.
    if (executable.size() > deleted.size()
        && executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0)
        executable.resize(executable.size() - deleted.size());
    // parent_path of a file path has no trailing separator.
    return std::filesystem::path(executable).parent_path();
}

} // namespace pl::platform

#pragma once

// The user's special folders and the program folder.

#include <filesystem>
#include <optional>

namespace pl::platform {

// The folder identifiers the settings module asks for.
enum class SpecialFolder {
    CommonAppData = 35,   // $XDG_DATA_HOME, else ~/.local/share
    CommonDocuments = 46, // $XDG_DOCUMENTS_DIR, the user-dirs file, else ~/Documents
    LocalAppData = 28,    // $XDG_CACHE_HOME, else ~/.cache
};

// The folder's path (which need not exist yet), or nothing when neither its
// variable nor HOME gives an absolute path. Unknown identifiers give nothing.
std::optional<std::filesystem::path> specialFolder(SpecialFolder folder);
std::optional<std::filesystem::path> specialFolder(int csidl);

// The folder of the running executable, without a trailing separator.
std::filesystem::path programFolder();

} // namespace pl::platform

/*
 * Gives tests isolated state. TempDir creates a unique folder with mkdtemp and removes it with its
 * contents on destruction; ScopedEnv saves each variable's first value before changing it and
 * restores or unsets it on destruction. TempHome combines both, creating the usual home subfolders
 * and pointing HOME and the XDG variables at them. readFile and writeFile move whole files as
 * bytes and throw on failure.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace pltest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "penlyn-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::~ScopedEnv()
{
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name)
{
    // Only the first value is saved, so setting a name twice still restores what it held before
    // the first change.
    if (saved_.count(name))
        return;
    const char* old = std::getenv(name.c_str());
    // nullopt marks a variable that did not exist, which the destructor then unsets.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name)
{
    remember(name);
    unsetenv(name.c_str());
}

// env_ is destroyed before dir_, so the variables are restored before the folder is removed.
TempHome::TempHome()
{
    const auto& home = dir_.path();
    for (const char* sub : {".config", ".local/share", ".cache", "Documents", "run"})
        std::filesystem::create_directories(home / sub);
    // owner_all leaves run readable by its owner alone, mode 0700, as XDG_RUNTIME_DIR is expected
    // to be.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    env_.set("HOME", home.string());
    env_.set("XDG_CONFIG_HOME", (home / ".config").string());
    env_.set("XDG_DATA_HOME", (home / ".local/share").string());
    env_.set("XDG_CACHE_HOME", (home / ".cache").string());
    env_.set("XDG_DOCUMENTS_DIR", (home / "Documents").string());
    env_.set("XDG_RUNTIME_DIR", (home / "run").string());
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace pltest

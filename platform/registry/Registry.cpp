/*
 * Stores each key of a hive as a folder holding a .values file in the keyfile form and a .lock
 * file, with the key path's components as nested folders. RegistryKey keeps only its folder and an
 * open flag. Every read loads and parses .values anew and answers through a RegistryEditor over
 * that fresh vector, so the type checks are shared. Every write goes through updateWith: it takes
 * an exclusive flock on .lock, loads the values, lets the editor change the vector in place, and,
 * if anything changed, writes a temporary file and renames it over .values.
 */
#include "Registry.h"

#include "KeyFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pl::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kValuesFile = ".values";
constexpr const char* kLockFile = ".lock";

// The error number is passed in rather than read here, because callers may have made other calls,
// such as unlink, after the failure.
[[noreturn]] void throwIo(const std::string& what, const fs::path& path, int error)
{
    throw RegistryError(RegistryError::Code::Io,
                        "registry: " + what + " " + path.string() + ": " + std::strerror(error));
}

// A HOME that is unset or not absolute gives way to the password database, so a relative folder is
// never returned.
fs::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    throw RegistryError(RegistryError::Code::Io, "registry: the user's home folder is unknown");
}

// One leading backslash is dropped, then the rest is cut at every backslash, so \Software\X and
// Software\X both give Software and X. An empty path or a lone backslash fails the start check. A
// doubled or trailing backslash yields an empty part and fails. Parts starting with a dot are
// refused, so no key folder can be . or .., or share a name with .values, .lock or the
// temporaries.
std::vector<std::string> splitKeyPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = (!path.empty() && path[0] == '\\') ? 1 : 0;
    if (start >= path.size())
        throw RegistryError(RegistryError::Code::InvalidName, "registry: empty key path");
    while (true) {
        const std::size_t end = path.find('\\', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part[0] == '.' || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos)
            throw RegistryError(RegistryError::Code::InvalidName,
                                "registry: invalid key path \"" + path + "\"");
        parts.push_back(std::move(part));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

void makeFolder(const fs::path& folder)
{
    // An existing folder counts as success. An existing entry of another kind, or any other mkdir
    // failure, throws with mkdir's error rather than stat's.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return;
    throwIo("cannot create the folder", folder, error);
}

// Creates each folder of an absolute path from the top down, skipping the root itself, so a
// missing config folder is made too.
void makeFolders(const fs::path& folder)
{
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (partial == partial.root_path())
            continue;
        makeFolder(partial);
    }
}

// Owns one descriptor, with -1 meaning none. release hands it out so the caller can close it and
// check the result without the destructor closing it again.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Holds the key's exclusive lock for its life. The lock lives on a file of
// its own that is never replaced, so that every writer locks the same inode.
class KeyLock {
public:
    // O_CREAT makes the lock file on first use, so ENOENT here means the key's folder itself is
    // gone. flock blocks until the lock is free and is retried when a signal interrupts it. The
    // lock is released when fd_ closes at the end of the object's life.
    explicit KeyLock(const fs::path& folder)
        : fd_(::open((folder / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_.get() < 0) {
            if (errno == ENOENT)
                throw RegistryError(RegistryError::Code::KeyNotFound,
                                    "registry: the key " + folder.string() + " no longer exists");
            throwIo("cannot open the lock of", folder, errno);
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                throwIo("cannot lock", folder, errno);
        }
    }

private:
    FileDescriptor fd_;
};

// The whole file, or nothing when it does not exist.
std::optional<std::string> readWhole(const fs::path& file)
{
    // A missing file gives nothing. An existing empty file gives an empty string instead, which
    // parse then rejects.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwIo("cannot open", file, errno);
    }
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwIo("cannot read", file, errno);
        }
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A missing .values means the key is gone. A parse failure becomes Damaged, with the file and line
// in the message, so a bad file is never read as an empty list.
std::vector<keyfile::Value> loadValues(const fs::path& folder)
{
    const fs::path file = folder / kValuesFile;
    const std::optional<std::string> text = readWhole(file);
    if (!text)
        throw RegistryError(RegistryError::Code::KeyNotFound,
                            "registry: the key " + folder.string() + " no longer exists");
    try {
        return keyfile::parse(*text);
    } catch (const keyfile::ParseError& e) {
        throw RegistryError(RegistryError::Code::Damaged,
                            "registry: the key file " + file.string() + " is damaged (line " +
                                std::to_string(e.line()) + ": " + e.what() + ")");
    }
}

// Replaces the key's file by one holding values: a temporary file in the
// same folder, flushed to disk, then renamed over the old one.
void storeValues(const fs::path& folder, const std::vector<keyfile::Value>& values)
{
    const std::string text = keyfile::format(values);
    // The temporary lives in the key's own folder, so the rename stays on one file system and
    // swaps .values in one step: readers see the whole old file or the whole new one. Its leading
    // dot keeps it out of subKeyNames.
    std::string pattern = (folder / ".values.XXXXXX").string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throwIo("cannot create a temporary file in", folder, errno);
    const fs::path temporary = pattern;
    // errno is saved before unlink can change it. Removing the temporary means a failed store
    // leaves only the old .values.
    const auto failWith = [&](const char* what) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwIo(what, temporary, error);
    };
    if (::fchmod(fd.get(), 0600) != 0)
        failWith("cannot set the mode of");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWith("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushing before the rename means .values is only ever switched to contents already on disk.
    if (::fsync(fd.get()) != 0)
        failWith("cannot flush");
    // release keeps the destructor from closing the descriptor again. The result is checked
    // because a write error can surface only at close.
    if (::close(fd.release()) != 0)
        failWith("cannot close");
    if (::rename(temporary.c_str(), (folder / kValuesFile).c_str()) != 0)
        failWith("cannot rename");
}

// Used only in WrongType messages. "?" covers a value outside the enum.
const char* typeName(RegistryValueType type)
{
    switch (type) {
    case RegistryValueType::DWord: return "dword";
    case RegistryValueType::String: return "string";
    case RegistryValueType::Binary: return "binary";
    }
    return "?";
}

// A folder is a key only when it holds a regular .values file, so a folder whose first store has
// not happened yet is not one.
bool isKeyFolder(const fs::path& folder)
{
    struct stat st {};
    return ::stat((folder / kValuesFile).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Builds the path and validates its parts without touching the disk.
fs::path keyFolder(RegistryHive hive, const std::string& path)
{
    fs::path folder = registryHiveFolder(hive);
    for (const std::string& part : splitKeyPath(path))
        folder /= part;
    return folder;
}

} // namespace

// XDG_CONFIG_HOME counts only when it is set to an absolute path; otherwise .config under the home
// folder is used. The switch has only CurrentUser, so the result is always the HKCU folder.
fs::path registryHiveFolder(RegistryHive hive)
{
    fs::path config;
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/')
        config = value;
    else
        config = homeFolder() / ".config";
    switch (hive) {
    case RegistryHive::CurrentUser:
        break;
    }
    return config / "orvane" / "registry" / "HKCU";
}

// Names in values_ are unique, because parse refuses duplicates and put replaces, so the first
// match is the only one. A match of another type throws WrongType rather than reporting the value
// as missing.
const keyfile::Value* RegistryEditor::find(const std::string& name, RegistryValueType wanted) const
{
    for (const keyfile::Value& value : values_) {
        if (value.name != name)
            continue;
        if (value.type != wanted)
            throw RegistryError(RegistryError::Code::WrongType,
                                "registry: the value \"" + name + "\" of " + folder_.string() + " is a " +
                                    typeName(value.type) + ", not a " + typeName(wanted));
        return &value;
    }
    return nullptr;
}

// Replacing in place keeps the value's first position even when its type changes. changed_ is set
// even when the new value equals the old, so the file is still rewritten.
void RegistryEditor::put(keyfile::Value value)
{
    changed_ = true;
    const auto it = std::find_if(values_.begin(), values_.end(),
                                 [&](const keyfile::Value& v) { return v.name == value.name; });
    if (it != values_.end())
        *it = std::move(value);
    else
        values_.push_back(std::move(value));
}

std::optional<std::uint32_t> RegistryEditor::readDWord(const std::string& name) const
{
    if (const keyfile::Value* value = find(name, RegistryValueType::DWord))
        return value->dword;
    return std::nullopt;
}

std::optional<std::string> RegistryEditor::readString(const std::string& name) const
{
    if (const keyfile::Value* value = find(name, RegistryValueType::String))
        return value->bytes;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> RegistryEditor::readBinary(const std::string& name) const
{
    if (const keyfile::Value* value = find(name, RegistryValueType::Binary))
        return std::vector<std::uint8_t>(value->bytes.begin(), value->bytes.end());
    return std::nullopt;
}

void RegistryEditor::writeDWord(const std::string& name, std::uint32_t value)
{
    keyfile::Value v;
    v.name = name;
    v.type = RegistryValueType::DWord;
    v.dword = value;
    put(std::move(v));
}

void RegistryEditor::writeString(const std::string& name, const std::string& value)
{
    keyfile::Value v;
    v.name = name;
    v.type = RegistryValueType::String;
    v.bytes = value;
    put(std::move(v));
}

void RegistryEditor::writeBinary(const std::string& name, const std::vector<std::uint8_t>& value)
{
    keyfile::Value v;
    v.name = name;
    v.type = RegistryValueType::Binary;
    v.bytes.assign(value.begin(), value.end());
    put(std::move(v));
}

bool RegistryEditor::deleteValue(const std::string& name)
{
    const auto it = std::find_if(values_.begin(), values_.end(),
                                 [&](const keyfile::Value& v) { return v.name == name; });
    // A missing name leaves changed_ false, so nothing is stored.
    if (it == values_.end())
        return false;
    values_.erase(it);
    changed_ = true;
    return true;
}

std::optional<RegistryKey> RegistryKey::open(RegistryHive hive, const std::string& path)
{
    // Invalid paths throw from splitKeyPath before the disk is checked; a valid path without a
    // .values file gives nothing.
    fs::path folder = keyFolder(hive, path);
    if (!isKeyFolder(folder))
        return std::nullopt;
    return RegistryKey(std::move(folder));
}

// Walks down the path, making each folder and, where it is not yet a key, an empty .values, so
// every key above the target becomes a key of its own. The check is repeated under the lock
// because another process may create the key, and write values to it, between the first check and
// the lock. Storing then would wipe those values.
RegistryKey RegistryKey::create(RegistryHive hive, const std::string& path)
{
    const fs::path root = registryHiveFolder(hive);
    makeFolders(root);
    fs::path folder = root;
    for (const std::string& part : splitKeyPath(path)) {
        folder /= part;
        makeFolder(folder);
        if (isKeyFolder(folder))
            continue;
        KeyLock lock(folder);
        if (!isKeyFolder(folder))
            storeValues(folder, {});
    }
    return RegistryKey(std::move(folder));
}

void RegistryKey::close()
{
    // Only marks the object as closed; nothing is held open on disk between calls.
    open_ = false;
}

void RegistryKey::requireOpen() const
{
    if (!open_)
        throw std::logic_error("registry: the key is closed");
}

std::optional<std::uint32_t> RegistryKey::readDWord(const std::string& name) const
{
    requireOpen();
    // A throwaway editor over a fresh copy of the file gives the same missing-or-WrongType results
    // as reads inside update.
    std::vector<keyfile::Value> values = loadValues(folder_);
    return RegistryEditor(values, folder_).readDWord(name);
}

std::optional<std::string> RegistryKey::readString(const std::string& name) const
{
    requireOpen();
    std::vector<keyfile::Value> values = loadValues(folder_);
    return RegistryEditor(values, folder_).readString(name);
}

std::optional<std::vector<std::uint8_t>> RegistryKey::readBinary(const std::string& name) const
{
    requireOpen();
    std::vector<keyfile::Value> values = loadValues(folder_);
    return RegistryEditor(values, folder_).readBinary(name);
}

std::optional<RegistryValueType> RegistryKey::valueType(const std::string& name) const
{
    requireOpen();
    // Unlike the typed reads, this accepts any type and never throws WrongType.
    for (const keyfile::Value& value : loadValues(folder_)) {
        if (value.name == name)
            return value.type;
    }
    return std::nullopt;
}

void RegistryKey::writeDWord(const std::string& name, std::uint32_t value)
{
    update([&](RegistryEditor& editor) { editor.writeDWord(name, value); });
}

void RegistryKey::writeString(const std::string& name, const std::string& value)
{
    update([&](RegistryEditor& editor) { editor.writeString(name, value); });
}

void RegistryKey::writeBinary(const std::string& name, const std::vector<std::uint8_t>& value)
{
    update([&](RegistryEditor& editor) { editor.writeBinary(name, value); });
}

bool RegistryKey::deleteValue(const std::string& name)
{
    bool removed = false;
    update([&](RegistryEditor& editor) { removed = editor.deleteValue(name); });
    return removed;
}

// The lock is held across load, edit and store, so edits from different processes run one after
// another and none is based on stale values. A damaged or missing file throws before edit runs. If
// edit throws, storeValues is skipped and the lock is released as the stack unwinds. If nothing
// changed, the file and its inode stay as they are.
void RegistryKey::updateWith(const std::function<void(RegistryEditor&)>& edit)
{
    requireOpen();
    KeyLock lock(folder_);
    std::vector<keyfile::Value> values = loadValues(folder_);
    RegistryEditor editor(values, folder_);
    edit(editor);
    if (editor.changed_)
        storeValues(folder_, values);
}

std::vector<RegistryValueInfo> RegistryKey::values() const
{
    requireOpen();
    std::vector<RegistryValueInfo> infos;
    for (const keyfile::Value& value : loadValues(folder_))
        infos.push_back({value.name, value.type});
    return infos;
}

std::vector<std::string> RegistryKey::subKeyNames() const
{
    requireOpen();
    std::vector<std::string> names;
    std::error_code error;
    // Only an error from opening the folder reaches error.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        // The dot check skips .values, .lock and the temporaries, and isKeyFolder skips folders
        // without a .values file.
        if (!name.empty() && name[0] != '.' && isKeyFolder(entry.path()))
            names.push_back(name);
    }
    if (error)
        throwIo("cannot list", folder_, error.value());
    // Sorted because the order of directory entries is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace pl::platform

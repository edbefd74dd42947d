#pragma once

// A per-user store of keys with typed values, shared by every process of the
// user.
//
// Each key is one text file (mode 0600):
//   $XDG_CONFIG_HOME/orvane/registry/HKCU/<key path>/.values
// with the key path's components as folders (mode 0700). A key's values are
// kept in the order they were first written.
//
// Every read goes to the file, so it sees what other processes wrote. Every
// write is a read-modify-write of the one value under an exclusive flock on
// the key's lock file, and replaces the file through a temporary file and
// rename, so that a reader never sees a half-written file and two writers of
// different values never lose each other's value.
//
// A file that does not parse is never treated as empty: reading it, and
// writing to it, throws RegistryError with code Damaged and leaves the file
// as it is.
//
// Key paths use "\" between components, with or without a leading "\"
// ("\Software\Orvane\Settings"). Components must be non-empty, must not
// start with "." and must not contain "/" or NUL. Names are compared exactly
// (case-sensitively). Value names may be any text, the empty name included.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pl::platform {

enum class RegistryHive {
    CurrentUser, // HKEY_CURRENT_USER
};

enum class RegistryValueType {
    DWord,  // 32-bit unsigned integer
    String, // text (REG_SZ), UTF-8
    Binary, // bytes
};

class RegistryError : public std::runtime_error {
public:
    enum class Code {
        KeyNotFound, // the key does not exist (or was removed by hand)
        WrongType,   // the value exists with another type than asked for
        Damaged,     // the key's file does not parse
        InvalidName, // a key path the store cannot hold
        Io,          // the file system refused
    };
    RegistryError(Code code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

struct RegistryValueInfo {
    std::string name;
    RegistryValueType type;
};

namespace keyfile {
struct Value;
}

// The values of one key while RegistryKey::update holds its lock: reads and
// writes here work on the values read at the start of the update, and what
// was changed is stored once at its end.
class RegistryEditor {
public:
    // As the reads of RegistryKey (WrongType when the type differs).
    std::optional<std::uint32_t> readDWord(const std::string& name) const;
    std::optional<std::string> readString(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> readBinary(const std::string& name) const;

    void writeDWord(const std::string& name, std::uint32_t value);
    void writeString(const std::string& name, const std::string& value);
    void writeBinary(const std::string& name, const std::vector<std::uint8_t>& value);
    bool deleteValue(const std::string& name);

private:
    friend class RegistryKey;
    RegistryEditor(std::vector<keyfile::Value>& values, const std::filesystem::path& folder)
        : values_(values), folder_(folder) {}
    const keyfile::Value* find(const std::string& name, RegistryValueType wanted) const;
    void put(keyfile::Value value);

    std::vector<keyfile::Value>& values_;
    const std::filesystem::path& folder_;
    bool changed_ = false;
};

// The folder that holds the hive's keys, from the environment at the time of
// the call.
std::filesystem::path registryHiveFolder(RegistryHive hive);

// An open key. Opening checks that the key exists (or creates it); every
// operation afterwards reads or writes the key's file anew.
class RegistryKey {
public:
    // Opens an existing key; nothing when it does not exist. Throws
    // RegistryError (InvalidName, Io) when the path is unusable.
    static std::optional<RegistryKey> open(RegistryHive hive, const std::string& path);
    // Opens the key, creating it and the keys above it when missing.
    // Throws RegistryError (InvalidName, Io).
    static RegistryKey create(RegistryHive hive, const std::string& path);

    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() = default;

    // Ends the use of the key; any later operation throws std::logic_error.
    void close();
    bool isOpen() const { return open_; }

    // Nothing when the value is missing. Throw RegistryError: WrongType when
    // the value has another type, Damaged, KeyNotFound, Io.
    std::optional<std::uint32_t> readDWord(const std::string& name) const;
    std::optional<std::string> readString(const std::string& name) const;
    std::optional<std::vector<std::uint8_t>> readBinary(const std::string& name) const;
    std::optional<RegistryValueType> valueType(const std::string& name) const;

    // Writes one value (replacing one of any type under the same name).
    // Throw RegistryError: Damaged (the file is left untouched),
    // KeyNotFound, Io.
    void writeDWord(const std::string& name, std::uint32_t value);
    void writeString(const std::string& name, const std::string& value);
    void writeBinary(const std::string& name, const std::vector<std::uint8_t>& value);

    // True when the value existed and was removed.
    bool deleteValue(const std::string& name);

    // Several reads and writes as one read-modify-write under the key's
    // lock. When edit throws, nothing is stored. Throws as the single
    // operations do.
    template <class Edit>
    void update(Edit&& edit)
    {
        updateWith([&](RegistryEditor& editor) { edit(editor); });
    }

    // The key's values in file order, and its sub-keys in name order.
    std::vector<RegistryValueInfo> values() const;
    std::vector<std::string> subKeyNames() const;

    // The key's folder (for messages and tests).
    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit RegistryKey(std::filesystem::path folder) : folder_(std::move(folder)), open_(true) {}
    void requireOpen() const;
    void updateWith(const std::function<void(RegistryEditor&)>& edit);

    std::filesystem::path folder_;
    bool open_ = false;
};

} // namespace pl::platform

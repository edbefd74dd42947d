#pragma once

// Where the settings keep the posting accounts' passwords: never in the
// registry file, a command line or a log. A secret is named by the setting it
// belongs to ("Pass 1", "Pass 2").

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pl {

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // Nothing when no secret is kept under the name.
    virtual std::optional<std::string> Lookup(const std::string& name) = 0;
    // Keeps secret under name; an empty secret removes it.
    virtual void Store(const std::string& name, const std::string& secret) = 0;
};

// Keeps secrets in this process only: the fake for tests, and where no
// Secret Service runs.
class TMemorySecretStore : public ISecretStore {
public:
    std::optional<std::string> Lookup(const std::string& name) override;
    void Store(const std::string& name, const std::string& secret) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
};

// The desktop's Secret Service (through libsecret), in the default
// collection. When the service cannot be reached, or refuses, the secret is
// kept for this session only, and so is every later one.
class TSecretServiceStore : public ISecretStore {
public:
    std::optional<std::string> Lookup(const std::string& name) override;
    void Store(const std::string& name, const std::string& secret) override;
    // True once the service failed and secrets are kept in memory only.
    bool SessionOnly() const;

private:
    mutable std::mutex mutex_;
    bool sessionOnly_ = false;
    TMemorySecretStore session_;
};

// The store of this process: a TSecretServiceStore.
std::shared_ptr<ISecretStore> DefaultSecretStore();

} // namespace pl

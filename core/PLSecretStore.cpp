/*
 * Two secret stores behind one interface: an in-memory map guarded by a mutex, and a
 * libsecret-backed store that looks passwords up and saves them under a schema whose single
 * "setting" attribute holds the secret's name. The service store switches to its embedded memory
 * store on the first libsecret error and stays there for the rest of the process. Secrets saved in
 * the service before that switch are then no longer found. The mutex guards only the switch, so
 * the blocking libsecret calls run without holding it.
 */
#include "PLSecretStore.h"

#include <libsecret/secret.h>

namespace pl {

namespace {

const SecretSchema* passwordSchema()
{
    // Static, so the pointer handed to every libsecret call stays valid for the whole process; the
    // entry with a null name ends the attribute list.
    static const SecretSchema schema = {
        "org.orvane.Penlyn.Password",
        SECRET_SCHEMA_NONE,
        {
            {"setting", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

} // namespace

std::optional<std::string> TMemorySecretStore::Lookup(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const auto it = secrets_.find(name);
    if (it == secrets_.end())
        return std::nullopt;
    return it->second;
}

void TMemorySecretStore::Store(const std::string& name, const std::string& secret)
{
    std::lock_guard lock(mutex_);
    // An empty secret erases the entry, so a later Lookup gives nothing rather than an empty
    // string.
    if (secret.empty())
        secrets_.erase(name);
    else
        secrets_[name] = secret;
}

bool TSecretServiceStore::SessionOnly() const
{
    std::lock_guard lock(mutex_);
    return sessionOnly_;
}

std::optional<std::string> TSecretServiceStore::Lookup(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        // Once the store is session-only, the service is never asked again.
        if (sessionOnly_)
            return session_.Lookup(name);
    }
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "setting",
                                               name.c_str(), nullptr);
    // A failed lookup turns the store session-only, and the answer comes from memory, which holds
    // only what was stored since the switch.
    if (error) {
        g_error_free(error);
        std::lock_guard lock(mutex_);
        sessionOnly_ = true;
        return session_.Lookup(name);
    }
    if (!found)
        return std::nullopt;
    std::string secret = found;
    // The string libsecret returned is copied and then released with libsecret's own free
    // function.
    secret_password_free(found);
    return secret;
}

void TSecretServiceStore::Store(const std::string& name, const std::string& secret)
{
    {
        std::lock_guard lock(mutex_);
        if (sessionOnly_) {
            session_.Store(name, secret);
            return;
        }
    }
    GError* error = nullptr;
    if (secret.empty()) {
        // An empty secret clears the stored item instead of saving an empty password, matching the
        // memory store's erase.
        secret_password_clear_sync(passwordSchema(), nullptr, &error, "setting", name.c_str(), nullptr);
    } else {
        const std::string label = "Penlyn password (" + name + ")";
        secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.c_str(), nullptr, &error, "setting", name.c_str(), nullptr);
    }
    // A failed store or clear keeps the value in memory and routes every later call there.
    if (error) {
        g_error_free(error);
        std::lock_guard lock(mutex_);
        sessionOnly_ = true;
        session_.Store(name, secret);
    }
}

std::shared_ptr<ISecretStore> DefaultSecretStore()
{
    // A function-local static, so every caller shares one instance and its session-only state.
    static const std::shared_ptr<ISecretStore> store = std::make_shared<TSecretServiceStore>();
    return store;
}

} // namespace pl

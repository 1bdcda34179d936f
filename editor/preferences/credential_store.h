#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace editor {

// Secrets that must not sit in the settings store in clear (the signing key's
// passphrase). Calls block until the platform store answered, or for two
// minutes at most.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // Whether secrets can be held at all; without a store the user is asked
    // for them when they are needed.
    virtual bool available() const = 0;
    // Nothing when no secret is held under the key or the store failed.
    virtual std::optional<QString> read(const QString& key) = 0;
    // False when the secret could not be stored.
    virtual bool write(const QString& key, const QString& secret) = 0;
    virtual void remove(const QString& key) = 0;
};

// The platform's credential store, or one that holds nothing when the
// program was built without one.
std::unique_ptr<CredentialStore> makePlatformCredentialStore();

} // namespace editor

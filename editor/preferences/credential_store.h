#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace editor {

// Secrets that must not sit in the settings store in clear (the signing key's
// passphrase). Calls block until the platform store answered, or for the
// store's limit at most.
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
// program was built without one. A call that the store leaves unanswered for
// limit fails (as a read of nothing, a failed write). A secret service's
// prompt to unlock the keyring waits for the user, and for ever when no
// prompter can show it; two minutes leave the user time to type a password.
std::unique_ptr<CredentialStore> makePlatformCredentialStore(std::chrono::milliseconds limit = std::chrono::minutes(2));

} // namespace editor

#pragma once

#include "preferences/credential_store.h"

#include <QMap>

namespace editor::testing {

// A credential store that keeps its secrets in memory; the map is shared with
// the test so that it can look inside after the store was handed over.
class MemoryCredentialStore final : public CredentialStore
{
public:
    explicit MemoryCredentialStore(QMap<QString, QString>* secrets) : secrets_(secrets) {}

    bool available() const override { return true; }
    std::optional<QString> read(const QString& key) override
    {
        const auto found = secrets_->constFind(key);
        if (found == secrets_->constEnd())
            return std::nullopt;
        return *found;
    }
    bool write(const QString& key, const QString& secret) override
    {
        secrets_->insert(key, secret);
        return true;
    }
    void remove(const QString& key) override { secrets_->remove(key); }

private:
    QMap<QString, QString>* secrets_;
};

} // namespace editor::testing

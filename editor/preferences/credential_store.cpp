#include "preferences/credential_store.h"

namespace editor {

namespace {

// Used when the program was built without a platform credential store: holds
// nothing, so the signing code asks for the passphrase each time.
class NoCredentialStore final : public CredentialStore
{
public:
    bool available() const override { return false; }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    void remove(const QString&) override {}
};

} // namespace

std::unique_ptr<CredentialStore> makePlatformCredentialStore()
{
    return std::make_unique<NoCredentialStore>();
}

} // namespace editor

#include "preferences/credential_store.h"

#include "constants/editor_settings_keys.h"

#ifdef RIGWRIGHT_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#endif

namespace editor {

namespace {

// Used when no platform store can be reached: holds nothing, so the signing
// code asks for the passphrase each time.
class NoCredentialStore final : public CredentialStore
{
public:
    bool available() const override { return false; }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
    void remove(const QString&) override {}
};

#ifdef RIGWRIGHT_HAVE_KEYCHAIN

Q_LOGGING_CATEGORY(credentialsLog, "rigwright.credentials")

// The desktop's secret service (or the platform's keychain) through QtKeychain.
// Its jobs report through signals, so each call waits for its job in a local
// event loop. Never falls back to storing secrets in a plain file.
class KeychainCredentialStore final : public CredentialStore
{
public:
    bool available() const override { return true; }

    std::optional<QString> read(const QString& key) override
    {
        QKeychain::ReadPasswordJob job(credentials::service);
        job.setKey(key);
        if (!run(job)) {
            if (job.error() != QKeychain::EntryNotFound)
                qCWarning(credentialsLog) << "Could not read from the credential store:" << job.errorString();
            return std::nullopt;
        }
        return job.textData();
    }

    bool write(const QString& key, const QString& secret) override
    {
        QKeychain::WritePasswordJob job(credentials::service);
        job.setKey(key);
        job.setTextData(secret);
        if (run(job))
            return true;
        qCWarning(credentialsLog) << "Could not write to the credential store:" << job.errorString();
        return false;
    }

    void remove(const QString& key) override
    {
        QKeychain::DeletePasswordJob job(credentials::service);
        job.setKey(key);
        if (!run(job) && job.error() != QKeychain::EntryNotFound)
            qCWarning(credentialsLog) << "Could not remove from the credential store:" << job.errorString();
    }

private:
    static bool run(QKeychain::Job& job)
    {
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
        return job.error() == QKeychain::NoError;
    }
};

#endif

} // namespace

std::unique_ptr<CredentialStore> makePlatformCredentialStore()
{
#ifdef RIGWRIGHT_HAVE_KEYCHAIN
    // The jobs need an event loop, and with it the application object.
    if (QCoreApplication::instance())
        return std::make_unique<KeychainCredentialStore>();
#endif
    return std::make_unique<NoCredentialStore>();
}

} // namespace editor

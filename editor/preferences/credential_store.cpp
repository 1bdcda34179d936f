#include "preferences/credential_store.h"

#include "constants/editor_settings_keys.h"

#ifdef RIGWRIGHT_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <chrono>
#include <memory>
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
    explicit KeychainCredentialStore(std::chrono::milliseconds limit) : limit_(limit) {}

    bool available() const override { return true; }

    std::optional<QString> read(const QString& key) override
    {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(credentials::service);
        job->setKey(key);
        if (!run(job)) {
            if (job && job->error() != QKeychain::EntryNotFound)
                qCWarning(credentialsLog) << "Could not read from the credential store:" << job->errorString();
            return std::nullopt;
        }
        return job->textData();
    }

    bool write(const QString& key, const QString& secret) override
    {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(credentials::service);
        job->setKey(key);
        job->setTextData(secret);
        if (run(job))
            return true;
        if (job)
            qCWarning(credentialsLog) << "Could not write to the credential store:" << job->errorString();
        return false;
    }

    void remove(const QString& key) override
    {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(credentials::service);
        job->setKey(key);
        if (!run(job) && job && job->error() != QKeychain::EntryNotFound)
            qCWarning(credentialsLog) << "Could not remove from the credential store:" << job->errorString();
    }

private:
    // False when the job failed or did not end within limit_; in that case
    // job is released to delete itself once it ends (its backend still calls
    // back into it) and is null.
    template <typename Job>
    bool run(std::unique_ptr<Job>& job) const
    {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QEventLoop loop;
        bool finished = false;
        QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        job->start();
        timer.start(limit_);
        loop.exec();
        if (finished)
            return job->error() == QKeychain::NoError;
        qCWarning(credentialsLog) << "The credential store did not answer within"
                                  << std::chrono::duration<double>(limit_).count() << "s";
        job.release()->setAutoDelete(true);
        return false;
    }

    std::chrono::milliseconds limit_;
};

#endif

} // namespace

std::unique_ptr<CredentialStore> makePlatformCredentialStore([[maybe_unused]] std::chrono::milliseconds limit)
{
#ifdef RIGWRIGHT_HAVE_KEYCHAIN
    // The jobs need an event loop, and with it the application object.
    if (QCoreApplication::instance())
        return std::make_unique<KeychainCredentialStore>(limit);
#endif
    return std::make_unique<NoCredentialStore>();
}

} // namespace editor

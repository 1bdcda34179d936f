#include "app/sign_directory.h"

#include "app/preference_values.h"
#include "log/log.h"
#include "persistence/cell_signer.h"
#include "preferences/preferences.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

namespace editor {

namespace {

// The running signing's request, for the signal handler.
std::atomic<urdf::Cancellation*> runningSigning{nullptr};

void stopSigning(int)
{
    // Lock-free atomics only: safe in a signal handler.
    if (urdf::Cancellation* cancellation = runningSigning.load())
        cancellation->request();
}

// While it lives, SIGINT and SIGTERM ask the signing to stop; the handler is
// reset on entry, so a second signal ends the program as it would without it.
class StopOnSignals
{
public:
    explicit StopOnSignals(urdf::Cancellation& cancellation)
    {
        runningSigning.store(&cancellation);
        struct sigaction action
        {};
        action.sa_handler = &stopSigning;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousInterrupt_);
        ::sigaction(SIGTERM, &action, &previousTerminate_);
    }
    ~StopOnSignals()
    {
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGTERM, &previousTerminate_, nullptr);
        runningSigning.store(nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction previousInterrupt_
    {};
    struct sigaction previousTerminate_
    {};
};

} // namespace

SignResult signDirectory(const QString& directory, const std::optional<QString>& passphrase)
{
    Preferences& preferences = Preferences::instance();
    const QString keyFile = preferences.privateKeyFile();
    if (keyFile.isEmpty()) {
        // Exiting quietly would let a script believe the cell was signed.
        TAMSOR_LOG(error) << "Certificate filename must be configured in preferences inside Rigwright first";
        return SignResult::NoKeyConfigured;
    }
    const QString secret = passphrase ? *passphrase : preferences.privateKeyPassphrase();
    const auto cancellation = std::make_shared<urdf::Cancellation>();
    const StopOnSignals stopOnSignals(*cancellation);
    try {
        const std::vector<std::string> warnings =
            writeCellSignature(QFile::encodeName(directory).toStdString(), QFile::encodeName(keyFile).toStdString(),
                               secret.toStdString(), saveOptions(preferences), cancellation);
        for (const std::string& warning : warnings)
            TAMSOR_LOG(warning) << warning;
    } catch (const CellSigningCancelled&) {
        TAMSOR_LOG(error) << "Signing was cancelled: " << directory.toStdString() << " was not signed";
        return SignResult::Cancelled;
    } catch (const std::exception& e) {
        TAMSOR_LOG(error) << "Failed to sign cell: " << e.what();
        return SignResult::Failed;
    }
    TAMSOR_LOG(info) << "Signed " << directory.toStdString();
    return SignResult::Signed;
}

QString readPassphraseFromStdin()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace editor

#include "app/sign_directory.h"

#include "app/preference_values.h"
#include "log/log.h"
#include "persistence/cell_signer.h"
#include "preferences/preferences.h"

#include <QFile>

#include <iostream>
#include <string>

namespace editor {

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
    try {
        writeCellSignature(QFile::encodeName(directory).toStdString(), QFile::encodeName(keyFile).toStdString(),
                           secret.toStdString(), saveOptions(preferences));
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

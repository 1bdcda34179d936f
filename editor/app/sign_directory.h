#pragma once

#include <QString>

#include <optional>

namespace editor {

// How a headless signing run ended; the value is the process's exit code.
enum class SignResult : int
{
    Signed = 0,
    Failed = 1,
    NoKeyConfigured = 2,
    // Stopped by SIGINT or SIGTERM before anything was written: the code a shell gives a run
    // that Ctrl-C ended.
    Cancelled = 130,
};

// Signs the cell directory with the key file of the preferences. The
// passphrase is the given one, or else the one in the credential store. Logs
// the outcome (never the passphrase). While it signs, SIGINT and SIGTERM stop
// it (its wait for a cell that another program saves too); a second one ends
// the program at once.
SignResult signDirectory(const QString& directory, const std::optional<QString>& passphrase);

// The first line of standard input, without its line end.
QString readPassphraseFromStdin();

} // namespace editor

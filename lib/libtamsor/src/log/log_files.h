#pragma once

// Where the log's file output goes: the per-user "logs" folder of the program.

#include <QString>

class QDateTime;

namespace tamsor {

// "%1_%2.log": the application name reduced to A-Z, a-z and 0-9, and the start
// time as yyyyMMdd_HHmmss.
QString logFileName(const QString& applicationName, const QDateTime& startTime);

// Prepares the "logs" directory inside `dataLocation` (the per-user local data
// location of the application), rewrites its read-me and starts the file
// output. Returns the log file's path, or an empty text when the directory or
// its read-me cannot be written; then one warning goes to the console and the
// program goes on without a log file.
QString setupLogFiles(const QString& dataLocation, const QString& applicationName, const QDateTime& startTime);

// The same in the application's per-user local data location
// (QStandardPaths::AppLocalDataLocation: under XDG_DATA_HOME on Linux, so each
// user has a folder only they write to).
QString setupLogFiles(const QString& applicationName, const QDateTime& startTime);

} // namespace tamsor

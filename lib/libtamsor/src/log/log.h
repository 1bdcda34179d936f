#pragma once

// The core library's log. Boost.Log does the work behind these functions; no
// caller sees it.

#include <QString>

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>

class QDateTime;

namespace tamsor {

// Severities in rising gravity; written "DBG", "INF", "WRN", "ERR" (any other
// value "UNK").
enum severity : int
{
    debug,
    info,
    warning,
    error
};

// Logs one record. The process-wide logger is made on the first record
// together with its console output (standard error). Any thread may log.
void writeLog(severity level, const std::string& message);

// Collects one record with operator<< and logs it when it goes out of scope:
//   TAMSOR_LOG(warning) << "Could not read " << path;
class LogRecord
{
public:
    explicit LogRecord(severity level) : level_(level) {}
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;
    ~LogRecord() { writeLog(level_, text_.str()); }

    template <typename T>
    LogRecord& operator<<(const T& value)
    {
        text_ << value;
        return *this;
    }
    // Stream manipulators such as std::setprecision and std::hex.
    LogRecord& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        manipulator(text_);
        return *this;
    }
    LogRecord& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(text_);
        return *this;
    }

private:
    severity level_;
    std::ostringstream text_;
};

// Adds the asynchronous console output on the standard error log stream, unless
// it is already there. The logger does this when it is made.
void setupConsoleLogging();

// Adds the asynchronous rotating file output: `filePath` is written for the
// whole run and handed to the collector of `directory` when it reaches
// `rotationSize` bytes (renamed with a running number) and at shut-down (under
// its own name); the collector keeps at most `maxFiles` files in the directory,
// counting every file there. Throws when the output cannot be made.
void setupFileLogging(const std::string& directory, const std::string& filePath,
                      std::uintmax_t rotationSize = 20 * 1024 * 1024, std::size_t maxFiles = 20);

// Removes both outputs, waits for their writer threads and writes what is still
// queued. Records logged afterwards reach no output. Runs by itself at normal
// process exit (std::exit or the end of main), so nothing queued is lost then.
void shutdownLogging();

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

#define TAMSOR_LOG(sev) ::tamsor::LogRecord(::tamsor::sev)

#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tamsor {

// Writes a report when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT: the signal, fault address, backtrace and memory map go to
// "<database>/pending/<uuid>.dmp", and the run's log file is hard-linked to
// "<database>/attachments/<uuid>/<log name>". Everything is prepared when the
// handlers are installed; the handler itself only makes async-signal-safe
// calls, then restores the default action and re-raises, so the process still
// ends with the signal. One client per process.
class CrashReportClient
{
public:
    struct Annotation
    {
        std::string key;
        std::string value;
    };

    CrashReportClient() = default;
    ~CrashReportClient();
    CrashReportClient(const CrashReportClient&) = delete;
    CrashReportClient& operator=(const CrashReportClient&) = delete;

    // Prepares the report (in the database folder, which must exist with its
    // "pending" and "attachments" folders) and installs the handlers on an
    // alternate stack. False, with nothing installed, when the report file
    // cannot be prepared or another client is installed.
    bool install(const QString& databasePath, const QString& logFilePath, const std::vector<Annotation>& annotations);

    bool installed() const { return installed_; }
    // This run's report identifier (lower-case hyphenated UUID).
    QString reportId() const { return reportId_; }

private:
    void uninstall();

    bool installed_ = false;
    QString reportId_;
};

// Whether handlers can be installed in this build: sanitizer builds keep their own.
bool crashHandlingAvailable();

} // namespace tamsor

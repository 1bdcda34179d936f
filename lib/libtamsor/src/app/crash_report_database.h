#pragma once

#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tamsor {

// One report left by a crashed run.
struct CrashReport
{
    QString id; // lower-case hyphenated UUID
    QString dumpPath;
    QDateTime created;
};

// The folder of crash reports: "pending/<uuid>.dmp" for each report and
// "attachments/<uuid>/" for the files that belong to it. Only its owner may
// enter it.
class CrashReportDatabase
{
public:
    // Opens the database at `path`, creating it when missing; null when the
    // folders cannot be made.
    static std::unique_ptr<CrashReportDatabase> open(const QString& path);

    QString path() const { return path_; }

    // Nothing when the pending folder cannot be read.
    std::optional<std::vector<CrashReport>> pendingReports() const;
    // Attachment name to file path.
    std::map<QString, QString> attachments(const QString& id) const;
    // Removes the report and its attachments; false when something stayed.
    bool deleteReport(const QString& id);

private:
    explicit CrashReportDatabase(QString path) : path_(std::move(path)) {}
    QString path_;
};

// Creates `path` with its "pending" and "attachments" folders, owner-only.
bool prepareCrashReportDatabase(const QString& path);

} // namespace tamsor

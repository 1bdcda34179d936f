/*
 * Keeps crash reports as plain files under one folder, where the report's UUID ties a dump to its
 * attachments folder. Opening the database creates the folders first and fixes an absolute path,
 * which the other methods build on. Nothing is cached, so queries and deletions go back to the
 * disk.
 */
#include "app/crash_report_database.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace tamsor {

namespace {

bool makeOwnerOnlyDir(const QString& path)
{
    // mkpath also succeeds for a folder that is already there, so the owner-only permissions are
    // applied again on later calls.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

bool prepareCrashReportDatabase(const QString& path)
{
    return makeOwnerOnlyDir(path) && makeOwnerOnlyDir(path + QStringLiteral("/pending"))
           && makeOwnerOnlyDir(path + QStringLiteral("/attachments"));
}

std::unique_ptr<CrashReportDatabase> CrashReportDatabase::open(const QString& path)
{
    if (path.isEmpty() || !prepareCrashReportDatabase(path))
        return nullptr;
    return std::unique_ptr<CrashReportDatabase>(new CrashReportDatabase(QFileInfo(path).absoluteFilePath()));
}

std::optional<std::vector<CrashReport>> CrashReportDatabase::pendingReports() const
{
    const QDir pending(path_ + QStringLiteral("/pending"));
    if (!pending.exists() || !pending.isReadable())
        return std::nullopt;
    std::vector<CrashReport> reports;
    for (const QFileInfo& file : pending.entryInfoList({QStringLiteral("*.dmp")}, QDir::Files)) {
        const QString id = file.completeBaseName();
        // A file not named by a UUID is left out; deleteReport would refuse its id anyway.
        if (QUuid::fromString(id).isNull())
            continue;
        reports.push_back({id, file.absoluteFilePath(), file.lastModified()});
    }
    return reports;
}

std::map<QString, QString> CrashReportDatabase::attachments(const QString& id) const
{
    std::map<QString, QString> result;
    const QDir folder(path_ + QStringLiteral("/attachments/") + id);
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files))
        result[file.fileName()] = file.absoluteFilePath();
    return result;
}

bool CrashReportDatabase::deleteReport(const QString& id)
{
    // An empty id would make the recursive removal below take the whole attachments folder.
    if (QUuid::fromString(id).isNull())
        return false;
    const QString dump = path_ + QStringLiteral("/pending/") + id + QStringLiteral(".dmp");
    // A missing dump counts as deleted, and the attachments are tried even when removing the dump
    // fails.
    const bool dumpGone = !QFile::exists(dump) || QFile::remove(dump);
    QDir attachments(path_ + QStringLiteral("/attachments/") + id);
    const bool attachmentsGone = !attachments.exists() || attachments.removeRecursively();
    return dumpGone && attachmentsGone;
}

} // namespace tamsor

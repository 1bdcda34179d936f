#include "app/cell_saving.h"

#include "cell/project.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/save_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <exception>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace editor {

QString proposedArchiveName(const QString& name, const QString& version)
{
    static const QString suffix = QStringLiteral(".kxmodel");
    constexpr qsizetype maxBytes = 200;
    QString stem = QStringLiteral("%1 v%2").arg(name, version);
    for (QChar& c : stem) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    while (stem.startsWith(QLatin1Char('.')))
        stem.remove(0, 1);
    // Cut whole characters (a surrogate pair stays together) until it fits.
    while (!stem.isEmpty() && stem.toUtf8().size() + suffix.size() > maxBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + suffix;
}

bool folderHoldsCell(const QString& folder)
{
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("model.urdf")));
}

bool folderHasVisibleEntries(const QString& folder)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

bool ownedByCurrentUser(const QFileInfo& file)
{
    return file.ownerId() == ::getuid();
}

QStringList recoverableAutosaveFiles(const QString& folder, const QStringList& skip, const AutosaveOwnerCheck& owned)
{
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("rigwright-autosave-*.kxmodel")},
                                                             QDir::Files | QDir::System | QDir::NoSymLinks, QDir::Time);
    for (const QFileInfo& entry : entries) {
        struct stat status = {};
        // lstat: a link put in place after the listing is not followed either.
        if (::lstat(QFile::encodeName(entry.absoluteFilePath()).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (skip.contains(entry.absoluteFilePath()) || !owned(entry))
            continue;
        files << entry.absoluteFilePath();
    }
    return files;
}

bool makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

QString writeAutosave(urdf::Project& project, const urdf::SaveOptions& options, const QString& path)
{
    const QFileInfo target(path);
    QString part;
    {
        // A unique name beside the file, created 0600.
        QTemporaryFile reserve(target.dir().filePath(QStringLiteral(".rigwright-autosave-XXXXXX.kxmodel")));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            return QStringLiteral("Could not create save file %1").arg(reserve.fileTemplate());
        part = reserve.fileName();
    }
    try {
        urdf::ArchiveModelSerialiser serialiser(part.toStdString(), options);
        project.save(serialiser);
    } catch (const std::exception& e) {
        QFile::remove(part);
        return QString::fromUtf8(e.what());
    }
    const QByteArray from = QFile::encodeName(part);
    if (::chmod(from.constData(), 0600) != 0
        || std::rename(from.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return QStringLiteral("Could not create save file %1: %2").arg(path, reason);
    }
    return {};
}

} // namespace editor

/*
 * Turns cell names into safe archive file names, and writes, finds and reads back autosave
 * archives. The name travels inside the archive: autosaveComment packs it as JSON, and
 * recoveredCellName reads the comment from the file and hands it to autosavedCellName, which
 * accepts only what the first could have written. writeAutosave works under a hidden temporary
 * name that the pattern of recoverableAutosaveFiles does not match, so a half-written archive is
 * not offered for recovery. Failures come back as false, an empty value or a text.
 */
#include "app/cell_saving.h"

#include "cell/project.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/save_options.h"
#include "persistence/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTemporaryFile>

#include <exception>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace editor {

namespace {

// The longest start of text, in whole characters (a surrogate pair stays together), that takes
// at most maxBytes of UTF-8.
QString utf8Prefix(const QString& text, qsizetype maxBytes)
{
    // With maxBytes 5, "aé" followed by an emoji counts 1, then 3, then would reach 7, so the loop
    // stops and "aé" is returned.
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const char16_t unit = text[end].unicode();
        // A lone surrogate is written as U+FFFD, three bytes too.
        const qsizetype width = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes + width > maxBytes)
            break;
        bytes += width;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

// An autosave's comment: {"kind": "rigwright-autosave", "cellName": name}.
const QLatin1String autosaveKind("rigwright-autosave");
// Shared by the writer, which cuts to it, and the reader, which refuses anything longer.
constexpr qsizetype maxCarriedNameBytes = 4096;

} // namespace

QString proposedArchiveName(const QString& name, const QString& version)
{
    static const QString suffix = QStringLiteral(".kxmodel");
    constexpr qsizetype maxBytes = 200;
    // Both values go in through one arg call, so a "%2" inside the name is not replaced. The " v"
    // also keeps the stem from ever being empty.
    QString stem = QStringLiteral("%1 v%2").arg(name, version);
    for (QChar& c : stem) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    // Separators are already replaced here: "../arm" with version "1" goes from ".._arm v1" to
    // "_arm v1".
    while (stem.startsWith(QLatin1Char('.')))
        stem.remove(0, 1);
    // The suffix takes 8 bytes, which leaves 192 for the stem.
    return utf8Prefix(stem, maxBytes - suffix.size()) + suffix;
}

QString autosaveComment(const QString& cellName)
{
    if (cellName.isEmpty())
        return {};
    const QJsonObject carried{{QStringLiteral("kind"), autosaveKind},
                              {QStringLiteral("cellName"), utf8Prefix(cellName, maxCarriedNameBytes)}};
    // Compact JSON escapes every control character, which an archive comment may not hold.
    return QString::fromUtf8(QJsonDocument(carried).toJson(QJsonDocument::Compact));
}

QString autosavedCellName(const QString& comment)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(comment.toUtf8(), &error);
    // An empty comment is a parse error too, so an archive without one ends here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject carried = document.object();
    const QJsonValue name = carried.value(QStringLiteral("cellName"));
    if (carried.value(QStringLiteral("kind")).toString() != autosaveKind || !name.isString()
        || name.toString().toUtf8().size() > maxCarriedNameBytes)
        return {};
    return name.toString();
}

QString recoveredCellName(const QString& autosaveFile)
{
    return autosavedCellName(readArchiveComment(autosaveFile).value_or(QString()));
}

bool folderHoldsCell(const QString& folder)
{
    // A link named so whose target is gone counts as missing.
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("model.urdf")));
}

bool folderHasVisibleEntries(const QString& folder)
{
    // System adds entries such as sockets and broken links; a folder that does not exist lists
    // nothing and gives false.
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
        // The comparison is by text, so skip must hold absolute paths in the same form. The owner
        // check must not be an empty function, since calling one throws.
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
    // Runs for a folder that was already there as well; parents made by mkpath keep their default
    // rights.
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0;
}

QString writeAutosave(urdf::Project& project, const urdf::SaveOptions& options, const QString& path)
{
    const QFileInfo target(path);
    QString part;
    {
        // A unique name beside the file, created 0600.
        QTemporaryFile reserve(target.dir().filePath(QStringLiteral(".rigwright-autosave-XXXXXX.kxmodel")));
        // The file must outlive this object, which goes at the end of the block; only its name is
        // needed from here on.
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
    // The rights are set again after the serialiser has worked on the path, and before the file
    // gets its final name. The rename replaces the old file in one step because both lie in the
    // same folder.
    if (::chmod(from.constData(), 0600) != 0
        || std::rename(from.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        // Read before the remove below, which may change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        return QStringLiteral("Could not create save file %1: %2").arg(path, reason);
    }
    return {};
}

} // namespace editor

#include "persistence/zip_archive.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace editor {

namespace fs = std::filesystem;

namespace {

constexpr qint64 blockSize = 64 * 1024;

std::string quoted(const QString& text)
{
    return "'" + text.toStdString() + "'";
}

// Unix file types travel in the high half of the external attributes,
// whatever system the archive claims to come from.
bool isSymbolicLink(const QuaZipFileInfo64& info)
{
    constexpr quint32 typeMask = 0170000;
    constexpr quint32 linkType = 0120000;
    return ((info.externalAttr >> 16) & typeMask) == linkType;
}

// The entry's name relative to the target, or an empty string when it would
// leave the target. Archives made on Windows may use backslashes.
QString relativeEntryName(const QString& name)
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0))
        || (relative.size() >= 2 && relative[1] == QLatin1Char(':')))
        return {};
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return {};
    return parts.join(QLatin1Char('/'));
}

bool isInside(const QString& canonicalRoot, const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty()
           && (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/')));
}

void copyEntry(QuaZipFile& in, QFile& out, const QString& archive, const QString& name)
{
    for (QByteArray block = in.read(blockSize); !block.isEmpty(); block = in.read(blockSize))
        if (out.write(block) != block.size())
            throw ArchiveError("Could not write " + quoted(out.fileName()) + " while unpacking " + quoted(archive));
    in.close(); // checks the entry's CRC, so a damaged entry ends here too
    if (in.getZipError() != 0)
        throw ArchiveError("Could not read entry " + quoted(name) + " of archive " + quoted(archive));
}

} // namespace

QStringList extractArchive(const QString& archive, const QString& target)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        throw ArchiveError("Could not open archive " + quoted(archive));

    // Every entry is judged before anything is written.
    const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
    if (zip.getZipError() != 0)
        throw ArchiveError("Could not read the entry list of archive " + quoted(archive));
    for (const QuaZipFileInfo64& info : entries) {
        if (isSymbolicLink(info))
            throw ArchiveError("Archive " + quoted(archive) + " holds a symbolic link " + quoted(info.name));
        if (relativeEntryName(info.name).isEmpty())
            throw ArchiveError("Archive " + quoted(archive) + " holds an entry outside its folder "
                               + quoted(info.name));
    }

    if (!QDir().mkpath(target))
        throw ArchiveError("Could not create folder " + quoted(target) + " to unpack " + quoted(archive));
    const QString root = QFileInfo(target).canonicalFilePath();

    QStringList written;
    try {
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 info;
            if (!zip.getCurrentFileInfo(&info))
                throw ArchiveError("Could not read the entry list of archive " + quoted(archive));
            const QString relative = relativeEntryName(info.name);
            const QString path = root + QLatin1Char('/') + relative;
            const bool folder = info.name.endsWith(QLatin1Char('/')) || info.name.endsWith(QLatin1Char('\\'));
            const QString parent = folder ? path : QFileInfo(path).path();
            // A folder that already lies in the target may be a link of its own.
            if (!QDir().mkpath(parent) || !isInside(root, parent))
                throw ArchiveError("Could not create folder " + quoted(parent) + " while unpacking " + quoted(archive));
            if (folder)
                continue;
            if (QFileInfo(path).isSymLink() || QFileInfo(path).isDir())
                throw ArchiveError("Could not write " + quoted(path) + " while unpacking " + quoted(archive));

            QuaZipFile in(&zip);
            if (!in.open(QIODevice::ReadOnly))
                throw ArchiveError("Could not read entry " + quoted(info.name) + " of archive " + quoted(archive));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw ArchiveError("Could not write " + quoted(path) + " while unpacking " + quoted(archive));
            if (!written.contains(relative))
                written.append(relative);
            copyEntry(in, out, archive, info.name);
            if (!out.flush())
                throw ArchiveError("Could not write " + quoted(path) + " while unpacking " + quoted(archive));
        }
        if (zip.getZipError() != 0)
            throw ArchiveError("Could not read the entry list of archive " + quoted(archive));
    } catch (...) {
        for (const QString& relative : written)
            QFile::remove(root + QLatin1Char('/') + relative);
        throw;
    }
    return written;
}

std::optional<QByteArray> readArchiveEntry(const QString& archive, const QString& entry, qint64 maxSize)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry, QuaZip::csSensitive))
        return std::nullopt;
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return std::nullopt;
    if (isSymbolicLink(info))
        throw ArchiveError("Entry " + quoted(entry) + " of archive " + quoted(archive) + " is a symbolic link");
    const std::string tooLarge = "Entry " + quoted(entry) + " of archive " + quoted(archive) + " is larger than "
                                 + std::to_string(maxSize) + " bytes";
    if (info.uncompressedSize > static_cast<quint64>(maxSize))
        throw ArchiveError(tooLarge);
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The size in the header is the packer's word; the data decides.
    QByteArray bytes = in.read(maxSize + 1);
    if (bytes.size() > maxSize)
        throw ArchiveError(tooLarge);
    in.close();
    if (in.getZipError() != 0)
        throw ArchiveError("Could not read entry " + quoted(entry) + " of archive " + quoted(archive));
    return bytes;
}

void packDirectory(const QString& directory, const QString& archive)
{
    const fs::path root(directory.toStdU16String());
    struct Entry
    {
        QString name;
        fs::path path;
        bool folder;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QString::fromStdU16String(it->path().lexically_relative(root).generic_u16string());
        if (it->is_symlink())
            throw ArchiveError("Could not pack " + quoted(directory) + ": " + quoted(name) + " is a symbolic link");
        if (it->is_directory())
            entries.push_back({name + QLatin1Char('/'), it->path(), true});
        else if (it->is_regular_file())
            entries.push_back({name, it->path(), false});
    }
    if (ec)
        throw ArchiveError("Could not read folder " + quoted(directory) + ": " + ec.message());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    const QString failure = QStringLiteral("Could not write archive ");
    QTemporaryFile temporary(archive + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw ArchiveError(failure.toStdString() + quoted(archive) + ": " + temporary.errorString().toStdString());
    temporary.close();

    QuaZip zip(temporary.fileName());
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw ArchiveError(failure.toStdString() + quoted(archive));
    for (const Entry& entry : entries) {
        const QString path = QString::fromStdU16String(entry.path.u16string());
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name, path)))
            throw ArchiveError(failure.toStdString() + quoted(archive));
        if (!entry.folder) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                throw ArchiveError("Could not read " + quoted(path) + " to pack it into " + quoted(archive));
            while (!in.atEnd()) {
                const QByteArray block = in.read(blockSize);
                if (block.isEmpty() && in.error() != QFileDevice::NoError)
                    throw ArchiveError("Could not read " + quoted(path) + " to pack it into " + quoted(archive));
                if (out.write(block) != block.size())
                    throw ArchiveError(failure.toStdString() + quoted(archive));
            }
        }
        out.close();
        if (out.getZipError() != 0)
            throw ArchiveError(failure.toStdString() + quoted(archive));
    }
    zip.close();
    if (zip.getZipError() != 0)
        throw ArchiveError(failure.toStdString() + quoted(archive));

    // An archive keeps its permissions when it is replaced; a new one gets the usual ones.
    const QFileInfo old(archive);
    QFile::setPermissions(temporary.fileName(),
                          old.exists() ? old.permissions()
                                       : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    fs::rename(fs::path(temporary.fileName().toStdU16String()), fs::path(archive.toStdU16String()), ec);
    if (ec)
        throw ArchiveError(failure.toStdString() + quoted(archive) + ": " + ec.message());
}

} // namespace editor

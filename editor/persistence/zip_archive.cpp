#include "persistence/zip_archive.h"

#include "platform/file_lock.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/crc.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

namespace editor {

namespace fs = std::filesystem;

namespace {

constexpr qint64 blockSize = 64 * 1024;

std::string quoted(const QString& text)
{
    std::string result = "'";
    result += text.toStdString();
    result += '\'';
    return result;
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

std::string systemReason(int error)
{
    return std::generic_category().message(error != 0 ? error : EIO);
}

// A file written straight through the system's calls: a failed write keeps
// the system's reason (a full disk, a file-size limit), which a buffered
// device loses when a write is cut short.
class PlainFile
{
public:
    explicit PlainFile(const QString& path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0)
            reason_ = systemReason(errno);
    }
    ~PlainFile() { close(); }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    const std::string& reason() const { return reason_; }

    bool write(const QByteArray& block)
    {
        for (qsizetype done = 0; done < block.size();) {
            const ssize_t n = ::write(fd_, block.constData() + done, static_cast<std::size_t>(block.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                reason_ = systemReason(errno);
                return false;
            }
            done += n;
        }
        return true;
    }

    bool close()
    {
        if (fd_ < 0)
            return reason_.empty();
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!closed && reason_.empty())
            reason_ = systemReason(errno);
        return closed;
    }

private:
    QString path_;
    int fd_ = -1;
    std::string reason_;
};

// Where QuaZip writes a new archive: straight to the file, keeping the
// system's reason of a failed write.
class PlainDevice : public QIODevice
{
public:
    explicit PlainDevice(int fd) : fd_(fd) {}

    bool isSequential() const override { return false; }
    qint64 size() const override
    {
        struct stat status
        {};
        return ::fstat(fd_, &status) == 0 ? status.st_size : 0;
    }
    bool seek(qint64 position) override
    {
        return QIODevice::seek(position) && ::lseek(fd_, position, SEEK_SET) == position;
    }
    const std::string& reason() const { return reason_; }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        const ssize_t n = ::read(fd_, data, static_cast<std::size_t>(size));
        if (n < 0)
            reason_ = systemReason(errno);
        return n;
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                reason_ = systemReason(errno);
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int fd_;
    std::string reason_;
};

void throwIfCancelled(const std::atomic<bool>* cancelled, const std::string& what)
{
    if (cancelled && cancelled->load())
        throw ArchiveCancelled(what + " was cancelled");
}

// Copies at most the entry's declared size, and never more than the budget
// left: an entry whose data runs on is refused, not unpacked.
void copyEntry(QuaZipFile& in, PlainFile& out, const QString& archive, const QString& name, quint64 declared,
               quint64& budget, const std::atomic<bool>* cancelled)
{
    quint64 copied = 0;
    for (QByteArray block = in.read(blockSize); !block.isEmpty(); block = in.read(blockSize)) {
        throwIfCancelled(cancelled, "Unpacking " + quoted(archive));
        copied += static_cast<quint64>(block.size());
        if (copied > declared || static_cast<quint64>(block.size()) > budget)
            throw ArchiveError("Archive " + quoted(archive) + " entry " + quoted(name)
                               + " unpacks to more than it declares");
        budget -= static_cast<quint64>(block.size());
        if (!out.write(block))
            throw ArchiveError("Could not write " + quoted(out.path()) + " while unpacking " + quoted(archive) + ": "
                               + out.reason());
    }
    in.close(); // checks the entry's CRC, so a damaged entry ends here too
    if (in.getZipError() != 0)
        throw ArchiveError("Could not read entry " + quoted(name) + " of archive " + quoted(archive));
}

// The layout of the archive as its headers state it, read without the zip
// library: each central entry's local header must agree with it, and no two
// entries' data (nor an entry and the entry list) may share bytes.
class ZipLayout
{
public:
    ZipLayout(const QString& archive, const ExtractionLimits& limits) : archive_(archive), file_(archive)
    {
        if (!file_.open(QIODevice::ReadOnly))
            fail("could not be opened");
        size_ = static_cast<quint64>(file_.size());
        readEntryList(limits);
    }

    // The archive as it was checked, open for reading: the one to unpack, even
    // when another file has taken its name meanwhile.
    QFile& file() { return file_; }

private:
    struct Entry
    {
        QByteArray name;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 offset = 0;
    };

    [[noreturn]] void fail(const std::string& reason) const
    {
        throw ArchiveError("Archive " + quoted(archive_) + " " + reason);
    }

    QByteArray read(quint64 offset, quint64 length)
    {
        if (offset > size_ || length > size_ - offset)
            fail("is damaged: a header lies past its end");
        if (!file_.seek(static_cast<qint64>(offset)))
            fail("could not be read");
        QByteArray bytes = file_.read(static_cast<qint64>(length));
        if (static_cast<quint64>(bytes.size()) != length)
            fail("could not be read");
        return bytes;
    }

    static quint64 number(const QByteArray& bytes, int at, int width)
    {
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(bytes[at + i]);
        return value;
    }

    // The zip64 values of an extra field, in their fixed order, for the fields
    // that say so.
    void applyZip64(const QByteArray& extra, Entry& entry, bool size, bool compressed, bool offset) const
    {
        for (int at = 0; at + 4 <= extra.size();) {
            const quint64 id = number(extra, at, 2);
            const int length = static_cast<int>(number(extra, at + 2, 2));
            if (at + 4 + length > extra.size())
                break;
            if (id == 1) {
                int field = at + 4;
                const auto take = [&](bool wanted, quint64& into) {
                    if (!wanted)
                        return;
                    if (field + 8 > at + 4 + length)
                        fail("is damaged: a zip64 field is short");
                    into = number(extra, field, 8);
                    field += 8;
                };
                take(size, entry.size);
                take(compressed, entry.compressedSize);
                take(offset, entry.offset);
                return;
            }
            at += 4 + length;
        }
        if (size || compressed || offset)
            fail("is damaged: a zip64 field is missing");
    }

    void readEntryList(const ExtractionLimits& limits)
    {
        // The end record lies in the last 64 KiB and 22 bytes.
        const quint64 tail = std::min<quint64>(size_, 65535 + 22);
        const QByteArray end = read(size_ - tail, tail);
        int at = -1;
        for (int i = static_cast<int>(end.size()) - 22; i >= 0; --i)
            if (number(end, i, 4) == 0x06054b50) {
                at = i;
                break;
            }
        if (at < 0)
            fail("is no zip file");
        const quint64 endOffset = size_ - tail + static_cast<quint64>(at);
        quint64 count = number(end, at + 10, 2);
        quint64 listSize = number(end, at + 12, 4);
        quint64 listOffset = number(end, at + 16, 4);
        if (count == 0xFFFF || listSize == 0xFFFFFFFF || listOffset == 0xFFFFFFFF) {
            if (endOffset < 20)
                fail("is damaged: its zip64 locator is missing");
            const QByteArray locator = read(endOffset - 20, 20);
            if (number(locator, 0, 4) != 0x07064b50)
                fail("is damaged: its zip64 locator is missing");
            const QByteArray end64 = read(number(locator, 8, 8), 56);
            if (number(end64, 0, 4) != 0x06064b50)
                fail("is damaged: its zip64 end record is missing");
            count = number(end64, 32, 8);
            listSize = number(end64, 40, 8);
            listOffset = number(end64, 48, 8);
        }
        if (count > limits.maxEntries)
            fail("holds " + std::to_string(count) + " entries, more than the " + std::to_string(limits.maxEntries)
                 + " allowed");
        if (listOffset > size_ || listSize > size_ - listOffset)
            fail("is damaged: its entry list lies past its end");
        const QByteArray list = read(listOffset, listSize);

        std::vector<Entry> entries;
        quint64 total = 0;
        int position = 0;
        for (quint64 i = 0; i < count; ++i) {
            if (position + 46 > list.size() || number(list, position, 4) != 0x02014b50)
                fail("is damaged: its entry list is short");
            Entry entry;
            entry.flags = static_cast<quint16>(number(list, position + 8, 2));
            entry.method = static_cast<quint16>(number(list, position + 10, 2));
            entry.crc = static_cast<quint32>(number(list, position + 16, 4));
            entry.compressedSize = number(list, position + 20, 4);
            entry.size = number(list, position + 24, 4);
            const int nameLength = static_cast<int>(number(list, position + 28, 2));
            const int extraLength = static_cast<int>(number(list, position + 30, 2));
            const int commentLength = static_cast<int>(number(list, position + 32, 2));
            entry.offset = number(list, position + 42, 4);
            if (position + 46 + nameLength + extraLength + commentLength > list.size())
                fail("is damaged: its entry list is short");
            entry.name = list.mid(position + 46, nameLength);
            applyZip64(list.mid(position + 46 + nameLength, extraLength), entry, entry.size == 0xFFFFFFFF,
                       entry.compressedSize == 0xFFFFFFFF, entry.offset == 0xFFFFFFFF);
            position += 46 + nameLength + extraLength + commentLength;
            total += entry.size;
            if (total > limits.maxTotalSize)
                fail("unpacks to more than " + std::to_string(limits.maxTotalSize) + " bytes");
            entries.push_back(std::move(entry));
        }

        // Each entry's bytes, from its local header to the end of its data.
        std::vector<std::pair<quint64, quint64>> spans;
        std::vector<QByteArray> disagreeing;
        for (const Entry& entry : entries) {
            const QByteArray local = read(entry.offset, 30);
            if (number(local, 0, 4) != 0x04034b50)
                fail("is damaged: entry " + quoted(QString::fromUtf8(entry.name)) + " has no local header");
            const int nameLength = static_cast<int>(number(local, 26, 2));
            const int extraLength = static_cast<int>(number(local, 28, 2));
            const QByteArray name = read(entry.offset + 30, static_cast<quint64>(nameLength));
            Entry stated = entry;
            stated.method = static_cast<quint16>(number(local, 8, 2));
            stated.crc = static_cast<quint32>(number(local, 14, 4));
            stated.compressedSize = number(local, 18, 4);
            stated.size = number(local, 22, 4);
            const bool descriptor = number(local, 6, 2) & 8;
            if (!descriptor && (stated.size == 0xFFFFFFFF || stated.compressedSize == 0xFFFFFFFF))
                applyZip64(read(entry.offset + 30 + nameLength, static_cast<quint64>(extraLength)), stated,
                           stated.size == 0xFFFFFFFF, stated.compressedSize == 0xFFFFFFFF, false);
            const bool agree = name == entry.name && stated.method == entry.method
                               && (descriptor
                                   || (stated.crc == entry.crc && stated.compressedSize == entry.compressedSize
                                       && stated.size == entry.size));
            if (!agree)
                disagreeing.push_back(entry.name);
            const quint64 start = entry.offset;
            const quint64 data = start + 30 + static_cast<quint64>(nameLength) + static_cast<quint64>(extraLength);
            if (entry.compressedSize > size_ || data > size_ - entry.compressedSize)
                fail("is damaged: entry " + quoted(QString::fromUtf8(entry.name)) + " lies past its end");
            spans.emplace_back(start, data + entry.compressedSize + (descriptor ? 12 : 0));
        }
        spans.emplace_back(listOffset, listOffset + listSize);
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].first < spans[i - 1].second)
                fail("holds entries whose data overlap");
        if (!disagreeing.empty())
            fail("is damaged: the headers of entry " + quoted(QString::fromUtf8(disagreeing.front())) + " disagree");
    }

    QString archive_;
    QFile file_;
    quint64 size_ = 0;
};

// "<archive>.XXXXXX" files of this user beside the archive, private as a
// temporary file is made (a copy the user made keeps the usual mode).
void removePartialArchives(const QString& archive)
{
    const QFileInfo info(archive);
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(info.fileName())
                                     + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QDirIterator it(info.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status;
        if (!pattern.match(it.fileName()).hasMatch() || ::lstat(QFile::encodeName(path).constData(), &status) != 0
            || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 0777) != 0600)
            continue;
        QFile::remove(path);
    }
}

// An entry of the archive a packing replaces.
struct PackedBefore
{
    qint64 size = 0;
    quint32 crc = 0;
    QDateTime time;
};

// What the archive at path held, by entry name; nothing when there is none or it cannot be read.
std::map<QString, PackedBefore> packedBefore(const QString& path)
{
    std::map<QString, PackedBefore> found;
    if (!QFileInfo(path).isFile())
        return found;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return found;
    for (const QuaZipFileInfo64& info : zip.getFileInfoList64())
        found.emplace(info.name, PackedBefore{static_cast<qint64>(info.uncompressedSize), info.crc, info.dateTime});
    zip.close();
    return found;
}

// The CRC-32 of a file as a zip entry records it, or nothing when it cannot be read whole.
std::optional<quint32> fileCrc(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    boost::crc_32_type crc;
    while (!in.atEnd()) {
        const QByteArray block = in.read(blockSize);
        if (block.isEmpty())
            return std::nullopt;
        crc.process_bytes(block.constData(), static_cast<std::size_t>(block.size()));
    }
    return static_cast<quint32>(crc.checksum());
}

} // namespace

QStringList extractArchive(const QString& archive, const QString& target, const ExtractionLimits& limits,
                           const std::atomic<bool>* cancelled)
{
    ZipLayout layout(archive, limits);

    QuaZip zip(&layout.file());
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

    const bool targetExisted = QFileInfo(target).isDir();
    if (!QDir().mkpath(target))
        throw ArchiveError("Could not create folder " + quoted(target) + " to unpack " + quoted(archive));
    const QString root = QFileInfo(target).canonicalFilePath();

    QStringList written;
    QStringList folders; // created here, removed again on failure
    std::error_code folderError;
    const auto makeFolders = [&](const QString& folder) {
        QStringList missing;
        for (QString at = folder; at.size() > root.size() && !QFileInfo::exists(at); at = QFileInfo(at).path())
            missing.prepend(at);
        fs::create_directories(fs::path(folder.toStdU16String()), folderError);
        if (folderError)
            return false;
        folders.append(missing);
        return true;
    };
    quint64 budget = limits.maxTotalSize;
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
            if (!makeFolders(parent))
                throw ArchiveError("Could not create folder " + quoted(parent) + " while unpacking " + quoted(archive)
                                   + ": " + folderError.message());
            if (!isInside(root, parent))
                throw ArchiveError("Could not create folder " + quoted(parent) + " while unpacking " + quoted(archive));
            if (folder)
                continue;
            if (QFileInfo(path).isSymLink() || QFileInfo(path).isDir())
                throw ArchiveError("Could not write " + quoted(path) + " while unpacking " + quoted(archive));

            QuaZipFile in(&zip);
            if (!in.open(QIODevice::ReadOnly))
                throw ArchiveError("Could not read entry " + quoted(info.name) + " of archive " + quoted(archive));
            PlainFile out(path);
            if (!out.isOpen())
                throw ArchiveError("Could not write " + quoted(path) + " while unpacking " + quoted(archive) + ": "
                                   + out.reason());
            if (!written.contains(relative))
                written.append(relative);
            copyEntry(in, out, archive, info.name, info.uncompressedSize, budget, cancelled);
            if (!out.close())
                throw ArchiveError("Could not write " + quoted(path) + " while unpacking " + quoted(archive) + ": "
                                   + out.reason());
        }
        if (zip.getZipError() != 0)
            throw ArchiveError("Could not read the entry list of archive " + quoted(archive));
    } catch (...) {
        for (const QString& relative : written)
            QFile::remove(root + QLatin1Char('/') + relative);
        for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
            QDir().rmdir(*folder);
        if (!targetExisted)
            QDir().rmdir(root);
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

void packDirectory(const QString& directory, const QString& archive, const std::function<void()>& written,
                   std::chrono::milliseconds lockTimeout, const std::atomic<bool>* cancelled)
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
    // With the lock held no other packing to this place is alive: its partial
    // files are litter of killed ones.
    tamsor::FileLock lock(QFile::encodeName(archive + QStringLiteral(".lock")).toStdString());
    const auto holder = [&] {
        return quoted(archive) + " is being written by another program"
               + (lock.holderPid() > 0 ? " (process " + std::to_string(lock.holderPid()) + ")" : std::string());
    };
    switch (lock.lock(lockTimeout, cancelled)) {
    case tamsor::FileLock::Result::Locked:
        break;
    case tamsor::FileLock::Result::Busy:
        throw ArchiveBusyError(holder(), lock.holderPid());
    case tamsor::FileLock::Result::Cancelled:
        throw ArchiveCancelled(holder() + ": the wait was cancelled");
    case tamsor::FileLock::Result::Failed:
        if (lock.foundNoFile())
            throw ArchiveError(failure.toStdString() + quoted(archive) + ": its lock file "
                               + quoted(QString::fromStdString(lock.path())) + " cannot be used: " + lock.error());
        throw ArchiveError(failure.toStdString() + quoted(archive) + ": its lock file could not be created ("
                           + lock.error() + ")");
    }
    removePartialArchives(archive);
    QTemporaryFile temporary(archive + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw ArchiveError(failure.toStdString() + quoted(archive) + ": " + temporary.errorString().toStdString());

    PlainDevice device(temporary.handle());
    device.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    const auto writeFailure = [&] {
        return ArchiveError(failure.toStdString() + quoted(archive)
                            + (device.reason().empty() ? std::string() : ": " + device.reason()));
    };
    // An entry whose bytes are those the old archive held keeps its time there, so that packing
    // an unchanged cell again gives back the archive it had, byte for byte.
    const std::map<QString, PackedBefore> before = packedBefore(archive);
    QuaZip zip(&device);
    zip.setAutoClose(false);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw writeFailure();
    for (const Entry& entry : entries) {
        const QString path = QString::fromStdU16String(entry.path.u16string());
        QuaZipNewInfo info(entry.name, path);
        if (const auto old = before.find(entry.name); old != before.end()) {
            if (entry.folder
                || (old->second.size == QFileInfo(path).size() && fileCrc(path) == std::optional(old->second.crc)))
                info.dateTime = old->second.time;
        }
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, info))
            throw writeFailure();
        if (!entry.folder) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                throw ArchiveError("Could not read " + quoted(path) + " to pack it into " + quoted(archive) + ": "
                                   + in.errorString().toStdString());
            while (!in.atEnd()) {
                throwIfCancelled(cancelled, "Packing " + quoted(archive));
                const QByteArray block = in.read(blockSize);
                if (block.isEmpty() && in.error() != QFileDevice::NoError)
                    throw ArchiveError("Could not read " + quoted(path) + " to pack it into " + quoted(archive) + ": "
                                       + in.errorString().toStdString());
                if (out.write(block) != block.size())
                    throw writeFailure();
            }
        }
        out.close();
        if (out.getZipError() != 0)
            throw writeFailure();
    }
    throwIfCancelled(cancelled, "Packing " + quoted(archive));
    zip.close();
    if (zip.getZipError() != 0)
        throw writeFailure();
    // Whatever the disk could not take shows here at the latest, before the old archive goes.
    if (::fsync(temporary.handle()) != 0)
        throw ArchiveError(failure.toStdString() + quoted(archive) + ": " + systemReason(errno));
    device.close();
    temporary.close();

    if (written)
        written();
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

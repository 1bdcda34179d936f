#include "persistence/zip_archive.h"

#include "platform/file_lock.h"
#include "platform/write_back.h"

#include <quazip/quacrc32.h>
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
#include <QStringDecoder>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Files longer than this are stored as they are: deflating them costs about as much as
// exporting the mesh they hold did.
constexpr qint64 storedAbove = 1024 * 1024;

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

// A little-endian field of a zip header.
quint64 number(const QByteArray& bytes, int at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

constexpr int endRecordSize = 22;

// The comment of the end record that closes the open file: the last record whose comment ends
// exactly where the file does. nullopt when the file ends in none, or cannot be read.
std::optional<QByteArray> endComment(QFile& file)
{
    const qint64 size = file.size();
    const qint64 tail = std::min<qint64>(size, maxArchiveComment + endRecordSize);
    if (tail < endRecordSize || !file.seek(size - tail))
        return std::nullopt;
    const QByteArray end = file.read(tail);
    if (end.size() != tail)
        return std::nullopt;
    for (int at = static_cast<int>(end.size()) - endRecordSize; at >= 0; --at)
        if (number(end, at, 4) == 0x06054b50 && at + endRecordSize + number(end, at + 20, 2) == quint64(end.size()))
            return end.mid(at + endRecordSize);
    return std::nullopt;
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
        const quint64 tail = std::min<quint64>(size_, maxArchiveComment + endRecordSize);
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

std::optional<FileIdentity> identityOf(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return std::nullopt;
    constexpr std::int64_t second = 1000000000;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * second + status.st_mtim.tv_nsec;
    identity.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * second + status.st_ctim.tv_nsec;
    return identity;
}

// The regular file at path (not a link to one), or nothing.
std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

std::optional<FileIdentity> openFileIdentity(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

// The archive a packing replaces, open as it was found: its entries, and their stored bytes to
// copy as they are.
class OldArchive
{
public:
    struct Entry
    {
        quint64 size = 0;
        quint32 crc = 0;
        QDateTime time;
    };

    explicit OldArchive(const QString& path) : file_(path)
    {
        if (!QFileInfo(path).isFile() || !file_.open(QIODevice::ReadOnly))
            return;
        identity_ = openFileIdentity(file_.handle());
        comment_ = endComment(file_);
        if (!zip_.open(QuaZip::mdUnzip))
            return;
        const QList<QuaZipFileInfo64> infos = zip_.getFileInfoList64();
        if (zip_.getZipError() != 0)
            return;
        for (const QuaZipFileInfo64& info : infos)
            if (!entries_.emplace(info.name, Entry{info.uncompressedSize, info.crc, info.dateTime}).second)
                duplicates_ = true;
        open_ = true;
    }

    // The archive file as it was opened; nothing when there is none.
    const std::optional<FileIdentity>& identity() const { return identity_; }
    // Its own comment, as stored; nothing when it cannot be told.
    const std::optional<QByteArray>& comment() const { return comment_; }

    const Entry* find(const QString& name) const
    {
        if (!open_)
            return nullptr;
        const auto found = entries_.find(name);
        return found == entries_.end() ? nullptr : &found->second;
    }

    // Whether its entries are exactly these names, each once.
    bool holdsExactly(const std::vector<QString>& names) const
    {
        if (!open_ || duplicates_ || names.size() != entries_.size())
            return false;
        return std::all_of(names.begin(), names.end(), [&](const QString& name) { return entries_.count(name) > 0; });
    }

    // Whether the entry's data are the file's bytes, read whole into memory (small files only).
    bool holdsBytes(const QString& name, const QString& path)
    {
        const Entry* entry = find(name);
        if (!entry || duplicates_ || !zip_.setCurrentFile(name, QuaZip::csSensitive))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || static_cast<quint64>(file.size()) != entry->size)
            return false;
        QuaZipFile in(&zip_);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray stored = in.read(static_cast<qint64>(entry->size) + 1);
        in.close();
        return in.getZipError() == 0 && stored == file.readAll();
    }

    // Copies the entry's stored bytes as they are into a new entry of out, described by info.
    // False, with nothing written, when the entry cannot be opened; throws when it cannot be
    // read to its end, and writeFailure() for what the new archive fails to take.
    template <typename Failure>
    bool copyStored(const QString& name, QuaZip& out, QuaZipNewInfo info, const std::atomic<bool>* cancelled,
                    const QString& archive, const Failure& writeFailure)
    {
        const Entry* entry = find(name);
        if (!entry || duplicates_ || !zip_.setCurrentFile(name, QuaZip::csSensitive))
            return false;
        QuaZipFile in(&zip_);
        int method = 0;
        int level = 0;
        if (!in.open(QIODevice::ReadOnly, &method, &level, true))
            return false;
        info.uncompressedSize = static_cast<ulong>(entry->size);
        QuaZipFile copy(&out);
        if (!copy.open(QIODevice::WriteOnly, info, nullptr, entry->crc, method, level, true))
            throw writeFailure();
        quint64 copied = 0;
        for (QByteArray block = in.read(blockSize); !block.isEmpty(); block = in.read(blockSize)) {
            throwIfCancelled(cancelled, "Packing " + quoted(archive));
            copied += static_cast<quint64>(block.size());
            if (copy.write(block) != block.size())
                throw writeFailure();
        }
        if (in.getZipError() != 0 || copied != static_cast<quint64>(in.csize()))
            throw ArchiveError("Could not read entry " + quoted(name) + " of archive " + quoted(archive)
                               + " to copy it into the new one");
        in.close();
        copy.close();
        if (copy.getZipError() != 0)
            throw writeFailure();
        return true;
    }

private:
    QFile file_;
    QuaZip zip_{&file_};
    std::optional<FileIdentity> identity_;
    std::optional<QByteArray> comment_;
    std::map<QString, Entry> entries_;
    bool duplicates_ = false;
    bool open_ = false;
};

// The CRC-32 of a file as a zip entry records it, or nothing when it cannot be read whole.
std::optional<quint32> fileCrc(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QuaCrc32 crc;
    while (!in.atEnd()) {
        const QByteArray block = in.read(blockSize);
        if (block.isEmpty())
            return std::nullopt;
        crc.update(block);
    }
    return crc.value();
}

// A file or folder of a packing, by its entry name.
struct PackEntry
{
    QString name;
    fs::path path;
    bool folder;
    QString file() const { return QString::fromStdU16String(path.u16string()); }
};

// What an entry of a packing takes.
struct PackPlan
{
    // The file as it was found, as long as the entry holds its bytes.
    std::optional<FileIdentity> identity;
    // The old archive's entry holds its bytes, as they are to be stored again.
    bool kept = false;
};

// The old archive's stored bytes as they are when the file is still the one they came from (as
// packed says), or when a small file has the same bytes; else the file packed anew.
std::vector<PackPlan> planPacking(const std::vector<PackEntry>& entries, OldArchive& old, const PackedFolder* packed)
{
    const bool matchesOld = packed && packed->archive && old.identity() && *packed->archive == *old.identity();
    std::vector<PackPlan> plans(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& entry = entries[i];
        PackPlan& plan = plans[i];
        if (entry.folder) {
            plan.kept = old.find(entry.name) != nullptr;
            continue;
        }
        plan.identity = fileIdentity(entry.file());
        if (!plan.identity || !old.find(entry.name))
            continue;
        if (matchesOld) {
            const auto known = packed->files.find(entry.name);
            plan.kept = known != packed->files.end() && known->second == *plan.identity;
        }
        if (!plan.kept && plan.identity->size <= static_cast<quint64>(storedAbove))
            plan.kept = old.holdsBytes(entry.name, entry.file());
    }
    return plans;
}

// Packs the file anew into an entry of zip described by info: stored when it is large, else
// deflated. An entry whose bytes are the old archive's keeps its time there, so that packing an
// unchanged cell again gives back the archive it had, byte for byte.
template <typename Failure>
void packFile(QuaZip& zip, QuaZipNewInfo info, const PackEntry& entry, PackPlan& plan, const OldArchive::Entry* before,
              const QString& archive, const std::atomic<bool>* cancelled, const Failure& writeFailure)
{
    const QString path = entry.file();
    const bool large = plan.identity && plan.identity->size > static_cast<quint64>(storedAbove);
    // A small file was compared with its old entry byte for byte when the packing was planned.
    if (large && before && before->size == plan.identity->size && fileCrc(path) == std::optional(before->crc))
        info.dateTime = before->time;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw ArchiveError("Could not read " + quoted(path) + " to pack it into " + quoted(archive) + ": "
                           + in.errorString().toStdString());
    QuaZipFile out(&zip);
    if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, large ? 0 : Z_DEFLATED, large ? 0 : Z_DEFAULT_COMPRESSION))
        throw writeFailure();
    while (!in.atEnd()) {
        throwIfCancelled(cancelled, "Packing " + quoted(archive));
        const QByteArray block = in.read(blockSize);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            throw ArchiveError("Could not read " + quoted(path) + " to pack it into " + quoted(archive) + ": "
                               + in.errorString().toStdString());
        if (out.write(block) != block.size())
            throw writeFailure();
    }
    out.close();
    if (out.getZipError() != 0)
        throw writeFailure();
    // The entry holds the file as it was found only if nothing wrote it meanwhile.
    if (plan.identity != fileIdentity(path))
        plan.identity.reset();
}

// packDirectory once the archive's lock is held.
bool packUnderLock(const std::vector<PackEntry>& entries, const QString& archive, const std::function<void()>& written,
                   const std::atomic<bool>* cancelled, PackedFolder* packed, const QString& comment)
{
    const std::string failure = "Could not write archive ";
    OldArchive old(archive);
    std::vector<PackPlan> plans = planPacking(entries, old, packed);
    const auto remember = [&](const std::optional<FileIdentity>& packedArchive) {
        if (!packed)
            return;
        packed->archive = packedArchive;
        packed->files.clear();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (plans[i].identity)
                packed->files.emplace(entries[i].name, *plans[i].identity);
    };
    std::vector<QString> names;
    for (const PackEntry& entry : entries)
        names.push_back(entry.name);
    const bool commentStays = comment.isEmpty() || old.comment() == comment.toUtf8();
    if (commentStays && old.holdsExactly(names)
        && std::all_of(plans.begin(), plans.end(), [](const PackPlan& plan) { return plan.kept; })) {
        // Every entry would be written as the archive holds it already: it stays as it is.
        throwIfCancelled(cancelled, "Packing " + quoted(archive));
        if (written)
            written();
        remember(old.identity());
        return false;
    }

    QTemporaryFile temporary(archive + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        throw ArchiveError(failure + quoted(archive) + ": " + temporary.errorString().toStdString());

    PlainDevice device(temporary.handle());
    device.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    const auto writeFailure = [&] {
        return ArchiveError(failure + quoted(archive)
                            + (device.reason().empty() ? std::string() : ": " + device.reason()));
    };
    QuaZip zip(&device);
    zip.setAutoClose(false);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw writeFailure();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& entry = entries[i];
        QuaZipNewInfo info(entry.name, entry.file());
        const OldArchive::Entry* before = old.find(entry.name);
        if (before && (entry.folder || plans[i].kept))
            info.dateTime = before->time;
        if (entry.folder) {
            QuaZipFile out(&zip);
            if (!out.open(QIODevice::WriteOnly, info))
                throw writeFailure();
            out.close();
            if (out.getZipError() != 0)
                throw writeFailure();
        } else if (!plans[i].kept || !old.copyStored(entry.name, zip, info, cancelled, archive, writeFailure)) {
            packFile(zip, info, entry, plans[i], before, archive, cancelled, writeFailure);
            // The disk takes a large file while the next ones are packed: the sync finds less to wait for.
            if (plans[i].identity && plans[i].identity->size > static_cast<quint64>(storedAbove))
                tamsor::startWriteBack(fs::path(temporary.fileName().toStdU16String()));
        }
    }
    throwIfCancelled(cancelled, "Packing " + quoted(archive));
    // Written as UTF-8, since the archive is in UTF-8 mode.
    if (!comment.isEmpty())
        zip.setComment(comment);
    zip.close();
    if (zip.getZipError() != 0)
        throw writeFailure();
    // Whatever the disk could not take shows here at the latest, before the old archive goes.
    if (::fsync(temporary.handle()) != 0)
        throw ArchiveError(failure + quoted(archive) + ": " + systemReason(errno));
    const std::optional<FileIdentity> made = openFileIdentity(temporary.handle());
    device.close();
    temporary.close();

    if (written)
        written();
    // An archive keeps its permissions when it is replaced; a new one gets the usual ones.
    const QFileInfo replaced(archive);
    std::error_code ec;
    QFile::setPermissions(temporary.fileName(), replaced.exists() ? replaced.permissions()
                                                                  : QFile::ReadOwner | QFile::WriteOwner
                                                                        | QFile::ReadGroup | QFile::ReadOther);
    fs::rename(fs::path(temporary.fileName().toStdU16String()), fs::path(archive.toStdU16String()), ec);
    if (ec)
        throw ArchiveError(failure + quoted(archive) + ": " + ec.message());
    // The archive as it now lies (its permissions and the rename changed it), if it is the one made here.
    const std::optional<FileIdentity> now = fileIdentity(archive);
    remember(now && made && now->device == made->device && now->inode == made->inode ? now : std::nullopt);
    return true;
}

} // namespace

QStringList extractArchive(const QString& archive, const QString& target, const ExtractionLimits& limits,
                           const std::atomic<bool>* cancelled, PackedFolder* packed)
{
    if (packed)
        *packed = {};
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
    if (packed) {
        // Only entries named as a packing names them, each once: their files hold their bytes.
        std::map<QString, int> named;
        for (const QuaZipFileInfo64& info : entries)
            ++named[info.name];
        packed->archive = openFileIdentity(layout.file().handle());
        for (const QString& relative : written)
            if (named[relative] == 1)
                if (const std::optional<FileIdentity> file = fileIdentity(root + QLatin1Char('/') + relative))
                    packed->files.emplace(relative, *file);
    }
    return written;
}

std::optional<QString> readArchiveComment(const QString& archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QByteArray> bytes = endComment(file);
    if (!bytes)
        return std::nullopt;
    // Stateless: a sequence cut short at the end is an error too, not a state to go on from.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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

bool packDirectory(const QString& directory, const QString& archive, const std::function<void()>& written,
                   std::chrono::milliseconds lockTimeout, const std::atomic<bool>* cancelled, PackedFolder* packed,
                   const QString& comment)
{
    if (comment.toUtf8().size() > maxArchiveComment
        || std::any_of(comment.begin(), comment.end(), [](QChar c) { return c.unicode() < 0x20; }))
        throw ArchiveError("Could not write archive " + quoted(archive) + ": its comment is longer than "
                           + std::to_string(maxArchiveComment) + " bytes or holds a control character");
    const fs::path root(directory.toStdU16String());
    std::vector<PackEntry> entries;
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
    std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });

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
    return packUnderLock(entries, archive, written, cancelled, packed, comment);
}

} // namespace editor

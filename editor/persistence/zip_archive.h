#pragma once

#include "model/cell_transaction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <stdexcept>

namespace editor {

// Why an archive could not be read or written; the text names the archive
// and, where there is one, the entry.
class ArchiveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Another live process kept the archive's lock for the whole wait.
class ArchiveBusyError : public ArchiveError
{
public:
    ArchiveBusyError(const std::string& message, std::int64_t holderPid) : ArchiveError(message), holderPid_(holderPid)
    {}
    // As the lock file says; 0 when it does not.
    std::int64_t holderPid() const { return holderPid_; }

private:
    std::int64_t holderPid_;
};

// The caller's flag stopped the unpacking or packing; nothing of it is left.
class ArchiveCancelled : public ArchiveError
{
public:
    using ArchiveError::ArchiveError;
};

// Cell and preset archives are zip files of a cell directory, named relative
// to it. They arrive from other people and the preset service, so nothing in
// one may reach outside the folder it is unpacked into.

// A file as the system last saw it. A save writes every file of a cell anew
// and renames it into place, so a file written again is another one; a file
// that is left alone stays the same.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // Nanoseconds since the epoch.
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const FileIdentity&) const = default;
};

// How a folder matched an archive when one was last unpacked from or packed
// into the other: the archive file as it was then and, by entry name, the
// folder's file that held that entry's bytes. With it, packing the folder into
// the same archive again copies the entries of the files that are still those
// as the archive stores them, and leaves the archive as it is when every entry
// would be written again as it stands. A file written again in place, to the
// same length within the file system's time stamp resolution, would pass for
// the same: whoever keeps one writes its files anew and renames them into place.
struct PackedFolder
{
    std::optional<FileIdentity> archive;
    std::map<QString, FileIdentity> files;
};

// Bounds of an extraction: archives can claim little and unpack a lot.
struct ExtractionLimits
{
    quint64 maxTotalSize = quint64(4) << 30; // bytes, all entries together
    quint32 maxEntries = 100000;
};

// Unpacks the archive below target (created when missing) and returns the
// relative paths of the files written. The entry list is checked before
// anything is written: an entry that is a symbolic link, has an absolute name
// or a drive letter, or climbs with "..", entries whose data overlap one
// another or the entry list, a local header that disagrees with the entry
// list, more entries or more bytes in all than the limits allow, each fail
// the whole extraction. So does an entry that unpacks to more than it
// declares. On any failure the files and folders written are removed again. cancelled, when
// given, is polled between blocks: once set, the extraction ends with ArchiveCancelled.
// packed, when given, is set to how target matches the archive (emptied on failure).
QStringList extractArchive(const QString& archive, const QString& target, const ExtractionLimits& limits = {},
                           const std::atomic<bool>* cancelled = nullptr, PackedFolder* packed = nullptr);

// The bytes of one file entry, for reading "preset.json" without unpacking.
// nullopt when the archive cannot be opened or has no such entry; an entry
// larger than maxSize, or a link, throws.
std::optional<QByteArray> readArchiveEntry(const QString& archive, const QString& entry, qint64 maxSize);

// The longest comment of an archive as a whole, in bytes of UTF-8: its end record counts it in 16 bits.
constexpr qsizetype maxArchiveComment = 65535;

// The archive's own comment (not an entry's); empty when it has none. nullopt when the file
// cannot be read, ends in no end record that its comment closes, or the comment is no UTF-8.
std::optional<QString> readArchiveComment(const QString& archive);

// Packs every file and folder below directory, named relative to it with no
// enclosing folder, into a new file beside archive that replaces archive only
// once it is complete; on any failure the old archive is left as it was and
// the new file removed. A symbolic link in the directory fails the packing.
// Runs under a lock file beside the archive ("<archive>.lock"), which a live
// packing holds and a dead one cannot: a live holder is waited for at most
// lockTimeout, then ArchiveBusyError. Holding it, the packing removes the
// partial files ("<archive>.XXXXXX", owned by this user) that killed packings
// to the same place left.
// written, when given, is called once the new file is complete, before it
// replaces the archive: what it throws ends the packing with the old archive in place.
// cancelled, when given, is polled between blocks and while the lock is waited for: once set, the packing ends with
// ArchiveCancelled and the same outcome.
// An entry keeps the time the old archive gave it when its bytes are the same.
// Files up to a MiB are deflated; larger ones, the meshes of a cell for the
// most part, are stored as they are: deflating a mesh file costs about as much
// as exporting the mesh did, and a save would take twice as long.
// packed, when given, says how the folder matched the archive when one was
// last unpacked from or packed into the other, and is updated: an entry whose
// file is still the one it held is copied as the old archive stores it, not
// compressed again; small files written again are compared with their entries
// byte for byte. When every entry is the same as in the archive on disk, the
// archive is left as it is (written is still called) and false is returned;
// otherwise true once the new archive is in place.
// comment, when not empty, becomes the archive's own comment, and an archive with another one is
// written again for it. It must take at most maxArchiveComment bytes of UTF-8 and hold no control
// character (readers look for the end record from the file's end, and must not find one inside
// it), else ArchiveError before anything is written. With none, a new archive has no comment,
// and an archive left as it is keeps the one it has: a comment alone is no reason to write it.
bool packDirectory(const QString& directory, const QString& archive, const std::function<void()>& written = {},
                   std::chrono::milliseconds lockTimeout = tamsor::defaultCellLockTimeout,
                   const std::atomic<bool>* cancelled = nullptr, PackedFolder* packed = nullptr,
                   const QString& comment = {});

} // namespace editor

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace editor {

// Why an archive could not be read or written; the text names the archive
// and, where there is one, the entry.
class ArchiveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Cell and preset archives are zip files of a cell directory, named relative
// to it. They arrive from other people and the preset service, so nothing in
// one may reach outside the folder it is unpacked into.

// Unpacks the archive below target (created when missing) and returns the
// relative paths of the files written. The entry list is checked before
// anything is written: an entry that is a symbolic link, has an absolute name
// or a drive letter, or climbs with "..", fails the whole extraction. When an
// entry cannot be read or written the files written so far are removed again.
QStringList extractArchive(const QString& archive, const QString& target);

// The bytes of one file entry, for reading "preset.json" without unpacking.
// nullopt when the archive cannot be opened or has no such entry; an entry
// larger than maxSize, or a link, throws.
std::optional<QByteArray> readArchiveEntry(const QString& archive, const QString& entry, qint64 maxSize);

// Packs every file and folder below directory, named relative to it with no
// enclosing folder, into a new file beside archive that replaces archive only
// once it is complete; on any failure the old archive is left as it was and
// the new file removed. A symbolic link in the directory fails the packing.
void packDirectory(const QString& directory, const QString& archive);

} // namespace editor

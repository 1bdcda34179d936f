#pragma once

// The parts of saving a cell that need no window: what one save yields, the
// name proposed for a new archive, the checks of a folder chosen for a cell
// directory, and the files of autosave and recovery.

#include <QString>
#include <QStringList>

#include <functional>

class QFileInfo;

namespace editor {

namespace urdf {
class Project;
struct SaveOptions;
} // namespace urdf

// What one background save yields: success, or the text of the failure.
// Each save carries its own, so nothing is shared with the thread that waits.
struct CellSaveResult
{
    bool saved = false;
    QString error;
    // The user stopped the save before its commit point: the cell on disk is as it was.
    bool cancelled = false;
};

// "<name> v<version>.kxmodel" as one file name: "/", "\", control characters
// and NUL become "_", leading dots are dropped and the name is cut to at most
// 200 bytes of UTF-8 (the suffix kept), so it always stays inside the folder
// it is proposed in.
QString proposedArchiveName(const QString& name, const QString& version);

// Whether the folder already holds a cell ("model.urdf").
bool folderHoldsCell(const QString& folder);
// Whether the folder holds anything that is not hidden.
bool folderHasVisibleEntries(const QString& folder);

// Who may recover a leftover autosave file; by default its owner is the current user.
using AutosaveOwnerCheck = std::function<bool(const QFileInfo&)>;
bool ownedByCurrentUser(const QFileInfo& file);

// The leftover autosave files in folder that may be offered, newest first:
// "rigwright-autosave-*.kxmodel", regular files (never links) that pass the
// owner check, except those named in skip (files of windows still open).
QStringList recoverableAutosaveFiles(const QString& folder, const QStringList& skip,
                                     const AutosaveOwnerCheck& owned = ownedByCurrentUser);

// Creates folder (and its parents) when missing and makes it private to its
// owner (0700); false when it cannot be made so.
bool makePrivateFolder(const QString& folder);

// The comment of an autosave archive, which carries the name of the cell it was taken from (at
// most 4096 bytes of it in UTF-8, cut between characters) outside the cell's files: recovery
// gives the name back, and nothing else reads it. Empty for an empty name.
QString autosaveComment(const QString& cellName);
// The name such a comment carries; empty for a comment that is damaged or foreign, or names
// nothing. It is text to show, never a path.
QString autosavedCellName(const QString& comment);
// The name the comment of the autosave archive at autosaveFile carries, as autosavedCellName.
QString recoveredCellName(const QString& autosaveFile);

// Writes a cell archive of project to path: into a private temporary file
// beside it, then renamed over it, so the file is always whole and readable
// by its owner only. Returns the failure text, or empty after success.
QString writeAutosave(urdf::Project& project, const urdf::SaveOptions& options, const QString& path);

} // namespace editor

#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace editor {

// Archives are unpacked into folders of their own inside one folder of the
// user's that nobody else can reach or plant: "rigwright" in the user's
// runtime folder ($XDG_RUNTIME_DIR), mode 0700, or, when there is no runtime
// folder, a folder "rigwright-<pid>-XXXXXX" that mkdtemp makes in the
// temporary folder for this process. Never a fixed name in a shared folder.
// Each extraction folder is named "<pid>-XXXXXX" after the process that
// holds it.

// The user's folder, created when missing; empty when it cannot be used,
// with the folder and the reason in error.
QString extractionRoot(QString* error = nullptr);

// A new extraction folder below root (the user's folder by default), removed
// with everything in it when the pointer goes. Invalid when it could not be
// made; error then names the folder and the reason.
std::unique_ptr<QTemporaryDir> makeExtractionFolder(const QString& root = {}, QString* error = nullptr);

// Makes folder (and its parents) when missing and checks that it is a folder
// of this user's, not a link, that nobody else can enter (mode 0700, set when
// it is wider). Empty when it can be used, else the folder and the reason.
QString makeUserPrivateFolder(const QString& folder);

// Removes the extraction folders below root (the user's folder by default)
// whose process is gone, as a killed program leaves them, and by default also
// the per-process folders of gone processes in the temporary folder; returns
// how many folders went.
int removeOrphanedExtractionFolders(const QString& root = {});

} // namespace editor

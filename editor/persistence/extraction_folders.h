#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace editor {

// Archives are unpacked into folders of their own inside one folder of the
// user's, "rigwright-<uid>" in the temporary folder, mode 0700: the temporary
// folder is shared with other users. Each is named "<pid>-XXXXXX" after the
// process that holds it.

// The user's folder, created when missing; empty when it cannot be made or
// is not a private folder of this user.
QString extractionRoot();

// A new extraction folder below root (the user's folder by default), removed
// with everything in it when the pointer goes. Invalid when it could not be made.
std::unique_ptr<QTemporaryDir> makeExtractionFolder(const QString& root = {});

// Removes the extraction folders below root (the user's folder by default)
// whose process is gone, as a killed program leaves them; returns how many.
int removeOrphanedExtractionFolders(const QString& root = {});

} // namespace editor

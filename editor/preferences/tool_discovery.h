#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace editor {

// The mesh editor's executable: "blender" on PATH, else the newest version
// found in the usual install folders; empty when there is none. Looked up
// afresh at every call.
std::string findBlenderExecutable();
// The same search with an explicit PATH and install folders. An install
// folder holds one sub-folder per version whose name contains
// "blender-<major>.<minor>" (letter case ignored) with the executable inside.
std::string findBlenderExecutable(const QString& path, const QStringList& installFolders);
std::string defaultMeshEditorPath();

// The names of the sub-folders of folder that are ROS distributions, in
// case-insensitive name order; empty for a file-system root.
QStringList listRosDistributions(const QString& folder);
// Holds "setup.sh", "local_setup.sh" and "setup.bash" (exact case).
bool isRosDistribution(const QString& folder);
// Some sub-folder is a distribution (also true for a catkin workspace, through "devel").
bool isRosLocation(const QString& folder);

} // namespace editor

#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace editor {

// The mesh editor's executable: "blender" on PATH, else the newest version
// found in the usual install roots; empty when there is none. Looked up
// afresh at every call.
std::string findBlenderExecutable();
// The same search with an explicit PATH, install roots and executable name.
// An install root holds one folder per version whose name contains the
// executable name, a space or a dash and "<major>.<minor>", letter case
// ignored and with any text around it ("blender-4.1.0-linux-x64",
// "Blender 4.2 LTS"). The highest version whose folder holds a regular,
// executable file of that name wins, compared numerically (4.10 above 4.9).
std::string findBlenderExecutable(const QString& path, const QStringList& installRoots,
                                  const QString& executableName = QStringLiteral("blender"));
std::string defaultMeshEditorPath();

// The names of the sub-folders of folder that are ROS distributions, in
// case-insensitive name order; empty for a file-system root.
QStringList listRosDistributions(const QString& folder);
// Holds "setup.sh", "local_setup.sh" and "setup.bash" (exact case).
bool isRosDistribution(const QString& folder);
// Some sub-folder is a distribution (also true for a catkin workspace, through "devel").
bool isRosLocation(const QString& folder);

} // namespace editor

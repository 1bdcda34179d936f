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
// case-insensitive name order, then the system distribution's name when the
// folder is a system prefix; empty for a file-system root.
QStringList listRosDistributions(const QString& folder);
// ROS as Debian installs it: the tools in the prefix's "bin" ("/usr/bin/rospack"),
// no setup script, the package path set up by the system.
bool isSystemRosPrefix(const QString& folder);
// The name such an installation gives itself (Debian's "Debian"), else "system".
// It stands for the prefix itself, which is no sub-folder.
QString systemRosDistributionName();
// Holds "setup.sh", "local_setup.sh" and "setup.bash" (exact case).
bool isRosDistribution(const QString& folder);
// Some sub-folder is a distribution (also true for a catkin workspace, through
// "devel"), or the folder is a system prefix.
bool isRosLocation(const QString& folder);
// Holds a ROS package ("package.xml") in itself or a few folders below: a
// folder that ROS_PACKAGE_PATH could name. The search is bounded.
bool holdsRosPackages(const QString& folder);

} // namespace editor

#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace editor {

class Preferences;

// What the ROS integration takes from the user's preferences, read once by
// the application and handed down with each load, save or dialog.
struct RosEnvironment
{
    // The chosen distribution's folder; empty when none is installed.
    QString distributionPath;
    // Catkin workspaces and folders of packages, in stored order.
    QStringList catkinPaths;
    // "Name <address>", written into new packages.
    QString author;
    // The mesh library's export format for mesh files written into packages.
    std::string meshFormatId;
    // Where the editor keeps xacro's expansions of the descriptions it
    // imports, never in a package; empty: defaultXacroExpansionFolder.
    QString expansionFolder;

    // The folders whose "setup.bash" is sourced before every tool: the
    // distribution folder when it has one, then the "devel" folder of every
    // workspace that holds a ROS installation. Empty when there is none: the
    // tools then run from PATH with the environment the editor has.
    QStringList setupDirectories() const;
    // The entries of catkinPaths that are searched for packages themselves,
    // as entries of ROS_PACKAGE_PATH: existing folders whose own setup
    // script is not sourced (plain folders of packages, workspaces not built
    // yet). A folder whose name holds ':' cannot be such an entry and is left
    // out.
    QStringList packageFolders() const;
};

RosEnvironment rosEnvironment(const Preferences& preferences);

// "xacro" in the user's own cache folder of the editor.
QString defaultXacroExpansionFolder();

} // namespace editor

/*
 * Turns the stored preferences into a RosEnvironment and sorts its paths on each call, by checking
 * the disk, into setup folders to source and plain package folders, the second list leaving out
 * workspaces already in the first.
 */
#include "ros/ros_environment.h"

#include "preferences/preferences.h"
#include "preferences/tool_discovery.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace editor {

namespace {

bool holdsSetupScript(const QString& folder)
{
    // Without the empty check, an unset path would test "/setup.bash" at the filesystem root.
    return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("/setup.bash")).isFile();
}

} // namespace

QStringList RosEnvironment::setupDirectories() const
{
    QStringList directories;
    // ROS as Debian installs it has no setup script: its tools are on PATH.
    if (holdsSetupScript(distributionPath))
        directories.append(distributionPath);
    for (const QString& workspace : catkinPaths) {
        if (workspace.isEmpty() || !isRosLocation(workspace))
            continue;
        const QString devel = workspace + QDir::separator() + QStringLiteral("devel");
        if (holdsSetupScript(devel))
            directories.append(devel);
    }
    return directories;
}

QStringList RosEnvironment::packageFolders() const
{
    const QStringList sourced = setupDirectories();
    QStringList folders;
    for (const QString& entry : catkinPaths) {
        if (entry.isEmpty() || entry.contains(QLatin1Char(':')) || !QFileInfo(entry).isDir())
            continue;
        // Compares text, so this must join the raw entry exactly as setupDirectories does; for
        // "/home/u/ws" both give "/home/u/ws/devel". Making the entry absolute first would miss
        // relative ones.
        if (sourced.contains(entry + QDir::separator() + QStringLiteral("devel")))
            continue;
        folders.append(QFileInfo(entry).absoluteFilePath());
    }
    return folders;
}

RosEnvironment rosEnvironment(const Preferences& preferences)
{
    // Values fill the fields by declaration order; swapping two QString fields in the struct would
    // still compile.
    return {preferences.rosDistributionPath(), preferences.catkinPaths(), preferences.author(),
            preferences.meshFormatAssimpId().toStdString(), defaultXacroExpansionFolder()};
}

QString defaultXacroExpansionFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/xacro");
}

} // namespace editor

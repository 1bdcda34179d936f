#include "ros/ros_environment.h"

#include "preferences/preferences.h"
#include "preferences/tool_discovery.h"

#include <QDir>

namespace editor {

QStringList RosEnvironment::setupDirectories() const
{
    QStringList directories{distributionPath};
    for (const QString& workspace : catkinPaths) {
        if (workspace.isEmpty() || !isRosLocation(workspace))
            continue;
        directories.append(workspace + QDir::separator() + QStringLiteral("devel"));
    }
    return directories;
}

RosEnvironment rosEnvironment(const Preferences& preferences)
{
    return {preferences.rosDistributionPath(), preferences.catkinPaths(), preferences.author(),
            preferences.meshFormatAssimpId().toStdString()};
}

} // namespace editor

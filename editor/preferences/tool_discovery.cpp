#include "preferences/tool_discovery.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <map>
#include <utility>

namespace editor {

namespace {

const QString blenderName = QStringLiteral("blender");

// Folders that hold unpacked release archives ("blender-4.1.0-linux-x64").
QStringList usualInstallFolders()
{
    return {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/.local/opt"),
            QDir::homePath() + QStringLiteral("/Applications"), QStringLiteral("/usr/local")};
}

QStringList subFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

} // namespace

std::string findBlenderExecutable(const QString& path, const QStringList& installFolders)
{
    const QString onPath =
        QStandardPaths::findExecutable(blenderName, path.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    if (!onPath.isEmpty())
        return QDir::toNativeSeparators(onPath).toStdString();

    static const QRegularExpression pattern(QStringLiteral("blender-(\\d+)\\.(\\d+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Newest first; within one folder a later entry of the same version wins.
    std::map<std::pair<int, int>, QString, std::greater<>> candidates;
    for (const QString& folder : installFolders) {
        for (const QString& name : subFolders(folder)) {
            const QRegularExpressionMatch match = pattern.match(name);
            if (!match.hasMatch())
                continue;
            bool majorOk = false;
            bool minorOk = false;
            const int major = match.captured(1).toInt(&majorOk);
            const int minor = match.captured(2).toInt(&minorOk);
            if (!majorOk || !minorOk)
                continue;
            candidates[{major, minor}] = folder + QLatin1Char('/') + name + QLatin1Char('/') + blenderName;
        }
    }
    for (const auto& [version, candidate] : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return QDir::toNativeSeparators(candidate).toStdString();
    }
    return {};
}

std::string findBlenderExecutable()
{
    return findBlenderExecutable(qEnvironmentVariable("PATH"), usualInstallFolders());
}

std::string defaultMeshEditorPath()
{
    return findBlenderExecutable();
}

bool isRosDistribution(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    return entries.contains(QStringLiteral("setup.sh")) && entries.contains(QStringLiteral("local_setup.sh"))
           && entries.contains(QStringLiteral("setup.bash"));
}

QStringList listRosDistributions(const QString& folder)
{
    if (QDir(folder).isRoot())
        return {};
    QStringList distributions;
    for (const QString& name : subFolders(folder)) {
        if (isRosDistribution(folder + QLatin1Char('/') + name))
            distributions.append(name);
    }
    return distributions;
}

bool isRosLocation(const QString& folder)
{
    const QStringList names = subFolders(folder);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return isRosDistribution(folder + QLatin1Char('/') + name); });
}

} // namespace editor

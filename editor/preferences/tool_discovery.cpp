#include "preferences/tool_discovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <map>
#include <utility>

namespace editor {

namespace {

// Where unpacked release archives ("blender-4.1.0-linux-x64") usually go.
QStringList usualInstallRoots()
{
    return {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/.local/opt"),
            QDir::homePath() + QStringLiteral("/Applications"), QStringLiteral("/usr/local")};
}

// Folders only (links to folders count), hidden ones and "." and ".." left out.
QStringList subFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool isExecutableFile(const QString& candidate)
{
    const QFileInfo info(candidate);
    return info.isFile() && info.isExecutable();
}

bool isFileSystemRoot(const QString& folder)
{
    // "/tmp/.." and a link to "/" are the root too.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QDir(canonical.isEmpty() ? folder : canonical).isRoot();
}

} // namespace

std::string findBlenderExecutable(const QString& path, const QStringList& installRoots, const QString& executableName)
{
    const QString onPath =
        QStandardPaths::findExecutable(executableName, path.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    if (!onPath.isEmpty())
        return QDir::toNativeSeparators(onPath).toStdString();

    const QRegularExpression pattern(QRegularExpression::escape(executableName) + QStringLiteral("[ -](\\d+)\\.(\\d+)"),
                                     QRegularExpression::CaseInsensitiveOption);
    // Newest first; for one version the folder seen last is tried first, and
    // an older folder of the same version is still a fallback when the later
    // one lacks the program.
    std::map<std::pair<int, int>, QStringList, std::greater<>> candidates;
    for (const QString& root : installRoots) {
        for (const QString& name : subFolders(root)) {
            const QRegularExpressionMatch match = pattern.match(name);
            if (!match.hasMatch())
                continue;
            bool majorOk = false;
            bool minorOk = false;
            const int major = match.captured(1).toInt(&majorOk);
            const int minor = match.captured(2).toInt(&minorOk);
            if (!majorOk || !minorOk)
                continue;
            candidates[{major, minor}].prepend(root + QLatin1Char('/') + name + QLatin1Char('/') + executableName);
        }
    }
    for (const auto& [version, paths] : candidates) {
        for (const QString& candidate : paths) {
            if (isExecutableFile(candidate))
                return QDir::toNativeSeparators(candidate).toStdString();
        }
    }
    return {};
}

std::string findBlenderExecutable()
{
    return findBlenderExecutable(qEnvironmentVariable("PATH"), usualInstallRoots());
}

std::string defaultMeshEditorPath()
{
    return findBlenderExecutable();
}

bool isRosDistribution(const QString& folder)
{
    // Typing a location looks at every subfolder on each keystroke: ask for the three names alone
    // rather than listing each folder.
    const QString prefix = folder + QLatin1Char('/');
    return QFileInfo::exists(prefix + QStringLiteral("setup.sh"))
           && QFileInfo::exists(prefix + QStringLiteral("local_setup.sh"))
           && QFileInfo::exists(prefix + QStringLiteral("setup.bash"));
}

bool isSystemRosPrefix(const QString& folder)
{
    const QFileInfo tool(folder + QStringLiteral("/bin/rospack"));
    return !folder.isEmpty() && tool.isFile() && tool.isExecutable();
}

QString systemRosDistributionName()
{
    // Debian's ROS names itself in the profile its packages install.
    QFile profile(QStringLiteral("/etc/catkin/profile.d/1.ros_distro.sh"));
    if (profile.open(QIODevice::ReadOnly)) {
        static const QRegularExpression line(QStringLiteral("^export ROS_DISTRO=([A-Za-z0-9_.-]+)$"),
                                             QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(profile.readAll()));
        if (match.hasMatch())
            return match.captured(1);
    }
    return QStringLiteral("system");
}

QStringList listRosDistributions(const QString& folder)
{
    if (isFileSystemRoot(folder))
        return {};
    QStringList distributions;
    for (const QString& name : subFolders(folder)) {
        if (isRosDistribution(folder + QLatin1Char('/') + name))
            distributions.append(name);
    }
    if (isSystemRosPrefix(folder)) {
        const QString name = systemRosDistributionName();
        if (!distributions.contains(name))
            distributions.append(name);
    }
    return distributions;
}

bool holdsRosPackages(const QString& folder)
{
    // Packages lie near the top of such a folder; a deep or huge tree is no
    // folder of packages, and the search must not stall the dialog on it.
    constexpr int maxDepth = 4;
    constexpr int maxFolders = 2000;
    QStringList level{folder};
    int visited = 0;
    for (int depth = 0; depth <= maxDepth && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& candidate : level) {
            if (QFileInfo(candidate + QStringLiteral("/package.xml")).isFile())
                return true;
            if (++visited > maxFolders)
                return false;
            for (const QString& name : subFolders(candidate)) {
                if (!name.startsWith(QLatin1Char('.')))
                    next.append(candidate + QLatin1Char('/') + name);
            }
        }
        level = next;
    }
    return false;
}

bool isRosLocation(const QString& folder)
{
    const QStringList names = subFolders(folder);
    return isSystemRosPrefix(folder) || std::any_of(names.begin(), names.end(), [&](const QString& name) {
               return isRosDistribution(folder + QLatin1Char('/') + name);
           });
}

} // namespace editor

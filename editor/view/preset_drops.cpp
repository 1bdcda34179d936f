/*
 * Copies a dropped preset file into the local preset folder and answers with its id. The copy runs
 * on the calling thread, so it has ended before the worker task starts. That task looks for the
 * file on disk and builds the id from its path.
 */
#include "view/preset_drops.h"

#include "log/log.h"
#include "concurrent/user_file_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace editor {

PresetDrops::~PresetDrops() = default;

bool copyPresetFile(const QString& source, const QString& presetFolder, QString* target)
{
    const QFileInfo sourceInfo(source);
    // isFile() follows links, so a link to a regular file needs its own test.
    if (!sourceInfo.isFile() || sourceInfo.isSymLink() || presetFolder.isEmpty())
        return false;
    const QDir folder(presetFolder);
    const QString fileName = sourceInfo.fileName();
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return false;
    const QString destination = QDir::cleanPath(folder.absoluteFilePath(fileName));
    // Cleaned like the destination, because the check below compares the paths as text.
    const QString root = QDir::cleanPath(folder.absolutePath());
    // Only a direct child of the preset folder; a name can never lead out of it.
    if (QFileInfo(destination).absolutePath() != root)
        return false;
    // Set before the copy: a caller may hold a path although false is returned.
    if (target)
        *target = destination;
    // The existing file stays as it is, its content not compared; a directory of that name counts
    // as failure.
    if (QFileInfo::exists(destination))
        return QFileInfo(destination).isFile();
    if (!folder.exists() && !QDir().mkpath(root))
        return false;
    return QFile::copy(sourceInfo.absoluteFilePath(), destination);
}

std::string localPresetId(const QString& presetFolder, const QString& file)
{
    const QFileInfo info(file);
    QString relative = QDir(presetFolder).relativeFilePath(info.absolutePath());
    if (relative.isEmpty())
        relative = QStringLiteral(".");
    // Only the last suffix goes: arm.v2.json directly in the folder gives "./arm.v2".
    return QStringLiteral("%1/%2").arg(relative, info.completeBaseName()).toStdString();
}

LocalPresetDrops::LocalPresetDrops(QString presetFolder) : presetFolder_(std::move(presetFolder)) {}

QFuture<std::string> LocalPresetDrops::importFromFilesystem(const QString& path)
{
    QString target;
    if (!copyPresetFile(path, presetFolder_, &target))
        TAMSOR_LOG(warning) << "Could not copy preset file " << path.toStdString() << " into the preset folder";
    // A copy for the worker, which then needs nothing from this object.
    const QString folder = presetFolder_;
    return tamsor::runOnUserFilePool([folder, target]() -> std::string {
        if (target.isEmpty() || !QFileInfo(target).isFile())
            throw std::runtime_error("The preset file is not in the preset folder");
        return localPresetId(folder, target);
    });
}

void LocalPresetDrops::beginDrag(Document*, SimulationWidget*, const std::string&) {}

} // namespace editor

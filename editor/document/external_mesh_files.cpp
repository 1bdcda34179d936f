#include "document/external_mesh_files.h"

#include <boost/json.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace editor {

namespace json = boost::json;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Actions", text);
}

[[noreturn]] void refuse(const QString& name, const QString& problem)
{
    throw SideFileError(tr("The side file \"%1\" cannot be used: %2").arg(name, problem).toStdString());
}

// Elements 0 to count - 1 of the member, which must be floating-point numbers.
template <int count>
Eigen::Matrix<double, count, 1> numbers(const json::object& root, const char* member, const QString& name)
{
    const json::value* value = root.if_contains(member);
    if (!value || !value->is_array())
        refuse(name, tr("\"%1\" is not an array.").arg(QLatin1String(member)));
    const json::array& array = value->get_array();
    if (array.size() < count)
        refuse(name, tr("\"%1\" holds fewer than %2 numbers.").arg(QLatin1String(member)).arg(count));
    Eigen::Matrix<double, count, 1> result;
    for (int i = 0; i < count; ++i) {
        const json::value& element = array[static_cast<std::size_t>(i)];
        if (!element.is_double() || !std::isfinite(element.get_double()))
            refuse(name,
                   tr("\"%1\" holds something other than finite floating-point numbers.").arg(QLatin1String(member)));
        result[i] = element.get_double();
    }
    return result;
}

} // namespace

QString uuidText(const tamsor::Uuid& uuid)
{
    return QString::fromStdString(boost::uuids::to_string(uuid));
}

std::optional<tamsor::Uuid> parseUuidText(QStringView text)
{
    if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}')
        text = text.mid(1, text.size() - 2);
    // Characters outside Latin-1 become '?', which the parser refuses.
    std::string canonical = text.toLatin1().toStdString();
    if (canonical.size() == 32) {
        for (const std::size_t at : {20, 16, 12, 8})
            canonical.insert(at, 1, '-');
    } else if (canonical.size() != 36) {
        return std::nullopt;
    }
    try {
        return tamsor::parseUuid(canonical);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::string sideFileText(const Eigen::Isometry3d& pose)
{
    const Eigen::Vector3d t = pose.translation();
    const Eigen::Quaterniond q(pose.linear());
    json::object root;
    root["origin"] = json::array{t.x(), t.y(), t.z()};
    root["rotation"] = json::array{q.w(), q.x(), q.y(), q.z()};
    return json::serialize(root);
}

bool writeSideFile(const QString& path, const Eigen::Isometry3d& pose, QString& error)
{
    QSaveFile file(path);
    const std::string text = sideFileText(pose);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit()) {
        error = tr("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

Eigen::Isometry3d parseSideFile(const std::string& text, const QString& name)
{
    boost::system::error_code ec;
    const json::value root = json::parse(text, ec);
    if (ec)
        refuse(name, tr("it is not valid JSON (%1).").arg(QString::fromStdString(ec.message())));
    if (!root.is_object())
        refuse(name, tr("it does not hold a JSON object."));
    const Eigen::Vector3d origin = numbers<3>(root.get_object(), "origin", name);
    const Eigen::Vector4d wxyz = numbers<4>(root.get_object(), "rotation", name);
    Eigen::Quaterniond rotation(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
    const double norm = rotation.norm();
    // A zero quaternion has no rotation; a slightly unnormalised one from a
    // float-precision exporter would shear the body if taken as it is.
    if (!(norm > 0.0) || !std::isfinite(norm))
        refuse(name, tr("\"rotation\" is not a rotation."));
    rotation.coeffs() /= norm;
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = rotation.toRotationMatrix();
    pose.translation() = origin;
    return pose;
}

Eigen::Isometry3d readSideFile(const QString& path)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(name, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        refuse(name, file.errorString());
    return parseSideFile(bytes.toStdString(), name);
}

QStringList expandPlaceholders(const QStringList& entries, const QString& app, const QString& dir, const QString& rwDir)
{
    QStringList expanded;
    expanded.reserve(entries.size());
    for (QString entry : entries) {
        entry.replace(QLatin1String("%APP%"), app);
        entry.replace(QLatin1String("%DIR%"), dir);
        entry.replace(QLatin1String("%RW_DIR%"), rwDir);
        expanded.append(entry);
    }
    return expanded;
}

QString scriptsHome(const QString& appDir, const QStringList& dataDirs)
{
    QStringList candidates{appDir, QDir::cleanPath(appDir + QStringLiteral("/../share/rigwright"))};
    for (const QString& dataDir : dataDirs)
        candidates.append(dataDir + QStringLiteral("/rigwright"));
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate + QStringLiteral("/scripts")).isDir())
            return candidate;
    }
    return appDir;
}

QString scriptsHome()
{
    return scriptsHome(QCoreApplication::applicationDirPath(),
                       QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

int runCommand(const QStringList& command)
{
    if (command.isEmpty())
        return 0;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.front(), command.mid(1));
    if (!process.waitForStarted(-1))
        return commandFailedToStart;
    // Nothing is fed to it; a program that reads its input sees the end at once.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::CrashExit)
        return commandCrashed;
    return process.exitCode();
}

void recreateFolder(const QString& dir, const QString& name)
{
    const QString path = dir + QLatin1Char('/') + name;
    const QFileInfo info(path);
    bool removed = true;
    // Following a link here would empty whatever folder it points to.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        removed = QFile::remove(path);
    else if (info.exists())
        removed = QDir(path).removeRecursively();
    if (!removed)
        throw std::runtime_error(tr("Could not remove \"%1\".").arg(QDir::toNativeSeparators(path)).toStdString());
    if (!QDir(dir).mkdir(name))
        throw std::runtime_error(
            tr("Could not create the folder \"%1\".").arg(QDir::toNativeSeparators(path)).toStdString());
}

} // namespace editor

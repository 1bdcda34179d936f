#include "ros/ros_package_serialiser.h"

#include "ros/ros_package_templates.h"
#include "ros/ros_process.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/load_error_text.h"
#include "persistence/resource_writer.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "log/log.h"
#include "units/units.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_export.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "rm/util/file_checks.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace editor {

namespace {

fs::path nativeFromUtf8(const std::string& path)
{
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string utf8FromNative(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool isRosNameByte(char c, bool first)
{
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return alnum || (!first && (c == '_' || c == '-' || c == '.'));
}

// The text after the last '.', or nothing when there is none.
std::string lastSuffix(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}

double lengthFactor(int unit)
{
    return tamsor::lengthUnitFactor(static_cast<tamsor::LengthUnit>(unit));
}

std::string packagePath(const std::string& packageFolder, const std::string& file)
{
    const fs::path path = nativeFromUtf8(file);
    if (path.is_absolute())
        return file;
    return utf8FromNative(nativeFromUtf8(packageFolder) / path);
}

bool hasParentSegment(const fs::path& path)
{
    for (const fs::path& part : path) {
        if (part == "..")
            return true;
    }
    return false;
}

bool isInside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    const fs::path realFolder = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    const fs::path realPath = fs::weakly_canonical(path, error);
    if (error)
        return false;
    const fs::path relative = realPath.lexically_relative(realFolder);
    return !relative.empty() && !hasParentSegment(relative) && !relative.is_absolute();
}

// Letters, digits, '_', '-' and '.' of a file name; others become '_'.
std::string safeFileName(const std::string& name)
{
    std::string result;
    for (char c : name)
        result += (isRosNameByte(c, false) ? c : '_');
    if (result.empty() || result.front() == '.')
        result.insert(result.begin(), '_');
    return result;
}

// Places mesh files in the package being written and names them by
// "package://" references. Meshes of other installed packages are referenced
// as they are; nothing is ever written outside the package folder.
class PackageResourceWriter : public ResourceWriter
{
public:
    PackageResourceWriter(std::string package, std::string packageFolder, RosPackageFinder findPackage,
                          std::string formatId)
        : package_(std::move(package)), folder_(std::move(packageFolder)), findPackage_(std::move(findPackage)),
          formatId_(std::move(formatId))
    {}

    std::string write(const rm::Mesh& mesh) override
    {
        std::string name = mesh.filename();
        std::replace(name.begin(), name.end(), '\\', '/');
        std::string relative = name;
        const auto other = RosResourceLocator::packageName(name);
        if (other) {
            relative = RosResourceLocator::relativePath(name);
            if (*other != package_ && findPackage_) {
                // Another installed package that holds the file keeps it.
                const std::optional<std::string> folder = findPackage_(*other);
                std::error_code error;
                if (folder && fs::is_regular_file(nativeFromUtf8(*folder) / nativeFromUtf8(relative), error))
                    return name;
            }
        }
        fs::path path = nativeFromUtf8(relative);
        const fs::path root = nativeFromUtf8(folder_);
        const bool otherScheme = !other && name.find("://") != std::string::npos;
        if (otherScheme || relative.empty() || path.is_absolute() || path.has_root_name() || hasParentSegment(path)
            || !isInside(root / path, root))
            relative = relocated(name);
        const auto claim = claimed_.emplace(relative, name);
        if (!claim.second && claim.first->second != name)
            relative = relocated(name);
        writeMeshOnce(root / nativeFromUtf8(relative), mesh);
        return RosResourceLocator::packageUri(package_, relative);
    }

private:
    // A file that exists is left as it is. A new one is written beside its
    // place under a name of its own and moved there once complete, so that a
    // failed save never leaves a broken mesh that later saves would keep.
    void writeMeshOnce(const fs::path& target, const rm::Mesh& mesh) const
    {
        std::error_code error;
        if (fs::exists(fs::symlink_status(target, error)))
            return;
        fs::create_directories(target.parent_path(), error);
        std::random_device random;
        const fs::path partial = target.parent_path()
                                 / ("." + utf8FromNative(target.stem()) + ".partial-"
                                    + std::to_string(random() % 1000000) + utf8FromNative(target.extension()));
        try {
            writeMeshFile(utf8FromNative(partial), mesh, scale, {});
            fs::rename(partial, target);
        } catch (...) {
            fs::remove(partial, error);
            throw;
        }
    }

    // "meshes/" with the name's own file name, made safe and unique.
    std::string relocated(const std::string& name)
    {
        const fs::path file = nativeFromUtf8(name).filename();
        std::string stem = safeFileName(utf8FromNative(file.stem()));
        std::string extension = file.has_extension() ? safeFileName(utf8FromNative(file.extension()).substr(1)) : "";
        if (extension.empty()) {
            const auto format = rm::exportFormatForId(formatId_);
            extension = format ? format->fileExtension : "stl";
        }
        std::string relative = "meshes/" + stem + "." + extension;
        for (int number = 2; claimed_.count(relative) && claimed_.at(relative) != name; ++number)
            relative = "meshes/" + stem + "_" + std::to_string(number) + "." + extension;
        claimed_.emplace(relative, name);
        return relative;
    }

    std::string package_;
    std::string folder_;
    RosPackageFinder findPackage_;
    std::string formatId_;
    std::map<std::string, std::string> claimed_;
};

constexpr double radiansPerDegree = M_PI / 180.0;

// Joint limits and velocities of revolute joints written in degrees.
void revoluteLimitsFromDegrees(rm::World& robot)
{
    for (const auto& joint : robot.joints) {
        if (!joint->isRevolute())
            continue;
        joint->lowerLimits *= radiansPerDegree;
        joint->upperLimits *= radiansPerDegree;
        if (std::isfinite(joint->maxVelocity))
            joint->maxVelocity *= radiansPerDegree;
    }
}

// A folder name in src that no package uses, for assembling a new one.
QString stagingName(const QDir& source, const std::string& name)
{
    std::random_device random;
    for (;;) {
        const QString candidate = QStringLiteral(".%1.partial-%2")
                                      .arg(QString::fromStdString(name))
                                      .arg(random() % 1000000, 6, 10, QChar('0'));
        if (!source.exists(candidate))
            return candidate;
    }
}

} // namespace

RosResourceLocator::RosResourceLocator(std::string descriptionPath, RosPackageFinder findPackage)
    : descriptionPath_(std::move(descriptionPath)), findPackage_(std::move(findPackage))
{}

std::optional<std::string> RosResourceLocator::packageName(const std::string& reference)
{
    return editor::packageName(reference);
}

std::string RosResourceLocator::relativePath(const std::string& reference)
{
    return packageRelativePath(reference);
}

std::string RosResourceLocator::packageUri(const std::string& package, const std::string& relativePath)
{
    return makePackageUri(package, relativePath);
}

std::string RosResourceLocator::operator()(const std::string& reference) const
{
    return resolvePackageUri(descriptionPath_, reference, findPackage_);
}

RosPackageSerialiser::RosPackageSerialiser(RosPackageOptions options, RosEnvironment environment)
    : options_(std::move(options)), environment_(std::move(environment))
{}

RosPackageFinder RosPackageSerialiser::makeFinder() const
{
    if (finderFactory_)
        return finderFactory_();
    auto lookup = std::make_shared<RosPackageLookup>(environment_.setupDirectories());
    return [lookup](const std::string& package) { return (*lookup)(package); };
}

std::unique_ptr<urdf::Model> RosPackageSerialiser::loadModel()
{
    return std::make_unique<urdf::Model>(options_.packageName, environment_.author.toStdString());
}

std::unique_ptr<urdf::World> RosPackageSerialiser::loadWorld()
{
    skippedSrdfEntries_.clear();
    const RosPackageFinder finder = makeFinder();
    const std::optional<std::string> folder = finder(options_.packageName);
    if (!folder)
        throw urdf::ProjectLoadError("ROS Package does not exist on the system");

    std::string description = packagePath(*folder, options_.urdfFile);
    if (lastSuffix(description) == "xacro") {
        const std::string output = packagePath(*folder, "model.urdf");
        if (!runXacro(environment_.setupDirectories(), description, output))
            throw urdf::ProjectLoadError(
                "Could not launch the xacro preprocessor. Ensure xacro is installed and added to your PATH.");
        description = output;
    }

    rm::UrdfOptions urdfOptions;
    urdfOptions.loadVisuals = true;
    urdfOptions.allowMissingChildLinks = false;
    urdfOptions.allowBodiesWithoutShape = false;
    urdfOptions.lengthScale = lengthFactor(options_.distanceUnit);
    urdfOptions.scaleMeshes = options_.scaleMeshes;
    urdfOptions.conventions = rm::UrdfConventions::Ros;
    urdfOptions.resourceLocator = RosResourceLocator(description, finder);
    if (const rm::PathKind kind = rm::pathKind(description); kind != rm::PathKind::File)
        throw urdf::ProjectLoadError(description + " " + rm::unreadableBecause(kind));
    std::unique_ptr<rm::World> robot;
    try {
        robot = rm::loadUrdf(description, urdfOptions);
    } catch (const rm::UrdfLoadError& error) {
        throw urdf::ProjectLoadError(locatedLoadError(description, description, error.offset, error.what()));
    }
    if (options_.angleUnit == 0)
        revoluteLimitsFromDegrees(*robot);

    auto context = std::make_unique<rm::PlanningContext>(*robot);
    if (options_.srdfFile) {
        const std::string srdf = packagePath(*folder, *options_.srdfFile);
        if (const rm::PathKind kind = rm::pathKind(srdf); kind != rm::PathKind::File)
            throw urdf::ProjectLoadError(srdf + " " + rm::unreadableBecause(kind));
        try {
            // Group states of prismatic joints are lengths in the package's unit.
            rm::loadSrdf(srdf, *robot, *context, true, &skippedSrdfEntries_, urdfOptions.lengthScale);
        } catch (const rm::SrdfLoadError& error) {
            throw urdf::ProjectLoadError(locatedLoadError(srdf, srdf, error.offset, srdfErrorText(error)));
        }
        for (const std::string& entry : skippedSrdfEntries_)
            tamsor::writeLog(tamsor::warning, "SRDF entry skipped in " + *options_.srdfFile + ": " + entry);
    }
    try {
        return urdf::World::load(std::move(robot), std::move(context));
    } catch (const std::runtime_error& error) {
        throw urdf::ProjectLoadError(error.what());
    }
}

std::string RosPackageSerialiser::skippedSrdfWarning() const
{
    if (skippedSrdfEntries_.empty())
        return {};
    std::string text = "These entries of the SRDF file name links, joints or groups that the robot does not have "
                       "and were skipped:";
    for (const std::string& entry : skippedSrdfEntries_)
        text += "\n" + entry;
    return text;
}

void RosPackageSerialiser::save(urdf::Project& project)
{
    const RosPackageFinder finder = makeFinder();
    std::optional<std::string> found = finder(options_.packageName);

    std::string packageFolder;
    QString stagingFolder;
    QDir source;
    if (found) {
        packageFolder = *found;
    } else {
        QString workspace;
        const QStringList candidates = options_.workspace.empty()
                                           ? environment_.catkinPaths
                                           : QStringList{QString::fromStdString(options_.workspace)};
        for (const QString& candidate : candidates) {
            const QFileInfo info(candidate);
            if (!candidate.isEmpty() && info.isDir() && info.isWritable()) {
                workspace = candidate;
                break;
            }
        }
        if (workspace.isEmpty())
            throw urdf::ProjectSaveError("Could not find a writable catkin path as an export target");
        source = QDir(workspace + QStringLiteral("/src"));
        if (!source.exists())
            throw urdf::ProjectSaveError("Not a valid catkin directory");
        const QString name = QString::fromStdString(options_.packageName);
        if (source.exists(name))
            throw urdf::ProjectSaveError("The ROS package directory named " + options_.packageName + " in "
                                         + source.absolutePath().toStdString() + " already exists");
        if (!isValidRosPackageName(options_.packageName))
            throw urdf::ProjectSaveError("'" + options_.packageName
                                         + "' is no valid ROS package name: use lower-case letters, digits and '_', "
                                           "starting with a letter");
        stagingFolder = stagingName(source, options_.packageName);
        if (!source.mkdir(stagingFolder))
            throw urdf::ProjectSaveError("Failed to make new directory in " + source.absolutePath().toStdString()
                                         + " named " + options_.packageName);
        packageFolder = source.absoluteFilePath(stagingFolder).toStdString();
    }

    // A package made here is removed again when anything below fails.
    struct Staging
    {
        QString path;
        ~Staging()
        {
            if (!path.isEmpty())
                QDir(path).removeRecursively();
        }
    } staging{stagingFolder.isEmpty() ? QString() : QString::fromStdString(packageFolder)};

    const urdf::World& world = *project.world();
    if (!stagingFolder.isEmpty()) {
        std::string error;
        // RViz shows the robot from the root of the written description: the
        // cell's first top link, since the cell's own root link is not written.
        const auto top = world.childrenOfType<urdf::Link>();
        if (!writeRosPackageTemplates(packageFolder, options_.packageName, environment_.author,
                                      top.empty() ? std::string("world") : top.front()->name(), error))
            throw urdf::ProjectSaveError(error);
    }

    // A xacro source is never overwritten: its plain form is the generated file.
    const std::string urdfFile =
        lastSuffix(options_.urdfFile) == "xacro" ? std::string("model.urdf") : options_.urdfFile;
    const std::string urdfPath = packagePath(packageFolder, urdfFile);
    std::error_code ignored;
    fs::create_directories(nativeFromUtf8(urdfPath).parent_path(), ignored);

    const double scale = lengthFactor(options_.distanceUnit);
    PackageResourceWriter resources(options_.packageName, packageFolder, finder, environment_.meshFormatId);
    resources.scale = scale;
    UrdfWriteOptions urdfOptions;
    urdfOptions.alwaysWriteOrigin = 1;
    urdfOptions.lengthScale = scale;
    urdfOptions.resourceWriter = &resources;
    urdfOptions.conventions = rm::UrdfConventions::Ros;
    // ROS tools read only the standard form of a mimic.
    urdfOptions.plainMimics = true;
    // A package read in degrees is written back in degrees.
    if (options_.angleUnit == 0)
        urdfOptions.angleScale = radiansPerDegree;
    // ROS tools refuse a robot without a name.
    if (world.name().empty())
        urdfOptions.robotName = options_.packageName;
    try {
        writeUrdf(urdfPath, world, urdfOptions);
        if (options_.srdfFile) {
            const std::string srdfPath = packagePath(packageFolder, *options_.srdfFile);
            fs::create_directories(nativeFromUtf8(srdfPath).parent_path(), ignored);
            SrdfWriteOptions srdfOptions;
            srdfOptions.lengthScale = scale;
            srdfOptions.robotName = urdfOptions.robotName;
            writeSrdf(srdfPath, world, srdfOptions);
        }
    } catch (const urdf::ProjectSaveError&) {
        throw;
    } catch (const std::runtime_error& error) {
        // The main window reports save failures of every kind alike.
        throw urdf::ProjectSaveError(error.what());
    }

    if (!stagingFolder.isEmpty()) {
        if (!source.rename(stagingFolder, QString::fromStdString(options_.packageName)))
            throw urdf::ProjectSaveError("Failed to make new directory in " + source.absolutePath().toStdString()
                                         + " named " + options_.packageName);
        staging.path.clear();
    }
}

bool runXacro(const QStringList& setupDirectories, const std::string& input, const std::string& output)
{
    RosProcess runner(setupDirectories);
    if (!runner.run(QStringLiteral("xacro"), {QString::fromStdString(input)}))
        return false;
    QSaveFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(runner.process()->readAllStandardOutput());
    return file.commit();
}

bool isValidRosPackageName(const std::string& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9_]*$"));
    return pattern.match(QString::fromStdString(name)).hasMatch();
}

std::pair<QString, QString> splitRosAuthor(const QString& author)
{
    const QStringList pieces = author.split(QLatin1Char('<'));
    const QString name = pieces.value(0).trimmed();
    QString email;
    if (pieces.size() > 1) {
        email = pieces.at(1).trimmed();
        if (email.endsWith(QLatin1Char('>')))
            email.chop(1);
    }
    return {name, email};
}

bool writeRosPackageTemplates(const std::string& packageFolder, const std::string& name, const QString& author,
                              const std::string& rootLink, std::string& error)
{
    const auto [authorName, authorEmail] = splitRosAuthor(author);
    const QDir folder(QString::fromStdString(packageFolder));
    for (const RosPackageTemplate& entry : rosPackageTemplates()) {
        const QString target = folder.absoluteFilePath(QString::fromLatin1(entry.path));
        const QString targetFolder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(targetFolder)) {
            error = "Failed to make path in ROS package: " + targetFolder.toStdString();
            return false;
        }
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly)) {
            error = "Could not open resource file " + target.toStdString() + " for writing.";
            return false;
        }
        QString text = QString::fromUtf8(entry.text);
        text.replace(QStringLiteral("%PACKAGE_NAME%"), QString::fromStdString(name));
        text.replace(QStringLiteral("%AUTHOR_NAME%"), entry.xml ? authorName.toHtmlEscaped() : authorName);
        text.replace(QStringLiteral("%AUTHOR_EMAIL%"), entry.xml ? authorEmail.toHtmlEscaped() : authorEmail);
        // Only the RViz configuration names it, inside single quotes.
        text.replace(QStringLiteral("%ROOT_LINK%"),
                     QString::fromStdString(rootLink).replace(QLatin1Char('\''), QStringLiteral("''")));
        file.write(text.toUtf8());
        if (!file.commit()) {
            error = "Could not save resource file " + target.toStdString();
            return false;
        }
    }
    return true;
}

} // namespace editor

#include "ros/ros_package_serialiser.h"

#include "ros/ros_package_templates.h"
#include "ros/ros_process.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/description_merge.h"
#include "persistence/extraction_folders.h"
#include "persistence/load_error_text.h"
#include "persistence/resource_writer.h"
#include "persistence/save_error_text.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "log/log.h"
#include "platform/replace_file.h"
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

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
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

} // namespace

// The writers' side of a save, which RosPackageSerialiser's plans hold.
namespace package_writing {

// Names the meshes of a description written into a package by "package://"
// references, and notes the mesh files the package lacks, which writePending
// then writes. Meshes of other installed packages are referenced as they
// are; nothing is ever written outside the package folder. A relative name
// that a description gave starts from that description's folder
// (referenceFolder, inside the package), as ROS tools read it.
class PackageResourceWriter : public ResourceWriter
{
public:
    PackageResourceWriter(std::string package, std::string packageFolder, RosPackageFinder findPackage,
                          std::string formatId, std::string referenceFolder = {})
        : package_(std::move(package)), folder_(std::move(packageFolder)), findPackage_(std::move(findPackage)),
          formatId_(std::move(formatId)), referenceFolder_(std::move(referenceFolder))
    {}

    std::string write(const rm::Mesh& mesh) override
    {
        // A mesh that is still the file a description named keeps that name.
        const bool described = !mesh.sourceName().empty();
        std::string name = described ? mesh.sourceName() : mesh.filename();
        std::replace(name.begin(), name.end(), '\\', '/');
        std::string relative = name;
        const auto other = RosResourceLocator::packageName(name);
        if (other) {
            relative = RosResourceLocator::relativePath(name);
            if (*other != package_ && findPackage_) {
                // Another installed package that holds the file keeps it, and the package needs that one.
                const std::optional<std::string> folder = findPackage_(*other);
                std::error_code error;
                if (folder && fs::is_regular_file(nativeFromUtf8(*folder) / nativeFromUtf8(relative), error)) {
                    contents_.dependencies.insert(*other);
                    return name;
                }
            }
        }
        const bool otherScheme = !other && name.find("://") != std::string::npos;
        fs::path path = nativeFromUtf8(relative);
        if (described && !other && !otherScheme && !referenceFolder_.empty() && path.is_relative()) {
            path = (nativeFromUtf8(referenceFolder_) / path).lexically_normal();
            relative = utf8FromNative(path);
        }
        const fs::path root = nativeFromUtf8(folder_);
        // The build script installs the folders the files lie in: a file
        // needs one, named so that the script can list it.
        const std::string top = path.empty() ? std::string() : utf8FromNative(*path.begin());
        const bool installable = path.has_parent_path() && !top.empty() && top.front() != '.'
                                 && std::all_of(top.begin(), top.end(), [](char c) { return isRosNameByte(c, false); });
        if (otherScheme || relative.empty() || path.is_absolute() || path.has_root_name() || hasParentSegment(path)
            || !installable || !isInside(root / path, root))
            relative = relocated(name);
        const auto claim = claimed_.emplace(relative, name);
        if (!claim.second && claim.first->second != name)
            relative = relocated(name);
        const fs::path target = root / nativeFromUtf8(relative);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(target, error)))
            pending_.emplace(utf8FromNative(target), &mesh);
        contents_.meshFolders.insert(utf8FromNative(*nativeFromUtf8(relative).begin()));
        return RosResourceLocator::packageUri(package_, relative);
    }

    // What the references written so far need of the package.
    const RosPackageContents& contents() const { return contents_; }
    // The mesh files that the references written so far name and the package lacks, by path.
    const std::map<std::string, const rm::Mesh*>& pending() const { return pending_; }
    // The folders of the package that writing them makes.
    std::set<std::string> pendingFolders() const
    {
        std::set<std::string> folders;
        const fs::path root = nativeFromUtf8(folder_);
        for (const auto& entry : pending_) {
            const fs::path relative = nativeFromUtf8(entry.first).lexically_relative(root);
            if (!relative.empty())
                folders.insert(utf8FromNative(*relative.begin()));
        }
        return folders;
    }
    // Writes the pending mesh files; the meshes are those of the world written.
    void writePending() const
    {
        for (const auto& [path, mesh] : pending_)
            writeMeshOnce(nativeFromUtf8(path), *mesh);
    }

private:
    // A file that exists is left as it is. A new one is written, with the files it needs, into a
    // folder of its own beside its place and moved there once complete, so that a failed save
    // never leaves a broken mesh that later saves would keep. The files keep their own names
    // throughout: a mesh file names its material library after itself.
    void writeMeshOnce(const fs::path& target, const rm::Mesh& mesh) const
    {
        std::error_code error;
        if (fs::exists(fs::symlink_status(target, error)))
            return;
        const fs::path folder = target.parent_path();
        fs::create_directories(folder, error);
        std::random_device random;
        fs::path staging;
        for (int attempt = 0; attempt < 100 && staging.empty(); ++attempt) {
            std::string name = ".";
            name += utf8FromNative(target.stem());
            name += ".partial-";
            name += std::to_string(random() % 1000000);
            const fs::path candidate = folder / name;
            if (fs::create_directory(candidate, error))
                staging = candidate;
        }
        if (staging.empty())
            throw ResourceWriteError("Could not write the mesh file " + utf8FromNative(target) + ": "
                                     + (error ? error.message() : "no folder could be made beside it"));
        struct Discard
        {
            fs::path path;
            ~Discard()
            {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } discard{staging};

        std::vector<std::string> beside;
        try {
            beside = writeMeshFile(utf8FromNative(staging / target.filename()), mesh, scale, {});
        } catch (const std::exception& e) {
            // Named where they go: the folder they are written in is the save's affair.
            throw ResourceWriteError(urdf::withStagingShown(e.what(), staging));
        }
        const auto moveIn = [&](const fs::path& relative) {
            const fs::path placed = folder / relative;
            fs::create_directories(placed.parent_path(), error);
            fs::rename(staging / relative, placed, error);
            if (error)
                throw ResourceWriteError("Could not put " + utf8FromNative(placed) + " in place: " + error.message());
        };
        for (const std::string& file : beside) {
            const fs::path relative = nativeFromUtf8(file);
            if (relative.empty() || relative.is_absolute() || hasParentSegment(relative)
                || !fs::exists(fs::symlink_status(staging / relative, error)))
                continue;
            // The mesh file's own side files go with it; a texture already there stays, as meshes do.
            const bool own = !relative.has_parent_path() && relative.stem() == target.stem();
            if (own || !fs::exists(fs::symlink_status(folder / relative, error)))
                moveIn(relative);
        }
        moveIn(target.filename());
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
    std::string referenceFolder_;
    std::map<std::string, std::string> claimed_;
    std::map<std::string, const rm::Mesh*> pending_;
    RosPackageContents contents_;
};

// How a package's descriptions are written: in its own units and the ROS
// conventions, numbers in their shortest form, and the robot named.
struct DescriptionWriteOptions
{
    UrdfWriteOptions urdf;
    SrdfWriteOptions srdf;
};

} // namespace package_writing

namespace {

using package_writing::DescriptionWriteOptions;
using package_writing::PackageResourceWriter;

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

// The folders a build script installs, in its order: those of the layout
// that the package has (the templated ones whether or not they are there
// yet), then the other wanted ones that exist. The build fails on a folder it
// is told to install that is not there.
// coming: folders that the save makes before the script is written.
std::vector<std::string> installOrder(const QDir& package, const std::set<std::string>& wanted, bool templated,
                                      const std::set<std::string>& coming = {})
{
    const auto there = [&](const std::string& folder) {
        return coming.count(folder) > 0 || package.exists(QString::fromStdString(folder));
    };
    std::vector<std::string> folders;
    const std::vector<std::string>& layout = rosPackageInstallFolders();
    for (const std::string& candidate : layout) {
        const bool made = templated && (candidate == "launch" || candidate == "rviz");
        if (made || there(candidate))
            folders.push_back(candidate);
    }
    for (const std::string& folder : wanted) {
        if (std::find(layout.begin(), layout.end(), folder) == layout.end() && there(folder))
            folders.push_back(folder);
    }
    return folders;
}

// The folders a build script made by rosPackageCMakeLists installs; nothing for another script.
std::optional<std::vector<std::string>> installedFolders(const std::string& script)
{
    static const std::string opening = "foreach(dir ";
    const std::size_t start = script.find(opening);
    if (start == std::string::npos)
        return std::nullopt;
    const std::size_t end = script.find(')', start);
    if (end == std::string::npos)
        return std::nullopt;
    std::vector<std::string> folders;
    std::istringstream words(script.substr(start + opening.size(), end - start - opening.size()));
    for (std::string word; words >> word;)
        folders.push_back(word);
    return folders;
}

const std::string exportedDescription = "<description>Exported from Kestrune Rigwright</description>";

// The manifest with a run dependency on each of the packages it does not
// depend on yet, when it is one the export made; any other as it stands.
std::string withRunDependencies(const std::string& manifest, const std::set<std::string>& packages)
{
    const std::size_t end = manifest.rfind("</package>");
    if (manifest.find(exportedDescription) == std::string::npos || end == std::string::npos)
        return manifest;
    std::string added;
    for (const std::string& package : packages) {
        const std::string line = "<run_depend>" + package + "</run_depend>";
        if (manifest.find(line) == std::string::npos)
            added += "  " + line + "\n";
    }
    std::string result = manifest;
    result.insert(end, added);
    return result;
}

// The build files of an existing package that a save changes, each with its
// new text: the build script when it is one that writeRosPackageTemplates
// made and the folders it installs changed since (a save added "meshes"), and
// the manifest when it is one it made and the package needs further packages;
// files of anyone else's stay. coming: folders the save makes before these
// are written.
std::vector<std::pair<std::string, std::string>> buildFileUpdates(const std::string& packageFolder,
                                                                  const std::string& name,
                                                                  const RosPackageContents& contents,
                                                                  const std::set<std::string>& coming)
{
    std::vector<std::pair<std::string, std::string>> updates;
    const QDir folder(QString::fromStdString(packageFolder));
    const QString manifestPath = folder.absoluteFilePath(QStringLiteral("package.xml"));
    QFile manifest(manifestPath);
    if (manifest.open(QIODevice::ReadOnly)) {
        const std::string text = manifest.readAll().toStdString();
        const std::string updated = withRunDependencies(text, contents.dependencies);
        if (updated != text)
            updates.emplace_back(manifestPath.toStdString(), updated);
    }

    const QString path = folder.absoluteFilePath(QStringLiteral("CMakeLists.txt"));
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly))
        return updates;
    const std::string text = existing.readAll().toStdString();
    // Ours when it is the script made for the folders it lists.
    const std::optional<std::vector<std::string>> listed = installedFolders(text);
    if (!listed || text != rosPackageCMakeLists(name, *listed))
        return updates;
    std::set<std::string> wanted = contents.meshFolders;
    for (const std::string& candidate : *listed) {
        if (coming.count(candidate) || folder.exists(QString::fromStdString(candidate)))
            wanted.insert(candidate);
    }
    const std::string script = rosPackageCMakeLists(name, installOrder(folder, wanted, false, coming));
    if (script != text)
        updates.emplace_back(path.toStdString(), script);
    return updates;
}

DescriptionWriteOptions descriptionWriteOptions(const urdf::World& world, const RosPackageOptions& options,
                                                ResourceWriter* resources)
{
    DescriptionWriteOptions written;
    const double scale = lengthFactor(options.distanceUnit);
    UrdfWriteOptions& urdfOptions = written.urdf;
    urdfOptions.alwaysWriteOrigin = 1;
    urdfOptions.lengthScale = scale;
    urdfOptions.resourceWriter = resources;
    urdfOptions.conventions = rm::UrdfConventions::Ros;
    urdfOptions.shortestNumbers = true;
    // ROS tools read only the standard form of a mimic, and one root.
    urdfOptions.plainMimics = true;
    urdfOptions.singleRoot = true;
    // A package read in degrees is written back in degrees.
    if (options.angleUnit == 0)
        urdfOptions.angleScale = radiansPerDegree;
    // The robot keeps its own name; ROS tools refuse a robot without one.
    if (urdfRobotName(world, urdfOptions).empty())
        urdfOptions.robotName = options.packageName;
    SrdfWriteOptions& srdfOptions = written.srdf;
    srdfOptions.lengthScale = scale;
    srdfOptions.shortestNumbers = true;
    // The semantic description keeps its own name, or takes the robot's.
    if (srdfRobotName(world, srdfOptions).empty())
        srdfOptions.robotName = urdfRobotName(world, urdfOptions);
    return written;
}

std::string srdfText(const urdf::World& world, const SrdfWriteOptions& options)
{
    std::ostringstream text;
    writeSrdf(text, world, options);
    return text.str();
}

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> fileBytes(const std::string& path)
{
    std::ifstream file(nativeFromUtf8(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return bytes;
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

RosPackageSerialiser::~RosPackageSerialiser() = default;

// The writes of one save, worked out before the first of them.
struct RosPackageSerialiser::PlannedText
{
    std::string path;
    // How messages name it: relative to the package.
    std::string shown;
    // The bytes to write; none: the writers' own document of the world, whole.
    std::optional<std::string> bytes;
    urdf::ImportedFileWrite::Change change = urdf::ImportedFileWrite::Change::Edited;
    bool urdf = true;
};

struct RosPackageSerialiser::PlannedWrites
{
    // Names the meshes and holds the mesh files to write; the write options point at it.
    std::unique_ptr<PackageResourceWriter> resources;
    DescriptionWriteOptions written;
    std::vector<PlannedText> texts;
    // Path and text of each build file that changes.
    std::vector<std::pair<std::string, std::string>> buildFiles;
    std::vector<std::string> warnings;
};

RosPackageFinder RosPackageSerialiser::makeFinder(std::shared_ptr<RosPackageLookup>* lookupOut) const
{
    if (finderFactory_)
        return finderFactory_();
    auto lookup = std::make_shared<RosPackageLookup>(environment_.setupDirectories(), environment_.packageFolders());
    if (lookupOut)
        *lookupOut = lookup;
    return [lookup](const std::string& package) { return (*lookup)(package); };
}

std::string RosPackageSerialiser::missingPackageText(const RosPackageLookup* lookup) const
{
    // Only the tools' own answer says that a package is not there.
    if (lookup && lookup->failedToLook(options_.packageName))
        return "Could not look up the ROS package '" + options_.packageName + "'";
    return "ROS Package does not exist on the system";
}

std::string RosPackageSerialiser::lookupFailure(const RosPackageLookup* lookup) const
{
    const std::string failure = lookup ? lookup->failure(options_.packageName) : std::string();
    return failure.empty() ? std::string() : "\n\n" + failure;
}

bool RosPackageSerialiser::isXacroSource() const
{
    return lastSuffix(options_.urdfFile) == "xacro";
}

std::string RosPackageSerialiser::plainDescriptionFile() const
{
    if (!isXacroSource())
        return options_.urdfFile;
    std::string plain = options_.urdfFile.substr(0, options_.urdfFile.size() - std::string(".xacro").size());
    if (lastSuffix(plain) != "urdf")
        plain += ".urdf";
    return plain;
}

std::string RosPackageSerialiser::referenceFolder(const std::string& packageFolder) const
{
    const fs::path root = nativeFromUtf8(packageFolder).lexically_normal();
    const fs::path folder =
        nativeFromUtf8(packagePath(packageFolder, options_.urdfFile)).lexically_normal().parent_path();
    fs::path relative = folder.lexically_relative(root);
    if (relative.empty() || hasParentSegment(relative)) {
        // The dialog names files by the folder that "rospack list" gives, which may differ in form.
        std::error_code error;
        relative = fs::weakly_canonical(folder, error).lexically_relative(fs::weakly_canonical(root, error));
        if (error || relative.empty() || hasParentSegment(relative))
            return {};
    }
    return relative == "." ? std::string() : utf8FromNative(relative);
}

std::unique_ptr<urdf::Model> RosPackageSerialiser::loadModel()
{
    return std::make_unique<urdf::Model>(options_.packageName, environment_.author.toStdString());
}

std::string RosPackageSerialiser::expandXacro(const std::string& description)
{
    // The editor's own file, one per description: two robots of a package never
    // share one, and no package is written by an import.
    const QString folder =
        environment_.expansionFolder.isEmpty() ? defaultXacroExpansionFolder() : environment_.expansionFolder;
    const QString problem = makeUserPrivateFolder(folder);
    if (!problem.isEmpty())
        throw urdf::ProjectLoadError("Could not keep xacro's expansion of " + description + ": "
                                     + problem.toStdString());
    const QByteArray key =
        QCryptographicHash::hash(QByteArray::fromStdString(options_.packageName + '\n' + description),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const std::string fileName = utf8FromNative(nativeFromUtf8(description).filename());
    const std::string stem = safeFileName(fileName.substr(0, fileName.find('.')));
    const std::string output = (folder + QLatin1Char('/')).toStdString() + stem + "-" + key.toStdString() + ".urdf";
    std::string failure;
    if (!runXacro(environment_.setupDirectories(), description, output, environment_.packageFolders(), &failure))
        throw urdf::ProjectLoadError(
            "Could not launch the xacro preprocessor. Ensure xacro is installed and added to your PATH."
            + (failure.empty() ? std::string() : "\n\n" + failure));
    return output;
}

std::unique_ptr<urdf::World> RosPackageSerialiser::loadWorld()
{
    skippedSrdfEntries_.clear();
    skippedUrdfEntries_.clear();
    std::shared_ptr<RosPackageLookup> lookup;
    const RosPackageFinder finder = makeFinder(&lookup);
    const std::optional<std::string> folder = finder(options_.packageName);
    if (!folder)
        throw urdf::ProjectLoadError(missingPackageText(lookup.get()) + lookupFailure(lookup.get()));
    packageFolder_ = *folder;
    loadedFolder_.clear();
    expandedDescription_.clear();

    // The file the user chose; its folder is where its relative references start, also
    // for a xacro source read from its expansion.
    const std::string chosen = packagePath(*folder, options_.urdfFile);
    std::string description = chosen;
    std::string shown = chosen;
    if (isXacroSource()) {
        if (const rm::PathKind kind = rm::pathKind(chosen); kind != rm::PathKind::File)
            throw urdf::ProjectLoadError(chosen + " " + rm::unreadableBecause(kind));
        description = expandXacro(chosen);
        expandedDescription_ = description;
        shown = "xacro's expansion of " + chosen + " (" + description + ")";
    }

    rm::UrdfOptions urdfOptions;
    urdfOptions.loadVisuals = true;
    urdfOptions.allowMissingChildLinks = false;
    urdfOptions.allowBodiesWithoutShape = false;
    urdfOptions.lengthScale = lengthFactor(options_.distanceUnit);
    urdfOptions.scaleMeshes = options_.scaleMeshes;
    urdfOptions.conventions = rm::UrdfConventions::Ros;
    urdfOptions.resourceLocator = RosResourceLocator(chosen, finder);
    // As ROS tools read it: a mimic of an unknown joint is left out, not fatal.
    urdfOptions.skipped = &skippedUrdfEntries_;
    if (const rm::PathKind kind = rm::pathKind(description); kind != rm::PathKind::File)
        throw urdf::ProjectLoadError(description + " " + rm::unreadableBecause(kind));
    // The bytes as the user wrote them (or xacro expanded them), which a save writes the edits into.
    std::optional<std::string> urdfSource = fileBytes(description);
    std::optional<std::string> srdfSource;
    std::unique_ptr<rm::World> robot;
    try {
        robot = rm::loadUrdf(description, urdfOptions);
    } catch (const rm::UrdfLoadError& error) {
        throw urdf::ProjectLoadError(locatedLoadError(shown, description, error.offset, error.what()));
    }
    // A document without links describes no robot; its package would be none either.
    if (robot->links.size() == 1 && !robot->rootLink->extras.fromDescription)
        throw urdf::ProjectLoadError(chosen + " holds no robot: it declares no <link>");
    if (options_.angleUnit == 0)
        revoluteLimitsFromDegrees(*robot);

    auto context = std::make_unique<rm::PlanningContext>(*robot);
    if (options_.srdfFile) {
        const std::string srdf = packagePath(*folder, *options_.srdfFile);
        if (const rm::PathKind kind = rm::pathKind(srdf); kind != rm::PathKind::File)
            throw urdf::ProjectLoadError(srdf + " " + rm::unreadableBecause(kind));
        srdfSource = fileBytes(srdf);
        try {
            // Group states of prismatic joints are lengths in the package's unit.
            rm::loadSrdf(srdf, *robot, *context, true, &skippedSrdfEntries_, urdfOptions.lengthScale);
        } catch (const rm::SrdfLoadError& error) {
            throw urdf::ProjectLoadError(locatedLoadError(srdf, srdf, error.offset, srdfErrorText(error)));
        }
        for (const std::string& entry : skippedSrdfEntries_)
            tamsor::writeLog(tamsor::warning, "SRDF entry skipped in " + *options_.srdfFile + ": " + entry);
    }
    std::unique_ptr<urdf::World> world;
    try {
        world = urdf::World::load(std::move(robot), std::move(context));
    } catch (const std::runtime_error& error) {
        throw urdf::ProjectLoadError(error.what());
    }
    // The mesh files get the names a cell gives them, as an opened cell's do, so that
    // its first save as a cell writes what every later one writes; the package keeps
    // the references it read.
    world->setMeshFormatId(environment_.meshFormatId.empty() ? world->meshFormatId() : environment_.meshFormatId);
    keepSources(*world, std::move(urdfSource), std::move(srdfSource), *folder, finder);
    loadedFolder_ = *folder;
    loadFinder_ = finder;
    return world;
}

void RosPackageSerialiser::keepSources(const urdf::World& world, std::optional<std::string> urdfSource,
                                       std::optional<std::string> srdfSource, const std::string& packageFolder,
                                       const RosPackageFinder& finder)
{
    keptUrdf_.reset();
    keptSrdf_.reset();
    try {
        // What a save of the unedited world writes, so that a save carries
        // only the differences to it into the user's files.
        PackageResourceWriter names(options_.packageName, packageFolder, finder, environment_.meshFormatId,
                                    referenceFolder(packageFolder));
        names.scale = lengthFactor(options_.distanceUnit);
        const DescriptionWriteOptions written = descriptionWriteOptions(world, options_, &names);
        if (urdfSource) {
            KeptDescription kept{*urdfSource, urdfToString(world, written.urdf), *urdfSource};
            if (isXacroSource()) {
                // What the plain URDF beside the xacro holds now, when there is one: a save
                // that finds it changed since leaves it alone.
                kept.expanded = true;
                kept.onDisk.reset();
                const std::string plain = packagePath(packageFolder, plainDescriptionFile());
                std::error_code error;
                if (fs::exists(fs::symlink_status(nativeFromUtf8(plain), error))) {
                    kept.onDisk = fileBytes(plain);
                    if (!kept.onDisk)
                        throw std::runtime_error("could not read " + plain);
                }
            }
            keptUrdf_ = std::move(kept);
        }
        if (srdfSource)
            keptSrdf_ = KeptDescription{*srdfSource, srdfText(world, written.srdf), *srdfSource};
    } catch (const std::exception& error) {
        keptUrdf_.reset();
        keptSrdf_.reset();
        tamsor::writeLog(tamsor::warning,
                         std::string("A save will write the package's descriptions anew: ") + error.what());
    }
}

std::string RosPackageSerialiser::skippedSrdfWarning() const
{
    std::string text;
    if (!skippedUrdfEntries_.empty()) {
        text += "These entries of the URDF file name joints that the robot does not have and were skipped:";
        for (const std::string& entry : skippedUrdfEntries_)
            text += "\n" + entry;
    }
    if (!skippedSrdfEntries_.empty()) {
        if (!text.empty())
            text += "\n\n";
        text += "These entries of the SRDF file name links, joints or groups that the robot does not have "
                "and were skipped:";
        for (const std::string& entry : skippedSrdfEntries_)
            text += "\n" + entry;
    }
    return text;
}

std::optional<RosPackageSerialiser::PlannedText>
RosPackageSerialiser::plannedText(const std::string& path, const std::string& shownPath,
                                  const std::optional<KeptDescription>& kept, const std::string& current, bool urdf,
                                  std::vector<std::string>& warnings) const
{
    using Change = urdf::ImportedFileWrite::Change;
    std::error_code error;
    std::optional<std::string> bytes;
    if (fs::exists(fs::symlink_status(nativeFromUtf8(path), error))) {
        bytes = fileBytes(path);
        if (!bytes)
            throw urdf::ProjectSaveError("Could not read " + path + " to write the cell into it");
    }
    // Nothing of a load to follow: the writers' document, whole.
    if (!kept)
        return PlannedText{path, shownPath, std::nullopt, bytes ? Change::Replaced : Change::Created, urdf};
    // Before anything is written: what someone changed in a file since the
    // import is theirs, and none of it is overwritten.
    if (bytes && bytes != kept->onDisk)
        throw urdf::ProjectSaveError(
            path
            + (kept->onDisk ? " was changed since the package was imported."
                            : " was made since the package was imported.")
            + " Writing into the package would overwrite those changes: import the package again, or save the "
              "cell as a cell of its own.");
    // A file of the user's that went holds nothing of theirs: the cell's description takes its place.
    if (!bytes && kept->onDisk && !kept->expanded)
        return PlannedText{path, shownPath, std::nullopt, Change::Created, urdf};
    // A xacro source's plain form is made for an edit to carry, and then kept up to date.
    if (kept->expanded && !kept->written && current == kept->baseline)
        return std::nullopt;

    // Nothing changed since the load: the file holds, or gets back, the bytes it had.
    DescriptionMerge merged;
    if (current == kept->baseline) {
        merged.text = kept->source;
    } else {
        try {
            merged = mergeDescription(kept->source, kept->baseline, current);
        } catch (const DescriptionMergeError& mergeError) {
            warnings.push_back(shownPath + " was written anew, since its text could not be followed ("
                               + mergeError.what() + ")");
            merged.text = current;
        }
    }
    if (!merged.rewritten.empty()) {
        std::string list;
        for (const std::string& element : merged.rewritten)
            list += (list.empty() ? "" : "; ") + element;
        warnings.push_back("In " + shownPath
                           + " these elements were written whole, since the change has no place "
                             "in the form the file gives them: "
                           + list);
    }
    if (bytes && merged.text == *bytes)
        return std::nullopt;
    const Change change = !bytes                             ? Change::Created
                          : kept->expanded && !kept->written ? Change::Replaced
                                                             : Change::Edited;
    return PlannedText{path, shownPath, std::move(merged.text), change, urdf};
}

RosPackageSerialiser::PlannedWrites RosPackageSerialiser::planWrites(const urdf::World& world,
                                                                     const std::string& packageFolder,
                                                                     const RosPackageFinder& finder,
                                                                     const std::string& shownFolder)
{
    // Into the package the load read, the load's files are followed; anywhere else the cell is written anew.
    const bool intoLoaded = !loadedFolder_.empty() && packageFolder == loadedFolder_;
    const auto kept = [&](const std::optional<KeptDescription>& description) {
        return intoLoaded ? description : std::nullopt;
    };
    PlannedWrites writes;
    writes.resources =
        std::make_unique<PackageResourceWriter>(options_.packageName, packageFolder, finder, environment_.meshFormatId,
                                                intoLoaded ? referenceFolder(packageFolder) : std::string());
    writes.resources->scale = lengthFactor(options_.distanceUnit);
    writes.written = descriptionWriteOptions(world, options_, writes.resources.get());

    const std::string urdfFile = plainDescriptionFile();
    const std::string urdfPath = packagePath(packageFolder, urdfFile);
    const std::string urdfText = urdfToString(world, writes.written.urdf);
    if (auto text = plannedText(urdfPath, urdfFile, kept(keptUrdf_), urdfText, true, writes.warnings))
        writes.texts.push_back(std::move(*text));
    if (options_.srdfFile) {
        const std::string srdfPath = packagePath(packageFolder, *options_.srdfFile);
        if (auto text = plannedText(srdfPath, *options_.srdfFile, kept(keptSrdf_), srdfText(world, writes.written.srdf),
                                    false, writes.warnings))
            writes.texts.push_back(std::move(*text));
    }
    if (packageFolder == shownFolder)
        writes.buildFiles = buildFileUpdates(packageFolder, options_.packageName, writes.resources->contents(),
                                             writes.resources->pendingFolders());
    return writes;
}

urdf::ImportedSavePlan RosPackageSerialiser::planImportedSave(const urdf::Project& project)
{
    urdf::ImportedSavePlan plan;
    if (isXacroSource()) {
        // Named inside the package, as the question names the files it writes.
        const auto shown = [this](const std::string& file) {
            const std::string prefix = loadedFolder_ + "/";
            return !loadedFolder_.empty() && file.compare(0, prefix.size(), prefix) == 0 ? file.substr(prefix.size())
                                                                                         : file;
        };
        plan.note = shown(options_.urdfFile)
                    + " is a xacro file: its macros, includes and properties cannot take the cell's edits, and it "
                      "is left as it is. Writing into the package puts the edited description into the plain URDF "
                      "beside it, "
                    + shown(plainDescriptionFile()) + "; exporting makes a package of the cell's own.";
        plan.offerExport = true;
    }
    if (loadedFolder_.empty()) {
        plan.refusal = "The package's files were not read, so there is nothing to write into.";
        return plan;
    }
    try {
        const PlannedWrites writes =
            planWrites(*project.world(), loadedFolder_, loadFinder_ ? loadFinder_ : makeFinder(nullptr), loadedFolder_);
        for (const auto& entry : writes.resources->pending())
            plan.files.push_back({entry.first, urdf::ImportedFileWrite::Change::Created});
        for (const PlannedText& text : writes.texts)
            plan.files.push_back({text.path, text.change});
        for (const auto& entry : writes.buildFiles)
            plan.files.push_back({entry.first, urdf::ImportedFileWrite::Change::Edited});
    } catch (const std::exception& error) {
        plan.files.clear();
        plan.refusal = error.what();
    }
    return plan;
}

void RosPackageSerialiser::save(urdf::Project& project)
{
    warnings_.clear();
    std::shared_ptr<RosPackageLookup> lookup;
    const RosPackageFinder finder = makeFinder(&lookup);
    std::optional<std::string> found = finder(options_.packageName);
    // A package that may well exist is not made again beside it.
    if (!found && lookup && lookup->failedToLook(options_.packageName))
        throw urdf::ProjectSaveError(missingPackageText(lookup.get()) + lookupFailure(lookup.get()));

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

    // A new package is assembled under another name; messages name it where it goes.
    const std::string shownFolder =
        stagingFolder.isEmpty() ? packageFolder
                                : source.absoluteFilePath(QString::fromStdString(options_.packageName)).toStdString();
    const auto shown = [&](const std::string& text) { return urdf::withPathShown(text, packageFolder, shownFolder); };

    const urdf::World& world = *project.world();
    PlannedWrites writes;
    try {
        writes = planWrites(world, packageFolder, finder, shownFolder);
        // Meshes first, so that no description names a file that is not there.
        writes.resources->writePending();
        for (const PlannedText& text : writes.texts) {
            std::error_code ignored;
            fs::create_directories(nativeFromUtf8(text.path).parent_path(), ignored);
            if (text.bytes) {
                std::string reason;
                if (!tamsor::replaceFileContents(text.path, *text.bytes, &reason))
                    throw urdf::ProjectSaveError("Could not write " + text.path + ": " + reason);
            } else if (text.urdf) {
                writeUrdf(text.path, world, writes.written.urdf);
            } else {
                writeSrdf(text.path, world, writes.written.srdf);
            }
            // Later saves follow what this one wrote.
            std::optional<KeptDescription>& kept = text.urdf ? keptUrdf_ : keptSrdf_;
            if (packageFolder != loadedFolder_ || !kept)
                continue;
            if (text.bytes) {
                kept->onDisk = *text.bytes;
                kept->written = true;
            } else {
                const std::optional<std::string> bytes = fileBytes(text.path);
                if (!bytes)
                    throw urdf::ProjectSaveError("Could not read " + text.path + " after writing it");
                kept = KeptDescription{*bytes, *bytes, *bytes};
            }
        }
    } catch (const std::runtime_error& error) {
        // The main window reports save failures of every kind alike.
        throw urdf::ProjectSaveError(shown(error.what()));
    }
    warnings_ = std::move(writes.warnings);

    // Written last, so that the build script installs exactly the folders the package has.
    std::string error;
    if (!stagingFolder.isEmpty()) {
        // RViz shows the robot from the root of the written description.
        const auto top = world.childrenOfType<urdf::Link>();
        const bool rooted = world.robot().rootLink->extras.fromDescription || top.size() != 1;
        if (!writeRosPackageTemplates(packageFolder, options_.packageName, environment_.author,
                                      rooted ? world.robot().rootLink->name : top.front()->name(), error,
                                      writes.resources->contents()))
            throw urdf::ProjectSaveError(shown(error));
    } else {
        for (const auto& [path, text] : writes.buildFiles) {
            QSaveFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(text)) < 0 || !file.commit())
                throw urdf::ProjectSaveError("Could not save resource file " + path);
        }
    }

    if (!stagingFolder.isEmpty()) {
        if (!source.rename(stagingFolder, QString::fromStdString(options_.packageName)))
            throw urdf::ProjectSaveError("Failed to make new directory in " + source.absolutePath().toStdString()
                                         + " named " + options_.packageName);
        staging.path.clear();
        // rospack lists packages from a cache it renews only now and then: without this the new
        // package would be missing from the import dialog's list for a minute.
        RosProcess refresh(environment_.setupDirectories(), environment_.packageFolders());
        if (!refresh.run(QStringLiteral("rospack"), {QStringLiteral("profile")}))
            tamsor::writeLog(tamsor::warning,
                             "Could not renew rospack's list of packages: " + refresh.failure().toStdString());
    }
    packageFolder_ = shownFolder;
}

bool runXacro(const QStringList& setupDirectories, const std::string& input, const std::string& output,
              const QStringList& packageFolders, std::string* failure)
{
    RosProcess runner(setupDirectories, packageFolders);
    // Includes named relative to the file resolve from its folder, whichever xacro runs.
    runner.process()->setWorkingDirectory(QFileInfo(QString::fromStdString(input)).absolutePath());
    if (!runner.run(QStringLiteral("xacro"), {QString::fromStdString(input)})) {
        if (failure)
            *failure = runner.failure().toStdString();
        return false;
    }
    QSaveFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::WriteOnly) || file.write(runner.process()->readAllStandardOutput()) < 0
        || !file.commit()) {
        if (failure)
            *failure = "Could not write " + output + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

bool isExportedRosPackage(const std::string& packageFolder)
{
    const std::optional<std::string> manifest = fileBytes(packagePath(packageFolder, "package.xml"));
    return manifest && manifest->find(exportedDescription) != std::string::npos;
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
                              const std::string& rootLink, std::string& error, const RosPackageContents& contents)
{
    auto [authorName, authorEmail] = splitRosAuthor(author);
    // Catkin refuses a package whose maintainer has no valid address.
    static const QRegularExpression address(
        QStringLiteral("^[-a-zA-Z0-9_%+]+(\\.[-a-zA-Z0-9_%+]+)*@[-a-zA-Z0-9%]+(\\.[-a-zA-Z0-9%]+)*\\.[a-zA-Z]{2,}$"));
    if (!address.match(authorEmail).hasMatch())
        authorEmail = QStringLiteral("name@example.com");
    if (authorName.isEmpty())
        authorName = QStringLiteral("Example");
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
        if (QLatin1String(entry.path) == QLatin1String("CMakeLists.txt"))
            text = QString::fromStdString(rosPackageCMakeLists(name, installOrder(folder, contents.meshFolders, true)));
        else if (QLatin1String(entry.path) == QLatin1String("package.xml"))
            text = QString::fromStdString(withRunDependencies(text.toStdString(), contents.dependencies));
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

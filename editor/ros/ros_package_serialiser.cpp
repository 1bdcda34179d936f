#include "ros/ros_package_serialiser.h"

#include "ros/ros_package_templates.h"
#include "ros/ros_process.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/description_merge.h"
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
        // A mesh that is still the file a description named keeps that name.
        std::string name = mesh.sourceName().empty() ? mesh.filename() : mesh.sourceName();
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
        fs::path path = nativeFromUtf8(relative);
        const fs::path root = nativeFromUtf8(folder_);
        const bool otherScheme = !other && name.find("://") != std::string::npos;
        // The build script installs the folders the files lie in: a file
        // needs one, named so that the script can list it.
        const std::string top = utf8FromNative(*path.begin());
        const bool installable = path.has_parent_path() && !top.empty() && top.front() != '.'
                                 && std::all_of(top.begin(), top.end(), [](char c) { return isRosNameByte(c, false); });
        if (otherScheme || relative.empty() || path.is_absolute() || path.has_root_name() || hasParentSegment(path)
            || !installable || !isInside(root / path, root))
            relative = relocated(name);
        const auto claim = claimed_.emplace(relative, name);
        if (!claim.second && claim.first->second != name)
            relative = relocated(name);
        if (writesFiles)
            writeMeshOnce(root / nativeFromUtf8(relative), mesh);
        contents_.meshFolders.insert(utf8FromNative(*nativeFromUtf8(relative).begin()));
        return RosResourceLocator::packageUri(package_, relative);
    }

    // What the references written so far need of the package.
    const RosPackageContents& contents() const { return contents_; }

    // False names every mesh as a save would and writes no file.
    bool writesFiles = true;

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
    std::map<std::string, std::string> claimed_;
    RosPackageContents contents_;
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

// The folders a build script installs, in its order: those of the layout
// that the package has (the templated ones whether or not they are there
// yet), then the other wanted ones that exist. The build fails on a folder it
// is told to install that is not there.
std::vector<std::string> installOrder(const QDir& package, const std::set<std::string>& wanted, bool templated)
{
    std::vector<std::string> folders;
    const std::vector<std::string>& layout = rosPackageInstallFolders();
    for (const std::string& candidate : layout) {
        const bool made = templated && (candidate == "launch" || candidate == "rviz");
        if (made || package.exists(QString::fromStdString(candidate)))
            folders.push_back(candidate);
    }
    for (const std::string& folder : wanted) {
        if (std::find(layout.begin(), layout.end(), folder) == layout.end()
            && package.exists(QString::fromStdString(folder)))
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

// How a package's descriptions are written: in its own units and the ROS
// conventions, numbers in their shortest form, and the robot named.
struct DescriptionWriteOptions
{
    UrdfWriteOptions urdf;
    SrdfWriteOptions srdf;
};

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

std::unique_ptr<urdf::Model> RosPackageSerialiser::loadModel()
{
    return std::make_unique<urdf::Model>(options_.packageName, environment_.author.toStdString());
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

    std::string description = packagePath(*folder, options_.urdfFile);
    if (lastSuffix(description) == "xacro") {
        const std::string output = packagePath(*folder, "model.urdf");
        if (!runXacro(environment_.setupDirectories(), description, output, environment_.packageFolders()))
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
    // As ROS tools read it: a mimic of an unknown joint is left out, not fatal.
    urdfOptions.skipped = &skippedUrdfEntries_;
    if (const rm::PathKind kind = rm::pathKind(description); kind != rm::PathKind::File)
        throw urdf::ProjectLoadError(description + " " + rm::unreadableBecause(kind));
    // The bytes as the user wrote them, which a save writes the edits into.
    std::optional<std::string> urdfSource = fileBytes(description);
    std::optional<std::string> srdfSource;
    std::unique_ptr<rm::World> robot;
    try {
        robot = rm::loadUrdf(description, urdfOptions);
    } catch (const rm::UrdfLoadError& error) {
        throw urdf::ProjectLoadError(locatedLoadError(description, description, error.offset, error.what()));
    }
    // A document without links describes no robot; its package would be none either.
    if (robot->links.size() == 1 && !robot->rootLink->extras.fromDescription)
        throw urdf::ProjectLoadError(packagePath(*folder, options_.urdfFile)
                                     + " holds no robot: it declares no <link>");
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
    keepSources(*world, std::move(urdfSource), std::move(srdfSource), *folder, finder);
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
        PackageResourceWriter names(options_.packageName, packageFolder, finder, environment_.meshFormatId);
        names.scale = lengthFactor(options_.distanceUnit);
        names.writesFiles = false;
        const DescriptionWriteOptions written = descriptionWriteOptions(world, options_, &names);
        if (urdfSource)
            keptUrdf_ = KeptDescription{*urdfSource, urdfToString(world, written.urdf), *urdfSource};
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

std::string RosPackageSerialiser::writtenUrdfFile() const
{
    // A xacro source is never overwritten: its plain form is the generated file.
    return lastSuffix(options_.urdfFile) == "xacro" ? std::string("model.urdf") : options_.urdfFile;
}

std::vector<std::string> RosPackageSerialiser::filesReplacedBySave() const
{
    if (packageFolder_.empty())
        return {};
    std::vector<std::string> files{packagePath(packageFolder_, writtenUrdfFile())};
    if (options_.srdfFile)
        files.push_back(packagePath(packageFolder_, *options_.srdfFile));
    return files;
}

bool RosPackageSerialiser::holdsKeptSource(const std::optional<KeptDescription>& kept, const std::string& path) const
{
    if (!kept)
        return false;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(nativeFromUtf8(path), error)))
        return false;
    const std::optional<std::string> bytes = fileBytes(path);
    if (!bytes)
        throw urdf::ProjectSaveError("Could not read " + path + " to write the cell into it");
    if (*bytes != kept->onDisk)
        throw urdf::ProjectSaveError(path
                                     + " was changed since the package was imported. Writing into the package would "
                                       "overwrite those changes: import the package again, or save the cell as a "
                                       "cell of its own.");
    return true;
}

RosPackageSerialiser::KeptDescription RosPackageSerialiser::keptAsWritten(const std::string& path)
{
    std::optional<std::string> bytes = fileBytes(path);
    if (!bytes)
        throw urdf::ProjectSaveError("Could not read " + path + " after writing it");
    return {*bytes, *bytes, *bytes};
}

void RosPackageSerialiser::writeIntoSource(const std::string& path, const std::string& shownPath, KeptDescription& kept,
                                           const std::string& current)
{
    // Nothing changed since the load: the file holds, or gets back, the bytes it had.
    DescriptionMerge merged;
    if (current == kept.baseline) {
        merged.text = kept.source;
    } else {
        try {
            merged = mergeDescription(kept.source, kept.baseline, current);
        } catch (const DescriptionMergeError& error) {
            warnings_.push_back(shownPath + " was written anew, since its text could not be followed (" + error.what()
                                + ")");
            merged.text = current;
        }
    }
    if (!merged.rewritten.empty()) {
        std::string list;
        for (const std::string& element : merged.rewritten)
            list += (list.empty() ? "" : "; ") + element;
        warnings_.push_back("In " + shownPath
                            + " these elements were written whole, since the change has no place "
                              "in the form the file gives them: "
                            + list);
    }
    if (merged.text != kept.onDisk) {
        std::string reason;
        if (!tamsor::replaceFileContents(path, merged.text, &reason))
            throw urdf::ProjectSaveError("Could not write " + path + ": " + reason);
        kept.onDisk = std::move(merged.text);
    }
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
    const std::string urdfPath = packagePath(packageFolder, writtenUrdfFile());
    const std::string srdfPath = options_.srdfFile ? packagePath(packageFolder, *options_.srdfFile) : std::string();
    // Before anything is written: what the user changed in a file since the
    // import is theirs, and none of it is overwritten.
    const bool mergeUrdf = holdsKeptSource(keptUrdf_, urdfPath);
    const bool mergeSrdf = options_.srdfFile && holdsKeptSource(keptSrdf_, srdfPath);
    std::error_code ignored;
    fs::create_directories(nativeFromUtf8(urdfPath).parent_path(), ignored);

    PackageResourceWriter resources(options_.packageName, packageFolder, finder, environment_.meshFormatId);
    resources.scale = lengthFactor(options_.distanceUnit);
    const DescriptionWriteOptions written = descriptionWriteOptions(world, options_, &resources);
    try {
        if (mergeUrdf) {
            writeIntoSource(urdfPath, writtenUrdfFile(), *keptUrdf_, urdfToString(world, written.urdf));
        } else {
            writeUrdf(urdfPath, world, written.urdf);
            if (keptUrdf_)
                keptUrdf_ = keptAsWritten(urdfPath);
        }
        if (options_.srdfFile) {
            fs::create_directories(nativeFromUtf8(srdfPath).parent_path(), ignored);
            if (mergeSrdf) {
                writeIntoSource(srdfPath, *options_.srdfFile, *keptSrdf_, srdfText(world, written.srdf));
            } else {
                writeSrdf(srdfPath, world, written.srdf);
                if (keptSrdf_)
                    keptSrdf_ = keptAsWritten(srdfPath);
            }
        }
    } catch (const std::runtime_error& error) {
        // The main window reports save failures of every kind alike.
        throw urdf::ProjectSaveError(shown(error.what()));
    }

    // Written last, so that the build script installs exactly the folders the package has.
    std::string error;
    if (!stagingFolder.isEmpty()) {
        // RViz shows the robot from the root of the written description.
        const auto top = world.childrenOfType<urdf::Link>();
        const bool rooted = world.robot().rootLink->extras.fromDescription || top.size() != 1;
        if (!writeRosPackageTemplates(packageFolder, options_.packageName, environment_.author,
                                      rooted ? world.robot().rootLink->name : top.front()->name(), error,
                                      resources.contents()))
            throw urdf::ProjectSaveError(shown(error));
    } else if (!updateRosPackageCMakeLists(packageFolder, options_.packageName, error, resources.contents())) {
        throw urdf::ProjectSaveError(error);
    }

    if (!stagingFolder.isEmpty()) {
        if (!source.rename(stagingFolder, QString::fromStdString(options_.packageName)))
            throw urdf::ProjectSaveError("Failed to make new directory in " + source.absolutePath().toStdString()
                                         + " named " + options_.packageName);
        staging.path.clear();
    }
}

bool runXacro(const QStringList& setupDirectories, const std::string& input, const std::string& output,
              const QStringList& packageFolders)
{
    RosProcess runner(setupDirectories, packageFolders);
    if (!runner.run(QStringLiteral("xacro"), {QString::fromStdString(input)}))
        return false;
    QSaveFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(runner.process()->readAllStandardOutput());
    return file.commit();
}

bool updateRosPackageCMakeLists(const std::string& packageFolder, const std::string& name, std::string& error,
                                const RosPackageContents& contents)
{
    const QDir folder(QString::fromStdString(packageFolder));
    const auto replace = [&](const QString& path, const std::string& text) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(text)) < 0 || !file.commit()) {
            error = "Could not save resource file " + path.toStdString();
            return false;
        }
        return true;
    };

    const QString manifestPath = folder.absoluteFilePath(QStringLiteral("package.xml"));
    QFile manifest(manifestPath);
    if (manifest.open(QIODevice::ReadOnly)) {
        const std::string text = manifest.readAll().toStdString();
        manifest.close();
        const std::string updated = withRunDependencies(text, contents.dependencies);
        if (updated != text && !replace(manifestPath, updated))
            return false;
    }

    const QString path = folder.absoluteFilePath(QStringLiteral("CMakeLists.txt"));
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly))
        return true;
    const std::string text = existing.readAll().toStdString();
    existing.close();
    // Ours when it is the script made for the folders it lists.
    const std::optional<std::vector<std::string>> listed = installedFolders(text);
    if (!listed || text != rosPackageCMakeLists(name, *listed))
        return true;
    std::set<std::string> wanted = contents.meshFolders;
    for (const std::string& candidate : *listed) {
        if (folder.exists(QString::fromStdString(candidate)))
            wanted.insert(candidate);
    }
    const std::string script = rosPackageCMakeLists(name, installOrder(folder, wanted, false));
    return script == text || replace(path, script);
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

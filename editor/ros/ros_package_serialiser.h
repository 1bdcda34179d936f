#pragma once

#include "cell/project_serialiser.h"
#include "ros/ros_environment.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace editor {

class RosPackageLookup;

// What the ROS dialogs choose: the package, its description files and the
// units its lengths and angles are written in.
struct RosPackageOptions
{
    RosPackageOptions() = default;
    RosPackageOptions(std::string packageName, std::string urdfFile, std::optional<std::string> srdfFile = {})
        : packageName(std::move(packageName)), urdfFile(std::move(urdfFile)), srdfFile(std::move(srdfFile))
    {}

    std::string packageName; // UTF-8
    // Absolute, or relative to the package folder.
    std::string urdfFile;
    std::optional<std::string> srdfFile;
    int distanceUnit = 0; // tamsor::LengthUnit: 0 metre, 1 millimetre, 2 inch
    int angleUnit = 0;    // of joint limits and velocities: 1 radians, 0 degrees
    bool scaleMeshes = false;
    // The catkin workspace a new package is made in; empty: the first
    // writable one of the environment.
    std::string workspace;
};

// The folder of an installed package, or nothing.
using RosPackageFinder = std::function<std::optional<std::string>(const std::string& package)>;

// Turns the mesh references of a description in a ROS package into file
// paths: "package://" references through the package lookup (the
// description's folder standing in for a package that is not found),
// relative ones against the description's folder, absolute ones unchanged.
class RosResourceLocator
{
public:
    RosResourceLocator(std::string descriptionPath, RosPackageFinder findPackage);

    std::string operator()(const std::string& reference) const;

    // The package a "package://" reference names, when it is a usable name
    // (see editor::packageName).
    static std::optional<std::string> packageName(const std::string& reference);
    // The path inside the package of a "package://" reference; any other text unchanged.
    static std::string relativePath(const std::string& reference);
    static std::string packageUri(const std::string& package, const std::string& relativePath);

private:
    std::string descriptionPath_;
    RosPackageFinder findPackage_;
};

// A cell made from a ROS package's description, and saved as one: a package
// that exists is written into, otherwise a new catkin package is made in a
// workspace. Every load or save looks its packages up afresh, each distinct
// package once.
class RosPackageSerialiser : public urdf::ProjectSerialiser
{
public:
    RosPackageSerialiser(RosPackageOptions options, RosEnvironment environment);

    // A new record named after the package; no file is read.
    std::unique_ptr<urdf::Model> loadModel() override;
    // The description (run through xacro first when its last suffix is
    // "xacro") with the ROS conventions and the options' units, and the SRDF
    // read as ROS tools read it. Throws urdf::ProjectLoadError.
    std::unique_ptr<urdf::World> loadWorld() override;
    std::string name() const override { return options_.packageName; }
    const char* typeName() const override { return "ROS Package"; }
    bool supportsModelConfiguration() const override { return false; }
    // Writes the description, the SRDF and new mesh files into the package,
    // making the package first when it is not found. Into the files the last
    // load read, only the edits made since are written: a save of an unedited
    // cell leaves them untouched, and one that finds a file changed since
    // the load refuses before writing anything. Throws
    // urdf::ProjectSaveError, and lets the writers' errors through.
    void save(urdf::Project& project) override;
    // Elements of the user's files that the last save wrote whole.
    std::vector<std::string> warnings() const override { return warnings_; }

    const RosPackageOptions& options() const { return options_; }
    const RosEnvironment& environment() const { return environment_; }
    // The SRDF entries the last load left out because they name something the
    // robot lacks; they are also logged.
    const std::vector<std::string>& skippedSrdfEntries() const { return skippedSrdfEntries_; }
    // One text for the user listing these and the URDF entries the last load
    // left out (a mimic of an unknown joint), empty when there are none.
    std::string skippedSrdfWarning() const;
    // The files of the package folder the last load found that a save
    // replaces: the description (its plain form for a xacro source) and the
    // SRDF. Mesh files that exist are never rewritten.
    std::vector<std::string> filesReplacedBySave() const override;
    bool savesIntoImportedFiles() const override { return true; }

    // Replaces the package lookup of every load and save (tests).
    void setPackageFinderFactory(std::function<RosPackageFinder()> factory) { finderFactory_ = std::move(factory); }

private:
    // A description file as the load found it, what the writers made of the
    // world it held, and the file's bytes as the last load or save left them.
    // Every write merges against the file as it was loaded, so that edits
    // undone give back the user's own bytes, not the writers' text of them.
    struct KeptDescription
    {
        std::string source;
        std::string baseline;
        std::string onDisk;
    };

    // Keeps the files' bytes and the writers' text of the world just loaded.
    void keepSources(const urdf::World& world, std::optional<std::string> urdfSource,
                     std::optional<std::string> srdfSource, const std::string& packageFolder,
                     const RosPackageFinder& finder);
    // Whether the file at path still holds what was last loaded or written; false when there
    // is none or the file is gone. Throws urdf::ProjectSaveError for a file
    // changed since.
    bool holdsKeptSource(const std::optional<KeptDescription>& kept, const std::string& path) const;
    static KeptDescription keptAsWritten(const std::string& path);
    // Writes the differences between the kept baseline and current into the
    // kept source, and that into the file when it differs from what is there.
    void writeIntoSource(const std::string& path, const std::string& shownPath, KeptDescription& kept,
                         const std::string& current);
    // The lookup of one load or save; lookupOut receives the real lookup behind it, if any.
    RosPackageFinder makeFinder(std::shared_ptr<RosPackageLookup>* lookupOut) const;
    // "\n\n" and why the lookup found no package, or empty.
    std::string lookupFailure(const RosPackageLookup* lookup) const;
    // The headline of a package that the lookup did not find.
    std::string missingPackageText(const RosPackageLookup* lookup) const;
    // The description file a save writes, relative to the package or absolute.
    std::string writtenUrdfFile() const;

    RosPackageOptions options_;
    RosEnvironment environment_;
    std::vector<std::string> skippedSrdfEntries_;
    std::vector<std::string> skippedUrdfEntries_;
    std::string packageFolder_;
    std::function<RosPackageFinder()> finderFactory_;
    std::optional<KeptDescription> keptUrdf_;
    std::optional<KeptDescription> keptSrdf_;
    std::vector<std::string> warnings_;
};

// Runs xacro on input and writes what it prints to output (replaced only on
// success); true when xacro exited with 0 within the time limit.
bool runXacro(const QStringList& setupDirectories, const std::string& input, const std::string& output,
              const QStringList& packageFolders = {});

// What a written description needs of its package: the folders of the
// package its mesh references point into, and the other packages they name.
struct RosPackageContents
{
    std::set<std::string> meshFolders;
    std::set<std::string> dependencies;
};

// Rewrites the package's build script when it is one that
// writeRosPackageTemplates made and the folders it installs changed since
// (a save added "meshes"), and adds the package's new dependencies to its
// manifest when that is one it made; files of anyone else's stay. False with
// error set.
bool updateRosPackageCMakeLists(const std::string& packageFolder, const std::string& name, std::string& error,
                                const RosPackageContents& contents = {});

// A catkin package name: a lower-case letter, then lower-case letters, digits and '_'.
bool isValidRosPackageName(const std::string& name);

// Fills the package folder with the layout files of a new catkin package
// ("package.xml", "CMakeLists.txt", "launch/rviz.launch", "rviz/urdf.rviz"),
// each written whole or not at all. rootLink is the RViz fixed frame. False
// with error set on failure.
bool writeRosPackageTemplates(const std::string& packageFolder, const std::string& name, const QString& author,
                              const std::string& rootLink, std::string& error, const RosPackageContents& contents = {});

// The author text "Name <address>" split into name and address.
std::pair<QString, QString> splitRosAuthor(const QString& author);

} // namespace editor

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
    ~RosPackageSerialiser() override;

    // A new record named after the package; no file is read.
    std::unique_ptr<urdf::Model> loadModel() override;
    // The description with the ROS conventions and the options' units, and
    // the SRDF read as ROS tools read it. A description whose last suffix is
    // "xacro" is expanded by xacro into a file of the editor's own (one per
    // description, in the environment's expansion folder), and read from
    // there as the file the user chose: its relative references start from
    // that file's folder. Nothing in the package is written. Throws
    // urdf::ProjectLoadError.
    std::unique_ptr<urdf::World> loadWorld() override;
    std::string name() const override { return options_.packageName; }
    const char* typeName() const override { return "ROS Package"; }
    bool supportsModelConfiguration() const override { return false; }
    // The package folder of the last load or save; empty before either.
    std::string directory() const override { return packageFolder_; }
    // Writes the description, the SRDF and new mesh files into the package,
    // making the package first when it is not found. Into the files the last
    // load read, only the edits made since are written: a save of an unedited
    // cell leaves them untouched, and one that finds a file changed since
    // the load refuses before writing anything. A xacro source is never
    // written: the edited description goes into a plain URDF beside it
    // (plainDescriptionFile), made only once there is an edit to carry.
    // Throws urdf::ProjectSaveError, and lets the writers' errors through.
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
    // Exactly the files a save of project into the package the last load
    // found would write: the descriptions where they change, new mesh files
    // and build files; with a note for a xacro source. Works out the save
    // without writing anything, with the package lookups of the last load.
    urdf::ImportedSavePlan planImportedSave(const urdf::Project& project) override;
    bool savesIntoImportedFiles() const override { return true; }

    // Whether the description is a xacro source (its last suffix is "xacro").
    bool isXacroSource() const;
    // The file a save writes the description into, relative to the package
    // or absolute: the chosen file, or for a xacro source the plain URDF
    // beside it ("robots/arm.xacro" and "robots/arm.urdf.xacro" give
    // "robots/arm.urdf").
    std::string plainDescriptionFile() const;
    // The file xacro's expansion of the description was last kept in; empty
    // when the description is no xacro source or was not loaded.
    const std::string& expandedDescription() const { return expandedDescription_; }

    // Replaces the package lookup of every load and save (tests).
    void setPackageFinderFactory(std::function<RosPackageFinder()> factory) { finderFactory_ = std::move(factory); }

private:
    // A description file as the load found it, what the writers made of the
    // world it held, and the file's bytes as the last load or save left them.
    // Every write merges against the text as it was loaded, so that edits
    // undone give back the user's own bytes, not the writers' text of them.
    struct KeptDescription
    {
        // What the edits are merged into: the file's bytes, or xacro's expansion.
        std::string source;
        std::string baseline;
        // The bytes of the file a save writes, as the last load or save left
        // them; none when there was no file.
        std::optional<std::string> onDisk;
        // source is xacro's expansion, and the file written is the plain URDF beside the xacro.
        bool expanded = false;
        // A save wrote the plain URDF: it holds the cell's description, edits or not.
        bool written = false;
    };
    struct PlannedWrites;
    struct PlannedText;

    // Keeps the files' bytes and the writers' text of the world just loaded.
    void keepSources(const urdf::World& world, std::optional<std::string> urdfSource,
                     std::optional<std::string> srdfSource, const std::string& packageFolder,
                     const RosPackageFinder& finder);
    // Everything a save into packageFolder writes, worked out before anything
    // is written. Throws urdf::ProjectSaveError for a file changed since the load.
    PlannedWrites planWrites(const urdf::World& world, const std::string& packageFolder, const RosPackageFinder& finder,
                             const std::string& shownFolder);
    // What a save writes into the file at path for the world's text current;
    // nothing when the file keeps its bytes.
    std::optional<PlannedText> plannedText(const std::string& path, const std::string& shownPath,
                                           const std::optional<KeptDescription>& kept, const std::string& current,
                                           bool urdf, std::vector<std::string>& warnings) const;
    // Runs xacro on the description into the expansion file; returns its path.
    std::string expandXacro(const std::string& description);
    // The lookup of one load or save; lookupOut receives the real lookup behind it, if any.
    RosPackageFinder makeFinder(std::shared_ptr<RosPackageLookup>* lookupOut) const;
    // "\n\n" and why the lookup found no package, or empty.
    std::string lookupFailure(const RosPackageLookup* lookup) const;
    // The headline of a package that the lookup did not find.
    std::string missingPackageText(const RosPackageLookup* lookup) const;
    // The folder inside the package that the description's own relative
    // mesh references start from; empty when it lies outside the package.
    std::string referenceFolder(const std::string& packageFolder) const;

    RosPackageOptions options_;
    RosEnvironment environment_;
    std::vector<std::string> skippedSrdfEntries_;
    std::vector<std::string> skippedUrdfEntries_;
    std::string packageFolder_;
    // The folder of the package the last load read; saves into it follow the load's files.
    std::string loadedFolder_;
    std::string expandedDescription_;
    std::function<RosPackageFinder()> finderFactory_;
    // The lookups of the last load, for working out a save without asking the ROS tools again.
    RosPackageFinder loadFinder_;
    std::optional<KeptDescription> keptUrdf_;
    std::optional<KeptDescription> keptSrdf_;
    std::vector<std::string> warnings_;
};

// Runs xacro on input, in input's folder, and writes what it prints to
// output (replaced only on success); true when xacro exited with 0 within
// the time limit. failure, when given, receives why it did not.
bool runXacro(const QStringList& setupDirectories, const std::string& input, const std::string& output,
              const QStringList& packageFolders = {}, std::string* failure = nullptr);

// What a written description needs of its package: the folders of the
// package its mesh references point into, and the other packages they name.
struct RosPackageContents
{
    std::set<std::string> meshFolders;
    std::set<std::string> dependencies;
};

// Whether the package folder holds a package that an export made (its
// manifest is the export's), as opposed to anyone else's.
bool isExportedRosPackage(const std::string& packageFolder);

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

#pragma once

#include "ros/ros_environment.h"
#include "ros/ros_package_serialiser.h"

#include <QDialog>
#include <QStringList>

#include <map>

#include <memory>
#include <optional>

class QWidget;

namespace editor {

namespace Ui {
class RosPackageDialog;
class RosExportDialog;
} // namespace Ui

namespace urdf {
class Project;
}

class RosProcess;

// "Import ROS Package": lists the installed packages ("rospack list") and lets
// the user pick one, its URDF and SRDF files, its units and mesh scaling.
class RosPackageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RosPackageDialog(const RosEnvironment& environment, QWidget* parent = nullptr);
    ~RosPackageDialog() override;

    RosPackageOptions options() const;
    RosProcess* runner() const { return runner_; }

    // Ends a listing that still runs.
    void done(int result) override;

public slots:
    // Starts a new listing (a running one is ended first).
    void populate();
    void packagesFetched();
    void error();
    void packageChanged(int row);
    void updateValid();
    // Selects the SRDF file named like the chosen URDF file, or none.
    void matchSemanticFile();

private:
    std::unique_ptr<Ui::RosPackageDialog> form_;
    RosProcess* runner_;
};

// "Export ROS Package": the package name, the workspace a new package goes
// into and whether RViz shows the result. The workspaces offered are the
// configured catkin paths, then the workspaces of the packages that ROS lists
// (those the import dialog offers), found once the listing is in. OK waits for
// a valid name and a workspace the package can be made in; a line under the
// location says what is missing. An export under the name of an installed
// package writes into that package: the proposed name is never that of a
// package the export did not make (a cell imported from a package is named
// after it), and a name typed so is told.
class RosExportDialog : public QDialog
{
    Q_OBJECT

public:
    RosExportDialog(const urdf::Project& project, const RosEnvironment& environment, QWidget* parent = nullptr);
    ~RosExportDialog() override;

    RosPackageOptions options() const;
    bool openInRViz() const;
    RosProcess* runner() const { return runner_; }
    // Whether the listing of the ROS packages is still under way.
    bool isListing() const { return listing_; }

    // Ends a listing that still runs.
    void done(int result) override;

    // The project name as a package name: lower case, white space as '_',
    // every other character outside a-z, 0-9 and '_' left out.
    static QString proposedName(const QString& projectName);
    // The catkin workspace that holds a package folder: the parent of its
    // nearest "src" ancestor; empty when it lies in none.
    static QString workspaceOfPackage(const QString& packageFolder);

private:
    void addWorkspace(const QString& workspace, const QString& toolTip);
    void workspacesListed();
    void updateValid();

    std::unique_ptr<Ui::RosExportDialog> form_;
    RosProcess* runner_;
    bool listing_ = false;
    // Whether the user changed the proposed name.
    bool nameEdited_ = false;
    // The packages ROS lists, by name, with their folders.
    std::map<QString, QString> listed_;
};

// What the main window's ROS actions call.
// Asks with the import dialog; the serialiser to load a new cell through, or
// null when the user cancelled.
std::shared_ptr<RosPackageSerialiser> askRosImport(const RosEnvironment& environment, QWidget* parent);

struct RosExportRequest
{
    std::shared_ptr<RosPackageSerialiser> serialiser;
    // Start RViz on the package once the save succeeded (startRViz).
    bool openInRViz = false;
};
// Asks with the export dialog for the open cell; nothing when cancelled.
std::optional<RosExportRequest> askRosExport(const urdf::Project& project, const RosEnvironment& environment,
                                             QWidget* parent);
// Starts "roslaunch <package> rviz.launch" detached, in the user's home folder.
void startRViz(const RosEnvironment& environment, const std::string& package);
// After a load through the serialiser: one warning box listing the SRDF
// entries it skipped, when there were any.
void showRosImportWarnings(const RosPackageSerialiser& serialiser, QWidget* parent);

} // namespace editor

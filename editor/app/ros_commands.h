#pragma once

#include "ros/ros_environment.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace editor {

namespace urdf {
class Project;
class ProjectSerialiser;
} // namespace urdf

// What the user chose in the ROS export dialog.
struct RosExportChoice
{
    std::shared_ptr<urdf::ProjectSerialiser> serialiser;
    // The package the cell is written into; RViz is started on it.
    std::string package;
    bool openInRViz = false;
};

// The ROS environment and dialogs behind the main window's ROS commands. An
// empty member stands for the real one: the environment of the preferences,
// "Import ROS Package" and "Export ROS Package".
struct RosCommandDialogs
{
    std::function<RosEnvironment()> environment;
    // The serialiser of the package to load, or null when cancelled.
    std::function<std::shared_ptr<urdf::ProjectSerialiser>(const RosEnvironment&, QWidget* parent)> askImport;
    // Nothing when cancelled.
    std::function<std::optional<RosExportChoice>(const urdf::Project&, const RosEnvironment&, QWidget* parent)>
        askExport;
};

// Replaces the dialogs (tests and stand-ins); a default-constructed value restores the real ones.
void setRosCommandDialogs(RosCommandDialogs dialogs);

} // namespace editor

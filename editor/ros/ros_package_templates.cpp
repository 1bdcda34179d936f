/*
 * Supplies the starting files of a catkin package as constant texts, and finishes one of them, the
 * build script, itself. rosPackageTemplates pairs the texts, marks still in place, with their
 * paths, while rosPackageCMakeLists fills in a copy because its folder list varies from package to
 * package. The texts depend on each other by path: the launch file loads rviz/urdf.rviz and
 * urdf/model.urdf, so a renamed file or folder must be changed in the table, the texts and the
 * folder list alike.
 */
#include "ros/ros_package_templates.h"

namespace editor {

namespace {

// The literal opens on the line of the XML declaration because a declaration must be the very
// first thing in its file; a line feed before it would make the file malformed.
const char* const packageXml = R"ros(<?xml version="1.0"?>
<package>
  <name>%PACKAGE_NAME%</name>
  <version>0.0.1</version>
  <description>Exported from Kestrune Rigwright</description>
  <author email="%AUTHOR_EMAIL%">%AUTHOR_NAME%</author>
  <maintainer email="%AUTHOR_EMAIL%">%AUTHOR_NAME%</maintainer>
  <license>BSD</license>
  <buildtool_depend>catkin</buildtool_depend>
  <run_depend>roslaunch</run_depend>
  <run_depend>joint_state_controller</run_depend>
  <run_depend>robot_state_publisher</run_depend>
  <run_depend>joint_state_publisher_gui</run_depend>
  <run_depend>rviz</run_depend>
  <run_depend>urdf</run_depend>
</package>
)ros";

// The ${...} parts are left for CMake to expand. The slash after ${dir} makes it copy the folder's
// contents rather than the folder itself, which is why the destination names ${dir} again.
const char* const cmakeLists = R"ros(cmake_minimum_required(VERSION 2.8.3)
project(%PACKAGE_NAME%)

find_package(catkin REQUIRED)

catkin_package()

if (CATKIN_ENABLE_TESTING)
  # find_package(roslaunch)
  # roslaunch_add_file_check(launch)
endif()

foreach(dir %INSTALL_FOLDERS%)
  install(DIRECTORY ${dir}/
    DESTINATION ${CATKIN_PACKAGE_SHARE_DESTINATION}/${dir})
endforeach()
)ros";

// The raw string needs its ros delimiter, since the text itself holds a closing parenthesis
// followed by a quote. The two joint_state_publisher nodes have opposite conditions, so exactly
// one runs. As rviz is marked required, closing it ends the whole launch.
const char* const rvizLaunch = R"ros(<launch>
  <param name="robot_description" textfile="$(find %PACKAGE_NAME%)/urdf/model.urdf" />
  <arg name="gui" default="true" />
  <arg name="rvizconfig" default="$(find %PACKAGE_NAME%)/rviz/urdf.rviz" />

  <node if="$(arg gui)" name="joint_state_publisher" pkg="joint_state_publisher_gui" type="joint_state_publisher_gui" />
  <node unless="$(arg gui)" name="joint_state_publisher" pkg="joint_state_publisher" type="joint_state_publisher" />
  <node name="robot_state_publisher" pkg="robot_state_publisher" type="robot_state_publisher" />
  <node name="rviz" pkg="rviz" type="rviz" args="-d $(arg rvizconfig)" required="true" />
</launch>
)ros";

// The root link is entered once, as the fixed frame, and the grid and the view refer to that
// setting. RobotModel reads the robot_description parameter set by the launch file.
const char* const urdfRviz = R"ros(Panels:
  - Class: rviz/Displays
    Help Height: 78
    Name: Displays
    Property Tree Widget:
      Expanded:
        - /Global Options1
      Splitter Ratio: 0.5
    Tree Height: 557
  - Class: rviz/Selection
    Name: Selection
  - Class: rviz/Tool Properties
    Expanded:
      - /2D Pose Estimate1
      - /2D Nav Goal1
      - /Publish Point1
    Name: Tool Properties
    Splitter Ratio: 0.588679
  - Class: rviz/Views
    Expanded:
      - /Current View1
    Name: Views
    Splitter Ratio: 0.5
  - Class: rviz/Time
    Experimental: false
    Name: Time
    SyncMode: 0
    SyncSource: ""
Visualization Manager:
  Class: ""
  Displays:
    - Alpha: 0.5
      Cell Size: 1
      Class: rviz/Grid
      Color: 160; 160; 164
      Enabled: true
      Line Style:
        Line Width: 0.03
        Value: Lines
      Name: Grid
      Normal Cell Count: 0
      Offset:
        X: 0
        Y: 0
        Z: 0
      Plane: XY
      Plane Cell Count: 10
      Reference Frame: <Fixed Frame>
      Value: true
    - Alpha: 0.5
      Class: rviz/RobotModel
      Collision Enabled: false
      Enabled: true
      Name: RobotModel
      Robot Description: robot_description
      TF Prefix: ""
      Update Interval: 0
      Value: true
      Visual Enabled: true
    - Class: rviz/TF
      Enabled: true
      Frame Timeout: 15
      Marker Scale: 0.5
      Name: TF
      Show Arrows: true
      Show Axes: true
      Show Names: true
      Update Interval: 0
      Value: true
  Enabled: true
  Global Options:
    Background Color: 48; 48; 48
    Fixed Frame: '%ROOT_LINK%'
    Frame Rate: 30
  Name: root
  Tools:
    - Class: rviz/Interact
      Hide Inactive Objects: true
    - Class: rviz/MoveCamera
    - Class: rviz/Select
    - Class: rviz/FocusCamera
    - Class: rviz/Measure
    - Class: rviz/SetInitialPose
      Topic: /initialpose
    - Class: rviz/SetGoal
      Topic: /move_base_simple/goal
    - Class: rviz/PublishPoint
      Single click: true
      Topic: /clicked_point
  Value: true
  Views:
    Current:
      Class: rviz/Orbit
      Distance: 4.48689
      Enable Stereo Rendering:
        Stereo Eye Separation: 0.06
        Stereo Focal Distance: 1
        Swap Stereo Eyes: false
        Value: false
      Focal Point:
        X: 0
        Y: 0
        Z: 0
      Name: Current View
      Near Clip Distance: 0.01
      Pitch: 0.695397
      Target Frame: <Fixed Frame>
      Value: Orbit (rviz)
      Yaw: 0.513582
    Saved: ~
Window Geometry:
  Displays:
    collapsed: false
  Height: 882
  Hide Left Dock: false
  Hide Right Dock: false
  Selection:
    collapsed: false
  Time:
    collapsed: false
  Tool Properties:
    collapsed: false
  Views:
    collapsed: false
  Width: 1216
  X: 53
  Y: 60
)ros";

} // namespace

std::string rosPackageCMakeLists(const std::string& name, const std::vector<std::string>& folders)
{
    // CMake reads the spaces as separators: meshes and urdf become "foreach(dir meshes urdf)".
    // Without folders the loop runs zero times.
    std::string list;
    for (const std::string& folder : folders)
        list += (list.empty() ? "" : " ") + folder;
    std::string text = cmakeLists;
    // The first pair spells out its type so that the braced second one can take it over.
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"%PACKAGE_NAME%", name}, {"%INSTALL_FOLDERS%", list}}) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            text.replace(at, placeholder.size(), value);
    }
    return text;
}

const std::vector<std::string>& rosPackageInstallFolders()
{
    static const std::vector<std::string> folders{"meshes", "urdf", "srdf", "launch", "rviz"};
    return folders;
}

const std::vector<RosPackageTemplate>& rosPackageTemplates()
{
    // The flag follows the format, not the extension: a launch file is XML, the rviz settings are
    // YAML.
    static const std::vector<RosPackageTemplate> templates = {
        {"package.xml", packageXml, true},
        {"CMakeLists.txt", cmakeLists, false},
        {"launch/rviz.launch", rvizLaunch, true},
        {"rviz/urdf.rviz", urdfRviz, false},
    };
    return templates;
}

} // namespace editor

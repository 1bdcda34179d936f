#pragma once

// Catkin packages as people write them by hand, which tests of several areas
// import: a two-joint arm with comments, a commented-out joint and group,
// numbers in forms of their own and odd indentation (with tabs and "\r\n"
// when asked); the same kind of arm as robot makers' tools spell it; an arm
// with a gripper, a camera, a mimic, a transmission, a Gazebo element and an
// SRDF of every kind; a robot whose links carry boxes and many meshes, named
// relative to the URDF and through the package. Metres and the ROS
// conventions throughout.

#include "editor/support/test_files.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace editor::testing {

// A hand-written catkin package: a URDF and an SRDF with comments, a
// commented-out joint and group, numbers in forms of their own and odd
// indentation; with tabs and "\r\n" when asked.
struct HandWritten
{
    bool tabs = false;
};

inline QByteArray handWrittenUrdf(const HandWritten& form)
{
    QByteArray text = R"(<?xml version="1.0"?>
<!-- A two-joint arm written by hand -->
<robot name="fixture_arm">
   <material name="grey"><color rgba="0.5 0.5 0.5 1."/></material>
   <link name="base">
         <visual>
            <origin xyz="0. 0 0.05"/>   <!-- half the height -->
            <geometry><cylinder radius="0.1" length="1e-1"/></geometry>
            <material name="grey"/>
         </visual>
   </link>
   <!-- the shoulder -->
   <joint name="shoulder" type="revolute">
      <parent link="base"/>
      <child link="upper"/>
      <origin xyz="0 0 2.6e-1" rpy="0. 0 0"/>
      <axis xyz="0 0 1"/>
      <limit lower="-3.14" upper="3.14" effort="10." velocity="2"/>
   </joint>
   <link name="upper">
      <visual><geometry><box size="0.05 0.05 0.4"/></geometry></visual>
   </link>
   <joint name="elbow" type="continuous">
      <parent link="upper"/><child link="fore"/>
      <origin xyz="0 0 .4"/>
      <axis xyz="0 1 0"/>
   </joint>
   <link name="fore"/>
   <!-- <joint name="wrist" type="fixed"><parent link="fore"/><child link="tool"/></joint> -->
</robot>
)";
    if (form.tabs)
        text.replace("   ", "\t").replace("\n", "\r\n");
    return text;
}

inline QByteArray handWrittenSrdf(const HandWritten& form)
{
    QByteArray text = R"(<?xml version="1.0"?>
<!-- groups of the arm -->
<robot name="fixture_arm">
    <group name="arm">
        <chain base_link="base" tip_link="fore"/>
    </group>
    <!-- kept for later:
    <group name="wrist">
        <joint name="wrist"/>
    </group>
    -->
    <group name="shoulder_only"><joint name="shoulder"/></group>
    <group_state name="home" group="arm">
        <joint name="shoulder" value="0."/>
        <joint name="elbow" value="2.6e-1"/>
    </group_state>
    <group_state name="up" group="shoulder_only">
        <joint name="shoulder" value="1.5"/>   <!-- raised -->
    </group_state>
    <disable_collisions link1="base" link2="upper" reason="Adjacent"/>
</robot>
)";
    if (form.tabs)
        text.replace("    ", "\t").replace("\n", "\r\n");
    return text;
}

// A catkin package's own files, installing its urdf and srdf folders.
inline void writeCatkinPackageFiles(const QString& folder, const std::string& name)
{
    const QByteArray package = QByteArray::fromStdString(name);
    writeFile(folder + QStringLiteral("/package.xml"), R"(<?xml version="1.0"?>
<package format="2">
  <name>)" + package + R"(</name>
  <version>0.1.0</version>
  <description>A hand-written robot</description>
  <maintainer email="ada@example.com">Ada</maintainer>
  <license>BSD</license>
  <buildtool_depend>catkin</buildtool_depend>
</package>
)");
    writeFile(folder + QStringLiteral("/CMakeLists.txt"), "cmake_minimum_required(VERSION 3.0.2)\nproject(" + package
                                                              + ")\nfind_package(catkin REQUIRED)\ncatkin_package()\n"
                                                                "install(DIRECTORY urdf srdf DESTINATION "
                                                                "${CATKIN_PACKAGE_SHARE_DESTINATION})\n");
}

// A package as robot makers' tools write one: "0.0" for zero, "/>" without a
// blank, the SRDF's kinds and groups set apart by blank lines, every state
// after the groups. Its package is "fixture_spelled".
inline QByteArray spelledUrdf()
{
    return R"(<?xml version="1.0"?>
<robot name="fixture_spelled">
  <link name="base">
    <collision>
      <origin xyz="0.0 0.0 0.05" rpy="0.0 0.0 0.0"/>
      <geometry><box size="0.2 0.2 0.1"/></geometry>
    </collision>
  </link>
  <link name="upper"/>
  <link name="fore"/>
  <link name="hand"/>
  <joint name="shoulder" type="revolute">
    <parent link="base"/>
    <child link="upper"/>
    <origin xyz="0.0 0.0 0.1" rpy="0.0 0.0 0.0"/>
    <axis xyz="0.0 0.0 1.0"/>
    <limit lower="-3.0" upper="3.0" effort="10.0" velocity="2.0"/>
  </joint>
  <joint name="elbow" type="revolute">
    <parent link="upper"/>
    <child link="fore"/>
    <origin xyz="0.0 0.0 0.4" rpy="0.0 0.0 0.0"/>
    <axis xyz="0.0 1.0 0.0"/>
    <limit lower="-2.0" upper="2.0" effort="10.0" velocity="2.0"/>
  </joint>
  <joint name="wrist" type="revolute">
    <parent link="fore"/>
    <child link="hand"/>
    <origin xyz="0.0 0.0 0.3" rpy="0.0 0.0 0.0"/>
    <axis xyz="0.0 0.0 1.0"/>
    <limit lower="-3.0" upper="3.0" effort="5.0" velocity="2.0"/>
  </joint>
</robot>
)";
}

inline QByteArray spelledSrdf()
{
    return R"(<?xml version="1.0"?>
<robot name="fixture_spelled">
    <group name="arm">
        <joint name="shoulder"/>
        <joint name="elbow"/>
    </group>

    <group name="hand">
        <joint name="wrist"/>
    </group>

    <group_state name="home" group="arm">
        <joint name="shoulder" value="0.0"/>
        <joint name="elbow" value="0.0"/>
    </group_state>

    <disable_collisions link1="base" link2="upper" reason="Adjacent"/>
    <disable_collisions link1="upper" link2="fore" reason="Adjacent"/>
</robot>
)";
}

// An arm with a gripper and a camera, in the package "edit_arm".
inline const char* editArmUrdf()
{
    return R"(<?xml version="1.0"?>
<!-- an arm with a gripper and a camera -->
<robot name="edit_arm">
  <material name="grey"><color rgba="0.5 0.5 0.5 1"/></material>
  <link name="base">
    <visual><origin xyz="0 0 0.05"/><geometry><box size="0.2 0.2 0.1"/></geometry><material name="grey"/></visual>
  </link>
  <joint name="shoulder" type="revolute">
    <parent link="base"/><child link="upper"/>
    <origin xyz="0 0 0.1" rpy="0 0 1.5707963267948966"/><axis xyz="0 0 1"/>
    <limit lower="-3.14" upper="3.14" effort="10" velocity="2"/>
  </joint>
  <link name="upper"><collision><geometry><box size="0.05 0.05 0.4"/></geometry></collision></link>
  <joint name="elbow" type="revolute">
    <parent link="upper"/><child link="fore"/>
    <origin xyz="0 0 .4" rpy="0.1 0.2 0.3"/><axis xyz="0 1 0"/>
    <limit lower="-2" upper="2." effort="10" velocity="2"/>
  </joint>
  <link name="fore"/>
  <joint name="camera_joint" type="fixed">
    <parent link="fore"/><child link="camera"/><origin xyz="0 0 0" rpy="0 0 0"/>
  </joint>
  <link name="camera"/>
  <joint name="wrist" type="revolute">
    <parent link="fore"/><child link="hand"/>
    <origin xyz="0 0 0.3" rpy="0 0 0"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" effort="5" velocity="1"/>
  </joint>
  <link name="hand"><collision><geometry><box size="0.1 0.1 0.05"/></geometry></collision></link>
  <joint name="finger_left_joint" type="prismatic">
    <parent link="hand"/><child link="finger_left"/>
    <origin xyz="0 0.01 0.05" rpy="0 0 0"/><axis xyz="0 1 0"/>
    <limit lower="0" upper="0.04" effort="20" velocity="0.2"/>
  </joint>
  <link name="finger_left"><collision><geometry><box size="0.01 0.01 0.04"/></geometry></collision></link>
  <joint name="finger_right_joint" type="prismatic">
    <parent link="hand"/><child link="finger_right"/>
    <origin xyz="0 -0.01 0.05" rpy="0 0 0"/><axis xyz="0 -1 0"/>
    <limit lower="0" upper="0.04" effort="20" velocity="0.2"/>
    <mimic joint="finger_left_joint" multiplier="1" offset="0"/>
  </joint>
  <link name="finger_right"><collision><geometry><box size="0.01 0.01 0.04"/></geometry></collision></link>
  <transmission name="shoulder_transmission">
    <type>transmission_interface/SimpleTransmission</type>
    <joint name="shoulder"><hardwareInterface>hardware_interface/PositionJointInterface</hardwareInterface></joint>
    <actuator name="shoulder_motor"><mechanicalReduction>1</mechanicalReduction></actuator>
  </transmission>
  <gazebo reference="upper"><material>Gazebo/Grey</material></gazebo>
</robot>
)";
}

inline const char* editArmSrdf()
{
    return R"(<?xml version="1.0"?>
<!-- the arm's groups -->
<robot name="edit_arm">
  <virtual_joint name="world_joint" type="fixed" parent_frame="world" child_link="base"/>
  <group name="arm">
    <chain base_link="base" tip_link="hand"/>
  </group>
  <group name="fingers"><joint name="finger_left_joint"/><link name="finger_right"/></group>
  <group name="arm_and_fingers"><group name="arm"/><group name="fingers"/><joint name="world_joint"/></group>
  <group_state name="home" group="arm">
    <joint name="shoulder" value="0."/>
    <joint name="elbow" value="2.6e-1"/>
    <joint name="wrist" value="0"/>
    <joint name="finger_left_joint" value="0.02"/>
  </group_state>
  <group_state name="open" group="fingers">
    <joint name="finger_right_joint" value="4e-2"/>
    <joint name="finger_left_joint" value="0.040"/>
  </group_state>
  <end_effector name="gripper" parent_link="hand" group="fingers" parent_group="arm"/>
  <passive_joint name="finger_right_joint"/>
  <disable_collisions link1="upper" link2="base" reason="Adjacent"/>
  <disable_collisions link1="hand" link2="fore" reason="Adjacent"/>
  <disable_collisions link1="finger_left" link2="finger_right" reason="Never"/>
</robot>
)";
}

// A robot named name whose base carries a box and a mesh, and whose arm
// carries nine visuals of one mesh, the first named relative to the URDF's
// folder ("meshes/part.stl"), the others through the package "robot_a"; one
// revolute joint with limits of 90 and velocity 45.
inline QByteArray meshedRobotUrdf(const char* name)
{
    // Nine visuals, for the names a save may meet.
    QByteArray meshes = R"(<visual><geometry><mesh filename="meshes/part.stl"/></geometry></visual>)";
    for (int i = 1; i < 9; ++i)
        meshes += R"(<visual><geometry><mesh filename="package://robot_a/meshes/part.stl"/></geometry></visual>)";
    return QByteArray(R"(<robot name=")") + name + R"(">
  <link name="base"><visual><origin xyz="0.5 0 0"/><geometry><box size="0.1 0.2 0.3"/></geometry></visual>
    <visual><geometry><mesh filename="package://robot_a/meshes/part.stl"/></geometry></visual></link>
  <link name="arm">)"
           + meshes + R"(</link>
  <joint name="j1" type="revolute"><parent link="base"/><child link="arm"/><origin xyz="0 0 1" rpy="0 0 1.5707963267948966"/>
    <limit lower="-90" upper="90" velocity="45" effort="1"/></joint>
</robot>)";
}

// Its semantics under a name of their own: a fixed virtual joint, a chain, a
// state, an end effector, a passive joint and a pair.
inline QByteArray meshedRobotSrdf()
{
    return R"(<robot name="robot_a_semantics">
  <virtual_joint name="world_joint" type="fixed" parent_frame="world" child_link="base"/>
  <group name="arm"><chain base_link="base" tip_link="arm"/></group>
  <group_state name="zero" group="arm"><joint name="j1" value="0"/></group_state>
  <end_effector name="hand" parent_link="arm" group="arm"/>
  <passive_joint name="j1"/>
  <disable_collisions link1="arm" link2="base" reason="Adjacent"/>
</robot>
)";
}

} // namespace editor::testing

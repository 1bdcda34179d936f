#pragma once

// A catkin package of xacro robots as public description packages hold them:
// two robots in "robots/" that include a shared file (one by a relative
// name, one through $(find pkg)), expand properties with ${} arithmetic and
// macros (with a default and a block parameter), and name their meshes by
// references relative to the xacro file ("../meshes/base.stl"), by
// "package://" and from inside the included file. The package also holds a
// plain "model.urdf" of its own at its root, a plain SRDF for the quadrotor,
// and a plain arm in "robots/" whose mesh lies in a folder beside it
// ("parts/plate.stl", no ".." to hint at the folder it starts from). Metres
// and the ROS conventions; the meshes are tetrahedra of distinct sizes (base
// 0.3, rotor 0.05, wheel 0.1, plate 0.2), so that a test can tell which file
// a reference reached.

#include "editor/support/test_files.h"

#include "../../rm/io/description_test_support.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace editor::testing {

struct XacroFixture
{
    std::string package = "xacro_robots";
    // Relative to the package folder.
    std::string quadrotor = "robots/quadrotor_base.xacro";
    std::string quadrotorSrdf = "srdf/quadrotor_base.srdf";
    std::string rover = "robots/rover.urdf.xacro";
    std::string ownUrdf = "model.urdf";
    std::string plainArm = "robots/arm.urdf";
};

inline QByteArray xacroFixtureQuadrotor()
{
    return R"(<?xml version="1.0"?>
<!-- A quadrotor: a base and four rotors placed by a macro -->
<robot name="quadrotor" xmlns:xacro="http://www.ros.org/wiki/xacro">
  <xacro:include filename="common.xacro"/>
  <xacro:property name="half" value="${arm_length / 2}"/>
  <link name="base_link">
    <visual>
      <geometry><mesh filename="../meshes/base.stl"/></geometry>
    </visual>
    <collision>
      <geometry><box size="${arm_length} ${arm_length} ${body_height}"/></geometry>
    </collision>
  </link>
  <xacro:rotor prefix="front_left" parent="base_link" x="${half}" y="${half}"/>
  <xacro:rotor prefix="front_right" parent="base_link" x="${half}" y="${-half}"/>
  <xacro:rotor prefix="back_left" parent="base_link" x="${-half}" y="${half}"/>
  <xacro:rotor prefix="back_right" parent="base_link" x="${-half}" y="${-half}" z="0.06"/>
</robot>
)";
}

inline QByteArray xacroFixtureRover()
{
    return R"(<?xml version="1.0"?>
<robot name="rover" xmlns:xacro="http://www.ros.org/wiki/xacro">
  <xacro:include filename="$(find xacro_robots)/robots/common.xacro"/>
  <xacro:property name="with_mast" value="true"/>
  <xacro:macro name="wheel" params="side *joint_origin">
    <link name="${side}_wheel">
      <visual><geometry><mesh filename="../meshes/wheel.stl"/></geometry></visual>
      <collision><geometry><cylinder radius="${wheel_radius}" length="0.04"/></geometry></collision>
    </link>
    <joint name="${side}_wheel_joint" type="continuous">
      <parent link="chassis"/>
      <child link="${side}_wheel"/>
      <xacro:insert_block name="joint_origin"/>
      <axis xyz="0 1 0"/>
    </joint>
  </xacro:macro>
  <link name="chassis">
    <visual><geometry><mesh filename="package://xacro_robots/meshes/base.stl"/></geometry></visual>
  </link>
  <xacro:wheel side="left"><origin xyz="0 ${arm_length} 0" rpy="0 0 0"/></xacro:wheel>
  <xacro:wheel side="right"><origin xyz="0 ${-arm_length} 0" rpy="0 0 0"/></xacro:wheel>
  <xacro:if value="${with_mast}">
    <link name="mast"><collision><geometry><box size="0.02 0.02 ${3 * body_height}"/></geometry></collision></link>
    <joint name="mast_joint" type="fixed"><parent link="chassis"/><child link="mast"/></joint>
  </xacro:if>
</robot>
)";
}

inline QByteArray xacroFixtureCommon()
{
    return R"(<?xml version="1.0"?>
<!-- Sizes and parts the robots of this package share -->
<robot xmlns:xacro="http://www.ros.org/wiki/xacro">
  <xacro:property name="arm_length" value="0.4"/>
  <xacro:property name="body_height" value="0.05"/>
  <xacro:property name="wheel_radius" value="${arm_length / 4}"/>
  <xacro:property name="rotor_radius" value="0.12"/>
  <xacro:macro name="rotor" params="prefix parent x y z:=0.05">
    <link name="${prefix}_rotor">
      <visual><geometry><mesh filename="../meshes/rotor.stl"/></geometry></visual>
      <collision><geometry><cylinder radius="${rotor_radius}" length="0.01"/></geometry></collision>
    </link>
    <joint name="${prefix}_rotor_joint" type="continuous">
      <parent link="${parent}"/>
      <child link="${prefix}_rotor"/>
      <origin xyz="${x} ${y} ${z}" rpy="0 0 0"/>
      <axis xyz="0 0 1"/>
    </joint>
  </xacro:macro>
</robot>
)";
}

inline QByteArray xacroFixtureOwnUrdf()
{
    return R"(<?xml version="1.0"?>
<!-- The package's own plain description, kept by hand -->
<robot name="legacy">
  <link name="plate"><visual><geometry><mesh filename="meshes/base.stl"/></geometry></visual></link>
</robot>
)";
}

inline QByteArray xacroFixturePlainArm()
{
    return R"(<?xml version="1.0"?>
<robot name="arm">
  <link name="base"><visual><geometry><mesh filename="parts/plate.stl"/></geometry></visual></link>
  <link name="tool"/>
  <joint name="j" type="fixed"><parent link="base"/><child link="tool"/><origin xyz="0 0 0.1"/></joint>
</robot>
)";
}

inline QByteArray xacroFixtureQuadrotorSrdf()
{
    return R"(<?xml version="1.0"?>
<robot name="quadrotor">
    <group name="front">
        <joint name="front_left_rotor_joint"/>
        <joint name="front_right_rotor_joint"/>
    </group>
    <group_state name="spun" group="front">
        <joint name="front_left_rotor_joint" value="0.5"/>
        <joint name="front_right_rotor_joint" value="-0.5"/>
    </group_state>
    <disable_collisions link1="base_link" link2="front_left_rotor" reason="Adjacent"/>
</robot>
)";
}

// The package in folder (made when missing); returns the files it holds, relative to it.
inline std::vector<std::string> writeXacroFixture(const QString& folder, const XacroFixture& fixture = {})
{
    const QByteArray package = QByteArray::fromStdString(fixture.package);
    const auto put = [&](const std::string& path, const QByteArray& bytes) {
        writeFile(folder + QLatin1Char('/') + QString::fromStdString(path), bytes);
        return path;
    };
    return {
        put("package.xml", R"(<?xml version="1.0"?>
<package format="2">
  <name>)" + package + R"(</name>
  <version>1.2.0</version>
  <description>Flying and driving robots described with xacro</description>
  <maintainer email="ada@example.com">Ada</maintainer>
  <license>BSD</license>
  <buildtool_depend>catkin</buildtool_depend>
</package>
)"),
        put("CMakeLists.txt", "cmake_minimum_required(VERSION 3.0.2)\nproject(" + package
                                  + ")\nfind_package(catkin REQUIRED)\ncatkin_package()\n"
                                    "install(DIRECTORY robots meshes srdf DESTINATION "
                                    "${CATKIN_PACKAGE_SHARE_DESTINATION})\n"),
        put(fixture.ownUrdf, xacroFixtureOwnUrdf()),
        put(fixture.quadrotor, xacroFixtureQuadrotor()),
        put(fixture.rover, xacroFixtureRover()),
        put("robots/common.xacro", xacroFixtureCommon()),
        put(fixture.quadrotorSrdf, xacroFixtureQuadrotorSrdf()),
        put("meshes/base.stl", QByteArray::fromStdString(rm::test::tetrahedronStl(0.3))),
        put("meshes/rotor.stl", QByteArray::fromStdString(rm::test::tetrahedronStl(0.05))),
        put("meshes/wheel.stl", QByteArray::fromStdString(rm::test::tetrahedronStl(0.1))),
        put(fixture.plainArm, xacroFixturePlainArm()),
        put("robots/parts/plate.stl", QByteArray::fromStdString(rm::test::tetrahedronStl(0.2))),
    };
}

} // namespace editor::testing

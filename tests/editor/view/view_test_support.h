#pragma once

// Documents for the 3D view's tests: the Panda cell of the test data, and the UR5 read as a ROS
// package at millimetres with its arm bound to a collaborative-arm robot record.

#include "editor/cell/description_worlds.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/view_state.h"

#include "model/model_properties.h"

#include <QUndoStack>

#include <memory>
#include <string>

namespace editor::view_testing {

namespace td = urdf::testing;

template <typename T>
T* findNamed(const urdf::Element* root, const std::string& name)
{
    for (T* element : urdf::descendantsOfType<T>(root)) {
        if (element->name() == name)
            return element;
    }
    return nullptr;
}

// The Panda at millimetres with its visual and collision meshes, the collision STL files (which
// carry no unit) scaled like the rest.
inline std::unique_ptr<Document> pandaDocument()
{
    rm::UrdfOptions options = td::descriptionOptions(rm::UrdfConventions::Ros, 1000, true);
    options.scaleMeshes = true;
    auto project = std::make_unique<urdf::Project>("cell");
    project->setWorld(td::loadWorld(td::pandaUrdf, td::pandaSrdf, options));
    return std::make_unique<Document>(std::move(project));
}

// The UR5 with an "arm" group over its six joints, the manipulator group of a robot of the
// collaborative-arm family.
inline std::unique_ptr<Document> ur5Document()
{
    auto project = std::make_unique<urdf::Project>("cell");
    project->setWorld(td::loadWorld(td::ur5Urdf, td::ur5Srdf, td::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
    urdf::World* world = project->world();
    auto group = std::make_unique<urdf::Group>("arm");
    urdf::Group* arm = world->addChild(std::move(group));
    std::vector<urdf::Element*> joints;
    for (const char* name : {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint",
                             "wrist_2_joint", "wrist_3_joint"})
        joints.push_back(findNamed<urdf::Joint>(world, name));
    arm->setElements(joints);
    tamsor::ModelProperties properties;
    tamsor::RobotProps robot;
    robot.name = "UR5";
    robot.manipulatorGroup = "arm";
    robot.kinematics.type = tamsor::KinematicsType::UniversalRobot;
    properties.robots.push_back(robot);
    project->setModel(std::make_unique<urdf::Model>(properties));
    return std::make_unique<Document>(std::move(project));
}

} // namespace editor::view_testing

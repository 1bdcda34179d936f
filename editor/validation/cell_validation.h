#pragma once

#include "cell/references.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace editor {

struct RobotKinematics;

namespace urdf {
class Body;
class Joint;
class Link;
class Project;
class World;
} // namespace urdf

namespace validation {

// One problem found in a cell. The location names its element by UUID, so it
// stays meaningful in another copy of the same project; findings about the
// model record or the cell as a whole have none.
struct Failure
{
    QString title;
    QString message;
    int severity = 0; // 0 suggestion, 1 warning, 2 error
    std::optional<urdf::ref::Base> location;
};

// What the caller decides for the run; the checker reads no preferences.
struct ValidationOptions
{
    // Links joined through fixed joints count as not colliding with each other.
    bool disableBetweenFixed = false;
};

// Length in millimetres that a nozzle sticks out beyond its collision body.
inline constexpr double defaultStickout = 15.0;

// Every rule over the project, findings in the order the rules produce them.
// Reads the project only (pass a private copy when running off the GUI
// thread) and raises no errors of its own.
std::vector<Failure> validateCell(const urdf::Project& project, const ValidationOptions& options = {});

// Samples the group's joints and asks the solver for every configuration of
// the tool-centre-point pose: a sample is valid when there is a solution and
// every solution reproduces that pose (and, for groups of five active joints
// or more, the wrist position). Answers valid samples and samples taken.
std::pair<int, int> inverseKinematicsTest(const urdf::World& world, const urdf::Link& tcpLink,
                                          const RobotKinematics& kinematics);

// True when the body is a collision cylinder closer to its link's origin than
// the stickout.
bool nozzleTooClose(double stickout, const urdf::Body& body);

// True when collision between the two links counts as disabled.
bool collisionDisabled(const urdf::Link& link, const urdf::Link& other, const urdf::Project& project,
                       const ValidationOptions& options);

// True when any joint of the list is revolute or prismatic.
bool hasActiveJoint(const std::vector<urdf::Joint*>& joints);

} // namespace validation
} // namespace editor

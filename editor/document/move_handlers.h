#pragma once

#include <Eigen/Geometry>

namespace rm {
class State;
}

namespace editor {

namespace urdf {
class Body;
class Calibration;
class Element;
class Joint;
class Link;
class Measurement;

// The nearest ancestor of element that is a link; null when there is none.
Link* parentLink(const Element* element);
} // namespace urdf

// Whether two poses agree to 1e-12 (relative, on the 4x4 matrices): a move
// that keeps a pose like that needs no question.
bool poseUnchanged(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b);

// The tests by which the move handlers decide whether an element would keep
// its world pose at its new place without being re-expressed; poses from
// state.
bool bodyPoseUnchanged(const rm::State& state, const urdf::Body* body, const urdf::Link* target);
// True as well for a calibration without measurements.
bool calibrationPosesUnchanged(const rm::State& state, const urdf::Calibration* calibration, const urdf::Link* target);
// The link hangs from the joint already or lies exactly at the joint's child
// frame, the joint's motion at its current values included.
bool linkAtJointFrame(const rm::State& state, const urdf::Link* link, const urdf::Joint* joint);
bool measurementPoseUnchanged(const rm::State& state, const urdf::Measurement* measurement,
                              const urdf::Calibration* target);

// The joint's child frame in the world at the state's joint values.
Eigen::Isometry3d jointChildFrame(const rm::State& state, const urdf::Joint* joint);
// The joint's motion at the state's values of it.
Eigen::Isometry3d jointMotion(const rm::State& state, const urdf::Joint* joint);

} // namespace editor

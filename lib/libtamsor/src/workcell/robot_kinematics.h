#pragma once

#include "model/model_properties.h"

#include "rm/kinematics/inverse_kinematics.h"

#include <memory>
#include <string>

namespace rm {
class FiveDofLinearKinematics;
class OffsetWristKinematics;
class SevenDofUpperArmKinematics;
class SixDofKinematics;
class UrKinematics;
class World;
} // namespace rm

namespace tamsor {

// The solver's thresholds: each value the robot record gives, unchanged, and
// the solver family's default for each value it leaves out.
template <typename Solver>
rm::SingularityThresholds singularityThresholdsFor(const SingularityThresholds& own);

extern template rm::SingularityThresholds singularityThresholdsFor<rm::SixDofKinematics>(const SingularityThresholds&);
extern template rm::SingularityThresholds
singularityThresholdsFor<rm::SevenDofUpperArmKinematics>(const SingularityThresholds&);
extern template rm::SingularityThresholds singularityThresholdsFor<rm::UrKinematics>(const SingularityThresholds&);
extern template rm::SingularityThresholds
singularityThresholdsFor<rm::OffsetWristKinematics>(const SingularityThresholds&);
extern template rm::SingularityThresholds
singularityThresholdsFor<rm::FiveDofLinearKinematics>(const SingularityThresholds&);

// The inverse-kinematics solver of the robot's kinematics type for its
// manipulator group, owned by the caller. Null with `error` replaced when the
// type is unknown, a seven-axis robot's free joint is missing, or the solver
// rejects the group (joint count, joint kinds, a chain its closed form does
// not describe): a cell with an unsuitable robot is a bad file, not a crash.
std::unique_ptr<rm::InverseKinematics> makeRobotKinematics(const RobotProps& robot, const rm::JointGroup& group,
                                                           const rm::World& world, std::string& error);

// makeRobotKinematics, handing the solver to the group. On failure the group
// keeps the solver it had.
bool attachRobotKinematics(const RobotProps& robot, rm::JointGroup& group, const rm::World& world, std::string& error);

} // namespace tamsor

#pragma once

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/kinematics/joint_chain.h"

namespace rm {

// Inverse kinematics of five-axis machines: three linear joints J1 to J3 place a
// two-axis rotary wrist, J4 turning about the z axis of its joint frame and J5
// about the x axis of its own. The wrist angles come from the target's tool (z)
// axis, the linear values from projecting the remaining offset onto the linear
// axes. The rotation about the tool axis is not controlled.
//
// Configuration 1 takes the second wrist solution (J4 half a turn away, J5
// mirrored); every other index the first. The seed is not used.
class FiveDofLinearKinematics : public ManipulatorKinematics
{
public:
    // The tip is the last link of the group's link list. Throws
    // std::runtime_error "Five-dof linear solver requires 5 joints" unless the
    // group has exactly five active joints, and also when J1 to J3 are neither
    // prismatic nor revolute, J4 or J5 is not revolute, or the joints do not form
    // one chain down to the tip.
    FiveDofLinearKinematics(const JointGroup* group, const SingularityThresholds& thresholds);
    ~FiveDofLinearKinematics() override;

    std::unique_ptr<InverseKinematics> clone() const override;
    const Link* tipLink() const override;
    int solutionCount() const override { return 2; }
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd& seed) const override;

private:
    JointChain chain_;
    Eigen::Isometry3d j1OriginInverse_;
    // Joint origins alone: from below J1 down to J4, to J5 and to J2 and J3, and
    // from below J5 down to the tip.
    Eigen::Isometry3d toJ4_;
    Eigen::Isometry3d toJ5_;
    Eigen::Vector3d j2Axis_;
    Eigen::Vector3d j3Axis_;
    Eigen::Isometry3d toTip_;
};

} // namespace rm

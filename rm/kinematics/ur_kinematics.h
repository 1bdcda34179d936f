#pragma once

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/kinematics/joint_chain.h"

#include <array>
#include <cstdint>

namespace rm {

// Closed-form inverse kinematics of collaborative arms of the Universal Robots
// type: a shoulder joint J1, three parallel joints J2 to J4 square to it and two
// wrist joints with lateral offsets. The arm is measured from the joint axes at
// the model's zero (where they run and where they meet), however its link frames
// are turned, and mapped onto the closed form's own link parameters D1, A2, A3,
// D4, D5 and D6 (in metres, the model being in millimetres), which are printed
// to standard output.
//
// Configuration bits: 4 takes the second shoulder root, 2 the wrist root with
// negative J5, 1 the elbow root with negative J3 (of the closed form). Solving
// the configurations of one pose one after the other computes what they share
// once (shoulder roots, wrist angles), kept per thread.
class UrKinematics : public ManipulatorKinematics
{
public:
    // J1 to J6 are the group's first six active joints; the tip is the last link
    // of the group's link list. Throws std::runtime_error "Expects 6 active joints
    // for manipulator IK solver" when the group has fewer than six active joints,
    // and also when they are not revolute, do not form one chain down to the tip
    // or do not form an arm of this type.
    explicit UrKinematics(const JointGroup* group,
                          const SingularityThresholds& thresholds = SingularityThresholds::universalRobotDefault());
    ~UrKinematics() override;

    std::unique_ptr<InverseKinematics> clone() const override;
    const Link* tipLink() const override;
    int solutionCount() const override { return 8; }
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd& seed) const override;

    // Link parameters of the closed form in metres: A2 and A3 negative, D4 to D6
    // not negative. D6 is 0 for a group that ends at the last wrist link; the
    // solver then works on a point a tenth of the arm's length out along the
    // flange axis, which gives the same joint values.
    double d1() const { return d1_; }
    double a2() const { return a2_; }
    double a3() const { return a3_; }
    double d4() const { return d4_; }
    double d5() const { return d5_; }
    double d6() const { return d6_; }

private:
    JointChain chain_;
    double d1_ = 0.0;
    double a2_ = 0.0;
    double a3_ = 0.0;
    double d4_ = 0.0;
    double d5_ = 0.0;
    double d6_ = 0.0;
    // D6 of the point the closed form solves for: d6_, or the virtual tool
    // point's when the tip lies on the J6 axis.
    double solvedD6_ = 0.0;
    // The closed form's base frame in the base link's frame, inverted, with the
    // half turn about z the closed form expects in front.
    Eigen::Isometry3d fromBase_ = Eigen::Isometry3d::Identity();
    // From the tip link's frame to the closed form's flange frame.
    Eigen::Isometry3d toFlange_ = Eigen::Isometry3d::Identity();
    // Model value = sign * closed-form value + offset, per joint.
    std::array<double, 6> signs_{};
    std::array<double, 6> offsets_{};
    // Tells this solver's terms apart from another's in the per-thread cache of
    // the terms the configurations of one pose share.
    std::uint64_t id_ = 0;
};

} // namespace rm

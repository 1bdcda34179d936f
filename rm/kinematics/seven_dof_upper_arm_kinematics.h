#pragma once

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/kinematics/joint_chain.h"

#include <array>
#include <cstdint>

namespace rm {

// Inverse kinematics of seven-axis arms of the "7_dof_upper_arm" family. One
// joint, the free joint, is not solved for: its value comes from the seed and
// the other six joints (K1 to K6) are solved around it in closed form, using a
// fixed 160 mm link between the elbow and the forearm joint.
//
// Configuration bits: 1 takes the other K1 branch (circle intersection), 2 the
// other K2 branch, 4 flips the wrist. No singularity threshold is tested.
class SevenDofUpperArmKinematics : public ManipulatorKinematics
{
public:
    // Throws std::runtime_error "there are not six active joints in the seven-dof
    // solver" unless exactly six active joints besides the free joint remain, and
    // also when the free joint is not one of the group's active joints, a joint is
    // not revolute or the joints do not form one chain.
    SevenDofUpperArmKinematics(const JointGroup* group, const Joint* freeJoint,
                               const SingularityThresholds& thresholds = SingularityThresholds::sevenDofDefault());
    ~SevenDofUpperArmKinematics() override;

    std::unique_ptr<InverseKinematics> clone() const override;
    int solutionCount() const override { return 8; }
    const Joint* freeJoint() const override { return heldFreeJoint_; }
    // `out` and a seed hold seven values in joint order. The free joint keeps the
    // seed's value; a seed that does not hold seven values counts as none, and
    // the free joint is then taken at 0 (with a warning on standard output).
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd& seed) const override;

    std::uint64_t freeIndex() const { return freeIndex_; }

    // What the configurations of one pose and free value share (both wrist
    // flips share one arm solution), kept per thread for the last pose solved.
    struct SharedTerms
    {
        SharedPoseKey key;
        double freeValue = 0.0;
        struct Arm
        {
            bool computed = false;
            bool valid = false;
            // The free value and K1 to K3, the wrist joints at 0.
            JointChain::Values values{};
            // The first wrist joint's frame at these values, in the base frame.
            Eigen::Isometry3d wristFrame;
            // Wrist angles before their sign is settled.
            std::array<double, 3> euler{};
        };
        std::array<Arm, 4> arms;
    };
    double elbowToWristLength() const { return elbowToWristLength_; }
    double wristLength() const { return wristLength_; }

private:
    // K1 to K3 and the wrist's Euler angles for configuration bits 1 and 2,
    // starting from `values` (the free value set); false where the arm cannot
    // reach the wrist point.
    bool solveArm(const Eigen::Isometry3d& target, JointChain::Values values, unsigned configuration,
                  SharedTerms::Arm& arm) const;

    const Joint* heldFreeJoint_ = nullptr;
    std::uint64_t freeIndex_ = 0;
    // Positions of K1 to K6 in the joint list.
    std::array<std::size_t, 6> others_{};
    JointChain chain_;
    Eigen::Isometry3d firstOriginInverse_;
    Eigen::Isometry3d lastOriginInverse_;
    double elbowToWristLength_ = 0.0;
    double wristLength_ = 0.0;
    // K5 and K6 at 0, inverted; constant, so taken once here.
    Eigen::Matrix3d wristRotationInverse_;
    // Tells this solver's terms apart from another's in the per-thread cache.
    std::uint64_t id_ = 0;
};

} // namespace rm

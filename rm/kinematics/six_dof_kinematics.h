#pragma once

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/kinematics/joint_chain.h"

#include <array>
#include <cstdint>

namespace rm {

// Closed-form inverse kinematics of six-axis arms whose first three axes run
// Z, Y, Y and whose last three axes meet in a wrist centre. The arm is measured
// from the robot model at construction (lengths, shoulder offset, axis
// directions and the angle between the model's zero and the solver's own zero
// per joint); the table of what was found goes to standard output.
//
// Configuration bits: 4 turns J1 by half a turn, 2 takes the elbow branch with
// negative sine, 1 flips the wrist. Solving the configurations of one pose one
// after the other computes what they share once, kept per thread: the first
// solve of a pose takes the wrist centre and the arm values of both J1 turns and
// both elbow branches; the wrist angles of an arm (shared by the two wrist flips)
// are taken by the first solve that finds the arm within J1 to J3's limits.
class SixDofKinematics : public ManipulatorKinematics
{
public:
    // Throws std::runtime_error "Expects 6 active joints for manipulator IK
    // solver" unless the group has exactly six active joints, and also when they
    // are not revolute or do not form one chain.
    explicit SixDofKinematics(const JointGroup* group,
                              const SingularityThresholds& thresholds = SingularityThresholds::sixDofDefault());
    ~SixDofKinematics() override;

    std::unique_ptr<InverseKinematics> clone() const override;
    int solutionCount() const override { return 8; }
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd& seed) const override;

    // Measured geometry, in the base link's frame with all joints at 0.
    double upperArmLength() const { return arm_.upperArmLength; }
    double forearmLength() const { return arm_.forearmLength; }
    double shoulderOffset() const { return arm_.shoulderOffset; }
    // Dominant coordinate (0 x, 1 y, 2 z) of each joint's axis and whether it is negative.
    const std::array<int, 6>& axes() const { return arm_.axes; }
    const std::array<bool, 6>& flipped() const { return arm_.flipped; }
    // Angle between the model's zero and the solver's zero, radians.
    const std::array<double, 6>& offsets() const { return arm_.offsets; }

private:
    // What the configurations of one pose share, kept per thread for the last pose solved.
    struct SharedTerms;
    static SharedTerms& sharedTerms();
    // Out of line, so that the solve of a configuration whose terms are at hand stays short.
    // The terms of a new target that every configuration needs.
    [[gnu::noinline]] void prepare(SharedTerms& terms, const Eigen::Isometry3d& target) const;
    // J4 to J6 of one arm (J1 turn and elbow branch), in the solver's terms and as model
    // values of both wrist flips, and what the check of the answer needs (for an exact wrist,
    // the check itself).
    [[gnu::noinline]] void takeWrist(SharedTerms& terms, const Eigen::Isometry3d& target, bool turned,
                                     bool negativeElbow) const;
    // solve() of one configuration step by step: with a seed, for values that need the full
    // fit, and for the answers that fail.
    [[gnu::noinline]] bool solveArm(SharedTerms& terms, const Eigen::Isometry3d& target,
                                    Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
                                    const Eigen::VectorXd& seed) const;
    void printParameters() const;
    // Turn of joint i at the model value that the solver value with this turn maps to.
    JointChain::SinCos modelTurn(std::size_t i, const JointChain::SinCos& solver) const;
    // The turns of J4 to J6 at the model values of these solver turns.
    JointChain::Turns wristTurns(const std::array<JointChain::SinCos, 3>& solver) const;
    // Whether flipping the wrist leaves the tip's pose as it is (so that one
    // check serves both flips), tried on a few postures.
    bool flipKeepsTip() const;
    // Whether the wrist puts back exactly the rotation that solve() took apart
    // and keeps its centre at one point of J4's frame (then wristCentre_),
    // tried on a few postures: a solution then misses the target only where the
    // arm puts the wrist.
    bool exactWrist();

    JointChain chain_;
    ZyyArmGeometry arm_;
    Eigen::Isometry3d j6OriginInverse_;
    // J5 and J6 at their signed offsets; constant, so taken once here.
    Eigen::Matrix3d wristRotation_;
    // Turn by which each joint's model value leads its solver value, before the sign.
    std::array<JointChain::SinCos, 6> offsetTurns_{};
    bool flipKeepsTip_ = false;
    bool exactWrist_ = false;
    Eigen::Vector3d wristCentre_ = Eigen::Vector3d::Zero();
    // An exact wrist on an arm whose J2 and J3 turn about one unit axis, J1 about a unit axis,
    // and whose leads from J2 to J4 only move (see the constructor).
    bool planarArm_ = false;
    // The wrist centre in J3's child link's frame (J4's lead and wristCentre_).
    Eigen::Vector3d centreFromJ3_ = Eigen::Vector3d::Zero();
    // Tells this solver's terms apart from another's in the per-thread cache of
    // the terms the configurations of one pose share.
    std::uint64_t id_ = 0;
};

} // namespace rm

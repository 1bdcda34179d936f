#pragma once

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/kinematics/joint_chain.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace rm {

// Inverse kinematics of six-axis arms whose first three axes run Z, Y, Y and
// whose J6 axis runs at a fixed distance (the wrist offset) from the J4 axis.
// The arm is solved in closed form for a J5 point, and the J5 point is found by
// a numeric search of its direction around the tool axis; the wrist joints are
// then read off the remaining rotation. The arm is measured from the robot model
// at construction and its parameters go to standard output.
//
// Configuration bits: 1 takes the solution with negative raw J5, 2 (with 4) sets
// the sign of the elbow, 4 turns J1 by half a turn.
class OffsetWristKinematics : public ManipulatorKinematics
{
public:
    // Throws std::runtime_error "Expects 6 active joints for manipulator IK
    // solver" unless the group has exactly six active joints, and also when they
    // are not revolute or do not form one chain.
    explicit OffsetWristKinematics(
        const JointGroup* group, const SingularityThresholds& thresholds = SingularityThresholds::offsetWristDefault());
    ~OffsetWristKinematics() override;

    std::unique_ptr<InverseKinematics> clone() const override;
    int solutionCount() const override { return 8; }
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd& seed) const override;

    double upperArmLength() const { return arm_.upperArmLength; }
    double forearmLength() const { return arm_.forearmLength; }
    double shoulderOffset() const { return arm_.shoulderOffset; }
    double wristOffset() const { return wristOffset_; }
    double wristAngle() const { return wristAngle_; }
    double flangeDistance() const { return flangeDistance_; }
    int flangeAxis() const { return flangeAxis_; }
    const std::array<int, 6>& axes() const { return arm_.axes; }
    const std::array<bool, 6>& flipped() const { return arm_.flipped; }
    const std::array<double, 6>& offsets() const { return arm_.offsets; }

private:
    using Candidate = std::array<double, 6>;

    struct Sample
    {
        double theta;
        double value;
    };
    // The first sign change of the residual after `previous`, scanning from
    // `theta` on; nothing when there is none up to a full turn.
    std::optional<std::pair<Sample, Sample>> findBracket(Sample previous, double theta, const Eigen::Isometry3d& wrist,
                                                         Candidate& candidate, unsigned configuration) const;
    // The solvable end of a stretch where the arm has no solution, between a
    // solvable and an unsolvable angle.
    Sample solvableEdge(Sample solvable, double unsolvable, const Eigen::Isometry3d& wrist, Candidate& candidate,
                        unsigned configuration) const;
    std::pair<double, double> findWristAngles(const Eigen::Isometry3d& wrist, Candidate& first, Candidate& second,
                                              unsigned configuration) const;
    double refineWristAngle(double lo, double hi, const Eigen::Isometry3d& wrist, Candidate& candidate,
                            unsigned configuration) const;
    double wristResidual(double theta, const Eigen::Isometry3d& wrist, Candidate& candidate,
                         unsigned configuration) const;
    bool solveArm(const Eigen::Vector3d& point, Candidate& candidate, unsigned configuration) const;
    bool solveWrist(const Eigen::Isometry3d& target, Candidate& candidate) const;
    void printParameters() const;

    JointChain chain_;
    ZyyArmGeometry arm_;
    double wristOffset_ = 0.0;
    double wristAngle_ = 0.0;
    double flangeDistance_ = 0.0;
    double elbowOffset_ = 0.0;
    int flangeAxis_ = 0;
    bool crossResidual_ = false;
    // J5 and J6 at minus their signed offsets; constant, so taken once here.
    Eigen::Matrix3d wristRotation_;
    // Tells this solver's terms apart from another's in the per-thread cache of
    // the search both J5 signs of one pose share.
    std::uint64_t id_ = 0;
};

} // namespace rm

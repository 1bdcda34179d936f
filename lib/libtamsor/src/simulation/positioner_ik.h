#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <memory>
#include <vector>

namespace rm {
class Joint;
class JointGroup;
class State;
} // namespace rm

namespace tamsor {

class Simulation;
class WeldOperation;
class WorkpiecePositionerSettings;
struct WorkcellRobot;
struct WorkcellStation;

// The workpiece positioner of one work station, solved for a point along a
// weld operation: the revolute joints it is free to move present the seam with
// a level travel direction, the torch pointing down and the weld point turned
// towards the robot. Joints pinned by the operation's workpiece-positioner
// settings and all linear joints take values given by the caller.
//
// The solver works on its own copy of the simulation's state, taken at
// construction, and never changes the simulation. One object serves one thread
// at a time; the station, its groups and the operations solved must outlive it.
class PositionerIK
{
public:
    enum Kind : int
    {
        Invalid = 0,
        None = 1,
        AllFixed = 2,
        HorizontalAxis = 3,
        VerticalAxis = 4,
        TwoAxis = 5,
        Manipulator = 6,
    };

    struct JointValue
    {
        bool fixed = false;
        double value = 0.0;
    };

    // One horizontal-axis sample along the path.
    struct Sample
    {
        double angle = 0.0;
        bool valid = false;
        double fill = 0.0;
        double weight = 0.0;
    };

    // `station` may be null (kind None).
    PositionerIK(Simulation* simulation, const WorkcellStation* station);
    ~PositionerIK();

    PositionerIK(const PositionerIK&) = delete;
    PositionerIK& operator=(const PositionerIK&) = delete;

    // One value per active joint of the positioner group, in group order (for a
    // positioner robot one per active joint of its group; empty for None).
    // `freeJointValues` holds one value per entry of freeJoints(). Throws
    // std::runtime_error "Attempted to solve invalid positioner type" for a
    // positioner with more than two revolute joints to solve.
    Eigen::VectorXd solve(double fraction, double rotation1, double rotation2, const Eigen::VectorXd& freeJointValues,
                          const WeldOperation* operation);

    // A positioner that keeps one pose for the whole operation.
    bool isStatic(const WeldOperation* operation) const;
    Eigen::VectorXd staticSolution(const WeldOperation* operation);
    void computeStaticSolution(const WeldOperation* operation);
    // Forgets the horizontal-axis samples.
    void resetCache();

    Kind kind() const { return kind_; }
    const std::vector<const rm::Joint*>& solvedJoints() const { return solvedJoints_; }
    const std::vector<const rm::Joint*>& freeJoints() const { return freeJoints_; }
    const std::vector<JointValue>& jointTable() const { return jointTable_; }
    const rm::JointGroup* group() const { return group_; }
    // The samples of the last horizontal-axis solve (for tests and benchmarks).
    const std::vector<Sample>& samples() const { return samples_; }

    // The torch frame's turn relative to the weld frame, by the weld position.
    static Eigen::Matrix3d torchRotation(const WeldOperation* operation);

private:
    void configure(const WeldOperation* operation, double firstExplicitValue, double secondExplicitValue);
    void applyFixedJoints();
    Eigen::Vector3d worldAxis(const rm::Joint* joint) const;
    Eigen::Isometry3d stationPose() const;
    Eigen::Isometry3d pathFrame(const WeldOperation* operation, double fraction, bool alignToChord,
                                bool staticPose) const;

    Eigen::VectorXd solveHorizontalAxis(double fraction, double rotation1, const WeldOperation* operation);
    Eigen::VectorXd solveVerticalAxis(double fraction, double rotation2, const WeldOperation* operation);
    Eigen::VectorXd solveTwoAxis(double fraction, double rotation1, double rotation2, const WeldOperation* operation);
    Eigen::VectorXd solveManipulator(double fraction, double rotation1, double rotation2,
                                     const Eigen::VectorXd& freeJointValues, const WeldOperation* operation);
    Sample sampleAngle(const WeldOperation* operation, bool staticPose, const rm::Joint* joint,
                       const Eigen::Vector3d& a, const Eigen::Vector3d& n, double x);

    Simulation* simulation_;
    const WorkcellStation* station_;
    const rm::JointGroup* group_ = nullptr;
    const WorkcellRobot* positionerRobot_ = nullptr;
    Kind kind_ = None;
    std::unique_ptr<rm::State> state_;
    Eigen::VectorXd staticSolutionCache_;
    std::vector<const rm::Joint*> solvedJoints_;
    std::vector<const rm::Joint*> freeJoints_;
    const WeldOperation* sampledOperation_ = nullptr;
    const WorkpiecePositionerSettings* sampledSettings_ = nullptr;
    std::vector<Sample> samples_;
    std::vector<JointValue> jointTable_;
    std::vector<std::unique_ptr<rm::Joint>> virtualJoints_;
};

} // namespace tamsor

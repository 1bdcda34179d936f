#pragma once

#include <Eigen/Geometry>

#include <map>
#include <memory>

namespace rm {

class JointGroup;
class Link;
class State;

// Inverse kinematics of one joint group. The group owns its solver (see
// JointGroup::setKinematics); the solver only observes the group. Solving never
// throws: failure is a false result.
//
// Joint-value vectors hold one value per variable of the group, in the order of
// its joints (the group's variableCount).
class InverseKinematics
{
public:
    explicit InverseKinematics(const JointGroup* group);
    virtual ~InverseKinematics();

    InverseKinematics(const InverseKinematics&) = delete;
    InverseKinematics& operator=(const InverseKinematics&) = delete;

    // A new solver of the same class for the same group, built afresh.
    virtual std::unique_ptr<InverseKinematics> clone() const = 0;
    // The link in whose frame targets are given.
    virtual const Link* baseLink() const = 0;
    // The link whose pose is solved for.
    virtual const Link* tipLink() const = 0;
    // Number of configuration indices; -1 when the solver does not enumerate them.
    virtual int solutionCount() const { return -1; }
    // The valid solution nearest to the seed (by JointGroup::distance, the lower
    // configuration index winning ties), copied into `out`. False, with `out`
    // untouched, when no configuration has a solution.
    virtual bool nearestSolution(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                                 const Eigen::VectorXd& seed) const;
    // Writes one configuration's values into `out` (sized by the caller). False
    // when that branch does not exist, is too close to a singularity or leaves a
    // joint's limits; `out` is then unspecified. The seed may be empty.
    virtual bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
                       const Eigen::VectorXd& seed) const = 0;
    // Configuration index of the group's positions in the state, or -1.
    virtual int configuration(const State& state) const
    {
        (void)state;
        return -1;
    }

    // Every valid solution keyed by configuration index, ascending.
    std::map<int, Eigen::VectorXd> allSolutions(const Eigen::Isometry3d& target, const Eigen::VectorXd& seed) const;

    const JointGroup* const group;
};

} // namespace rm

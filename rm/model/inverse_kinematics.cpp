/*
 * Builds two queries on a solver's solve: allSolutions tries each configuration index in turn and
 * keeps the successes, and nearestSolution picks from that map by the group's distance to the
 * seed.
 */
#include "rm/model/inverse_kinematics.h"

#include "rm/model/joint_group.h"

#include <algorithm>

namespace rm {

InverseKinematics::InverseKinematics(const JointGroup* group) : group(group) {}

InverseKinematics::~InverseKinematics() = default;

std::map<int, Eigen::VectorXd> InverseKinematics::allSolutions(const Eigen::Isometry3d& target,
                                                               const Eigen::VectorXd& seed) const
{
    std::map<int, Eigen::VectorXd> solutions;
    const int count = solutionCount();
    // A count of -1 skips the loop, so a solver that does not enumerate its configurations gives
    // an empty map.
    for (int i = 0; i < count; ++i) {
        Eigen::VectorXd solution = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(group->variableCount));
        if (solve(target, solution, static_cast<unsigned>(i), seed))
            solutions.emplace(i, std::move(solution));
    }
    return solutions;
}

bool InverseKinematics::nearestSolution(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                                        const Eigen::VectorXd& seed) const
{
    const std::map<int, Eigen::VectorXd> solutions = allSolutions(target, seed);
    if (solutions.empty())
        return false;
    const Eigen::VectorXd* best = nullptr;
    double bestDistance = 0.0;
    for (const auto& [index, solution] : solutions) {
        const double d = group->distance(solution, seed);
        // The map runs in ascending index and the comparison is strict, which keeps the lower
        // index on a tie.
        if (!best || d < bestDistance) {
            best = &solution;
            bestDistance = d;
        }
    }
    const Eigen::Index n = std::min(out.size(), best->size());
    out.head(n) = best->head(n);
    return true;
}

} // namespace rm

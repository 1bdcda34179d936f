#include "rm/kinematics/inverse_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <numbers>

namespace rm {

namespace {
constexpr double degree = std::numbers::pi / 180.0;
} // namespace

InverseKinematics::InverseKinematics(const JointGroup* group)
    : group(group)
{
}

InverseKinematics::~InverseKinematics() = default;

std::map<int, Eigen::VectorXd> InverseKinematics::allSolutions(const Eigen::Isometry3d& target,
                                                                const Eigen::VectorXd& seed) const
{
    std::map<int, Eigen::VectorXd> solutions;
    const int count = solutionCount();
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
        if (!best || d < bestDistance) {
            best = &solution;
            bestDistance = d;
        }
    }
    const Eigen::Index n = std::min(out.size(), best->size());
    out.head(n) = best->head(n);
    return true;
}

SingularityThresholds SingularityThresholds::sixDofDefault()
{
    return {100.0, 20.0 * degree, 5.0 * degree};
}

SingularityThresholds SingularityThresholds::offsetWristDefault()
{
    return {50.0, 20.0 * degree, 5.0 * degree};
}

SingularityThresholds SingularityThresholds::universalRobotDefault()
{
    return {200.0, 20.0 * degree, 5.0 * degree};
}

SingularityThresholds SingularityThresholds::sevenDofDefault()
{
    return {0.0, 0.0, 0.0};
}

ManipulatorKinematics::ManipulatorKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : InverseKinematics(group)
    , thresholds(thresholds)
    , joints_(group->activeJoints.begin(), group->activeJoints.end())
{
}

const Link* ManipulatorKinematics::baseLink() const
{
    return joints_.empty() ? nullptr : joints_.front()->parentLink;
}

const Link* ManipulatorKinematics::tipLink() const
{
    return joints_.empty() ? nullptr : joints_.back()->childLink;
}

int ManipulatorKinematics::configuration(const State& state) const
{
    const Link* base = baseLink();
    const Link* tip = tipLink();
    if (!base || !tip)
        return -1;
    const Eigen::VectorXd current = state.groupPositions(group);
    const Eigen::Isometry3d target =
        state.linkTransform(base).inverse(Eigen::Isometry) * state.linkTransform(tip);
    for (const auto& [index, solution] : allSolutions(target, current)) {
        if (solution.size() == current.size()
            && (current.size() == 0 || (solution - current).cwiseAbs().maxCoeff() < 1e-6))
            return index;
    }
    return -1;
}

} // namespace rm

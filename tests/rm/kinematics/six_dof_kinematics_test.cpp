#include "rm/kinematics/six_dof_kinematics.h"

#include "arm_models.h"

#include <gtest/gtest.h>

namespace rm::test {
namespace {

struct SixAxisCase
{
    const char* name;
    std::vector<JointSpec> specs;
};

// Angle at the elbow away from straight, and the wrist centre's distance from the
// J1 axis, measured on the model itself.
bool awayFromSingularities(const Arm& arm, const Eigen::VectorXd& q)
{
    const Eigen::Isometry3d j1 = arm.pose(q, arm.joints[0]->parentLink) * arm.joints[0]->origin;
    const Eigen::Vector3d shoulder = arm.pose(q, arm.joints[1]->childLink).translation();
    const Eigen::Vector3d elbow = arm.pose(q, arm.joints[2]->childLink).translation();
    const Eigen::Vector3d wrist = arm.pose(q, arm.joints[4]->childLink).translation();
    const Eigen::Vector3d inJ1 = j1.inverse(Eigen::Isometry) * wrist;
    const double bend = std::acos((elbow - shoulder).normalized().dot((wrist - elbow).normalized()));
    return std::hypot(inJ1.x(), inJ1.y()) > 150.0 && bend > 25 * deg && bend < 155 * deg
           && std::abs(q[4]) > 10 * deg && std::abs(q[4]) < 170 * deg;
}

class SixDofRoundTrip : public testing::TestWithParam<SixAxisCase>
{
};

TEST_P(SixDofRoundTrip, everySolutionReachesThePoseAndOneIsTheOriginal)
{
    const Arm arm = buildArm(GetParam().specs);
    const SixDofKinematics solver(arm.group.get());
    std::mt19937 engine(7);
    int checked = 0;
    for (int sample = 0; sample < 400 && checked < 100; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        if (!awayFromSingularities(arm, q))
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        for (const Eigen::VectorXd* seed : {&q, static_cast<const Eigen::VectorXd*>(nullptr)}) {
            const auto solutions = solver.allSolutions(target, seed ? *seed : Eigen::VectorXd());
            bool foundOriginal = false;
            for (const auto& [index, solution] : solutions) {
                EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << "configuration " << index;
                foundOriginal = foundOriginal || turnDistance(solution, q) < 1e-6;
                if (seed && turnDistance(solution, q) < 1e-6)
                    EXPECT_LT((solution - q).cwiseAbs().maxCoeff(), 1e-6);
            }
            // Without a seed values stay within one turn of zero, so a joint beyond
            // that cannot come back.
            if (seed || withinTurns(q) == q)
                EXPECT_TRUE(foundOriginal) << "sample " << sample << " q " << q.transpose();
        }
    }
    EXPECT_GE(checked, 50);
}

INSTANTIATE_TEST_SUITE_P(Arms, SixDofRoundTrip,
                         testing::Values(SixAxisCase{"spherical", sphericalWristSpecs()},
                                         SixAxisCase{"flippedAxes", flippedAxesSpecs()}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rm::test

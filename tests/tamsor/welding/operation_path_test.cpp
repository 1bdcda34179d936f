#include "welding/weld.h"

#include "tamsor/welding/welding_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

using test::straightTargets;
using test::target;

std::unique_ptr<Weld> weldOf(const WeldTargets& targets)
{
    auto weld = std::make_unique<Weld>("seam");
    weld->setTargets(targets);
    return weld;
}

// A circle of radius r in the xy plane, closed by a last target on the first;
// the wires of the targets from `leanFrom` on lean inwards by 20 degrees.
WeldTargets loop(double radius, int count, int leanFrom, bool closeIt)
{
    WeldTargets targets;
    for (int i = 0; i <= count; ++i) {
        if (i == count && !closeIt)
            break;
        const double phi = 2.0 * std::numbers::pi * (i % count) / count;
        const Eigen::Vector3d inward(-std::cos(phi), -std::sin(phi), 0.0);
        const double lean = 20.0 * std::numbers::pi / 180.0;
        const Eigen::Vector3d wire =
            i >= leanFrom ? Eigen::Vector3d(std::sin(lean) * inward + Eigen::Vector3d(0, 0, -std::cos(lean)))
                          : Eigen::Vector3d(0, 0, -1);
        targets.push_back(target(radius * std::cos(phi), radius * std::sin(phi), 0, wire));
    }
    return targets;
}

TEST(OperationPath, straightnessThresholdsAndEnds)
{
    struct Case
    {
        const char* name;
        WeldTargets targets;
        bool straight;
        bool treatAsStraight;
    };
    // A kink 5 from the start is within the 10 left out at either end.
    const WeldTargets kinkNearEnd = {target(0, 3, 0), target(5, 0, 0), target(50, 0, 0), target(100, 0, 0)};
    const WeldTargets kinkInMiddle = {target(0, 0, 0), target(50, 0, 0), target(100, 10, 0)};
    const WeldTargets shortKink = {target(0, 0, 0), target(12, 0, 0), target(20, 8, 0)};
    WeldTargets longStraight = straightTargets(30, 10);
    const Case cases[] = {
        {"kinkNearEnd", kinkNearEnd, true, true},
        {"kinkInMiddle", kinkInMiddle, false, false},
        {"shortKinkTreatedStraight", shortKink, false, true},
        {"longerThan200", longStraight, true, false},
        {"twoTargets", straightTargets(2, 100), true, true},
    };
    for (const Case& c : cases) {
        const auto weld = weldOf(c.targets);
        EXPECT_EQ(weld->isStraight(), c.straight) << c.name;
        EXPECT_EQ(weld->treatAsStraight(), c.treatAsStraight) << c.name;
    }
}

TEST(OperationPath, tangentsAndLookBack)
{
    const auto one = weldOf({target(1, 2, 3)});
    EXPECT_EQ(one->tangentAt(0.5), Eigen::Vector3d::UnitX());

    const auto corner = weldOf({target(0, 0, 0), target(10, 0, 0), target(10, 10, 0)});
    EXPECT_TRUE(corner->tangentAt(1.0).isApprox(Eigen::Vector3d::UnitY())) << "the last segment's direction";
    EXPECT_TRUE(corner->tangentAt(0.0).isApprox(Eigen::Vector3d::UnitX()));
    EXPECT_TRUE(corner->tangentAt(0.49).isApprox(Eigen::Vector3d::UnitX()));
    EXPECT_TRUE(corner->tangentAt(0.5).isApprox(Eigen::Vector3d::UnitY()));

    const auto straight = weldOf(straightTargets(5, 10));
    EXPECT_TRUE(straight->pathDirection(0.5, 5.0).isApprox(straight->tangentAt(0.5)));
    EXPECT_TRUE(straight->pathDirection(0.5, 0.0).isApprox(Eigen::Vector3d::UnitX()));
    // Looking back round the corner gives the chord from before it.
    EXPECT_TRUE(corner->pathDirection(0.75, 10.0).isApprox(Eigen::Vector3d(1, 1, 0).normalized()));
    EXPECT_EQ(straight->pathDirection(0.0, 5.0), Eigen::Vector3d::Zero()) << "both points at the start";
}

TEST(OperationPath, zeroLengthAndEmptyOperationsAnswerWithoutNaN)
{
    Weld empty("empty");
    empty.setTargets({});
    EXPECT_EQ(empty.pathLength(), 0.0);
    EXPECT_TRUE(empty.targetFractions().empty());
    EXPECT_TRUE(empty.isStraight());
    EXPECT_TRUE(empty.extents().isEmpty());

    const WeldTarget first = target(4, 5, 6, Eigen::Vector3d(0, 1, -1));
    const auto point = weldOf({first, target(4, 5, 6), target(4, 5, 6, Eigen::Vector3d::UnitY())});
    EXPECT_EQ(point->targetFractions(), (std::vector<double>{0, 0, 0}));
    for (const double fraction : {0.0, 0.3, 1.0}) {
        const Eigen::Isometry3d frame = point->pathFrame(fraction);
        EXPECT_TRUE(frame.translation().isApprox(first.position)) << fraction;
        EXPECT_TRUE(frame.isApprox(point->targetFrame(0))) << fraction;
        const WeldTarget at = point->targetAt(fraction);
        EXPECT_TRUE(at.position.isApprox(first.position));
        EXPECT_FALSE(std::isnan(at.angle));
        EXPECT_EQ(point->tangentAt(fraction), Eigen::Vector3d::UnitX());
        EXPECT_TRUE(point->smoothedFrame(fraction, false).matrix().allFinite());
        EXPECT_TRUE(point->pathDirection(fraction, 3.0).allFinite());
    }
}

TEST(OperationPath, smoothedFrames)
{
    // A straight path whose frames share one tool axis keeps it, x along the
    // path, the position always that of the path frame.
    WeldTargets straight = straightTargets(11, 10);
    for (WeldTarget& t : straight)
        t.setDirection(Eigen::Vector3d(0, 1, -1));
    const auto line = weldOf(straight);
    for (const double fraction : {0.0, 0.13, 0.5, 1.0}) {
        for (const bool alignToChord : {false, true}) {
            const Eigen::Isometry3d frame = line->smoothedFrame(fraction, alignToChord);
            EXPECT_TRUE(frame.translation().isApprox(line->pathFrame(fraction).translation())) << fraction;
            EXPECT_TRUE(frame.linear().col(2).isApprox(Eigen::Vector3d(0, 1, -1).normalized())) << fraction;
            EXPECT_TRUE(frame.linear().col(0).isApprox(Eigen::Vector3d::UnitX())) << fraction;
        }
    }

    // A closed loop's window wraps across the start and sees the leaning wires
    // at the end; an open path's window stops at the start.
    const auto closed = weldOf(loop(50, 40, 37, true));
    const auto open = weldOf(loop(50, 40, 37, false));
    const Eigen::Vector3d inwardAtStart(-1, 0, 0);
    EXPECT_GT(closed->smoothedFrame(0.0, false).linear().col(2).dot(inwardAtStart), 0.05);
    EXPECT_NEAR(open->smoothedFrame(0.0, false).linear().col(2).dot(inwardAtStart), 0.0, 1e-6);
    EXPECT_TRUE(closed->smoothedFrame(0.5, false).linear().col(2).isApprox(-Eigen::Vector3d::UnitZ(), 1e-6));
    EXPECT_TRUE(closed->smoothedFrame(0.0, false).translation().isApprox(closed->pathFrame(0.0).translation()));

    // Tool axes that cancel over the window: the largest partial sum still
    // orients the window, and the result is a proper frame.
    const Eigen::Vector3d down(0, 0, -1);
    const Eigen::Vector3d leftUp(0, std::sqrt(5.0) / 3.0, 2.0 / 3.0);
    const Eigen::Vector3d rightUp(0, -std::sqrt(5.0) / 3.0, 2.0 / 3.0);
    // Weights 12, 9 and 9: the sum is 0, the largest partial sum the first.
    const auto cancelling =
        weldOf({target(0, 0, 0, down), target(12, 0, 0, leftUp), target(21, 0, 0, rightUp), target(30, 0, 0, rightUp)});
    const Eigen::Isometry3d frame = cancelling->smoothedFrame(0.5, false);
    EXPECT_TRUE(frame.linear().col(2).isApprox(Eigen::Vector3d::UnitZ(), 1e-9)) << frame.linear();
    EXPECT_TRUE(frame.linear().col(0).isApprox(Eigen::Vector3d::UnitX(), 1e-9));
}

} // namespace
} // namespace tamsor

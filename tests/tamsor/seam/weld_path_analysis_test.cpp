// Weld path analysis: arc radii, split fractions, welding positions against
// gravity in the welding cell, similarity and the torch's side.

#include "tamsor/seam/seam_test_support.h"
#include "tamsor/simulation/simulation_test_support.h"

#include "seam/weld_path_analysis.h"
#include "welding/settings_items.h"

#include "rm/model/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

WeldTarget analysisTarget(const Eigen::Vector3d& p, const Eigen::Vector3d& wire = -Eigen::Vector3d::UnitZ())
{
    WeldTarget target;
    target.position = p;
    target.setDirection(wire);
    return target;
}

// Targets every `spacing` along a circle of the radius in the xy plane.
WeldTargets analysisCircle(double radius, double spacing, int count)
{
    WeldTargets targets;
    for (int i = 0; i < count; ++i) {
        const double a = i * spacing / radius;
        targets.push_back(analysisTarget(radius * Eigen::Vector3d(std::cos(a), std::sin(a), 0)));
    }
    return targets;
}

TEST(WeldPathAnalysis, arcRadiiAtTargets)
{
    const WeldTargets circle = analysisCircle(50, 5, 9);
    for (std::size_t i = 1; i + 1 < circle.size(); ++i)
        EXPECT_NEAR(arcRadiusAt(circle, i), 50.0, 1e-6) << i;
    EXPECT_EQ(arcRadiusAt(circle, 0), -1.0) << "an end";
    EXPECT_EQ(arcRadiusAt(circle, 8), -1.0) << "the other end";

    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector3d> points;
        double radius;
    };
    const Case cases[] = {
        {"a straight line", {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, -1.0},
        {"legs of 1 and 2", {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, -1.0},
        {"a right angle between short chords", {{99, 0, 0}, {100, 0, 0}, {100, 1, 0}}, 0.0},
        {"a repeated target is skipped", {{0, 0, 0}, {0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, -1.0},
    };
    for (const Case& c : cases) {
        WeldTargets targets;
        for (const Eigen::Vector3d& p : c.points)
            targets.push_back(analysisTarget(p));
        EXPECT_EQ(arcRadiusAt(targets, targets.size() - 2), c.radius) << c.name;
    }
}

TEST(WeldPathAnalysis, splitFractionsAtCornersAndInTheMiddleOfCurves)
{
    // Two legs of 100 at a right angle, a target every 1.
    WeldTargets corner;
    for (int i = 0; i <= 100; ++i)
        corner.push_back(analysisTarget(Eigen::Vector3d(i, 0, 0)));
    for (int i = 1; i <= 100; ++i)
        corner.push_back(analysisTarget(Eigen::Vector3d(100, i, 0)));
    const std::vector<double> split = splitFractions(corner);
    ASSERT_EQ(split.size(), 1u);
    // The frame at a target follows the segment it starts, so the turn shows
    // from the target before the corner on; the next corner would lie within 2.
    EXPECT_NEAR(split[0] * 200, 100, 1.0 + 1e-9);
    EXPECT_DOUBLE_EQ(split[0] * 200, std::round(split[0] * 200)) << "at a target";

    // Only start, corner and end: the frames turn over the whole legs.
    EXPECT_TRUE(splitFractions({analysisTarget({0, 0, 0}), analysisTarget({100, 0, 0}), analysisTarget({100, 100, 0})})
                    .empty());
    EXPECT_TRUE(splitFractions({analysisTarget({0, 0, 0})}).empty());

    // 50 straight, a quarter circle of radius 20, 50 straight: the middle of
    // the curve, on a target.
    WeldTargets bend;
    for (int i = 0; i < 50; ++i)
        bend.push_back(analysisTarget(Eigen::Vector3d(i, 0, 0)));
    const int arcTargets = 31;
    for (int k = 0; k <= arcTargets; ++k) {
        const double a = std::numbers::pi / 2 * k / arcTargets;
        bend.push_back(analysisTarget(Eigen::Vector3d(50 + 20 * std::sin(a), 20 - 20 * std::cos(a), 0)));
    }
    for (int i = 1; i <= 50; ++i)
        bend.push_back(analysisTarget(Eigen::Vector3d(70, 20 + i, 0)));
    const std::vector<double> middle = splitFractions(bend);
    ASSERT_EQ(middle.size(), 1u);
    const double length = pathLength(bend);
    const double curveMiddle = (50 + 5 * std::numbers::pi) / length;
    EXPECT_NEAR(middle[0], curveMiddle, 3.0 / length);
    const std::size_t j = targetIndexAt(bend, middle[0], length);
    EXPECT_DOUBLE_EQ(middle[0], pathLengthBetween(bend, 0, j) / length) << "snapped to a target";
}

// A weld under the welding cell's user frame whose targets are given in the
// world, `count` of them from `from` along `travel` every 10.
struct AnalysisJob
{
    AnalysisJob()
    {
        job.project.createDefaultSettings();
        simulation = std::make_unique<Simulation>(&job.project);
    }

    Weld* addWeld(const Eigen::Vector3d& from, const Eigen::Vector3d& travel, const Eigen::Vector3d& wire, int count)
    {
        const Eigen::Isometry3d station = simulation->state().linkTransform(job.station().tcp).inverse();
        WeldTargets targets;
        for (int i = 0; i < count; ++i)
            targets.push_back(
                analysisTarget(station * (from + 10.0 * i * travel.normalized()), station.linear() * wire));
        Weld* weld = test::addItem(*job.frame, std::make_unique<Weld>("seam"));
        weld->setTargets(std::move(targets));
        return weld;
    }

    test::SimulationJob job;
    std::unique_ptr<Simulation> simulation;
};

TEST(WeldPathAnalysis, weldingPositionsAndGravityInTheCell)
{
    AnalysisJob cell;
    const Eigen::Vector3d start(900, 100, 800);
    // Side 0: the first frame's y axis is level, and rounding decides.
    struct Case
    {
        const char* name;
        Eigen::Vector3d travel;
        Eigen::Vector3d wire;
        std::set<int> positions;
        int side;
    };
    const double c60 = std::cos(std::numbers::pi / 3);
    const double s60 = std::sin(std::numbers::pi / 3);
    const Case cases[] = {
        {"horizontal, wire straight down", {1, 0, 0}, {0, 0, -1}, {0, 1}, 0},
        {"horizontal, wire straight up", {1, 0, 0}, {0, 0, 1}, {4, 8}, 0},
        {"rising at 60 degrees", {c60, 0, s60}, {s60, 0, -c60}, {5}, 0},
        {"falling at 60 degrees", {c60, 0, -s60}, {-s60, 0, -c60}, {6}, 0},
        {"wire horizontal", {1, 0, 0}, {0, 1, 0}, {3}, 1},
        {"wire 45 degrees below horizontal", {1, 0, 0}, {0, 1, -1}, {0, 2}, 1},
        {"mirrored, y up", {1, 0, 0}, {0, -1, -1}, {0, 2}, 2},
        {"wire 45 degrees above horizontal", {1, 0, 0}, {0, 1, 1}, {4, 7}, 1},
    };
    for (const Case& c : cases) {
        Weld* weld = cell.addWeld(start, c.travel, c.wire, 6);
        EXPECT_EQ(weldingPositions(*weld, *cell.simulation), c.positions) << c.name;
        if (c.side != 0) {
            EXPECT_EQ(gravitySide(*weld, *cell.simulation), c.side) << c.name;
        }
    }

    // A weld that changes over: each attitude counts only over more than a
    // tenth of the length.
    Weld* mixed = cell.addWeld(start, {1, 0, 0}, {0, 0, -1}, 12);
    WeldTargets targets = mixed->targets();
    const Eigen::Isometry3d station = cell.simulation->state().linkTransform(cell.job.station().tcp).inverse();
    for (std::size_t i = 6; i < targets.size(); ++i)
        targets[i].setDirection(station.linear() * Eigen::Vector3d(0, 0, 1));
    // The last target starts no segment: its attitude carries no length.
    targets.back().setDirection(station.linear() * Eigen::Vector3d(0, 1, 0));
    mixed->setTargets(targets);
    EXPECT_EQ(weldingPositions(*mixed, *cell.simulation), (std::set<int>{0, 1, 4, 8}));

    Weld loose("loose");
    loose.setTargets(test::seamStraightWeld({0, 0, 0}, {10, 0, 0}, 2, {0, 0, -1}, 1.0)->targets());
    EXPECT_TRUE(weldingPositions(loose, *cell.simulation).empty()) << "no station";
    EXPECT_EQ(gravitySide(loose, *cell.simulation), 0);
}

TEST(WeldPathAnalysis, similarityOfWelds)
{
    const auto straight = [](const Eigen::Vector3d& from, double length) {
        return test::seamStraightWeld(from, from + Eigen::Vector3d(length, 0, 0), 11, {0, 0, -1}, 1.5);
    };
    const auto a = straight({0, 0, 0}, 100);
    EXPECT_DOUBLE_EQ(weldSimilarity(*a, *straight({0, 0, 0}, 100)), 1.0);
    EXPECT_DOUBLE_EQ(weldSimilarity(*a, *straight({40, -300, 20}, 100)), 1.0) << "compared from their starts";
    EXPECT_EQ(weldSimilarity(*a, *straight({0, 0, 0}, 250)), 0.0);
    // 100 against 120: rho 0.2; the samples match up to 1 apart.
    const double similar = weldSimilarity(*a, *straight({0, 0, 0}, 120));
    EXPECT_GT(similar, 0.4);
    EXPECT_LT(similar, 0.5);
    EXPECT_EQ(weldSimilarity(*straight({0, 0, 0}, 0), *straight({0, 0, 0}, 0)), 0.0) << "no length";

    ProcessSettings settings("process");
    const auto other = straight({0, 0, 0}, 100);
    other->setProcessSettings(&settings);
    EXPECT_EQ(weldSimilarity(*a, *other), 0.0) << "other settings";
}

TEST(WeldPathAnalysis, pointsNearAWeldOnTheTorchsSide)
{
    // Wire straight down: the torch comes from above.
    const auto weld = test::seamStraightWeld({0, 0, 0}, {100, 0, 0}, 11, {0, 0, -1}, 1.5);
    const std::vector<const WeldOperation*> welds = {weld.get()};
    EXPECT_TRUE(isNearTorchSide({50, 0, 3}, 5, welds));
    EXPECT_TRUE(isNearTorchSide({50, 3, 0}, 5, welds)) << "square to the wire counts";
    EXPECT_FALSE(isNearTorchSide({50, 0, -3}, 5, welds)) << "below, where the wire points";
    EXPECT_FALSE(isNearTorchSide({50, 0, 6}, 5, welds)) << "too far";
    EXPECT_TRUE(isNearTorchSide({-3, 0, 2}, 5, welds)) << "beyond the start, within the distance";
    EXPECT_FALSE(isNearTorchSide({-6, 0, 0}, 5, welds)) << "outside the enlarged box";
    EXPECT_FALSE(isNearTorchSide({50, 0, 3}, 5, {}));
}

} // namespace
} // namespace tamsor

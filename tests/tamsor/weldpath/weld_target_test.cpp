/*
 * Checks the geometry of weld paths, which are plain lists of targets, against values that can be
 * worked out by hand. Small builders lay targets on the x axis or on a quarter circle, and the
 * cases pass them to the functions for frames, lengths, interpolation, trimming, splitting and
 * reversing. A fraction refers to the length along the path, not to the number of targets.
 * Degenerate paths are covered too, with repeated, single or no targets, and there the log text is
 * part of the expected result.
 */
#include "weldpath/weld_target.h"

#include "tamsor/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

using test::LogCapture;

const Eigen::Vector3d down = -Eigen::Vector3d::UnitZ();

WeldTarget at(double x, double y, double z, const Eigen::Vector3d& wire = down, double angle = -1.0)
{
    WeldTarget target;
    target.position = {x, y, z};
    target.setDirection(wire);
    target.angle = angle;
    return target;
}

// Puts the targets on the x axis in the order given, so differences between the values are the
// segment lengths.
WeldTargets line(std::initializer_list<double> xs, const Eigen::Vector3d& wire = down)
{
    WeldTargets targets;
    for (const double x : xs)
        targets.push_back(at(x, 0, 0, wire));
    return targets;
}

// A quarter circle of radius r in the xy plane, targets 1 apart, wire along -z.
WeldTargets arc(double radius, const Eigen::Vector3d& wire = down)
{
    WeldTargets targets;
    // For radius 20 the quarter is 31.4 long, which gives 31 + 1 = 32 targets. The last is at 31 /
    // 20 = 1.55 rad, just short of the full quarter.
    const int count = static_cast<int>(std::floor(radius * std::numbers::pi / 2.0)) + 1;
    for (int i = 0; i < count; ++i) {
        const double phi = static_cast<double>(i) / radius;
        // The path starts at the origin heading along +x and bends towards +y around the centre
        // (0, radius).
        targets.push_back(at(radius * std::sin(phi), radius - radius * std::cos(phi), 0, wire));
    }
    return targets;
}

void expectVector(const Eigen::Vector3d& actual, const Eigen::Vector3d& expected, const std::string& where)
{
    // Compares the length of the difference, an absolute tolerance that also works when a zero
    // vector is expected.
    EXPECT_LT((actual - expected).norm(), 1e-9)
        << where << ": " << actual.transpose() << " vs " << expected.transpose();
}

bool finite(const Eigen::Isometry3d& frame)
{
    return frame.matrix().allFinite();
}

TEST(WeldTarget, framesFractionsAndInterpolationOnAPath)
{
    const WeldTargets two = line({0, 10});
    struct Case
    {
        const char* name;
        double fraction;
        Eigen::Vector3d origin;
    };
    // Fractions outside 0 to 1 are held at the ends: -0.5 gives the start and 1.5 the end, both
    // with a full frame.
    for (const Case& c : {Case{"start", 0.0, {0, 0, 0}}, Case{"middle", 0.5, {5, 0, 0}}, Case{"end", 1.0, {10, 0, 0}},
                          Case{"belowStart", -0.5, {0, 0, 0}}, Case{"pastEnd", 1.5, {10, 0, 0}}}) {
        const Eigen::Isometry3d frame = pathFrameAt(two, c.fraction);
        expectVector(frame.translation(), c.origin, c.name);
        expectVector(frame.linear().col(0), {1, 0, 0}, c.name);
        // y is z cross x, so a wire pointing down on a path along +x puts y at -y of the world.
        expectVector(frame.linear().col(1), {0, -1, 0}, c.name);
        expectVector(frame.linear().col(2), {0, 0, -1}, c.name);
    }

    const WeldTargets three = line({0, 10, 20});
    struct IndexCase
    {
        double fraction;
        std::size_t index;
    };
    // The nearest target wins. On a length of 20, fraction 0.3 is at 6, closer to 10 than to 0,
    // while 0.2 is at 4 and stays with target 0.
    for (const IndexCase& c :
         {IndexCase{0.3, 1}, IndexCase{0.2, 0}, IndexCase{-1, 0}, IndexCase{1, 2}, IndexCase{0.9, 2}})
        EXPECT_EQ(targetIndexAt(three, c.fraction), c.index) << c.fraction;
    EXPECT_DOUBLE_EQ(pathLength(three), 20.0);
    EXPECT_DOUBLE_EQ(pathLengthBetween(three, 1, 2), 10.0);
    EXPECT_DOUBLE_EQ(pathLengthBetween(three, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(pathLength(line({4})), 0.0);

    WeldTargets angled = line({0, 10, 30});
    angled[0].angle = 2.0;
    angled[1].angle = 3.0;
    angled[2].angle = 0.1; // the last target's angle never enters
    // Each angle is weighted by the segment that starts at its target: (2 * 10 + 3 * 20) / 30 =
    // 2.67.
    EXPECT_NEAR(meanJointAngle(angled), (2.0 * 10 + 3.0 * 20) / 30, 1e-12);
    for (WeldTarget& t : angled)
        t.angle = 1.0;
    // Angles of 1.0 throughout are expected to give a right angle, not their mean of 1.0.
    EXPECT_DOUBLE_EQ(meanJointAngle(angled), std::numbers::pi / 2.0);

    // A quarter of the length 30 is x = 7.5, between the first two targets. The angle is the last
    // argument, 2.5, not the 1.0 of the neighbours.
    const WeldTarget mid = interpolateTarget(angled, 0.25, -1.0, 2.5);
    expectVector(mid.position, {7.5, 0, 0}, "interpolated");
    expectVector(mid.direction, {0, 0, -1}, "interpolated");
    EXPECT_EQ(mid.angle, 2.5);
    EXPECT_EQ(mid.tag, 0);
}

TEST(WeldTarget, aLeaningWireIsCorrectedInThePlaneOfACurvedPathOnly)
{
    const double lean = std::numbers::pi / 6.0;
    const Eigen::Vector3d wire(std::sin(lean), 0, -std::cos(lean)); // leans towards +x
    LogCapture log;

    // Straight: no plane, so the wire stays exact and x tilts to be perpendicular.
    const Eigen::Isometry3d straight = targetFrame(line({0, 1, 2}, wire), 1);
    expectVector(straight.linear().col(2), wire, "straight z");
    EXPECT_NEAR(straight.linear().col(0).dot(wire), 0.0, 1e-12);
    // The wire leans 30 degrees, so x has to tilt by the same 30 degrees to stay perpendicular to
    // it.
    EXPECT_NEAR(straight.linear().col(0).dot(Eigen::Vector3d::UnitX()), std::cos(lean), 1e-12);

    // On an arc in the xy plane the travel direction stays and the wire turns
    // about the arc's normal (z) until it is perpendicular to it.
    const WeldTargets curve = arc(20.0, Eigen::Vector3d(0.6, 0.0, -0.8));
    const Eigen::Isometry3d frame = targetFrame(curve, 5);
    expectVector(frame.linear().col(0), targetDirection(curve, 5), "arc x");
    EXPECT_NEAR(frame.linear().col(0).dot(frame.linear().col(2)), 0.0, 1e-12);
    // Turning about z leaves the wire's z component alone, so -0.8 survives and only the part in
    // the plane changes direction.
    EXPECT_NEAR(frame.linear().col(2).z(), -0.8, 1e-12);
    // A determinant of 1 means a right-handed frame without scaling or mirroring.
    EXPECT_NEAR(frame.linear().determinant(), 1.0, 1e-9);
    EXPECT_EQ(log.text(), "");
}

TEST(WeldTarget, degeneratePathsGiveTheirRecordsAndNoNaNInAPosition)
{
    LogCapture log(true);
    // Wire along the path: the frame is unusable but placed.
    const Eigen::Isometry3d parallel = targetFrame(line({0, 10, 20, 30, 40}, Eigen::Vector3d::UnitX()), 3);
    EXPECT_EQ(log.text(), "2: Weld direction is colinear with wire direction in target 3, result will be invalid\n");
    expectVector(parallel.translation(), {30, 0, 0}, "parallel");
    // With the wire along the path, no part of the travel direction is perpendicular to it. The x
    // axis comes out as zero, not as NaN.
    expectVector(parallel.linear().col(0), Eigen::Vector3d::Zero(), "parallel x");

    // Coincident targets: walks skip them, positions stay finite.
    const WeldTargets repeated = {at(0, 0, 0), at(0, 0, 0), at(10, 0, 0), at(10, 0, 0)};
    // The zero-length segments at both ends must not divide by zero or shift the result: fraction
    // 0.3 is still at x = 3.
    for (const double fraction : {0.0, 0.3, 0.5, 1.0}) {
        const Eigen::Isometry3d frame = pathFrameAt(repeated, fraction);
        EXPECT_TRUE(frame.translation().allFinite()) << fraction;
        EXPECT_NEAR(frame.translation().x(), 10 * fraction, 1e-9) << fraction;
        EXPECT_TRUE(interpolateTarget(repeated, fraction).position.allFinite());
    }
    // Position 4 is nearer to x = 0, where targets 0 and 1 coincide; the later of the two is
    // expected.
    EXPECT_EQ(targetIndexAt(repeated, 0.4), 1u);

    // All targets at one place: length 0, every fraction at that place.
    const WeldTargets point = {at(1, 2, 3), at(1, 2, 3)};
    for (const double fraction : {0.0, 0.5, 1.0}) {
        const Eigen::Isometry3d frame = pathFrameAt(point, fraction);
        expectVector(frame.translation(), {1, 2, 3}, "point");
    }
    // The weights are segment lengths and sum to zero here, so there is no mean. Callers get NaN
    // and have to expect it.
    EXPECT_TRUE(std::isnan(meanJointAngle(point)));
    EXPECT_TRUE(trimTargets(point, 1, 0).empty());

    // Remembers the text so far, so that the last check sees only what the single-target and empty
    // paths add, one record between them.
    const std::string before = log.text();
    const Eigen::Isometry3d single = targetFrame({at(4, 5, 6)}, 0);
    EXPECT_TRUE(single.linear().isIdentity());
    expectVector(single.translation(), {4, 5, 6}, "single");
    EXPECT_TRUE(finite(pathFrameAt({}, 0.5)));
    EXPECT_EQ(log.text().substr(before.size()),
              "3: Invalid weld with insufficient targets, returning identity transform.\n");
}

TEST(WeldTarget, trimExtendSplitAndReverseOnStraightAndCircularPaths)
{
    const WeldTargets straight = line({0, 2.5, 5, 7.5, 10});
    // A positive amount cuts and a negative one extends. The result is 2, 2.5, 5, 7.5, 10 and 13:
    // the old end stays as a target when the path grows.
    const WeldTargets trimmed = trimTargets(straight, 2, -3);
    ASSERT_EQ(trimmed.size(), 6u);
    expectVector(trimmed.front().position, {2, 0, 0}, "trimmed start");
    expectVector(trimmed[1].position, {2.5, 0, 0}, "first kept");
    expectVector(trimmed.back().position, {13, 0, 0}, "extended end");
    expectVector(trimmed.back().direction, down, "extended end");

    const WeldTargets extendedStart = trimTargets(straight, -5, 0);
    expectVector(extendedStart.front().position, {-5, 0, 0}, "extended start");
    EXPECT_EQ(extendedStart.size(), straight.size() + 1);

    // The cuts add up to 13 on a length of 10. The new start at 7 then lies behind the new end at
    // 10 - 6 = 4, and the two remaining targets run backwards.
    const WeldTargets overlapping = trimTargets(straight, 7, 6);
    ASSERT_EQ(overlapping.size(), 2u);
    expectVector(overlapping[0].position, {7, 0, 0}, "overlap start");
    expectVector(overlapping[1].position, {4, 0, 0}, "overlap end");
    // Cutting exactly the whole length leaves no targets, not a single point.
    EXPECT_TRUE(trimTargets(straight, 10, 0).empty());
    EXPECT_EQ(trimTargets(straight, 0, 0), straight);

    // A split on a target shares it; the first piece's last target carries the
    // direction of the target before it.
    WeldTargets tilted = straight;
    // Targets 1 and 2 get different wires, so the two copies of the shared target can be told
    // apart.
    tilted[1].setDirection({0, 1, -1});
    tilted[2].setDirection({0, -1, -1});
    const std::vector<WeldTargets> pieces = splitTargets(tilted, {0.5});
    ASSERT_EQ(pieces.size(), 2u);
    ASSERT_EQ(pieces[0].size(), 3u);
    expectVector(pieces[0].back().position, {5, 0, 0}, "split");
    expectVector(pieces[0].back().direction, tilted[1].direction, "split");
    expectVector(pieces[1].front().position, {5, 0, 0}, "split");
    expectVector(pieces[1].front().direction, tilted[2].direction, "split");

    // Between targets both pieces meet at an interpolated one, on an arc too.
    const WeldTargets curve = arc(20.0);
    // The curve has 31 equal chords, so the cuts fall at 10.23 and 22.01 chords, neither on a
    // target.
    const std::vector<WeldTargets> arcPieces = splitTargets(curve, {0.33, 0.71});
    ASSERT_EQ(arcPieces.size(), 3u);
    double total = 0.0;
    for (std::size_t i = 0; i < arcPieces.size(); ++i) {
        total += pathLength(arcPieces[i]);
        if (i > 0)
            expectVector(arcPieces[i].front().position, arcPieces[i - 1].back().position, "arc joint");
    }
    // The interpolated targets lie on the chords, so splitting adds or loses no length.
    EXPECT_NEAR(total, pathLength(curve), 1e-9);
    EXPECT_NEAR(pathLength(arcPieces[0]), 0.33 * pathLength(curve), 1e-9);
    // Without fractions the whole path comes back as one piece.
    EXPECT_EQ(splitTargets(curve, {}).front(), curve);

    // Reversal moves each wire direction to the segment's new start target.
    WeldTargets reversed = {at(0, 0, 0, {1, 0, -1}), at(1, 0, 0, {0, 1, -1}), at(2, 0, 0, {0, 0, -1})};
    const WeldTargets original = reversed;
    reverseTargets(reversed);
    expectVector(reversed[0].position, original[2].position, "reversed");
    expectVector(reversed[0].direction, original[1].direction, "reversed 0");
    expectVector(reversed[1].direction, original[0].direction, "reversed 1");
    // The new last target starts no segment and repeats the direction before it. The wire of the
    // old last target is dropped, so reversing twice need not restore the path.
    expectVector(reversed[2].direction, original[0].direction, "reversed 2");

    WeldTargets arcReversed = curve;
    reverseTargets(arcReversed);
    EXPECT_NEAR(pathLength(arcReversed), pathLength(curve), 1e-9);
    expectVector(pathFrameAt(arcReversed, 0.25).translation(), pathFrameAt(curve, 0.75).translation(), "arc");
}

TEST(WeldTarget, equalityAndDistinctNeighbours)
{
    WeldTarget a = at(1, 2, 3);
    WeldTarget b = a;
    // Positions compare with a tolerance, so rounding noise of 1e-14 does not make targets
    // unequal; a different tag does.
    b.position.x() += 1e-14;
    EXPECT_EQ(a, b);
    b.tag = 1;
    EXPECT_FALSE(a == b);
    WeldTarget zero;
    // A zero vector has no direction to scale to unit length; it must stay zero and not turn into
    // NaN.
    zero.setDirection(Eigen::Vector3d::Zero());
    EXPECT_EQ(zero.direction, Eigen::Vector3d::Zero());

    const WeldTargets targets = {at(0, 0, 0), at(0.0005, 0, 0), at(1, 0, 0)};
    // Targets 0.0005 apart count as one place, so the search from 0 passes over 1. Going back from
    // 1 finds nothing, while from 2 the nearest earlier one, 1, is the answer.
    EXPECT_EQ(nextDistinctTarget(targets, 0), 2u);
    EXPECT_EQ(previousDistinctTarget(targets, 1), std::nullopt);
    EXPECT_EQ(previousDistinctTarget(targets, 2), 1u);
    EXPECT_EQ(nextDistinctTarget(targets, 2), std::nullopt);
}

} // namespace
} // namespace tamsor

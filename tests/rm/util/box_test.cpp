/*
 * Checks cutting one axis-aligned box out of another and measuring how much of one interval
 * another covers. The subtraction tests go from no overlap through full cover and a shared face to
 * a pillar and an enclosed hole, comparing the resulting slabs exactly and in order. The order is
 * part of what is tested: x slabs first, then y, then z, with the low side before the high side.
 */
#include "rm/util/box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the limits in pairs per axis, whereas Eigen's constructor wants the minimum corner and
// then the maximum corner.
Eigen::AlignedBox3d box(double x0, double x1, double y0, double y1, double z0, double z1)
{
    return Eigen::AlignedBox3d(Eigen::Vector3d(x0, y0, z0), Eigen::Vector3d(x1, y1, z1));
}

Eigen::AlignedBox3d cube(double lo, double hi)
{
    return box(lo, hi, lo, hi, lo, hi);
}

void expectBoxes(const std::vector<Eigen::AlignedBox3d>& actual, const std::vector<Eigen::AlignedBox3d>& expected)
{
    // A size mismatch leaves this helper at once, so the loop can't index past the shorter list;
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].min(), expected[i].min()) << "box " << i;
        EXPECT_EQ(actual[i].max(), expected[i].max()) << "box " << i;
    }
}

TEST(BoxTest, subtractingADisjointBoxKeepsTheBox)
{
    expectBoxes(rm::subtractBox(cube(0, 1), cube(2, 3)), {cube(0, 1)});
}

TEST(BoxTest, subtractingAContainingBoxLeavesNothing)
{
    expectBoxes(rm::subtractBox(cube(0, 1), cube(-1, 2)), {});
    expectBoxes(rm::subtractBox(cube(0, 1), cube(0, 1)), {});
}

TEST(BoxTest, boxesTouchingOnAFaceGiveNoZeroThicknessSlab)
{
    // The boxes share only the face at x = 1, so their intersection has no volume and the first
    // box must come back whole.
    expectBoxes(rm::subtractBox(cube(0, 1), box(1, 2, 0, 1, 0, 1)), {cube(0, 1)});
}

TEST(BoxTest, aPillarThroughTheBoxLeavesFourSlabsInAxisOrder)
{
    // The pillar sticks out at both z ends, so no z slabs remain. Each slab spans the full box on
    // the other two axes, so slabs may overlap: the column x 0 to 4, y 0 to 4 lies in both the
    // first and the third.
    expectBoxes(rm::subtractBox(cube(0, 10), box(4, 6, 4, 6, -1, 11)),
                {box(0, 4, 0, 10, 0, 10), box(6, 10, 0, 10, 0, 10), box(0, 10, 0, 4, 0, 10), box(0, 10, 6, 10, 0, 10)});
}

TEST(BoxTest, aHoleInsideTheBoxLeavesSixSlabs)
{
    const auto pieces = rm::subtractBox(cube(0, 10), cube(4, 6));
    ASSERT_EQ(pieces.size(), 6u);
    expectBoxes({pieces[4], pieces[5]}, {box(0, 10, 0, 10, 0, 4), box(0, 10, 0, 10, 6, 10)});
    // Together the slabs cover every point outside the hole and none inside.
    const Eigen::Vector3d outside[] = {{1, 5, 5}, {5, 9, 5}, {5, 5, 0.5}, {9.9, 0.1, 9.9}};
    for (const auto& p : outside) {
        bool covered = false;
        for (const auto& piece : pieces)
            covered = covered || piece.contains(p);
        EXPECT_TRUE(covered) << p.transpose();
    }
    // Eigen's contains counts the surface as inside, so the probe is the hole's centre, well away
    // from the slab faces.
    for (const auto& piece : pieces)
        EXPECT_FALSE(piece.contains(Eigen::Vector3d(5, 5, 5)));
}

TEST(BoxTest, overlapFractionCases)
{
    struct Case
    {
        // The expected value is the shared length divided by the length of the first interval: 0
        // to 4 against 1 to 2 shares 1 of 4, giving 0.25, although the second interval is covered
        // completely.
        double a0, a1, b0, b1, expected;
    };
    const Case cases[] = {
        {0, 10, 5, 20, 0.5}, // half covered
        {0, 10, 10, 20, 0},  // touching only
        {0, 10, -5, 15, 1},  // fully covered
        {2, 2, 0, 5, 0},     // empty interval, no division by zero
        {10, 0, 0, 10, 0},   // reversed interval
        {0, 4, 1, 2, 0.25},  // inner part
        {0, 10, 20, 30, 0},  // apart
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(rm::overlapFraction(c.a0, c.a1, c.b0, c.b1), c.expected)
            << c.a0 << " " << c.a1 << " " << c.b0 << " " << c.b1;
}

} // namespace

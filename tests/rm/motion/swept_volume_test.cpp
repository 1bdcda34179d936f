/*
 * Runs sweptBoundingBox and sweptOccupancy over short trajectories and compares the result with
 * boxes and cells worked out by hand or by dense sampling. The planar arm supplies turning links,
 * and a cube on one prismatic joint supplies boxes whose cells can be counted. Octrees are read
 * back through occupiedCells and compared with block as whole sets, so an extra cell fails as
 * surely as a missing one. Other cases feed in nothing, non-finite states, bodies without a box,
 * cells beyond the octree's keys and a path that jumps.
 */
#include "rm/motion/swept_volume.h"

#include "rm/geometry/octomap_tree.h"
#include "rm/motion/planar_arm_fixture.h"
#include "rm/motion/trajectory.h"

#include <octomap/OcTree.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <tuple>

namespace rm {
namespace {

using test::PlanarArm;

using std::numbers::pi;
constexpr double largest = std::numeric_limits<double>::max();

// One cube of edge `size` whose centre starts at `centre` and slides along x.
struct SlidingCube
{
    // The offset sits in the body's origin and not in the joint, so at joint position p the cube
    // spans centre.x + p plus or minus size / 2. Size 1, centre 0 and p = 10 give 9.5 to 10.5.
    SlidingCube(double size, const Eigen::Vector3d& centre) : world("cube")
    {
        auto link = std::make_unique<Link>("cube");
        Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
        origin.translation() = centre;
        link->collisions.emplace_back(std::make_unique<Box>(Eigen::Vector3d::Constant(size)), origin);
        cube = world.addLink(std::move(link));
        auto joint = std::make_unique<PrismaticJoint>("x");
        joint->axis = Eigen::Vector3d::UnitX();
        joint->setParentLink(world.rootLink);
        joint->setChildLink(cube);
        x = static_cast<PrismaticJoint*>(world.addJoint(std::move(joint)));
    }

    State at(double position) const
    {
        State state(&world);
        state.setPositions(Eigen::VectorXd::Constant(1, position));
        return state;
    }

    Trajectory between(double from, double to) const
    {
        Trajectory trajectory;
        trajectory.addJointWaypoint(at(from), 0.0, nullptr);
        trajectory.addJointWaypoint(at(to), 1.0, nullptr);
        return trajectory;
    }

    World world;
    Link* cube = nullptr;
    PrismaticJoint* x = nullptr;
};

using Cell = std::tuple<int, int, int>;

// The cells (i, j, k) within the given index range whose voxel at
// (i r, j r, k r) is occupied.
std::set<Cell> occupiedCells(const octomap::OcTree& tree, int lo, int hi, int xlo, int xhi)
{
    const double r = tree.getResolution();
    std::set<Cell> cells;
    for (int i = xlo; i <= xhi; ++i) {
        for (int j = lo; j <= hi; ++j) {
            for (int k = lo; k <= hi; ++k) {
                // Indices beyond the key range are passed over, which the test at the edge of that
                // range needs. The point i r lies on the lower face of cell i; resolutions of 0.5
                // and 1 keep the product exact, so rounding cannot tip it into a neighbour.
                octomap::OcTreeKey key;
                if (!tree.coordToKeyChecked(i * r, j * r, k * r, key))
                    continue;
                // search returns null for unknown space and, where equal children were pruned, the
                // coarser leaf covering the key, so pruning does not change the set.
                const octomap::OcTreeNode* node = tree.search(key);
                if (node && tree.isNodeOccupied(node))
                    cells.insert({i, j, k});
            }
        }
    }
    return cells;
}

// Both ends are included: block(0, 2, 0, 2) holds 27 cells. The x range comes first here but last
// in occupiedCells; swapping the two still compiles.
std::set<Cell> block(int xlo, int xhi, int lo, int hi)
{
    std::set<Cell> cells;
    for (int i = xlo; i <= xhi; ++i)
        for (int j = lo; j <= hi; ++j)
            for (int k = lo; k <= hi; ++k)
                cells.insert({i, j, k});
    return cells;
}

// Each shape's local box is carried to the world by link pose times body origin and boxed again,
// so a turned body gets the box around its eight corners. A link without bodies gives an empty
// box. Bodies must have a shape, since the pointer is dereferenced.
Eigen::AlignedBox3d bodyBox(const State& state, const Link* link)
{
    Eigen::AlignedBox3d box;
    for (const Body& body : link->collisions)
        box.extend(body.shape->boundingBox().transformed(state.linkTransform(link) * body.origin));
    return box;
}

// Eigen's default box has its minimum at +largest and its maximum at -largest. This is stricter
// than isEmpty(), which accepts a box inverted on one axis.
bool isEmptyBox(const Eigen::AlignedBox3d& box)
{
    return box.min() == Eigen::Vector3d::Constant(largest) && box.max() == Eigen::Vector3d::Constant(-largest);
}

// --- bounding box

TEST(SweptBoundingBoxTest, nothingToSweepGivesTheEmptyBox)
{
    PlanarArm arm;
    Trajectory trajectory;
    EXPECT_TRUE(isEmptyBox(sweptBoundingBox(trajectory, {arm.link1})));
    trajectory.addJointWaypoint(arm.state(0, 0, 0), 0.0, nullptr);
    EXPECT_TRUE(isEmptyBox(sweptBoundingBox(trajectory, {})));
    // Links without collision bodies add nothing.
    arm.link2->collisions.clear();
    EXPECT_TRUE(isEmptyBox(sweptBoundingBox(trajectory, {arm.link2})));
}

TEST(SweptBoundingBoxTest, aSingleStateGivesTheUnionOfItsBodyBoxes)
{
    PlanarArm arm;
    const State state = arm.state(0.3, -0.7, 0.4);
    Trajectory single;
    single.addJointWaypoint(state, 0.0, nullptr);
    Eigen::AlignedBox3d expected = bodyBox(state, arm.link1);
    expected.extend(bodyBox(state, arm.tool));
    const Eigen::AlignedBox3d box = sweptBoundingBox(single, {arm.link1, arm.tool});
    EXPECT_TRUE(box.min().isApprox(expected.min(), 1e-12));
    EXPECT_TRUE(box.max().isApprox(expected.max(), 1e-12));

    // A second waypoint in the same state changes nothing.
    single.addJointWaypoint(state, 1.0, nullptr);
    const Eigen::AlignedBox3d again = sweptBoundingBox(single, {arm.link1, arm.tool});
    EXPECT_EQ(again.min(), box.min());
    EXPECT_EQ(again.max(), box.max());
}

TEST(SweptBoundingBoxTest, sweepingAHalfTurnReachesTheFarSideOfTheArc)
{
    // The tool swings from (0, -800) to (0, 800) through (800, 0): only samples
    // between the waypoints reach x = 800.
    PlanarArm arm;
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(-pi / 2, 0, 0), 0.0, nullptr);
    trajectory.addJointWaypoint(arm.state(pi / 2, 0, 0), 2.0, nullptr);
    const Eigen::AlignedBox3d box = sweptBoundingBox(trajectory, {arm.tool});

    // The reference steps 0.001 s, or pi / 2000 rad. The farthest box corner has a radius of about
    // 810, so a peak half a step away is missed by 810 (1 - cos(pi / 4000)), about 0.00025, inside
    // the 1e-3 allowed below.
    Eigen::AlignedBox3d dense;
    State state = arm.state(0, 0, 0);
    for (int i = 0; i <= 2000; ++i) {
        trajectory.stateAt(state, i * 0.001);
        dense.extend(bodyBox(state, arm.tool));
    }
    EXPECT_GT(box.max().x(), 800.0);
    // Within the dense sampling's own error on either side.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(box.min()[axis], dense.min()[axis], 1e-3) << "axis " << axis;
        EXPECT_NEAR(box.max()[axis], dense.max()[axis], 1e-3) << "axis " << axis;
    }
}

TEST(SweptBoundingBoxTest, aTrajectoryThatJumpsWhereInverseKinematicsFailsStillEnds)
{
    // Between y = -50 and 0 the solver finds nothing, so the linear segment
    // falls back to the joint blend there: the states jump at both band edges
    // however short the interval.
    PlanarArm arm;
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.toolAt(500, -200, 0, 0), 0.0, arm.tool);
    trajectory.addLinearWaypoint(arm.toolAt(500, 150, 0, 0), arm.group, arm.tool, 1.0, nullptr);
    // Set after both waypoints exist, so toolAt solves them with the default band {0, 0}, which
    // rejects nothing.
    arm.solver->rejectBand = {-50.0, 0.0};
    // The premise: inside the band the tool leaves the line by far more than 5.
    State inside = arm.state(0, 0, 0);
    // At t = 0.5 the line is at y = -200 + 0.5 * 350 = -25, inside the band. stateAt reports the
    // failure yet leaves the joint blend in `inside`, which the next check reads.
    ASSERT_FALSE(trajectory.stateAt(inside, 0.5));
    EXPECT_GT(std::abs(inside.linkTransform(arm.tool).translation().x() - 500.0), 20.0);
    testing::internal::CaptureStderr();
    const Eigen::AlignedBox3d box = sweptBoundingBox(trajectory, {arm.tool, arm.link3});
    testing::internal::GetCapturedStderr();
    // Halving intervals until neighbouring states are close, with no smallest interval, would not
    // finish at a jump, so reaching this line is already a result. The end boxes show that both
    // ends were swept.
    EXPECT_TRUE(box.contains(bodyBox(trajectory.front().state, arm.tool)));
    EXPECT_TRUE(box.contains(bodyBox(trajectory.back().state, arm.tool)));
}

TEST(SweptBoundingBoxTest, nonFiniteStatesAndBodiesWithoutABoxAreSkipped)
{
    PlanarArm arm;
    // Taken before the body without shape is added, because bodyBox dereferences each shape.
    const Eigen::AlignedBox3d expected = bodyBox(arm.state(0, 0, 0), arm.link1);
    State broken = arm.state(0, 0, 0);
    broken.positions[arm.j1->firstVariableIndex] = std::numeric_limits<double>::quiet_NaN();
    broken.setPositions(Eigen::VectorXd(broken.positions));
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0), 0.0, nullptr);
    trajectory.addJointWaypoint(broken, 1.0, nullptr);
    // A body without shape and an octree body, whose local box is empty.
    arm.link1->collisions.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    arm.link1->collisions.emplace_back(std::make_unique<OcTree>(std::make_shared<OctomapTree>(0.1)),
                                       Eigen::Isometry3d::Identity());
    const Eigen::AlignedBox3d box = sweptBoundingBox(trajectory, {arm.link1});
    EXPECT_TRUE(box.min().isApprox(Eigen::Vector3d(0, -10, -10), 1e-12));
    // A blend of 0 and NaN is NaN, so the first waypoint is the one usable state, and the box must
    // equal its box exactly: 0 to 400 along x.
    EXPECT_EQ(box.min(), expected.min());
    EXPECT_EQ(box.max(), expected.max());
}

// --- occupancy

TEST(SweptOccupancyTest, nothingToSweepLeavesTheOctreeAlone)
{
    SlidingCube cube(1.0, Eigen::Vector3d::Constant(0.5));
    octomap::OcTree tree(0.5);
    sweptOccupancy(&tree, Trajectory(), {cube.cube});
    sweptOccupancy(&tree, cube.between(0, 1), {});
    EXPECT_EQ(tree.size(), 0u);
}

TEST(SweptOccupancyTest, aBoxMarksTheCellsFromItsMinimumToOneBeyondItsMaximum)
{
    struct Case
    {
        double size;
        double centre;
    };
    // [0, 1] and [0.1, 0.7] per axis, r = 0.5: cells 0, 1 and 2 (points 0, 0.5, 1).
    for (const Case& c : {Case{1.0, 0.5}, Case{0.6, 0.4}}) {
        // The expected range per axis is floor(min / r) to ceil(max / r). [0.1, 0.7] gives
        // floor(0.2) = 0 and ceil(1.4) = 2; [0, 1] gives 0 and 2, so a maximum on a cell border
        // also takes in the cell that starts there.
        SlidingCube cube(c.size, Eigen::Vector3d::Constant(c.centre));
        Trajectory single;
        single.addJointWaypoint(cube.at(0.0), 0.0, nullptr);
        octomap::OcTree tree(0.5);
        sweptOccupancy(&tree, single, {cube.cube});
        EXPECT_EQ(occupiedCells(tree, -3, 5, -3, 5), block(0, 2, 0, 2)) << "size " << c.size;
    }
}

TEST(SweptOccupancyTest, aSlidingCubeFillsItsWholePath)
{
    SlidingCube cube(1.0, Eigen::Vector3d::Zero());
    octomap::OcTree tree(1.0);
    sweptOccupancy(&tree, cube.between(0.0, 10.0), {cube.cube});
    // The cube starts at -0.5 to 0.5, cells -1 to 1, and ends at 9.5 to 10.5, cells 9 to 11. A gap
    // between samples would leave out a slice of the 13 by 3 by 3 cells.
    EXPECT_EQ(occupiedCells(tree, -3, 3, -3, 14), block(-1, 11, -1, 1));
}

TEST(SweptOccupancyTest, occupiedVoxelsKeepTheirValues)
{
    SlidingCube cube(1.0, Eigen::Vector3d::Constant(0.5));
    octomap::OcTree tree(0.5);
    const octomap::OcTreeKey key = tree.coordToKey(0.5, 0.5, 0.5);
    // Three hits raise the log-odds above that of one hit without reaching octomap's default upper
    // clamp, so both overwriting the voxel and adding a hit would change the value.
    tree.updateNode(key, true, false);
    tree.updateNode(key, true, false);
    tree.updateNode(key, true, false);
    const float before = tree.search(key)->getLogOdds();

    Trajectory single;
    single.addJointWaypoint(cube.at(0.0), 0.0, nullptr);
    sweptOccupancy(&tree, single, {cube.cube});
    EXPECT_EQ(tree.search(key)->getLogOdds(), before);
    const octomap::OcTreeNode* fresh = tree.search(tree.coordToKey(0.0, 0.0, 0.0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_LT(fresh->getLogOdds(), before);
}

TEST(SweptOccupancyTest, cellsOutsideTheKeyRangeAreSkipped)
{
    // With r = 1 the keys reach x = 32767; the box spans 32765.5 to 32770.5.
    SlidingCube cube(1.0, Eigen::Vector3d::Zero());
    SlidingCube wide(5.0, Eigen::Vector3d::Zero());
    octomap::OcTree tree(1.0);
    Trajectory edge;
    edge.addJointWaypoint(wide.at(32768.0), 0.0, nullptr);
    // Five cells wide in y and z as well: indices -3 to 3.
    sweptOccupancy(&tree, edge, {wide.cube});
    // Octomap keys have 16 bits with the origin at 32768, so the last index is 65535 - 32768 =
    // 32767. Of the x cells 32765 to 32771 that the box covers, three remain.
    EXPECT_EQ(occupiedCells(tree, -4, 4, 32760, 32775), block(32765, 32767, -3, 3));

    octomap::OcTree far(1.0);
    // 1e7 is outside the key range but fits an int, while 1e300 fits no built-in integer type, so
    // both kinds of overflow are covered.
    for (double position : {1e7, -1e7, 1e300, -1e300}) {
        Trajectory trajectory;
        trajectory.addJointWaypoint(cube.at(position), 0.0, nullptr);
        sweptOccupancy(&far, trajectory, {cube.cube});
    }
    EXPECT_EQ(far.size(), 0u);
}

TEST(SweptOccupancyTest, bodiesWithoutABoxAndNonFiniteStatesMarkNothing)
{
    SlidingCube cube(1.0, Eigen::Vector3d::Zero());
    cube.cube->collisions.clear();
    cube.cube->collisions.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    cube.cube->collisions.emplace_back(std::make_unique<OcTree>(std::make_shared<OctomapTree>(0.1)),
                                       Eigen::Isometry3d::Identity());
    octomap::OcTree tree(1.0);
    sweptOccupancy(&tree, cube.between(0.0, 10.0), {cube.cube});
    EXPECT_EQ(tree.size(), 0u);

    SlidingCube solid(1.0, Eigen::Vector3d::Zero());
    Trajectory trajectory;
    trajectory.addJointWaypoint(solid.at(std::numeric_limits<double>::quiet_NaN()), 0.0, nullptr);
    trajectory.addJointWaypoint(solid.at(std::numeric_limits<double>::infinity()), 1.0, nullptr);
    sweptOccupancy(&tree, trajectory, {solid.cube});
    EXPECT_EQ(tree.size(), 0u);
}

TEST(SweptOccupancyTest, aJumpingTrajectoryStillEnds)
{
    PlanarArm arm;
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.toolAt(500, -200, 0, 0), 0.0, arm.tool);
    trajectory.addLinearWaypoint(arm.toolAt(500, 150, 0, 0), arm.group, arm.tool, 1.0, nullptr);
    arm.solver->rejectBand = {-50.0, 0.0};
    octomap::OcTree tree(10.0);
    testing::internal::CaptureStderr();
    sweptOccupancy(&tree, trajectory, {arm.tool});
    testing::internal::GetCapturedStderr();
    octomap::OcTreeKey key;
    // The last waypoint puts the tool's frame at (500, 150, 0), where its box begins, so this cell
    // shows that the sweep went on past the jump to the end.
    ASSERT_TRUE(tree.coordToKeyChecked(500.0, 150.0, 0.0, key));
    const octomap::OcTreeNode* node = tree.search(key);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(tree.isNodeOccupied(node));
}

} // namespace
} // namespace rm

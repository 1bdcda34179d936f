#include "boundstools/bounds_jobs.h"

#include "editor/bounds/bounds_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace editor::testing {
namespace {

using namespace bounds::testing;

// Every generator of the bounds dialog, as its job runs it on a unit, holds
// every vertex of the unit within a millionth of the part's size: a body that
// leaves part of its part outside misses collisions. One case per mesh of the
// shared test data.
class BoundsCoverage : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        const SoupMesh& mesh = sharedTestMesh(GetParam());
        unit.vertices = mesh.vertices;
        unit.indices = mesh.triangles;
        tolerance = 1e-6 * partSize(mesh.vertices);
    }

    // The largest distance of a vertex outside every one of the bodies.
    template <typename Body>
    double worstMiss(const std::vector<Body>& bodies) const
    {
        Eigen::VectorXd nearest = Eigen::VectorXd::Constant(unit.vertices.cols(), 1e300);
        for (const Body& body : bodies)
            nearest = nearest.cwiseMin(outsideOf(body, unit.vertices));
        return nearest.maxCoeff();
    }

    SquashedBodies unit;
    double tolerance = 0.0;
};

TEST_P(BoundsCoverage, boxesAndCylindersHoldEveryVertex)
{
    ASSERT_GT(unit.vertices.cols(), 0);
    for (const bool orient : {false, true}) {
        const BoxUnitBounds boxes = boxUnitBounds(unit, BoxJobOptions{orient, false, 3});
        ASSERT_TRUE(boxes.error.empty()) << boxes.error;
        ASSERT_EQ(boxes.bounds.size(), 1u);
        EXPECT_LE(worstMiss(boxes.bounds), tolerance) << (orient ? "oriented box" : "aligned box");
    }
    const CylinderUnitBounds cylinder = cylinderUnitBounds(unit, CylinderJobOptions{});
    ASSERT_EQ(cylinder.bounds.size(), 1u);
    EXPECT_LE(worstMiss(cylinder.bounds), tolerance) << "minimum cylinder";
}

TEST_P(BoundsCoverage, cylindrifiedSetsHoldEveryVertex)
{
    for (const bool nozzle : {false, true}) {
        SCOPED_TRACE(nozzle ? "nozzle mode" : "cylindrify");
        CylinderJobOptions options;
        options.cylindrify = true;
        options.singleAxis = nozzle;
        const CylinderUnitBounds cylinders = cylinderUnitBounds(unit, options);
        ASSERT_TRUE(cylinders.error.empty()) << cylinders.error;
        ASSERT_FALSE(cylinders.bounds.empty());
        EXPECT_LE(worstMiss(cylinders.bounds), tolerance) << cylinders.bounds.size() << " cylinders";
    }
}

TEST_P(BoundsCoverage, theHullHoldsEveryVertex)
{
    const MeshUnitBounds hull = meshUnitBounds(unit, MeshJobOptions{});
    ASSERT_EQ(hull.bounds.size(), 1u);
    const std::vector<double> outside = outsideOfHull(hull.bounds[0], unit.vertices);
    EXPECT_LE(*std::max_element(outside.begin(), outside.end()), tolerance);
}

// Convex decomposition in each of its modes: the hulls of the mesh job, whose
// vertices shrink wrap pulls onto the mesh or the vertex limit thins, and the
// boxes of the box job's decomposition hold the part together. At details
// that keep each run to a moment: the finest preset takes a minute a mesh, and
// its misses have the same causes.
TEST_P(BoundsCoverage, decompositionsHoldEveryVertex)
{
    struct Case
    {
        const char* name;
        int maxHulls;
        double detail;
        bool shrinkWrap;
        int maxVertices;
    };
    for (const Case& c :
         std::vector<Case>{{"shrink wrap", 8, 25.0, true, 128}, {"eight vertices a hull", 4, 50.0, false, 8}}) {
        SCOPED_TRACE(c.name);
        MeshJobOptions options;
        options.decompose = true;
        options.parameters.maxHulls = c.maxHulls;
        options.parameters.detail = c.detail;
        options.parameters.shrinkWrap = c.shrinkWrap;
        options.parameters.maxVertices = c.maxVertices;
        const MeshUnitBounds hulls = meshUnitBounds(unit, options);
        ASSERT_TRUE(hulls.error.empty()) << hulls.error;
        ASSERT_FALSE(hulls.bounds.empty());
        const Misses misses = missesOfHulls(hulls.bounds, unit.vertices, tolerance);
        EXPECT_EQ(misses.count, 0u) << "of " << unit.vertices.cols() << " vertices outside " << hulls.bounds.size()
                                    << " hulls, vertex " << misses.worst << " by " << misses.distance;
    }
    const BoxUnitBounds boxes = boxUnitBounds(unit, BoxJobOptions{true, true, 3});
    ASSERT_TRUE(boxes.error.empty()) << boxes.error;
    ASSERT_FALSE(boxes.bounds.empty());
    EXPECT_LE(worstMiss(boxes.bounds), tolerance) << boxes.bounds.size() << " boxes";
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, BoundsCoverage, ::testing::ValuesIn(sharedTestMeshNames()),
                         sharedTestMeshCaseName);

} // namespace
} // namespace editor::testing

/*
 * Checks the convex hull, its vertex normals and the splitting of a mesh into convex pieces with
 * the V-HACD library. The hull tests compare with corners and normals worked out by hand. The
 * decomposition tests first pin how the parameters are translated for the library, then hold
 * decompose() against the library's raw hulls, so that what it adds or leaves alone shows. Empty
 * input, settings that ask for no pieces and cancelled runs are covered too.
 */
#include "bounds/convex_hull.h"
#include "bounds/vhacd_bridge.h"

#include "editor/bounds/bounds_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace editor::bounds::testing {
namespace {

TEST(ConvexHull, keepsTheCornersExactly)
{
    // Coordinates that single precision cannot hold, and points inside: the
    // corners come back as they are, so that the hull holds them.
    SoupMesh cube = cuboid(Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Isometry3d(Eigen::Translation3d(1.0 / 3, 0.7, -0.9)));
    // Eight corners and three points well within the half sizes 0.05, 0.1 and 0.15, so exactly
    // three of the eleven columns must go.
    Eigen::Matrix3Xd points(3, 11);
    points << cube.vertices, Eigen::Vector3d(1.0 / 3, 0.7, -0.9), Eigen::Vector3d(1.0 / 3 + 0.01, 0.7, -0.9),
        Eigen::Vector3d(1.0 / 3, 0.71, -0.91);
    const Mesh3d hull = convexHull(points);
    ASSERT_EQ(hull.vertices.cols(), 8);
    // A closed triangulated surface with 8 vertices has 2 * 8 - 4 = 12 triangles, two for each
    // side of the box.
    EXPECT_EQ(hull.triangles.size(), 12u);
    for (Eigen::Index v = 0; v < hull.vertices.cols(); ++v) {
        const Eigen::Vector3d vertex = hull.vertices.col(v);
        bool found = false;
        for (Eigen::Index c = 0; c < 8; ++c)
            found = found || vertex == cube.vertices.col(c);
        EXPECT_TRUE(found) << vertex.transpose();
    }
    // Faces wound counter-clockwise seen from outside: vertex normals point out.
    const Eigen::Vector3d centre = hull.vertices.rowwise().mean();
    // The mean of the corners lies inside the box, so a normal pointing away from it points
    // outward; reversed winding would turn the sign of the dot products below.
    const Eigen::Matrix3Xd normals = vertexNormals(hull.vertices, hull.triangles);
    for (Eigen::Index v = 0; v < hull.vertices.cols(); ++v) {
        EXPECT_NEAR(normals.col(v).norm(), 1.0, 1e-12);
        EXPECT_GT(normals.col(v).dot(hull.vertices.col(v) - centre), 0.0);
    }
    EXPECT_EQ(convexHull(Eigen::Matrix3Xd(3, 0)).vertices.cols(), 0);
}

TEST(ConvexHull, vertexNormalsWeighFacesByArea)
{
    Eigen::Matrix3Xd vertices(3, 5);
    vertices << 0, 1, 0, 0, 9, //
        0, 0, 1, 0, 9,         //
        0, 0, 0, 9, 9;
    // A small triangle facing +z and a big one facing +x share vertices 0 and
    // 2; a degenerate one adds nothing; vertex 4 is used by none.
    const std::vector<Mesh3d::Triangle> triangles{{0, 1, 2}, {0, 0, 0}, {0, 2, 3}};
    const Eigen::Matrix3Xd normals = vertexNormals(vertices, triangles);
    // The cross products are (0, 0, 1) for triangle 0 1 2 and (9, 0, 0) for triangle 0 2 3. Their
    // sum (9, 0, 1) gives the direction at both shared vertices; without the weighting by area it
    // would be (1, 0, 1).
    const Eigen::Vector3d shared = Eigen::Vector3d(9, 0, 1).normalized();
    EXPECT_TRUE(normals.col(0).isApprox(shared));
    EXPECT_TRUE(normals.col(1).isApprox(Eigen::Vector3d::UnitZ()));
    EXPECT_TRUE(normals.col(2).isApprox(shared));
    EXPECT_TRUE(normals.col(3).isApprox(Eigen::Vector3d::UnitX()));
    // With no face to take a normal from, the result is +z, still of unit length, rather than zero
    // or NaN.
    EXPECT_EQ(normals.col(4), Eigen::Vector3d(Eigen::Vector3d::UnitZ()));
}

TEST(Decomposition, parametersForTheLibrary)
{
    // A part 100 long with detail 5, far from the origin.
    SoupMesh part = cuboid(Eigen::Vector3d(20, 100, 30), Eigen::Isometry3d(Eigen::Translation3d(1000, -500, 7)));
    DecompositionParameters parameters;
    parameters.maxHulls = 9;
    parameters.shrinkWrap = false;
    parameters.errorAllowed = 2.5;
    parameters.maxVertices = 33;
    const VHACD::IVHACD::Parameters p = vhacdParameters(parameters, part.vertices);
    // Size 100 with detail 5 gives 2000. The size must be the part's extent: its coordinates reach
    // 1010 and would give another number.
    EXPECT_EQ(p.m_resolution, 2000u);
    EXPECT_EQ(p.m_maxConvexHulls, 9u);
    EXPECT_EQ(p.m_minimumVolumePercentErrorAllowed, 2.5);
    EXPECT_EQ(p.m_maxRecursionDepth, 14u);
    EXPECT_FALSE(p.m_shrinkWrap);
    // fillMode was not set above, so its default 0 has to arrive as flood fill.
    EXPECT_EQ(p.m_fillMode, VHACD::FillMode::FLOOD_FILL);
    EXPECT_EQ(p.m_maxNumVerticesPerCH, 33u);
    EXPECT_TRUE(p.m_asyncACD);
    EXPECT_EQ(p.m_minEdgeLength, 2u);
    EXPECT_FALSE(p.m_findBestPlane);
    EXPECT_EQ(p.m_callback, nullptr);
    EXPECT_EQ(p.m_logger, nullptr);
    EXPECT_EQ(p.m_taskRunner, nullptr);

    const DecompositionParameters defaults;
    EXPECT_EQ(defaults.maxHulls, 64);
    EXPECT_EQ(defaults.detail, 5.0);
    EXPECT_TRUE(defaults.shrinkWrap);
    EXPECT_EQ(defaults.errorAllowed, 4.0);
    EXPECT_EQ(defaults.fillMode, 0);
    EXPECT_EQ(defaults.maxVertices, 128);

    // Resolution 0 means that there is nothing to decompose with: a detail that is zero, negative,
    // NaN or far larger than the part, or a part without points. NaN fails every ordered
    // comparison, so a test for detail <= 0 alone would let it through.
    for (const double detail : {0.0, -1.0, 1e9, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(vhacdResolution(detail, part.vertices), 0u) << detail;
    EXPECT_EQ(vhacdResolution(5.0, Eigen::Matrix3Xd(3, 0)), 0u);
}

// The ends of the dialog's ranges never reach the library: the single hull.
TEST(Decomposition, nothingToDecomposeWithGivesTheSingleHull)
{
    const SoupMesh part = cuboid(Eigen::Vector3d(10, 20, 30));
    const Mesh3d hull = convexHull(part.vertices);
    struct Case
    {
        const char* name;
        int maxHulls;
        double detail;
    };
    for (const Case& c : std::vector<Case>{{"detail 0", 8, 0.0}, {"no hulls", 0, 5.0}, {"negative hulls", -3, 5.0}}) {
        SCOPED_TRACE(c.name);
        DecompositionParameters parameters;
        parameters.maxHulls = c.maxHulls;
        parameters.detail = c.detail;
        const std::vector<Mesh3d> hulls = decompose(part.vertices, part.triangles, parameters);
        ASSERT_EQ(hulls.size(), 1u);
        EXPECT_EQ(hulls[0].vertices, hull.vertices);
        EXPECT_EQ(hulls[0].triangles, hull.triangles);
    }
    // Without vertices there is no single hull to fall back on, so the list itself is empty.
    EXPECT_TRUE(decompose(Eigen::Matrix3Xd(3, 0), {}, DecompositionParameters{}).empty());
}

// Two bars crossing as an L: more than one convex piece, each within the part.
SoupMesh decompositionTestL()
{
    // The bars reach from 0 to 100 along x and along y and share the 20 by 20 by 20 corner at the
    // origin. They are appended as two closed shells, not joined into one surface.
    SoupMesh l = cuboid(Eigen::Vector3d(100, 20, 20), Eigen::Isometry3d(Eigen::Translation3d(50, 10, 10)));
    l.append(cuboid(Eigen::Vector3d(20, 100, 20), Eigen::Isometry3d(Eigen::Translation3d(10, 50, 10))));
    return l;
}

TEST(Decomposition, splitsAnLIntoPiecesWithinIt)
{
    const SoupMesh l = decompositionTestL();
    DecompositionParameters parameters;
    parameters.detail = 2.0;
    parameters.maxHulls = 8;
    const std::vector<Mesh3d> hulls = decompose(l.vertices, l.triangles, parameters);
    ASSERT_GE(hulls.size(), 2u);
    ASSERT_LE(hulls.size(), 8u);
    for (const Mesh3d& hull : hulls) {
        ASSERT_GT(hull.vertices.cols(), 3);
        // Smallest and largest over all three coordinates at once: the L lies within 0 to 100,
        // with one unit of slack on either side.
        EXPECT_GE(hull.vertices.minCoeff(), -1.0);
        EXPECT_LE(hull.vertices.maxCoeff(), 101.0);
        for (const Mesh3d::Triangle& t : hull.triangles)
            for (const std::int64_t index : t)
                EXPECT_LT(index, hull.vertices.cols());
    }
    parameters.maxHulls = 1;
    EXPECT_LE(decompose(l.vertices, l.triangles, parameters).size(), 1u);
}

// The library's own hulls of the mesh, as decompose() asks for them.
std::vector<Mesh3d> libraryHulls(const SoupMesh& mesh, const DecompositionParameters& parameters)
{
    const std::vector<std::uint32_t> indices(mesh.triangles.begin(), mesh.triangles.end());
    VHACD::IVHACD* decomposition = VHACD::CreateVHACD();
    decomposition->Compute(mesh.vertices.data(), static_cast<std::uint32_t>(mesh.vertices.cols()), indices.data(),
                           static_cast<std::uint32_t>(indices.size() / 3), vhacdParameters(parameters, mesh.vertices));
    // The hulls must be collected before Release(), which frees the library object that owns them.
    std::vector<Mesh3d> hulls = collectHulls(*decomposition);
    decomposition->Release();
    return hulls;
}

bool isColumnOf(const Eigen::Vector3d& point, const Eigen::Matrix3Xd& points)
{
    for (Eigen::Index i = 0; i < points.cols(); ++i)
        if (points.col(i) == point)
            return true;
    return false;
}

// Shrink wrap pulls the library's hull vertices onto the tube's facets, and
// the vertex limit thins them: its rings' corners lie outside. Each hull that
// misses some grows by exactly those corners, and the others stay as the
// library made them.
TEST(Decomposition, hullsGrowByTheVerticesTheyMissAndByNothingElse)
{
    // 5 levels of 24 points and 2 cap centres make 122 vertices. The longest edge is 100, so the
    // tolerance is 1e-4.
    const SoupMesh tube = closedTube(10.0, 100.0, 4, 24);
    const double tolerance = 1e-6 * partSize(tube.vertices);
    struct Case
    {
        const char* name;
        bool shrinkWrap;
        int maxVertices;
    };
    for (const Case& c : std::vector<Case>{{"shrink wrap", true, 128}, {"eight vertices a hull", false, 8}}) {
        SCOPED_TRACE(c.name);
        DecompositionParameters parameters;
        parameters.maxHulls = 4;
        parameters.detail = 2.0;
        parameters.shrinkWrap = c.shrinkWrap;
        parameters.maxVertices = c.maxVertices;
        const std::vector<Mesh3d> library = libraryHulls(tube, parameters);
        // The rest depends on this: if the library's hulls already held the tube, no hull would
        // have to grow and the checks below would show nothing.
        ASSERT_GT(missesOfHulls(library, tube.vertices, tolerance).count, 0u) << "the library's hulls miss nothing";

        const std::vector<Mesh3d> hulls = decompose(tube.vertices, tube.triangles, parameters);
        // The hulls are paired by index below, so decompose() has to keep the library's count and
        // order, and both runs have to yield the same hulls.
        ASSERT_EQ(hulls.size(), library.size());
        const Misses misses = missesOfHulls(hulls, tube.vertices, tolerance);
        EXPECT_EQ(misses.count, 0u) << "vertex " << misses.worst << " by " << misses.distance;
        for (std::size_t h = 0; h < hulls.size(); ++h) {
            SCOPED_TRACE(h);
            const Mesh3d& hull = hulls[h];
            // Column counts come first because Eigen asserts when == meets matrices of different
            // sizes.
            if (hull.vertices.cols() == library[h].vertices.cols() && hull.vertices == library[h].vertices) {
                EXPECT_EQ(hull.triangles, library[h].triangles);
                continue;
            }
            // Grown: it holds the library's hull, and its corners are the
            // library's or the tube's own.
            EXPECT_EQ(missesOfHulls({hull}, library[h].vertices, tolerance).count, 0u);
            for (Eigen::Index v = 0; v < hull.vertices.cols(); ++v)
                EXPECT_TRUE(isColumnOf(hull.vertices.col(v), library[h].vertices)
                            || isColumnOf(hull.vertices.col(v), tube.vertices))
                    << hull.vertices.col(v).transpose();
        }
    }
}

TEST(Decomposition, cancelStopsRunningAndLaterDecompositions)
{
    const SoupMesh l = decompositionTestL();
    DecompositionParameters fine;
    fine.detail = 0.005; // 2000000 voxels: seconds of work, five hulls when left alone
    fine.maxHulls = 64;
    // Declared before the future, whose destructor waits for the task, so the token outlives the
    // run that holds its address.
    CancelToken token;
    const auto start = std::chrono::steady_clock::now();
    // A deferred task would start only in get(), after cancel(), and no running decomposition
    // would be stopped; std::launch::async rules that out.
    auto running = std::async(std::launch::async, [&] { return decompose(l.vertices, l.triangles, fine, &token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    token.cancel();
    EXPECT_TRUE(running.get().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A token stays cancelled, so a later call with it gives nothing either, even at the coarse
    // default detail.
    EXPECT_TRUE(decompose(l.vertices, l.triangles, DecompositionParameters{}, &token).empty());

    // The same call with a fresh token succeeds, so the empty result above came from the token and
    // not from the input.
    CancelToken other;
    EXPECT_FALSE(decompose(l.vertices, l.triangles, DecompositionParameters{}, &other).empty());
}

} // namespace
} // namespace editor::bounds::testing

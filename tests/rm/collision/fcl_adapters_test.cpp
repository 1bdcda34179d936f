/*
 * Checks how rm shapes turn into FCL geometries. Each test converts a shape with toFclShape() and
 * inspects the concrete FCL type behind the returned base pointer. Primitives must keep their
 * sizes, meshes must become one model with shifted indices or null when they have no triangles,
 * and an octree must be shared, not copied.
 */
#include "rm/collision/fcl_adapters_p.h"

#include "rm/geometry/octomap_tree.h"
#include "rm/geometry/shapes.h"
#include "mesh_fixtures.h"

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/octree/octree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cone.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/plane.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBBRSS.h>

#include <gtest/gtest.h>

namespace {

// Returns a reference into the object owned by g, so it is valid only while g lives. A null or
// differently typed geometry throws, which fails the test with a message instead of dereferencing
// null.
template <class T>
const T& as(const std::unique_ptr<fcl::CollisionGeometry<double>>& g)
{
    const T* p = dynamic_cast<const T*>(g.get());
    if (!p)
        throw std::runtime_error("unexpected geometry type");
    return *p;
}

TEST(FclAdaptersTest, primitivesKeepFullSizesAndZAxis)
{
    const auto box = rm::toFclShape(rm::Box(Eigen::Vector3d(1, 2, 3)));
    EXPECT_TRUE(as<fcl::Box<double>>(box).side.isApprox(Eigen::Vector3d(1, 2, 3)));

    const auto cylinder = rm::toFclShape(rm::Cylinder(2.0, 0.5));
    EXPECT_DOUBLE_EQ(as<fcl::Cylinder<double>>(cylinder).radius, 0.5);
    EXPECT_DOUBLE_EQ(as<fcl::Cylinder<double>>(cylinder).lz, 2.0);

    const auto capsule = rm::toFclShape(rm::Capsule(1.0, 0.2));
    EXPECT_DOUBLE_EQ(as<fcl::Capsule<double>>(capsule).radius, 0.2);
    EXPECT_DOUBLE_EQ(as<fcl::Capsule<double>>(capsule).lz, 1.0);
    // FCL fills aabb_local only on this call. The length excludes the round caps, so the capsule
    // ends at 1.0 / 2 + 0.2 = 0.7.
    capsule->computeLocalAABB();
    EXPECT_NEAR(capsule->aabb_local.max_.z(), 0.7, 1e-12);
    EXPECT_NEAR(capsule->aabb_local.min_.z(), -0.7, 1e-12);

    const auto cone = rm::toFclShape(rm::Cone(3.0, 0.5));
    EXPECT_DOUBLE_EQ(as<fcl::Cone<double>>(cone).radius, 0.5);
    EXPECT_DOUBLE_EQ(as<fcl::Cone<double>>(cone).lz, 3.0);

    const auto plane = rm::toFclShape(rm::Plane(Eigen::Vector3d(0, 0, 1), 0.5));
    EXPECT_TRUE(as<fcl::Plane<double>>(plane).n.isApprox(Eigen::Vector3d(0, 0, 1)));
    EXPECT_DOUBLE_EQ(as<fcl::Plane<double>>(plane).d, 0.5);

    const auto sphere = rm::toFclShape(rm::Sphere(0.25));
    EXPECT_DOUBLE_EQ(as<fcl::Sphere<double>>(sphere).radius, 0.25);
}

TEST(FclAdaptersTest, meshSubModelsKeepLocalIndices)
{
    const rm::Mesh mesh = rm::test::twoPartMesh();
    auto geometry = rm::toFclShape(mesh);
    const auto& model = as<fcl::BVHModel<fcl::OBBRSS<double>>>(geometry);
    EXPECT_EQ(model.num_vertices, 7);
    ASSERT_EQ(model.num_tris, 3);
    // FCL offsets each sub-model by the vertices before it.
    EXPECT_EQ(model.tri_indices[1][0], 3u);
    // Index 6 is the last of the 7 vertices, so the shift reaches the final corner of the final
    // triangle too.
    EXPECT_EQ(model.tri_indices[2][2], 6u);
    EXPECT_TRUE(model.vertices[3].isApprox(mesh.subMeshes[1]->vertices.col(0)));
}

TEST(FclAdaptersTest, meshWithoutTrianglesGivesNull)
{
    rm::Mesh mesh;
    rm::SubMesh points;
    // The three columns become three points, but no triangle refers to them. A mesh without any
    // sub-mesh must give null as well.
    points.vertices = Eigen::Matrix3Xd::Identity(3, 3);
    mesh.addSubMesh(points);
    EXPECT_EQ(rm::toFclShape(mesh), nullptr);
    EXPECT_EQ(rm::toFclShape(rm::Mesh()), nullptr);
}

TEST(FclAdaptersTest, octreeSharesTheVeryTree)
{
    rm::PointCloud cloud;
    cloud.push_back(rm::PointXYZRGBNormal(0.05f, 0.05f, 0.05f));
    const rm::OcTree octree(cloud, 0.1);
    auto geometry = rm::toFclShape(octree);
    const auto& fclTree = as<fcl::OcTree<double>>(geometry);
    EXPECT_EQ(fclTree.getRoot(), octree.octree->getRoot());
    // One reference belongs to the rm octree and one to the FCL geometry, so the tree outlives
    // whichever goes first.
    EXPECT_EQ(octree.octree.use_count(), 2);
}

} // namespace

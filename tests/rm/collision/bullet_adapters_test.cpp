/*
 * Checks how shapes, vectors and poses are turned into Bullet's types, which hold single precision
 * here. Simple shapes are converted and read back through Bullet's getters. A mesh can go two
 * ways: toBulletShape wraps it in a convex hull, while BulletMeshInterface keeps its triangles in
 * one indexed array with a flag for each triangle. An octree has no conversion and raises an
 * exception.
 */
#include "rm/collision/bullet_adapters_p.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octree.h"
#include "rm/geometry/shapes.h"
#include "mesh_fixtures.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(BulletAdaptersTest, boxTakesHalfExtents)
{
    auto shape = rm::toBulletShape(rm::Box(Eigen::Vector3d(1, 2, 3)));
    // Asserted before the static_cast, which would be undefined behaviour on another shape class.
    ASSERT_EQ(shape->getShapeType(), BOX_SHAPE_PROXYTYPE);
    const auto& box = static_cast<const btBoxShape&>(*shape);
    // Bullet stores a box shrunk by its collision margin, so the getter that adds the margin back
    // is the one that returns half of 1, 2 and 3.
    EXPECT_TRUE(rm::fromBulletVector(box.getHalfExtentsWithMargin()).isApprox(Eigen::Vector3d(0.5, 1, 1.5)));
}

TEST(BulletAdaptersTest, cylinderCapsuleAndConeLieAlongZ)
{
    auto cylinder = rm::toBulletShape(rm::Cylinder(2.0, 0.5));
    // Bullet's plain cylinder lies along y. The Z variant reports the same shape type, so only a
    // dynamic_cast can tell them apart.
    ASSERT_NE(dynamic_cast<btCylinderShapeZ*>(cylinder.get()), nullptr);
    // The arguments are length and then radius: radius 0.5 in x and y, half of length 2.0 in z.
    EXPECT_TRUE(rm::fromBulletVector(static_cast<btCylinderShapeZ&>(*cylinder).getHalfExtentsWithMargin())
                    .isApprox(Eigen::Vector3d(0.5, 0.5, 1.0)));

    auto capsule = rm::toBulletShape(rm::Capsule(1.0, 0.2));
    auto* capsuleZ = dynamic_cast<btCapsuleShapeZ*>(capsule.get());
    ASSERT_NE(capsuleZ, nullptr);
    EXPECT_FLOAT_EQ(capsuleZ->getRadius(), 0.2f);
    EXPECT_FLOAT_EQ(capsuleZ->getHalfHeight(), 0.5f);
    btVector3 lo, hi;
    capsule->getAabb(btTransform::getIdentity(), lo, hi);
    // The capsule's length leaves out its round caps, so it reaches 1.0 / 2 + 0.2 = 0.7 from the
    // centre.
    EXPECT_NEAR(hi.z(), 0.7, 1e-5);
    EXPECT_NEAR(lo.z(), -0.7, 1e-5);

    auto cone = rm::toBulletShape(rm::Cone(3.0, 0.5));
    auto* coneZ = dynamic_cast<btConeShapeZ*>(cone.get());
    ASSERT_NE(coneZ, nullptr);
    EXPECT_FLOAT_EQ(coneZ->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(coneZ->getHeight(), 3.0f);
    EXPECT_EQ(coneZ->getConeUpIndex(), 2);
}

TEST(BulletAdaptersTest, planeAndSphereKeepTheirParameters)
{
    auto plane = rm::toBulletShape(rm::Plane(Eigen::Vector3d(0, 0, 1), 0.5));
    ASSERT_EQ(plane->getShapeType(), STATIC_PLANE_PROXYTYPE);
    const auto& p = static_cast<const btStaticPlaneShape&>(*plane);
    EXPECT_TRUE(rm::fromBulletVector(p.getPlaneNormal()).isApprox(Eigen::Vector3d(0, 0, 1)));
    EXPECT_FLOAT_EQ(p.getPlaneConstant(), 0.5f);

    auto sphere = rm::toBulletShape(rm::Sphere(0.25));
    ASSERT_EQ(sphere->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_FLOAT_EQ(static_cast<btSphereShape&>(*sphere).getRadius(), 0.25f);
}

TEST(BulletAdaptersTest, meshBecomesTheConvexHullOfAllItsVertices)
{
    const rm::Mesh mesh = rm::test::lShapedMesh();
    auto shape = rm::toBulletShape(mesh);
    ASSERT_EQ(shape->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
    // Points inside the hull are kept too, so the count equals the mesh's own.
    EXPECT_EQ(static_cast<btConvexHullShape&>(*shape).getNumPoints(), static_cast<int>(mesh.vertexCount()));

    // The hull spans the notch of the L too.
    btVector3 lo, hi;
    static_cast<btConvexHullShape&>(*shape).getAabb(btTransform::getIdentity(), lo, hi);
    // Lower bounds only, since Bullet may widen the box by its margin.
    EXPECT_GE(hi.x(), 2.0f);
    EXPECT_GE(hi.y(), 2.0f);
}

TEST(BulletAdaptersTest, meshWithoutTrianglesStillGivesAHull)
{
    rm::Mesh mesh;
    rm::SubMesh points;
    // The columns are three separate points, and no triangles are set.
    points.vertices = Eigen::Matrix3Xd::Identity(3, 3);
    mesh.addSubMesh(points);
    auto shape = rm::toBulletShape(mesh);
    EXPECT_EQ(static_cast<btConvexHullShape&>(*shape).getNumPoints(), 3);
    auto interface = rm::BulletMeshInterface::create(mesh);
    // An interface without triangles is still created, so its user has to deal with that case; the
    // checker leaves such a mesh out with a warning.
    EXPECT_EQ(interface->getIndexedMeshArray()[0].m_numTriangles, 0);
}

TEST(BulletAdaptersTest, octreeIsRejected)
{
    rm::PointCloud cloud;
    cloud.push_back(rm::PointXYZRGBNormal(0, 0, 0));
    const rm::OcTree octree(cloud, 0.1);
    // Caught by hand so that the message can be compared as well as the type.
    try {
        rm::toBulletShape(octree);
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown shape type to convert to bullet shape");
    }
}

TEST(BulletAdaptersTest, meshInterfaceConcatenatesSubMeshesIntoOnePart)
{
    const rm::Mesh mesh = rm::test::twoPartMesh(); // 3 vertices / 1 triangle, then 4 vertices / 2 triangles
    auto interface = rm::BulletMeshInterface::create(mesh);
    ASSERT_EQ(interface->getNumSubParts(), 1);
    const btIndexedMesh& part = interface->getIndexedMeshArray()[0];
    EXPECT_EQ(part.m_numTriangles, 3);
    EXPECT_EQ(part.m_numVertices, 7);
    // Bullet steps through raw memory by this stride: three 4-byte values per column, for indices
    // and vertices alike.
    EXPECT_EQ(part.m_triangleIndexStride, 12);
    EXPECT_EQ(part.m_vertexStride, 12);
    EXPECT_EQ(part.m_indexType, PHY_INTEGER);
    EXPECT_EQ(part.m_vertexType, PHY_FLOAT);

    // The second sub-mesh's indices are raised by the first one's vertex count.
    EXPECT_EQ(interface->triangles.col(0), Eigen::Vector3i(0, 1, 2));
    EXPECT_EQ(interface->triangles.col(1), Eigen::Vector3i(3, 4, 5));
    EXPECT_EQ(interface->triangles.col(2), Eigen::Vector3i(3, 5, 6));
    // The first sub-mesh fills columns 0 to 2, so column 3 is the first vertex of the second.
    EXPECT_TRUE(interface->vertices.col(3).isApprox(mesh.subMeshes[1]->vertices.col(0).cast<float>()));

    ASSERT_EQ(interface->triangleFlags.size(), 3);
    const auto first = mesh.subMeshes[0]->classifyEdges();
    const auto second = mesh.subMeshes[1]->classifyEdges();
    EXPECT_EQ(interface->triangleFlag(0), first[0]);
    // Edges are classified within each sub-mesh, so triangle 1 overall takes the flag of triangle
    // 0 in the second one.
    EXPECT_EQ(interface->triangleFlag(1), second[0]);
    EXPECT_EQ(interface->triangleFlag(2), second[1]);
}

TEST(BulletAdaptersTest, vectorsAndTransformsRoundToFloat)
{
    const Eigen::Vector3d v(0.1, 1.0 / 3.0, -1e-9);
    const Eigen::Vector3d back = rm::fromBulletVector(rm::toBulletVector(v));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back[i], static_cast<double>(static_cast<float>(v[i])));
    EXPECT_EQ(rm::toBulletVector(v).w(), 0.0f);

    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    // A tilted axis gives a matrix that is not symmetric, so swapped rows and columns would show
    // up below.
    pose.linear() = Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    pose.translation() = Eigen::Vector3d(1, -2, 3.5);
    const btTransform t = rm::toBulletTransform(pose);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.getBasis()[r][c], static_cast<float>(pose.linear()(r, c)));
    EXPECT_TRUE(rm::fromBulletVector(t.getOrigin()).isApprox(pose.translation()));
}

} // namespace

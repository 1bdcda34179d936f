/*
 * Checks the step that turns computed bounds (box, cylinder or hull mesh) into bodies, and the
 * functions that gather the bodies of a small arm into one hull or box. The first tests call
 * boundsToBody directly and read back shape, pose and id. The later ones hang box bodies on the
 * links of a SmallArm, then compare sizes and origins with values worked out by hand. Which frame
 * a result is given in is the main point there: the body's own, its link's, a shared one or the
 * world's.
 */
#include "bodybounds/body_boxes.h"
#include "bodybounds/bounds_body.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"

#include "editor/cell/tree_builders.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>

namespace editor::bounds::testing {
namespace {

using urdf::testing::SmallArm;

// Offset and turn are both non-trivial, and the axis is slanted, so a conversion that dropped
// either part or multiplied them in the wrong order would fail isApprox.
const Eigen::Isometry3d boundsBodyPose =
    Eigen::Translation3d(1, -2, 3) * Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 1, 0).normalized());

TEST(BoundsToBody, boxesAndCylindersKeepSizesAndPose)
{
    const rm::Body box = boundsToBody(OrientedBox3d{boundsBodyPose, Eigen::Vector3d(1, 2, 3)});
    // The type has to be asserted before the static_casts that follow, because those are
    // unchecked; ASSERT_EQ leaves the test on a mismatch, where EXPECT_EQ would go on into a wrong
    // cast.
    ASSERT_EQ(box.shape->type(), rm::ShapeType::Box);
    EXPECT_EQ(static_cast<const rm::Box&>(*box.shape).size, Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(box.origin.isApprox(boundsBodyPose));
    EXPECT_FALSE(box.hasColor);
    EXPECT_EQ(box.color, Eigen::Vector4d(0.5, 0.5, 0.5, 1));

    OrientedCylinder3d result;
    result.length = 7;
    result.radius = 2;
    result.transform = boundsBodyPose;
    const rm::Body cylinder = boundsToBody(result);
    ASSERT_EQ(cylinder.shape->type(), rm::ShapeType::Cylinder);
    EXPECT_EQ(static_cast<const rm::Cylinder&>(*cylinder.shape).length, 7);
    EXPECT_EQ(static_cast<const rm::Cylinder&>(*cylinder.shape).radius, 2);
    EXPECT_TRUE(cylinder.origin.isApprox(boundsBodyPose));
    // Each conversion gives its body an id of its own.
    EXPECT_NE(box.uuid, cylinder.uuid);
}

TEST(BoundsToBody, hullsBecomeNamedMeshesAtTheLinkOrigin)
{
    Mesh3d hull;
    hull.vertices.resize(3, 4);
    // The comma initialiser fills row by row, so these are the x, y and z rows; the columns read
    // (0,0,0), (1,0,0), (0,1,0) and (0,0,1), a tetrahedron with four faces.
    hull.vertices << 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1;
    hull.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    const rm::Body first = boundsToBody(hull);
    // The same hull is converted twice so that the ids can be compared at the end: equal geometry
    // must still give distinct bodies.
    const rm::Body second = boundsToBody(hull);
    ASSERT_EQ(first.shape->type(), rm::ShapeType::Mesh);
    const auto& mesh = static_cast<const rm::Mesh&>(*first.shape);
    EXPECT_TRUE(first.origin.isApprox(Eigen::Isometry3d::Identity()));
    ASSERT_EQ(mesh.subMeshes.size(), 1u);
    const rm::SubMesh& subMesh = *mesh.subMeshes[0];
    EXPECT_EQ(subMesh.vertices, hull.vertices);
    // One normal per vertex is expected, although the hull was given none.
    EXPECT_EQ(subMesh.normals.cols(), 4);
    ASSERT_EQ(subMesh.triangles.size(), 4u);
    EXPECT_EQ(subMesh.triangles[3], (rm::Triangle{1, 2, 3}));
    EXPECT_EQ(subMesh.materialIndex, -1);
    // The name carries four characters from 0-9 and a-z; the test pins the pattern and not a fixed
    // name.
    EXPECT_TRUE(std::regex_match(mesh.filename(), std::regex("meshes/hull_[0-9a-z]{4}\\.dae")));
    EXPECT_NE(first.uuid, second.uuid);

    // An empty hull still yields a mesh with one sub-mesh, only without vertices; at(0) would
    // throw if the list were empty.
    const rm::Body empty = boundsToBody(Mesh3d{});
    EXPECT_EQ(static_cast<const rm::Mesh&>(*empty.shape).subMeshes.at(0)->vertices.cols(), 0);
}

TEST(BoundsToBody, aValuelessResultThrows)
{
    struct Failing
    {
        // Throws during the conversion, which emplace runs while it builds the new alternative
        // inside the variant.
        operator OrientedBox3d() const { throw std::runtime_error("no box"); }
    };
    // The variant starts with a valid mesh. emplace destroys it before building the box, so when
    // the conversion throws neither value is left and the variant is valueless.
    Bounds3d bounds = Mesh3d{};
    EXPECT_THROW(bounds.emplace<OrientedBox3d>(Failing{}), std::runtime_error);
    ASSERT_TRUE(bounds.valueless_by_exception());
    EXPECT_THROW(boundsToBody(bounds), std::bad_variant_access);
}

TEST(ConvexHullBody, wrapsTheBodiesBelowAnElement)
{
    SmallArm arm;
    urdf::testing::addBody(arm.upper, urdf::Body::Visual, std::make_unique<rm::Box>(Eigen::Vector3d(1, 2, 3)));
    const std::unique_ptr<urdf::Body> body = convexHullBody(*arm.upper);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->kind(), urdf::Body::Collision);
    EXPECT_TRUE(body->origin().isApprox(Eigen::Isometry3d::Identity()));
    const auto& mesh = static_cast<const rm::Mesh&>(*body->shape());
    ASSERT_EQ(mesh.subMeshes.size(), 1u);
    // A box has 8 corners and 6 faces of two triangles each, hence 12 triangles.
    EXPECT_EQ(mesh.subMeshes[0]->vertices.cols(), 8);
    EXPECT_EQ(mesh.subMeshes[0]->triangles.size(), 12u);
    EXPECT_TRUE(mesh.subMeshes[0]->boundingBox().isApprox(
        Eigen::AlignedBox3d(Eigen::Vector3d(-0.5, -1, -1.5), Eigen::Vector3d(0.5, 1, 1.5))));
    // The lower link holds no body of its own, and the one on the upper link is not picked up for
    // it, so the result is null.
    EXPECT_EQ(convexHullBody(*arm.lower), nullptr);
}

// Boxes carried up through joint origins, each pose re-boxing.
class BodyBoxesTest : public ::testing::Test
{
protected:
    BodyBoxesTest()
    {
        // The two origins multiply along the chain: up 100, then 10 along x, then a quarter turn
        // about x. GoogleTest builds a new fixture for each test, so bodies added in one test do
        // not reach the next.
        arm.j1->setOrigin(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 100)));
        arm.j2->setOrigin(Eigen::Translation3d(10, 0, 0)
                          * Eigen::AngleAxisd(std::numbers::pi / 2, Eigen::Vector3d::UnitX()));
    }

    urdf::Body* addBox(urdf::Link* link, const Eigen::Vector3d& size, const Eigen::Isometry3d& origin)
    {
        return urdf::testing::addBody(link, urdf::Body::Visual, std::make_unique<rm::Box>(size), origin);
    }

    SmallArm arm;
};

TEST_F(BodyBoxesTest, twoBodiesOfOneLinkGiveTheirUnionGrownByTheMargin)
{
    // Body a spans -1..1 on all axes; b spans x 4..6, y -2..2 and z -1..1. Their union is x -1..6,
    // y -2..2, z -1..1, so 7 x 4 x 2. The margin 0.5 is added on both sides, giving 8 x 5 x 3,
    // centred at x = 2.5.
    urdf::Body* a = addBox(arm.lower, Eigen::Vector3d(2, 2, 2), Eigen::Isometry3d::Identity());
    urdf::Body* b = addBox(arm.lower, Eigen::Vector3d(2, 4, 2), Eigen::Isometry3d(Eigen::Translation3d(5, 0, 0)));
    const std::unique_ptr<urdf::Body> body = boundingBoxBody(std::vector<urdf::Body*>{a, b}, 0.5);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->kind(), urdf::Body::Collision);
    EXPECT_TRUE(static_cast<const rm::Box&>(*body->shape()).size.isApprox(Eigen::Vector3d(8, 5, 3)));
    EXPECT_TRUE(body->origin().isApprox(Eigen::Isometry3d(Eigen::Translation3d(2.5, 0, 0))));
    // The element form finds the same bodies below the link.
    const std::unique_ptr<urdf::Body> again = boundingBoxBody(static_cast<const urdf::Element&>(*arm.lower), 0.5);
    EXPECT_TRUE(static_cast<const rm::Box&>(*again->shape()).size.isApprox(Eigen::Vector3d(8, 5, 3)));

    const Eigen::AlignedBox3d box = alignedBoxOfBodies({a, b}, 0.0);
    EXPECT_TRUE(box.isApprox(Eigen::AlignedBox3d(Eigen::Vector3d(-1, -2, -1), Eigen::Vector3d(6, 2, 1))));
}

TEST_F(BodyBoxesTest, aTurnedBodyContributesItsReboxedBox)
{
    // A w x h rectangle turned by 45 degrees spans (w + h) / sqrt(2) along both x and y, here 8 /
    // 1.414 = 5.657.
    const double w = 2;
    const double h = 6;
    urdf::Body* turned = addBox(arm.lower, Eigen::Vector3d(w, h, 1),
                                Eigen::Isometry3d(Eigen::AngleAxisd(std::numbers::pi / 4, Eigen::Vector3d::UnitZ())));
    const Eigen::AlignedBox3d box = alignedBoxOfBodies({turned}, 0.0);
    EXPECT_NEAR(box.sizes().x(), (w + h) / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(box.sizes().y(), (w + h) / std::sqrt(2.0), 1e-12);

    // One body alone: a box body within its own link, at its origin.
    const std::unique_ptr<urdf::Body> own = boundingBoxBody(*turned, 1.0);
    // For a single body the box keeps the body's own axes, so nothing is re-boxed: 2 x 6 x 1 grows
    // by 1 on both sides to 4 x 8 x 3.
    EXPECT_TRUE(static_cast<const rm::Box&>(*own->shape()).size.isApprox(Eigen::Vector3d(w + 2, h + 2, 3)));
    EXPECT_TRUE(own->origin().isApprox(turned->origin()));
    // The list form works in the link's frame even for one body, so it gives the larger re-boxed
    // sizes.
    const std::unique_ptr<urdf::Body> listed = boundingBoxBody(std::vector<urdf::Body*>{turned}, 0.0);
    EXPECT_TRUE(static_cast<const rm::Box&>(*listed->shape()).size.isApprox(box.sizes()));
}

// Joint values play no part: only the joints' origins carry the boxes.
TEST_F(BodyBoxesTest, boxesAcrossLinksUseTheJointOrigins)
{
    // Size (2, 4, 6) becomes (2, 6, 4) after the quarter turn; around (10, 0, 100) that is x
    // 9..11, y -3..3, z 98..102.
    urdf::Body* low = addBox(arm.lower, Eigen::Vector3d(2, 4, 6), Eigen::Isometry3d::Identity());
    urdf::Body* high = addBox(arm.base, Eigen::Vector3d(2, 2, 2), Eigen::Isometry3d::Identity());
    // lower sits at (10, 0, 100) in base, turned a quarter about x: y and z swap.
    const Eigen::AlignedBox3d world = worldBoxOfBodies({low}, 0.0);
    EXPECT_TRUE(world.isApprox(Eigen::AlignedBox3d(Eigen::Vector3d(9, -3, 98), Eigen::Vector3d(11, 3, 102))));

    // The result is expressed in the base's frame although low comes first in the list. The union
    // with high's -1..1 cube is x -1..11, y -3..3, z -1..102, so the size is (12, 6, 103) and the
    // centre (5, 0, 50.5).
    const std::unique_ptr<urdf::Body> both = boundingBoxBody(std::vector<urdf::Body*>{low, high}, 0.0);
    EXPECT_TRUE(static_cast<const rm::Box&>(*both->shape()).size.isApprox(Eigen::Vector3d(12, 6, 103)));
    EXPECT_TRUE(both->origin().translation().isApprox(Eigen::Vector3d(5, 0, 50.5)));
    EXPECT_TRUE(worldBoxOfBodies({low, high}, 1.0)
                    .isApprox(Eigen::AlignedBox3d(Eigen::Vector3d(-2, -4, -2), Eigen::Vector3d(12, 4, 103))));
}

TEST_F(BodyBoxesTest, noBodyGivesNoBody)
{
    EXPECT_EQ(boundingBoxBody(static_cast<const urdf::Element&>(*arm.upper), 1.0), nullptr);
    EXPECT_EQ(boundingBoxBody(std::vector<urdf::Body*>{}, 1.0), nullptr);
    // The margin must not turn an empty box into a real one.
    EXPECT_TRUE(worldBoxOfBodies({}, 1.0).isEmpty());
    // A body without a shape has no extent and counts as no body, for the box as well as for the
    // hull of the link that holds it.
    urdf::Body* shapeless = urdf::testing::add<urdf::Body>(
        arm.upper, urdf::Body::Visual, std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    EXPECT_EQ(boundingBoxBody(*shapeless, 1.0), nullptr);
    EXPECT_EQ(convexHullBody(*arm.upper), nullptr);
}

} // namespace
} // namespace editor::bounds::testing

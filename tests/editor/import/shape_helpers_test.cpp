/*
 * Checks the shapes made from three extents, the climb from a body's pose to an ancestor link's
 * frame, and the gathering of several bodies into one vertex set in a single link's frame. The
 * fixture gives two joints and one collision body known origins, so the expected poses are plain
 * products of those origins. The climb is checked against these products first, and the gathering
 * tests then use it to work out where their vertices should lie.
 */
#include "import/shape_helpers.h"
#include "import/shape_to_sub_mesh.h"

#include "editor/document/document_fixture.h"

#include "cell/joint.h"
#include "cell/link.h"

#include "rm/geometry/sub_mesh.h"

namespace editor::testing {
namespace {

TEST(DefaultShape, sizesEveryKindFromTheExtents)
{
    struct Case
    {
        int type;
        std::function<bool(const rm::Shape&)> expected;
    };
    // Expected for Box and also for Mesh, OcTree and the type number -1: a kind that three extents
    // can't describe falls back to a box of those extents.
    const auto box = [](const rm::Shape& s) {
        return s.type() == rm::ShapeType::Box && static_cast<const rm::Box&>(s).size == Eigen::Vector3d(40, 60, 200);
    };
    // With extents 40, 60 and 200 the round kinds get radius 20, half of the first extent, and
    // length 200, the third. The sphere gets radius 100, half of the largest. The plane takes 200
    // as its offset along z.
    const std::vector<Case> cases{
        {rm::ShapeType::Capsule,
         [](const rm::Shape& s) {
             // The members are compared only after the type number has matched, because && stops
             // there. The bare numbers in these checks also pin the values of the enumerators.
             const auto& c = static_cast<const rm::Capsule&>(s);
             return s.type() == 1 && c.length == 200 && c.radius == 20;
         }},
        {rm::ShapeType::Cone,
         [](const rm::Shape& s) {
             const auto& c = static_cast<const rm::Cone&>(s);
             return s.type() == 2 && c.length == 200 && c.radius == 20;
         }},
        {rm::ShapeType::Cylinder,
         [](const rm::Shape& s) {
             const auto& c = static_cast<const rm::Cylinder&>(s);
             return s.type() == 3 && c.length == 200 && c.radius == 20;
         }},
        {rm::ShapeType::Sphere,
         [](const rm::Shape& s) { return s.type() == 6 && static_cast<const rm::Sphere&>(s).radius == 100; }},
        {rm::ShapeType::Plane,
         [](const rm::Shape& s) {
             const auto& p = static_cast<const rm::Plane&>(s);
             return s.type() == 5 && p.normal == Eigen::Vector3d::UnitZ() && p.offset == 200;
         }},
        {rm::ShapeType::Box, box},
        {rm::ShapeType::Mesh, box},
        {rm::ShapeType::OcTree, box},
        {-1, box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(c.expected(*defaultShape(c.type, 40, 60, 200)));
    }
}

class ShapeHelpersTest : public DocumentTest
{
protected:
    ShapeHelpersTest()
    {
        // The turn of 0.5 rad about z keeps j2's origin and the body's origin from commuting, so a
        // product taken in the wrong order gives another pose.
        j1->setOrigin(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 100)));
        j2->setOrigin(
            Eigen::Isometry3d(Eigen::Translation3d(0, 50, 0) * Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ())));
        lowerCollision->setOrigin(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)));
    }
};

TEST_F(ShapeHelpersTest, aBodysPoseClimbsTheJointOriginsToTheAncestor)
{
    // Relative to its own link no joint is climbed, and only the body's own origin is left.
    EXPECT_TRUE(bodyTransformRelativeTo(*lowerCollision, lower).isApprox(lowerCollision->origin()));
    const Eigen::Isometry3d inBase = j1->origin() * j2->origin() * lowerCollision->origin();
    EXPECT_TRUE(bodyTransformRelativeTo(*lowerCollision, base).isApprox(inBase));
    // Not above the body, or none: the top of its chain.
    EXPECT_TRUE(bodyTransformRelativeTo(*lowerCollision, nullptr).isApprox(inBase));
    auto* other = add<urdf::Link>(world, "other");
    EXPECT_TRUE(bodyTransformRelativeTo(*lowerCollision, other).isApprox(inBase));
}

TEST_F(ShapeHelpersTest, gatheredMeshesShareTheCommonLinksFrameWithRebasedIndices)
{
    // This body, built on a null pointer, must add neither vertices nor triangles. It stands
    // between the other two, so an offset wrongly advanced for it would show in the last body's
    // indices.
    auto* empty =
        add<urdf::Body>(upper, urdf::Body::Visual, std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    const SquashedBodies gathered = gatherBodyMeshes({baseVisual, empty, lowerCollision});
    EXPECT_EQ(gathered.link, base);
    ASSERT_EQ(gathered.vertices.cols(), 16);
    // Two boxes of 8 vertices and 12 triangles each give 16 columns and 2 * 12 * 3 = 72 indices.
    // The second box owns the last 36, whose smallest is its vertex 0 moved up by the 8 vertices
    // ahead of it.
    ASSERT_EQ(gathered.indices.size(), 72u);
    EXPECT_EQ(*std::min_element(gathered.indices.begin() + 36, gathered.indices.end()), 8);
    const rm::SubMesh box = shapeToSubMesh(*lowerCollision->shape());
    const Eigen::Isometry3d pose = bodyTransformRelativeTo(*lowerCollision, base);
    EXPECT_TRUE(gathered.vertices.col(8).isApprox(pose * Eigen::Vector3d(box.vertices.col(0))));

    // No common link: the first body's link, the other body in its own top link.
    auto* stand = add<urdf::Link>(world, "stand");
    urdf::Body* standBody = addBody(stand);
    const SquashedBodies apart = gatherBodyMeshes({lowerCollision, standBody});
    EXPECT_EQ(apart.link, lower);
    const Eigen::Vector3d standCorner = shapeToSubMesh(*standBody->shape()).vertices.col(0);
    EXPECT_TRUE(apart.vertices.col(8).isApprox(standBody->origin() * standCorner));
    EXPECT_EQ(gatherBodyMeshes({}).link, nullptr);
}

TEST_F(ShapeHelpersTest, gatheredPointsHaveNoTriangles)
{
    const SquashedBodies gathered =
        gatherBodyPoints({{lowerCollision, {Eigen::Vector3d(1, 0, 0)}}, {baseVisual, {Eigen::Vector3d::Zero()}}});
    EXPECT_EQ(gathered.link, base);
    EXPECT_TRUE(gathered.indices.empty());
    ASSERT_EQ(gathered.vertices.cols(), 2);
    // The columns follow the order of the body pointers, not that of the braces, so the test has
    // to work out which column is whose. std::less gives a total order even for unrelated
    // pointers, which a plain < does not promise.
    const bool lowerFirst = std::less<urdf::Body*>()(lowerCollision, baseVisual);
    const Eigen::Vector3d lowerPoint = bodyTransformRelativeTo(*lowerCollision, base) * Eigen::Vector3d(1, 0, 0);
    EXPECT_TRUE(gathered.vertices.col(lowerFirst ? 0 : 1).isApprox(lowerPoint));
}

} // namespace
} // namespace editor::testing

// Face queries: normals into the material, the faces near a point, distances,
// the wall face beside a weld and the parts that supply it.

#include "tamsor/seam/seam_test_support.h"

#include "seam/seam_faces.h"

#include "rm/util/profiler.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <gp_Pln.hxx>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

// The face of the box that lies in the plane where coordinate `axis` is `value`.
TopoDS_Face facesBoxFace(const TopoDS_Shape& box, int axis, double value)
{
    for (TopExp_Explorer explorer(box, TopAbs_FACE); explorer.More(); explorer.Next()) {
        const TopoDS_Face& face = TopoDS::Face(explorer.Current());
        // A box face's plane passes through one of its corners at parameters (0, 0).
        const gp_Pnt corner = BRep_Tool::Surface(face)->Value(0, 0);
        const Eigen::Vector3d p(corner.X(), corner.Y(), corner.Z());
        Eigen::Vector3d n = Eigen::Vector3d::Zero();
        if (faceNormalAt(face, p, n) && std::abs(n[axis]) > 0.5 && std::abs(p[axis] - value) < 1e-9)
            return face;
    }
    return {};
}

// A box 10 x 20 x 30 from the origin.
TopoDS_Shape facesBoxShape()
{
    return BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(10, 20, 30)).Shape();
}

TEST(SeamFaces, normalsPointIntoTheMaterial)
{
    const TopoDS_Shape facesBox = facesBoxShape();
    struct Case
    {
        int axis;
        double value;
        Eigen::Vector3d normal;
    };
    for (const Case& c : {Case{2, 30, -Eigen::Vector3d::UnitZ()}, Case{2, 0, Eigen::Vector3d::UnitZ()},
                          Case{0, 10, -Eigen::Vector3d::UnitX()}, Case{1, 0, Eigen::Vector3d::UnitY()}}) {
        const TopoDS_Face face = facesBoxFace(facesBox, c.axis, c.value);
        ASSERT_FALSE(face.IsNull()) << c.axis << " " << c.value;
        Eigen::Vector3d normal = Eigen::Vector3d::Zero();
        ASSERT_TRUE(faceNormalAt(face, Eigen::Vector3d(5, 10, 15), normal));
        EXPECT_TRUE(normal.isApprox(c.normal)) << normal.transpose();
        // The same face turned round points the other way.
        ASSERT_TRUE(faceNormalAt(TopoDS::Face(face.Reversed()), Eigen::Vector3d(5, 10, 15), normal));
        EXPECT_TRUE(normal.isApprox(-c.normal)) << normal.transpose();
    }
}

TEST(SeamFaces, distanceToFaceWritesTheNormalOnlyInsideTheFace)
{
    const TopoDS_Shape facesBox = facesBoxShape();
    const TopoDS_Face top = facesBoxFace(facesBox, 2, 30);
    Eigen::Vector3d normal = Eigen::Vector3d::Constant(7);
    EXPECT_NEAR(distanceToFace(Eigen::Vector3d(5, 5, 34), top, normal), 4.0, 1e-9);
    EXPECT_TRUE(normal.isApprox(-Eigen::Vector3d::UnitZ()));
    normal = Eigen::Vector3d::Constant(7);
    // Beside the face its nearest point is on an edge.
    EXPECT_NEAR(distanceToFace(Eigen::Vector3d(13, 5, 34), top, normal), 5.0, 1e-9);
    EXPECT_EQ(normal, Eigen::Vector3d::Constant(7));
}

TEST(SeamFaces, theFirstOfTheNearestShapesWinsAndFarFacesGiveNoNormal)
{
    const TopoDS_Shape facesBox = facesBoxShape();
    const TopoDS_Face top = facesBoxFace(facesBox, 2, 30);
    const TopoDS_Face bottom = facesBoxFace(facesBox, 2, 0);
    const TopoDS_Face side = facesBoxFace(facesBox, 0, 10);
    // Equally far from top and bottom.
    const ClosestShape closest = closestShape({side, top, bottom}, Eigen::Vector3d(5, 10, 15));
    EXPECT_TRUE(closest.shape.IsSame(side)) << "5 from the side, 15 from top and bottom";
    const ClosestShape tie = closestShape({bottom, top}, Eigen::Vector3d(5, 10, 15));
    EXPECT_TRUE(tie.shape.IsSame(bottom));
    EXPECT_NEAR(tie.distance, 15.0, 1e-9);
    EXPECT_TRUE(tie.point.isApprox(Eigen::Vector3d(5, 10, 0)));
    EXPECT_TRUE(closestShape({}, Eigen::Vector3d::Zero()).shape.IsNull());

    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    EXPECT_FALSE(nearestFaceNormal(Eigen::Vector3d::Zero(), {}, normal));
    EXPECT_TRUE(nearestFaceNormal(Eigen::Vector3d(5, 10, 80), {bottom, top}, normal)) << "exactly 50 away";
    EXPECT_TRUE(normal.isApprox(-Eigen::Vector3d::UnitZ()));
    EXPECT_FALSE(nearestFaceNormal(Eigen::Vector3d(5, 10, 80.0001), {bottom, top}, normal));
}

TEST(SeamFaces, closestFacesByDistanceBoundAndDirection)
{
    const TopoDS_Shape facesBox = facesBoxShape();
    // 0.6 from the top face and 0.8 from the side x = 10.
    const Eigen::Vector3d point(9.2, 10, 29.4);
    const std::vector<TopoDS_Face> both = findClosestFace(point, facesBox, Eigen::Vector3d::Zero(), 2.0);
    ASSERT_EQ(both.size(), 2u);
    // Exploration order: the box's faces x = 0, x = 10, y = 0, y = 20, z = 0, z = 30.
    EXPECT_TRUE(both[0].IsSame(facesBoxFace(facesBox, 0, 10)));
    EXPECT_TRUE(both[1].IsSame(facesBoxFace(facesBox, 2, 30)));

    for (const Eigen::Vector3d& direction : {Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, -1)}) {
        const std::vector<TopoDS_Face> level = findClosestFace(point, facesBox, direction, 2.0);
        ASSERT_EQ(level.size(), 1u);
        EXPECT_TRUE(level[0].IsSame(facesBoxFace(facesBox, 2, 30))) << "whatever the normal's sign";
    }
    // Strictly below the bound: 0.6 squared is 0.36.
    EXPECT_EQ(findClosestFace(Eigen::Vector3d(5, 10, 30.5), facesBox, Eigen::Vector3d::Zero(), 0.25).size(), 0u);
    EXPECT_EQ(findClosestFace(Eigen::Vector3d(5, 10, 30.5), facesBox, Eigen::Vector3d::Zero(), 0.2501).size(), 1u);
}

// The T-joint's fillet seam at y = -5 along x, wire into the corner.
std::unique_ptr<Weld> facesFilletWeld(double length)
{
    return test::seamStraightWeld(Eigen::Vector3d(20, -5, 0), Eigen::Vector3d(20 + length, -5, 0), 3,
                                  Eigen::Vector3d(0, 1, -1), std::numbers::pi / 2);
}

TEST(SeamFaces, theWallBesideAFilletWeldIsTheWebsFace)
{
    const test::SeamTJoint joint;
    const auto weld = facesFilletWeld(100);
    const WallVectorFace wall = findWallVectorFace(*weld, 0.5, joint.web->shape());
    ASSERT_FALSE(wall.face.IsNull());
    // The web's face y = -5; the wall vector runs up along it.
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    ASSERT_TRUE(faceNormalAt(wall.face, Eigen::Vector3d(70, -5, 30), normal));
    EXPECT_TRUE(normal.isApprox(Eigen::Vector3d::UnitY(), 1e-9));
    EXPECT_TRUE(wall.direction.isApprox(Eigen::Vector3d::UnitY(), 1e-9)) << wall.direction.transpose();

    // Far from any face there is no wall.
    const auto away = test::seamStraightWeld(Eigen::Vector3d(20, -30, 30), Eigen::Vector3d(120, -30, 30), 3,
                                             Eigen::Vector3d(0, 1, -1), std::numbers::pi / 2);
    const WallVectorFace none = findWallVectorFace(*away, 0.5, joint.web->shape());
    EXPECT_TRUE(none.face.IsNull());
    EXPECT_EQ(none.direction, Eigen::Vector3d::Zero());
}

TEST(SeamFaces, wallPartsSamplesTheWeldEveryFiveAndNeverReturnsAllParts)
{
    const test::SeamTJoint joint;
    const auto twin = test::seamBoxPart("twin", Eigen::Vector3d(0, -5, 0), Eigen::Vector3d(200, 5, 60));
    Part loose("loose");
    const std::vector<Part*> parts = {joint.base.get(), joint.web.get(), twin.get(), &loose};

    const auto samples = [&](double length) {
        const auto weld = facesFilletWeld(length);
        const std::uint64_t before = rm::Profiler::instance().timing("findWallVectorFace").count;
        wallParts(*weld, {joint.web.get()}, 5);
        return rm::Profiler::instance().timing("findWallVectorFace").count - before;
    };
    EXPECT_EQ(samples(12), 2u) << "round(2.4) is below 2";
    EXPECT_EQ(samples(13), 3u) << "round(2.6)";
    EXPECT_EQ(samples(100), 20u);

    const auto weld = facesFilletWeld(100);
    // The base (its top face, wall vector down), the web and its twin supply
    // the wall at every sample; the part without a shape never does.
    const std::vector<Part*> ranked = wallParts(*weld, parts, 5);
    ASSERT_EQ(ranked.size(), 2u) << "three counted parts give two";
    EXPECT_EQ(ranked[0], joint.base.get()) << "equal counts keep the parts' order";
    EXPECT_EQ(ranked[1], joint.web.get());
    EXPECT_EQ(wallParts(*weld, parts, 1), std::vector<Part*>{joint.base.get()});
    EXPECT_TRUE(wallParts(*weld, {joint.web.get(), &loose}, 5).empty()) << "a single counted part gives none";
    EXPECT_TRUE(wallParts(*weld, {&loose}, 5).empty());
}

} // namespace
} // namespace tamsor

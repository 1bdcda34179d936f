// Seam face pairs and the parts around a weld.

#include "tamsor/seam/seam_test_support.h"
#include "tamsor/support/log_capture.h"

#include "seam/face_pairs.h"
#include "seam/seam_faces.h"

#include "rm/util/profiler.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <gp_Pln.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

// A seam point at p opening along `open`.
SeamPoint pairsSeamPoint(const Eigen::Vector3d& p, const Eigen::Vector3d& open)
{
    SeamPoint point = SeamPoint::bare(p, 0.0);
    point.arcMiddle = p + open;
    return point;
}

// The square [x0, x1] x [-20, 20] in the plane z = 0, its surface normal +z
// (so the normal into the material is -z).
TopoDS_Face pairsSquare(double x0, double x1)
{
    return BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), x0, x1, -20, 20).Face();
}

TopoDS_Shape pairsCompound(std::initializer_list<TopoDS_Shape> shapes)
{
    TopoDS_Compound compound;
    BRep_Builder builder;
    builder.MakeCompound(compound);
    for (const TopoDS_Shape& shape : shapes)
        builder.Add(compound, shape);
    return compound;
}

bool pairsHasFace(const TopoDS_Shape& shape, const TopoDS_Face& face)
{
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next())
        if (explorer.Current().IsSame(face))
            return true;
    return false;
}

TEST(SeamFacePairs, aFilletSeamPairsTheTwoPlatesFaces)
{
    const test::SeamTJoint joint;
    const TopoDS_Shape shape = test::seamCompound({joint.base.get(), joint.web.get()});
    const Eigen::Vector3d open = Eigen::Vector3d(0, -1, 1).normalized();
    std::vector<SeamPoint> seam;
    for (double x = 20; x <= 180; x += 40)
        seam.push_back(pairsSeamPoint(Eigen::Vector3d(x, -5, 0), open));

    const SeamFacePair pair = seamFacePair(seam, shape);
    EXPECT_NEAR(pair.score, 1.0, 1e-9);
    // The base's top face and the web's side face y = -5, in exploration order.
    ASSERT_TRUE(pairsHasFace(joint.base->shape(), pair.firstFace));
    ASSERT_TRUE(pairsHasFace(joint.web->shape(), pair.secondFace));
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    ASSERT_TRUE(faceNormalAt(pair.firstFace, Eigen::Vector3d(50, -20, 0), normal));
    EXPECT_TRUE(normal.isApprox(-Eigen::Vector3d::UnitZ(), 1e-9));
    ASSERT_TRUE(faceNormalAt(pair.secondFace, Eigen::Vector3d(50, -5, 20), normal));
    EXPECT_TRUE(normal.isApprox(Eigen::Vector3d::UnitY(), 1e-9));
}

TEST(SeamFacePairs, coplanarFacesPairAndFacingFacesDoNot)
{
    const TopoDS_Face left = pairsSquare(-20, 0);
    const TopoDS_Face right = pairsSquare(0, 20);
    // Normals equal (into the material, -z): score -(n . d), 1 for an open
    // direction up.
    const SeamFacePair flat =
        seamFacePair({pairsSeamPoint(Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ())}, pairsCompound({left, right}));
    EXPECT_NEAR(flat.score, 1.0, 1e-12);
    EXPECT_TRUE(flat.firstFace.IsSame(left));
    EXPECT_TRUE(flat.secondFace.IsSame(right));

    // Tilted open direction: the score is the cosine.
    const Eigen::Vector3d tilted = Eigen::Vector3d(0, 1, 1).normalized();
    EXPECT_NEAR(seamFacePair({pairsSeamPoint(Eigen::Vector3d::Zero(), tilted)}, pairsCompound({left, right})).score,
                tilted.z(), 1e-12);

    // One face near the point: no pair.
    const SeamFacePair single = seamFacePair(
        {pairsSeamPoint(Eigen::Vector3d(-15, 0, 0), Eigen::Vector3d::UnitZ())},
        pairsCompound(
            {left, BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 100, 140, -20, 20).Face()}));
    EXPECT_EQ(single.score, 0.0);
    EXPECT_TRUE(single.firstFace.IsNull());
    EXPECT_TRUE(single.secondFace.IsNull());

    // A face and its reversed copy are the same face: no pair either.
    EXPECT_TRUE(isSameFace(left, TopoDS::Face(left.Reversed())));
    EXPECT_TRUE(seamFacePair({pairsSeamPoint(Eigen::Vector3d(-10, 0, 0), Eigen::Vector3d::UnitZ())},
                             pairsCompound({left, left.Reversed()}))
                    .firstFace.IsNull());
    EXPECT_FALSE(isSameFace(left, right));
    gp_Trsf shift;
    shift.SetTranslation(gp_Vec(0, 0, 1e-6));
    EXPECT_FALSE(isSameFace(left, TopoDS::Face(left.Moved(TopLoc_Location(shift)))));
    shift.SetTranslation(gp_Vec(0, 0, 1e-8));
    EXPECT_TRUE(isSameFace(left, TopoDS::Face(left.Moved(TopLoc_Location(shift)))));

    // A face seen from both sides has opposite normals: skipped.
    EXPECT_TRUE(seamFacePair({pairsSeamPoint(Eigen::Vector3d(-10, 0, 0), Eigen::Vector3d::UnitZ())},
                             pairsCompound({left, pairsSquare(-20, 0).Reversed()}))
                    .firstFace.IsNull());
}

// The weld along x from the origin, wire straight down: its frames have
// y = -y of the world and the fans start 2 above the path.
std::unique_ptr<Weld> pairsWeld(double length)
{
    return test::seamStraightWeld(Eigen::Vector3d::Zero(), Eigen::Vector3d(length, 0, 0), 3, -Eigen::Vector3d::UnitZ(),
                                  std::numbers::pi / 2);
}

// A rod along x, 0.01 across, struck only by the fan's ray at `degrees` at a
// distance of about `value` from the path.
std::unique_ptr<Part> pairsRod(double degrees, double value)
{
    const double g = degrees * std::numbers::pi / 180.0;
    const Eigen::Vector3d direction = Eigen::AngleAxisd(g, Eigen::Vector3d::UnitX()) * -Eigen::Vector3d::UnitZ();
    const double s = std::sin(g);
    const double t = 2 * std::cos(g) + std::sqrt(value * value - 4 * s * s);
    const Eigen::Vector3d centre = Eigen::Vector3d(0, 0, 2) + t * direction;
    const Eigen::Vector3d half(0, 0.005, 0.005);
    auto part = std::make_unique<Part>("rod");
    part->setGeometry(std::make_unique<rm::Mesh>(test::seamBoxMesh(
        Eigen::Vector3d(-10, centre.y(), centre.z()) - half, Eigen::Vector3d(110, centre.y(), centre.z()) + half)));
    return part;
}

TEST(SeamFacePairs, partsAroundAWeldByTheirFarthestHit)
{
    struct Case
    {
        const char* name;
        std::vector<double> values;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"the two nearest, 5 is not below 1", {5, 0.2, 0.4}, {1, 2}},
        {"every later one below 1", {0.8, 3, 0.2, 0.5}, {2, 3, 0}},
        {"two parts whatever their values", {7, 4}, {1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Part>> rods;
        std::vector<Part*> parts;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // Rays 2 degrees apart, near the middle: a value of 0.2 needs |sin g| <= 0.1.
            rods.push_back(pairsRod(-3.0 + 2.0 * static_cast<double>(i), c.values[i]));
            parts.push_back(rods.back().get());
        }
        std::vector<Part*> expected;
        for (std::size_t k : c.expected)
            expected.push_back(parts[k]);
        EXPECT_EQ(partsAroundWeld(*pairsWeld(100), parts), expected) << c.name;
    }
}

TEST(SeamFacePairs, theWeldsPartsOnTheTJointAndTheFansAlongThePath)
{
    const test::SeamTJoint joint;
    const auto weld = test::seamStraightWeld(Eigen::Vector3d(20, -5, 0), Eigen::Vector3d(180, -5, 0), 3,
                                             Eigen::Vector3d(0, 1, -1), std::numbers::pi / 2);
    const std::vector<Part*> found = partsAroundWeld(*weld, {joint.web.get(), joint.base.get()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), joint.base.get()), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), joint.web.get()), found.end());

    // A path of 9 gets two fans (at 0 and 4.5) of 91 rays.
    const auto rays = [] { return rm::Profiler::instance().timing("BulletRaycaster::raycastNearest").count; };
    const std::uint64_t before = rays();
    partsAroundWeld(*pairsWeld(9), {joint.base.get()});
    EXPECT_EQ(rays() - before, 182u);

    const test::LogCapture log(true);
    EXPECT_TRUE(partsAroundWeld(*weld, {}).empty());
    EXPECT_EQ(log.text(), "") << "nothing to look for";
    Part loose("loose");
    EXPECT_TRUE(partsAroundWeld(*weld, {&loose, joint.base.get()}).size() == 1);
    const auto away = pairsWeld(50);
    EXPECT_TRUE(partsAroundWeld(*away, {&loose}).empty());
    EXPECT_EQ(log.text(), "0: No parts found for weld weld\n");
}

} // namespace
} // namespace tamsor

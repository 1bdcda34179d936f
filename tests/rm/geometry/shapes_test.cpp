/*
 * Checks the primitive shapes: their type codes, bounding boxes, padding and copies. A table of
 * cases feeds two parameterised tests, one for the bounds before and after padding and one for the
 * independence of clones. Single tests then pin the changed fields and the special cases of
 * planes, whose box is cut to a square of 100 to each side in x and y.
 */
#include "rm/geometry/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Relative tolerance for isApprox, which scales it by the smaller of the two vectors. Against an
// expected zero vector, as for the tiny sphere, the match must therefore be exact.
constexpr double eps = 1e-12;

void expectBox(const Eigen::AlignedBox3d& box, const Eigen::Vector3d& min, const Eigen::Vector3d& max)
{
    EXPECT_TRUE(box.min().isApprox(min, eps)) << box.min().transpose() << " vs " << min.transpose();
    EXPECT_TRUE(box.max().isApprox(max, eps)) << box.max().transpose() << " vs " << max.transpose();
}

// One shape with its expected numbers. It stores a factory instead of a shape because the tests
// pad what they get, so each needs a fresh object.
struct PrimitiveCase
{
    std::string name;
    std::function<std::unique_ptr<rm::Shape>()> make;
    int type;
    Eigen::Vector3d min, max;             // bounding box as built
    Eigen::Vector3d paddedMin, paddedMax; // after pad(0.1)
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case. It has to stay in the same namespace as the struct.
void PrintTo(const PrimitiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrimitiveTest : public testing::TestWithParam<PrimitiveCase>
{};

TEST_P(PrimitiveTest, reportsTypeBoundsAndPaddedBounds)
{
    const PrimitiveCase& c = GetParam();
    const std::unique_ptr<rm::Shape> shape = c.make();
    EXPECT_EQ(shape->type(), c.type);
    expectBox(shape->boundingBox(), c.min, c.max);
    // Padding works in place, so the unpadded box has to be checked before this line.
    shape->pad(0.1);
    expectBox(shape->boundingBox(), c.paddedMin, c.paddedMax);
}

TEST_P(PrimitiveTest, cloneIsSameKindAndIndependentOfPaddingTheSource)
{
    const PrimitiveCase& c = GetParam();
    const std::unique_ptr<rm::Shape> source = c.make();
    const std::unique_ptr<rm::Shape> copy = source->clone();
    ASSERT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->type(), c.type);
    const rm::Shape& copied = *copy;
    const rm::Shape& original = *source;
    // On references to a polymorphic type, typeid gives the type of the object itself, so a clone
    // cut down to a base class would fail here.
    EXPECT_EQ(typeid(copied), typeid(original));
    // The source changes after the copy was made, and the copy must still show the unpadded box.
    source->pad(0.1);
    expectBox(copy->boundingBox(), c.min, c.max);
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, PrimitiveTest,
    testing::Values(PrimitiveCase{"box",
                                  [] { return std::make_unique<rm::Box>(Eigen::Vector3d(1, 2, 3)); },
                                  0,
                                  {-0.5, -1, -1.5},
                                  {0.5, 1, 1.5},
                                  {-0.55, -1.05, -1.55},
                                  {0.55, 1.05, 1.55}},
                    PrimitiveCase{"capsule",
                                  [] { return std::make_unique<rm::Capsule>(2.0, 0.5); },
                                  1,
                                  {-0.5, -0.5, -1.5},
                                  {0.5, 0.5, 1.5},
                                  {-0.6, -0.6, -1.6},
                                  {0.6, 0.6, 1.6}},
                    PrimitiveCase{"cone",
                                  [] { return std::make_unique<rm::Cone>(2.0, 0.5); },
                                  2,
                                  {-0.5, -0.5, -1},
                                  {0.5, 0.5, 1},
                                  {-0.6, -0.6, -1.1},
                                  {0.6, 0.6, 1.1}},
                    PrimitiveCase{"cylinder",
                                  [] { return std::make_unique<rm::Cylinder>(2.0, 0.5); },
                                  3,
                                  {-0.5, -0.5, -1},
                                  {0.5, 0.5, 1},
                                  {-0.6, -0.6, -1.1},
                                  {0.6, 0.6, 1.1}},
                    // Horizontal plane z = 1; padding moves it to z = 1.1.
                    PrimitiveCase{"plane",
                                  [] { return std::make_unique<rm::Plane>(Eigen::Vector3d(0, 0, 2), 1.0); },
                                  5,
                                  {-100, -100, 1},
                                  {100, 100, 1},
                                  {-100, -100, 1.1},
                                  {100, 100, 1.1}},
                    PrimitiveCase{"sphere",
                                  [] { return std::make_unique<rm::Sphere>(0.5); },
                                  6,
                                  {-0.5, -0.5, -0.5},
                                  {0.5, 0.5, 0.5},
                                  {-0.6, -0.6, -0.6},
                                  {0.6, 0.6, 0.6}},
                    // Zero length: a capsule is a sphere.
                    PrimitiveCase{"flatCapsule",
                                  [] { return std::make_unique<rm::Capsule>(0.0, 0.5); },
                                  1,
                                  {-0.5, -0.5, -0.5},
                                  {0.5, 0.5, 0.5},
                                  {-0.6, -0.6, -0.6},
                                  {0.6, 0.6, 0.6}},
                    // A degenerate size is stored and padded like any other.
                    PrimitiveCase{"tinySphere",
                                  [] { return std::make_unique<rm::Sphere>(0.0); },
                                  6,
                                  {0, 0, 0},
                                  {0, 0, 0},
                                  {-0.1, -0.1, -0.1},
                                  {0.1, 0.1, 0.1}}),
    [](const testing::TestParamInfo<PrimitiveCase>& info) { return info.param.name; });

// Compares with literal numbers, so that reordering the types or inserting one in the middle fails
// here even if the code that uses the names still compiles.
TEST(ShapeTypeTest, codesMatchTheStableNumbering)
{
    EXPECT_EQ(rm::ShapeType::Box, 0);
    EXPECT_EQ(rm::ShapeType::Capsule, 1);
    EXPECT_EQ(rm::ShapeType::Cone, 2);
    EXPECT_EQ(rm::ShapeType::Cylinder, 3);
    EXPECT_EQ(rm::ShapeType::Mesh, 4);
    EXPECT_EQ(rm::ShapeType::Plane, 5);
    EXPECT_EQ(rm::ShapeType::Sphere, 6);
    EXPECT_EQ(rm::ShapeType::OcTree, 7);
}

TEST(ShapePaddingTest, fieldsChangeByTheDocumentedAmounts)
{
    // The amount is added once to each full edge length, not once per side.
    rm::Box box(Eigen::Vector3d(1, 2, 3));
    box.pad(0.1);
    EXPECT_TRUE(box.size.isApprox(Eigen::Vector3d(1.1, 2.1, 3.1)));

    // The length grows at both ends, 2.0 + 2 x 0.1 = 2.2, while the radius grows by 0.1 once. The
    // cone below follows the same rule.
    rm::Cylinder cylinder(2.0, 0.5);
    cylinder.pad(0.1);
    EXPECT_DOUBLE_EQ(cylinder.length, 2.2);
    EXPECT_DOUBLE_EQ(cylinder.radius, 0.6);

    rm::Cone cone(2.0, 0.5);
    cone.pad(0.1);
    EXPECT_DOUBLE_EQ(cone.length, 2.2);
    EXPECT_DOUBLE_EQ(cone.radius, 0.6);

    // The length stays, because the round caps already move outwards with the radius. Adding to
    // both would pad the ends twice.
    rm::Capsule capsule(2.0, 0.5);
    capsule.pad(0.1);
    EXPECT_DOUBLE_EQ(capsule.length, 2.0);
    EXPECT_DOUBLE_EQ(capsule.radius, 0.6);

    // Padding pushes a plane along its unit normal, so the offset alone changes.
    rm::Plane plane(Eigen::Vector3d(0, 0, 1), 1.0);
    plane.pad(0.5);
    EXPECT_DOUBLE_EQ(plane.offset, 1.5);
    EXPECT_EQ(plane.normal, Eigen::Vector3d(0, 0, 1));

    rm::Sphere sphere(1.0);
    // A negative amount shrinks the shape: 1.0 - 0.25 = 0.75.
    sphere.pad(-0.25);
    EXPECT_DOUBLE_EQ(sphere.radius, 0.75);
}

TEST(PlaneTest, normalIsMadeUnitButOffsetIsKept)
{
    const rm::Plane plane(Eigen::Vector3d(0, 0, 2), 1.0);
    // The offset is not divided by the length of the given normal. It is the distance along the
    // unit normal, so this plane lies at z = 1, not at z = 0.5.
    EXPECT_EQ(plane.normal, Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(plane.offset, 1.0);

    const rm::Plane oblique(Eigen::Vector3d(3, 0, 4), -2.0);
    // (3, 0, 4) has length 5, which gives (0.6, 0, 0.8), while the offset stays -2 instead of
    // becoming -0.4.
    EXPECT_TRUE(oblique.normal.isApprox(Eigen::Vector3d(0.6, 0, 0.8)));
    EXPECT_EQ(oblique.offset, -2.0);
}

TEST(PlaneTest, zeroNormalIsKeptWithItsOffset)
{
    const rm::Plane plane(Eigen::Vector3d::Zero(), 3.0);
    // A zero vector has no direction to normalise. Dividing by its length would store NaN, so it
    // has to stay as given.
    EXPECT_EQ(plane.normal, Eigen::Vector3d::Zero());
    EXPECT_EQ(plane.offset, 3.0);
    const Eigen::AlignedBox3d box = plane.boundingBox();
    EXPECT_FALSE(box.isEmpty());
    // Needed besides isEmpty, which compares minimum with maximum: comparisons with NaN are false,
    // so a box of NaN would not count as empty.
    EXPECT_TRUE(std::isfinite(box.center().z()));
}

TEST(PlaneTest, boundingBoxContainsThePlaneOverTheSquare)
{
    // The unit normal is (1, 1, 1) / sqrt(3), so the plane is z = 5 sqrt(3) - x - y, with 5
    // sqrt(3) about 8.66.
    const rm::Plane plane(Eigen::Vector3d(1, 1, 1), 5.0);
    const Eigen::AlignedBox3d box = plane.boundingBox();
    // The samples include the corners of the square, where z reaches its extremes.
    for (const double x : {-100.0, -30.0, 0.0, 70.0, 100.0}) {
        for (const double y : {-100.0, -10.0, 0.0, 55.0, 100.0}) {
            // Point of the plane above (x, y).
            const double z = (plane.offset - plane.normal.x() * x - plane.normal.y() * y) / plane.normal.z();
            EXPECT_TRUE(box.contains(Eigen::Vector3d(x, y, z))) << x << ", " << y;
        }
    }
    // Tight: the extremes sit at opposite corners.
    EXPECT_NEAR(box.max().z(), 5.0 * std::sqrt(3.0) + 200.0, 1e-9);
    // The lowest point lies at x = y = 100, about 8.66 - 200 = -191.34, and the highest at x = y =
    // -100.
    EXPECT_NEAR(box.min().z(), 5.0 * std::sqrt(3.0) - 200.0, 1e-9);
}

TEST(PlaneTest, verticalPlaneSpansAllOfZWithoutInfinities)
{
    // The plane x = 2 leaves z free, and solving for z would divide by a zero normal component.
    const rm::Plane plane(Eigen::Vector3d(1, 0, 0), 2.0);
    const Eigen::AlignedBox3d box = plane.boundingBox();
    EXPECT_EQ(box.min().z(), -std::numeric_limits<double>::max());
    EXPECT_EQ(box.max().z(), std::numeric_limits<double>::max());
    // In x the box covers the whole square and is not narrowed to the plane's own x = 2.
    EXPECT_EQ(box.min().x(), -100.0);
    EXPECT_EQ(box.max().y(), 100.0);
    // Unions and centres stay usable.
    EXPECT_FALSE(std::isnan(box.center().z()));
}

TEST(ShapeOwnershipTest, copyConstructorEqualsClone)
{
    const rm::Cylinder source(3.0, 0.25);
    const rm::Cylinder copy(source);
    // Clone returns the base type, so the fields can be compared only after the cast below, which
    // also proves that the clone is a cylinder.
    const std::unique_ptr<rm::Shape> cloned = source.clone();
    const auto* clonedCylinder = dynamic_cast<const rm::Cylinder*>(cloned.get());
    ASSERT_NE(clonedCylinder, nullptr);
    EXPECT_EQ(copy.length, clonedCylinder->length);
    EXPECT_EQ(copy.radius, clonedCylinder->radius);
}

} // namespace

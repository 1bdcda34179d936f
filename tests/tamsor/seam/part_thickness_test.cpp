// Part thickness: one ray per triangle through the plate, and the dominant
// thickness by area.

#include "tamsor/seam/seam_test_support.h"

#include "seam/bullet_raycaster.h"
#include "seam/part_thickness.h"

#include "rm/geometry/shapes.h"

#include <gtest/gtest.h>

#include <map>
#include <numbers>

namespace tamsor {
namespace {

// The plate 200 x 100 x 6, two triangles per face.
std::unique_ptr<Part> thicknessPlate()
{
    return test::seamBoxPart("plate", Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(200, 100, 6));
}

TEST(PartThickness, thePlateMeasuresSixOnItsLargeFaces)
{
    auto plate = thicknessPlate();
    // Placed somewhere else and turned: the mesh goes to its world transform.
    plate->transform() =
        Eigen::Translation3d(30, -40, 500) * Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized());
    // Translation and rotation keep lengths and areas, so the expected values below are those of
    // the unplaced box. Each of the 6 faces gives 2 triangles, and each triangle one sample.
    const std::vector<ThicknessSample> samples = dumpPartThickness(*plate);
    ASSERT_EQ(samples.size(), 12u);
    // Area per thickness: 4 triangles of 5000 give 6, the long sides 100, the
    // short ones 200 (198.8 from the start, within the ray's 200).
    std::map<double, double> areas;
    // Ray distances carry rounding errors, and a map keyed on raw doubles would split one
    // thickness into several entries. Rounding to 0.001 merges them.
    for (const auto& [area, thickness] : samples)
        areas[std::round(thickness * 1000) / 1000] += area;
    const std::map<double, double> expected = {{6.0, 40000.0}, {100.0, 2400.0}, {200.0, 1200.0}};
    ASSERT_EQ(areas.size(), expected.size());
    for (const auto& [thickness, area] : expected)
        EXPECT_NEAR(areas[thickness], area, 1e-6) << thickness;
    // Exact equality holds because the result is a bin number times the resolution, here 12 * 0.5,
    // not the measured distance itself.
    EXPECT_EQ(dominantThickness(*plate, 0.5), 6.0);
}

TEST(PartThickness, beyond201Point2TheRayFindsNothing)
{
    // The ray starts 1.2 inside the surface and reaches 200 further. At a length of 201.1 the
    // opposite end is 199.9 from the start and is hit; at 201.3 it is 200.1 away and is missed.
    for (const double length : {201.1, 201.3}) {
        const auto plate = test::seamBoxPart("long", Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(length, 100, 6));
        std::size_t missing = 0;
        for (const auto& [area, thickness] : dumpPartThickness(*plate))
            if (thickness == -1.0) {
                ++missing;
                // An end is 100 x 6 = 600, split into two triangles of 300. Both ends miss
                // together, which makes the 4 counted below.
                EXPECT_NEAR(area, 300.0, 1e-9) << "the short ends";
            }
        EXPECT_EQ(missing, length > 201.2 ? 4u : 0u) << length;
    }
}

TEST(PartThickness, thicknessAlongANormalStartsInsideTheSurface)
{
    BulletRaycaster caster;
    caster.addShape(test::seamBoxMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(50, 50, 8)),
                    Eigen::Isometry3d::Identity(), nullptr);
    // The normal passed in points out of the material and the ray runs against it, from just below
    // z = 8 down to z = 0. The result counts from the surface, so the start's offset is included.
    EXPECT_NEAR(thicknessAlongNormal(caster, Eigen::Vector3d(20, 20, 8), Eigen::Vector3d::UnitZ()), 8.0, 1e-4);
    EXPECT_EQ(thicknessAlongNormal(caster, Eigen::Vector3d(20, 20, 8), -Eigen::Vector3d::UnitZ()), -1.0)
        << "the ray leaves the part upwards";
}

TEST(PartThickness, binsRoundToTheResolutionAndTiesKeepTheThinner)
{
    struct Case
    {
        const char* name;
        std::vector<ThicknessSample> samples;
        double resolution;
        double expected;
    };
    // A bin is the thickness over the resolution, rounded: 5.74 / 0.5 = 11.48 falls to 11 and
    // gives 5.5. Areas add up within a bin, so 8.0 and 8.1 share bin 16 with 2.5 against 1 for
    // 5.0.
    const Case cases[] = {
        {"5.74 goes to bin 11", {{1, 5.74}}, 0.5, 5.5},
        {"5.76 goes to bin 12", {{1, 5.76}}, 0.5, 6.0},
        {"the larger area wins", {{1, 5.0}, {1, 8.0}, {1.5, 8.1}}, 0.5, 8.0},
        {"equal areas keep the smaller thickness", {{2, 6.0}, {1, 4.0}, {1, 4.1}}, 0.5, 4.0},
        {"misses are binned like any thickness", {{5, -1.0}, {1, 6.0}}, 0.5, -1.0},
        {"the key times the resolution", {{1, 6.0}}, 0.3, 18 * 0.3},
        {"no samples: not yet known", {}, 0.5, -1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(dominantThickness(c.samples, c.resolution), c.expected) << c.name;
}

TEST(PartThickness, aPartWithoutMeshHasNoSamplesAndTheCacheIsFilledOnce)
{
    Part bare("bare");
    EXPECT_TRUE(dumpPartThickness(bare).empty());
    bare.setGeometry(std::make_unique<rm::Box>(Eigen::Vector3d(1, 1, 1)));
    EXPECT_TRUE(dumpPartThickness(bare).empty()) << "only meshes are measured";
    // Without samples the dominant thickness is -1, the same value that stands for unknown.
    ensureThickness(bare);
    EXPECT_EQ(bare.computedThickness(), -1.0) << "still not known";

    auto plate = thicknessPlate();
    ensureThickness(*plate);
    EXPECT_EQ(plate->computedThickness(), 6.0);
    // Kept on later calls, and a known value (0 counts) is not measured again.
    plate->setGeometry(
        std::make_unique<rm::Mesh>(test::seamBoxMesh(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(200, 100, 9))));
    // The new mesh is 9 thick, so a fresh measurement would give 9. Replacing the geometry leaves
    // the stored thickness as it was.
    ensureThickness(*plate);
    EXPECT_EQ(plate->computedThickness(), 6.0);
    plate->setComputedThickness(0.0);
    ensureThickness(*plate);
    EXPECT_EQ(plate->computedThickness(), 0.0);
}

} // namespace
} // namespace tamsor

// Joint profiles from a fan of parallel rays across the seam.

#include "tamsor/seam/seam_test_support.h"

#include "seam/joint_profile.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

// Boxes given by their corners; only their meshes take part.
struct ProfileBox
{
    Eigen::Vector3d lo;
    Eigen::Vector3d hi;
};

int profileOf(const std::vector<ProfileBox>& boxes, const Weld& weld)
{
    std::vector<std::unique_ptr<Part>> owned;
    std::vector<Part*> parts;
    for (const ProfileBox& box : boxes) {
        owned.push_back(std::make_unique<Part>("box"));
        owned.back()->setGeometry(std::make_unique<rm::Mesh>(test::seamBoxMesh(box.lo, box.hi)));
        parts.push_back(owned.back().get());
    }
    return classifyJointProfile(weld, parts);
}

TEST(JointProfile, codesOfFlatPlatesStepsAndGaps)
{
    // A weld along x on z = 0 with the wire straight down: the scan runs down
    // and its rays lie 1 apart along y.
    const auto weld = test::seamStraightWeld(Eigen::Vector3d::Zero(), Eigen::Vector3d(100, 0, 0), 5,
                                             -Eigen::Vector3d::UnitZ(), std::numbers::pi);
    struct Case
    {
        const char* name;
        std::vector<ProfileBox> boxes;
        int code;
    };
    const Case cases[] = {
        {"a flat plate facing the scanner", {{{-10, -50, -6}, {110, 50, 0}}}, 5},
        {"nothing to strike", {}, 1},
        {"a strip struck by 5 rays", {{{-10, -2.5, -6}, {110, 2.5, 0}}}, 1},
        {"a run exactly 5 long is dropped", {{{-10, -3.5, -6}, {110, 2.5, 0}}}, 1},
        {"a run 6 long stays", {{{-10, -3.5, -6}, {110, 3.5, 0}}}, 5},
        {"a step down between two plates", {{{-10, 0.5, -6}, {110, 50, 0}}, {{-10, -50, -9}, {110, 0.5, -3}}}, 4},
        {"two plates in line over a backing bar",
         {{{-10, 8.5, -6}, {110, 50, 0}}, {{-10, -50, -6}, {110, -8.5, 0}}, {{-10, -20, -12}, {110, 20, -5}}},
         6},
        {"two plates in line over a gap", {{{-10, 8.5, -6}, {110, 50, 0}}, {{-10, -50, -6}, {110, -8.5, 0}}}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileOf(c.boxes, *weld), c.code) << c.name;
}

TEST(JointProfile, aFilletInTheCornerOfATJoint)
{
    const test::SeamTJoint joint;
    // The wire bisects the corner; the web's run comes first and runs down
    // along it, within 90 degrees of the scan.
    const auto weld = test::seamStraightWeld(Eigen::Vector3d(20, -5, 0), Eigen::Vector3d(180, -5, 0), 5,
                                             Eigen::Vector3d(0, 1, -1), std::numbers::pi / 2);
    EXPECT_EQ(classifyJointProfile(*weld, {joint.base.get(), joint.web.get()}), openCornerProfile);

    // An excluded part is not scanned: the web alone, across the middle ray
    // but not facing the scanner.
    joint.base->setExcluded(true);
    EXPECT_EQ(classifyJointProfile(*weld, {joint.base.get(), joint.web.get()}), unknownProfile);
}

} // namespace
} // namespace tamsor

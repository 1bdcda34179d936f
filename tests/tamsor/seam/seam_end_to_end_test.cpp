// From a CAD edge to a weld: the T-joint of two 10 mm plates and the fillet
// seam along their common edge, through sampling, face pairs, the weld's
// parts, thickness, joint profile and welding positions in the cell.

#include "tamsor/seam/seam_test_support.h"
#include "tamsor/simulation/simulation_test_support.h"

#include "seam/face_pairs.h"
#include "seam/joint_profile.h"
#include "seam/part_thickness.h"
#include "seam/seam_faces.h"
#include "seam/seam_sampling.h"
#include "seam/weld_path_analysis.h"

#include "rm/model/state.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

bool endToEndHasFace(const TopoDS_Shape& shape, const TopoDS_Face& face)
{
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next())
        if (explorer.Current().IsSame(face))
            return true;
    return false;
}

// The weld's targets from the seam: on its points, the wire against the open
// direction, in the coordinates of `frame`.
WeldTargets endToEndTargets(const std::vector<SeamPoint>& seam, const Eigen::Isometry3d& frame)
{
    WeldTargets targets;
    for (const SeamPoint& point : seam) {
        WeldTarget target;
        target.position = frame * point.point;
        target.setDirection(frame.linear() * -point.openDirection());
        target.angle = std::numbers::pi / 2;
        targets.push_back(target);
    }
    return targets;
}

TEST(SeamEndToEnd, aFilletWeldAlongTheCommonEdgeOfATJoint)
{
    const test::SeamTJoint joint;
    const TopoDS_Shape parts = test::seamCompound({joint.base.get(), joint.web.get()});
    const TopoDS_Edge edge =
        test::seamEdgeBetween(joint.web->shape(), Eigen::Vector3d(0, -5, 0), Eigen::Vector3d(200, -5, 0));
    ASSERT_FALSE(edge.IsNull());

    // 1. The seam's open directions bisect the two plates.
    const std::vector<SeamPoint> seam = seamFromEdge(edge, parts, 3.0, 0.1, 2.0);
    ASSERT_EQ(seam.size(), 100u);
    const Eigen::Vector3d bisector = Eigen::Vector3d(0, -1, 1).normalized();
    for (const SeamPoint& point : seam) {
        EXPECT_TRUE(point.openDirection().isApprox(bisector, 1e-9)) << point.parameter;
        EXPECT_NEAR(point.point.y(), -5, 1e-12);
        EXPECT_NEAR(point.point.z(), 0, 1e-12);
    }

    // 2. The face pair is the plates' faces, and the weld's parts the plates.
    const SeamFacePair pair = seamFacePair(seam, parts);
    EXPECT_NEAR(pair.score, 1.0, 1e-9);
    EXPECT_TRUE(endToEndHasFace(joint.base->shape(), pair.firstFace));
    EXPECT_TRUE(endToEndHasFace(joint.web->shape(), pair.secondFace));
    Weld weld("fillet");
    weld.setTargets(endToEndTargets(seam, Eigen::Isometry3d::Identity()));
    const std::vector<Part*> found = partsAroundWeld(weld, {joint.web.get(), joint.base.get()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), joint.base.get()), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), joint.web.get()), found.end());

    // 3. Each plate measures 10.
    for (Part* plate : {joint.base.get(), joint.web.get()}) {
        ensureThickness(*plate);
        EXPECT_EQ(plate->computedThickness(), 10.0) << plate->name();
    }

    // 4. The joint profile is a corner.
    EXPECT_EQ(classifyJointProfile(weld, {joint.base.get(), joint.web.get()}), openCornerProfile);

    // 5. Laid horizontally in the welding cell, the fillet is welded in one
    // position, the wire 45 degrees below horizontal, with gravity below the
    // seam's y axis.
    test::SimulationJob job;
    job.project.createDefaultSettings();
    const Simulation simulation(&job.project);
    const Eigen::Isometry3d station = simulation.state().linkTransform(job.station().tcp);
    const Eigen::Isometry3d place = station.inverse() * Eigen::Translation3d(800, 0, 700);
    Weld* placed = test::addItem(*job.frame, std::make_unique<Weld>("placed"));
    placed->setTargets(endToEndTargets(seam, place));
    EXPECT_EQ(weldingPositions(*placed, simulation), (std::set<int>{0, 2}));
    EXPECT_EQ(gravitySide(*placed, simulation), 1);
}

} // namespace
} // namespace tamsor

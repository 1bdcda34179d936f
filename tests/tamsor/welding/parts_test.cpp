/*
 * Builds small item trees in memory and checks what a part answers about its extents, thickness
 * and place in the world, and how a user frame finds its station. Two ways of copying run through
 * the tests: a duplicate gets a new identity, while a clone keeps the UUIDs so that it can be
 * matched with its source. A station is found by UUID through the workcell of the project that
 * holds the frame, so moving or cloning a frame changes what it finds.
 */
#include "welding/parts.h"

#include "welding/project.h"

#include "tamsor/welding/welding_test_support.h"

#include "rm/geometry/shapes.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

using test::add;
using test::uuidNumber;

// A meshed plate of the given size with a corner at the origin.
TopoDS_Shape plate(double x, double y, double thickness)
{
    TopoDS_Shape shape = BRepPrimAPI_MakeBox(x, y, thickness).Shape();
    // The constructor does the meshing and stores the triangles in the shape, so the mesh object
    // may go out of scope.
    BRepMesh_IncrementalMesh mesh(shape, 0.1);
    return shape;
}

Eigen::Isometry3d moved(double x, double y, double z, double turn = 0.0)
{
    Eigen::Isometry3d pose(Eigen::Translation3d(x, y, z));
    // rotate multiplies on the right, so a point is turned about the origin first and shifted
    // afterwards; the turn is in radians.
    pose.rotate(Eigen::AngleAxisd(turn, Eigen::Vector3d::UnitZ()));
    return pose;
}

TEST(Part, extentsFromShapeGeometryOrNothing)
{
    Part empty("empty");
    EXPECT_TRUE(empty.extents().isEmpty());

    Part meshed("box");
    // The box is centred on its origin, so sizes 2, 4 and 6 reach from -1, -2 and -3 up to the
    // same positive values.
    meshed.setGeometry(std::make_unique<rm::Box>(Eigen::Vector3d(2, 4, 6)));
    EXPECT_TRUE(meshed.extents().min().isApprox(Eigen::Vector3d(-1, -2, -3)));

    Part cad("plate");
    cad.setGeometry(std::make_unique<rm::Box>(Eigen::Vector3d(2, 4, 6)));
    cad.setShape(plate(100, 50, 8));
    const Eigen::AlignedBox3d box = cad.extents();
    EXPECT_NEAR(box.min().x(), 0.0, 1e-6) << "the CAD shape wins over the geometry";
    EXPECT_NEAR(box.max().x(), 100.0, 1e-6);
    EXPECT_NEAR(box.max().z(), 8.0, 1e-6);
}

TEST(Part, thicknessAndCopies)
{
    Part part("plate");
    EXPECT_EQ(part.thicknessValue(), -1.0) << "neither known";
    part.setComputedThickness(8.0);
    EXPECT_EQ(part.thicknessValue(), 8.0);
    part.setThickness(0.0);
    EXPECT_EQ(part.thicknessValue(), 0.0) << "a user thickness of 0 counts";
    // A negative user value means none is set, so -2 brings back the computed 8.
    part.setThickness(-2.0);
    EXPECT_EQ(part.thicknessValue(), 8.0);

    part.setThickness(5.0);
    part.setExcluded(true);
    part.setVisible(false);
    part.transform() = moved(1, 2, 3);
    part.setShape(plate(10, 10, 5));
    part.setGeometry(std::make_unique<rm::Box>(Eigen::Vector3d(1, 1, 1)));

    // A duplicate is a new part with a fresh UUID; the computed thickness is dropped while the
    // user's 5 stays. The shape still refers to the same CAD body, but the geometry is a separate
    // object.
    const std::unique_ptr<ProjectItem> duplicate = part.duplicate();
    const auto& twin = static_cast<const Part&>(*duplicate);
    EXPECT_NE(twin.uuid(), part.uuid());
    EXPECT_EQ(twin.name(), "plate");
    EXPECT_LT(twin.computedThickness(), 0.0);
    EXPECT_EQ(twin.thickness(), 5.0);
    EXPECT_TRUE(twin.isExcluded());
    EXPECT_FALSE(twin.isVisible());
    EXPECT_TRUE(twin.transform().isApprox(part.transform()));
    EXPECT_TRUE(twin.shape().IsSame(part.shape()));
    ASSERT_NE(twin.geometry(), nullptr);
    EXPECT_NE(twin.geometry(), part.geometry());
    EXPECT_EQ(twin.parent(), nullptr);

    const std::unique_ptr<ProjectItem> clone = part.clone();
    const auto& same = static_cast<const Part&>(*clone);
    EXPECT_EQ(same.uuid(), part.uuid());
    EXPECT_EQ(same.computedThickness(), 8.0);
    EXPECT_NE(same.geometry(), part.geometry());
}

TEST(Part, placementsThroughNestedAssemblies)
{
    Project project("job");
    auto* frame = add(project, std::make_unique<UserFrame>("frame"));
    auto* outer = add(*frame, std::make_unique<Assembly>("outer"));
    auto* inner = add(*outer, std::make_unique<Assembly>("inner"));
    auto* deep = add(*inner, std::make_unique<Part>("deep"));
    auto* shallow = add(*outer, std::make_unique<Part>("shallow"));
    auto* direct = add(*frame, std::make_unique<Part>("direct"));
    outer->transform() = moved(100, 0, 0, 0.5);
    inner->transform() = moved(0, 20, 0, 0.25);
    deep->transform() = moved(1, 2, 3);
    direct->transform() = moved(7, 0, 0);
    frame->transform() = moved(0, 0, 900);

    EXPECT_TRUE(deep->worldTransform().isApprox(outer->transform() * inner->transform() * deep->transform()));
    EXPECT_TRUE(direct->worldTransform().isApprox(direct->transform())) << "a user frame adds nothing";
    EXPECT_EQ(deep->userFrame(), frame);
    EXPECT_FALSE(deep->inFlaggedAssembly());
    outer->setFlag(true);
    EXPECT_TRUE(deep->inFlaggedAssembly());
    // Direct parts come before those of nested assemblies, whatever the child order: inner was
    // added before shallow, yet deep is last. findParts below lists direct first for the same
    // reason.
    EXPECT_EQ(outer->parts(), (std::vector<Part*>{shallow, deep}));
    EXPECT_EQ(findParts(&project), (std::vector<Part*>{direct, shallow, deep}));

    const std::unique_ptr<ProjectItem> copy = outer->clone();
    const auto& twin = static_cast<const Assembly&>(*copy);
    EXPECT_TRUE(twin.flag());
    EXPECT_TRUE(twin.transform().isApprox(outer->transform()));
    EXPECT_EQ(twin.parts().size(), 2u);
    EXPECT_EQ(twin.parts()[1]->uuid(), deep->uuid());
}

TEST(UserFrame, stationFollowsTheProjectsWorkcell)
{
    ModelProperties record;
    record.stations.push_back(test::record<WorkStationProps>("table", 3));
    Project project("job");
    project.setWorkcell(test::boundWorkcell(record));
    // Static because the station keeps only a pointer to the group.
    static rm::JointGroup positioner("turntable");
    project.workcell()->stations[0].positionerGroup = &positioner;

    auto* frame = add(project, std::make_unique<UserFrame>("frame"));
    frame->setStationUuid(uuidNumber(3));
    EXPECT_EQ(frame->station(), &project.workcell()->stations[0]);
    EXPECT_EQ(frame->positionerGroupName(), "turntable");
    frame->setStation(nullptr);
    EXPECT_EQ(frame->stationUuid(), Uuid{});
    EXPECT_EQ(frame->positionerGroupName(), std::nullopt);
    frame->setStation(&project.workcell()->stations[0]);

    // Moved into a project whose workcell lacks the station: the UUID stays.
    Project other("other");
    ModelProperties otherRecord;
    otherRecord.stations.push_back(test::record<WorkStationProps>("bench", 9));
    other.setWorkcell(test::boundWorkcell(otherRecord));
    // Ownership passes through takeChild to the other project, but the object is the same, so
    // frame stays valid.
    other.addChild(project.takeChild(0));
    EXPECT_EQ(frame->station(), nullptr);
    EXPECT_EQ(frame->stationUuid(), uuidNumber(3));

    // A clone re-resolves when the copy's project is set.
    const std::unique_ptr<ProjectItem> copy = frame->clone();
    EXPECT_EQ(static_cast<UserFrame&>(*copy).stationUuid(), uuidNumber(3));
    // Cloning once more leaves copy with its owner. The project lost its only child above, so
    // back() below is this clone.
    project.addChild(copy->cloneItem());
    EXPECT_EQ(static_cast<UserFrame*>(project.children().back())->station(), &project.workcell()->stations[0]);
}

} // namespace
} // namespace tamsor

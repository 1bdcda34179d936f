// A welding job built as a user of the core library builds one: a project on
// the welding cell, plates in an assembly on the table's user frame, one weld
// with default settings and a touch plan, then a clone of the whole job.

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"

#include "tamsor/support/log_capture.h"
#include "tamsor/welding/welding_test_support.h"

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <gp_Pnt.hxx>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace tamsor {
namespace {

using test::uuidNumber;

// Builds a box whose lowest corner is corner and which reaches dx, dy and dz from there along the
// axes. The part shares the meshed shape.
std::unique_ptr<Part> plate(const char* name, const gp_Pnt& corner, double dx, double dy, double dz)
{
    TopoDS_Shape shape = BRepPrimAPI_MakeBox(corner, dx, dy, dz).Shape();
    // The constructor does the meshing and stores the triangles in the faces of shape, so this
    // object is never read again. It has to stay although it looks unused.
    BRepMesh_IncrementalMesh mesh(shape, 0.5);
    auto part = std::make_unique<Part>(name);
    part->setShape(shape);
    return part;
}

TEST(WeldingJob, aJobOnTheWeldingCellClonesIntoItselfAndKeepsItsGeometry)
{
    // 1. The project, its frame, two plates and a fillet weld between them.
    test::WeldingJobCell cell;
    // Declared after the cell, so the project and its workcell are destroyed while the robot model
    // still exists.
    Project project("fillet job");
    project.setWorkcell(cell.build());
    project.taskUuids = {uuidNumber(4)};
    Workcell& workcell = *project.workcell();

    auto frame = std::make_unique<UserFrame>("table frame");
    // The raw pointer is taken before the move, which leaves frame empty. From then on the project
    // owns the user frame.
    UserFrame* table = frame.get();
    project.addChild(std::move(frame));
    table->setStation(&workcell.stations[0]);
    auto assembly = std::make_unique<Assembly>("tee");
    Assembly* tee = assembly.get();
    table->addChild(std::move(assembly));
    tee->addChild(plate("base", gp_Pnt(0, 0, 0), 200, 100, 10));
    tee->addChild(plate("web", gp_Pnt(0, 45, 10), 200, 10, 100));
    ASSERT_EQ(tee->parts().size(), 2u);
    // The web stands on the base's top at z = 10 and is 100 high, so its top is at 110.
    EXPECT_NEAR(tee->parts()[1]->extents().max().z(), 110.0, 1e-6);

    project.createDefaultSettings();
    std::vector<std::string> settingsNames;
    for (const SettingsItem* item : project.settingsItems())
        settingsNames.push_back(item->name());
    EXPECT_EQ(settingsNames, (std::vector<std::string>{"Default Process Settings", "Touch Sense", "Laser 1D"}));
    // The cast is unchecked and relies on the order compared above, with the process settings
    // first. Index 2, the laser, is used the same way further down.
    auto* process = static_cast<ProcessSettings*>(project.settingsItems()[0]);
    ProcessValues& values = process->values;
    values.intermittent = true;
    values.intermittentStartOffset = 10;
    values.intermittentEndOffset = 10;
    values.intermittentSegmentLength = 40;
    values.intermittentMinimumGap = 20;

    auto newWeld = std::make_unique<Weld>("fillet");
    Weld* weld = newWeld.get();
    table->addChild(std::move(newWeld));
    // The seam runs along y = 45, z = 10, where the web's near face meets the base's top. The wire
    // points half towards the web (+y) and half down into the base.
    const Eigen::Vector3d intoCorner = Eigen::Vector3d(0, 1, -1).normalized();
    // The segments are 80 and 120 long, so the middle by length is not the middle target.
    weld->setTargets({test::target(0, 45, 10, intoCorner), test::target(80, 45, 10, intoCorner),
                      test::target(200, 45, 10, intoCorner)});
    weld->setParts(tee->parts());
    weld->applyProjectDefaults(project);
    project.addOperation(weld);
    EXPECT_EQ(weld->processSettings(), process);
    EXPECT_EQ(weld->ownCalibrationSettings(), project.settingsItems()[2]) << "the laser is preferred";
    EXPECT_EQ(weld->robot(), &workcell.robots[0]);
    EXPECT_EQ(weld->tool(), &workcell.robots[0].tools[0]);
    EXPECT_EQ(weld->station(), &workcell.stations[0]);
    EXPECT_EQ(weld->robotTask(), &workcell.tasks[0]);

    const test::WeldingCellModel& model = cell.model;
    // Makes a trajectory of one waypoint with every active joint at the same value, which is
    // enough to tell the moves apart.
    const auto touchMove = [&model](double value) {
        rm::State state(model.world.get());
        for (rm::Joint* joint : model.manipulator->activeJoints)
            state.setJointPosition(joint, 0, value);
        auto move = std::make_unique<rm::Trajectory>();
        move->addLinearWaypoint(state, model.manipulator, model.tcp, 0.5, nullptr);
        return move;
    };
    auto sensing = std::make_unique<TouchSensing>(weld);
    sensing->thirdFlag = true;
    sensing->plan = std::make_unique<TouchPlan>();
    TouchPoints points(2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].enabled = true;
        // The points lie at x = 50 and 150, 10 above the base. From y = 30 the web's face at 45 is
        // 15 away, so a search of 20 along +y reaches 5 past it.
        points[i].start = Eigen::Vector3d(50.0 + 100.0 * static_cast<double>(i), 30, 20);
        points[i].direction = Eigen::Vector3d::UnitY();
        points[i].distance = 20;
        // Joint values 0.1 and 0.3 put the two moves in different poses, so there is a gap for the
        // link to bridge.
        points[i].motion = touchMove(0.1 + 0.2 * static_cast<double>(i));
    }
    sensing->plan->setPoints(std::move(points));
    weld->setTouchSensing(std::move(sensing));
    EXPECT_EQ(weld->touchSensing()->touchTrajectory()->size(), 3u) << "two moves and the link between them";
    EXPECT_TRUE(weld->usesTouchSensing());

    // 2. The clone resolves every reference into itself, silently.
    test::LogCapture log;
    // The capture starts just before this call, so the text compared next holds nothing from
    // building the job.
    const std::unique_ptr<Project> copy = project.clone();
    EXPECT_EQ(log.text(), "");
    ASSERT_EQ(copy->operations().size(), 1u);
    auto* twin = dynamic_cast<Weld*>(copy->operations()[0]);
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(twin, weld);
    // Gathers what the copied weld points at together with the copied settings. Each one must lie
    // in the copy's tree and outside the original's, which catches a pointer left on the source
    // project.
    std::vector<const ProjectItem*> references = {twin->processSettings(), twin->ownCalibrationSettings()};
    references.insert(references.end(), copy->settingsItems().begin(), copy->settingsItems().end());
    references.insert(references.end(), twin->parts().begin(), twin->parts().end());
    for (const ProjectItem* reference : references) {
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(copy->isAncestorOf(reference)) << reference->name();
        EXPECT_FALSE(project.isAncestorOf(reference)) << reference->name();
    }
    EXPECT_EQ(twin->parts(), findParts(copy.get()));
    // The sensing keeps a pointer back to its weld, which must follow the clone too.
    EXPECT_EQ(twin->touchSensing()->weld, twin);
    // Different addresses show that the clone has a trajectory of its own, not a shared one.
    EXPECT_NE(twin->touchSensing()->touchTrajectory(), weld->touchSensing()->touchTrajectory());
    EXPECT_EQ(twin->touchSensing()->touchTrajectory()->size(), 3u);

    // 3. The geometry worked out by hand: half of 200 lies 20 into the second
    // segment; 180 available for segments of 40 at least 20 apart gives three,
    // 30 apart.
    for (const Weld* seam : {weld, twin}) {
        const Eigen::Isometry3d middle = seam->pathFrame(0.5);
        EXPECT_TRUE(middle.translation().isApprox(Eigen::Vector3d(100, 45, 10)));
        EXPECT_TRUE(middle.linear().col(0).isApprox(Eigen::Vector3d::UnitX()));
        // The y axis is z cross x: (0, 1, -1) cross (1, 0, 0) gives (0, -1, -1) before scaling to
        // unit length.
        EXPECT_TRUE(middle.linear().col(1).isApprox(Eigen::Vector3d(0, -1, -1).normalized()));
        EXPECT_TRUE(middle.linear().col(2).isApprox(intoCorner));
        EXPECT_DOUBLE_EQ(seam->pathLength(), 200.0);
        EXPECT_NEAR(seam->weldedLength(), 120.0, 1e-9);
        // The segments start at 10, 80 and 150 and are 40 long. Divided by the length of 200, the
        // first runs from 10 / 200 = 0.05 to 50 / 200 = 0.25.
        const std::vector<std::pair<double, double>> expected = {{0.05, 0.25}, {0.4, 0.6}, {0.75, 0.95}};
        const auto intervals = seam->activeIntervals();
        // Fatal on a mismatch, because the loop indexes both lists by the expected size.
        ASSERT_EQ(intervals.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(intervals[i].first, expected[i].first, 1e-12) << i;
            EXPECT_NEAR(intervals[i].second, expected[i].second, 1e-12) << i;
        }
    }
}

// German number formatting groups thousands with a dot, so a record that followed the locale would
// say 1.500 or 1.234. The counts and the index are above 999 for that reason.
TEST(WeldingJob, logRecordsWriteNumbersTheSameInEveryLocale)
{
    std::locale previous;
    try {
        // Throws std::runtime_error when the system lacks the locale; the test is then skipped
        // with the global locale unchanged.
        previous = std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");

    WeldTargets targets;
    for (int i = 0; i < 1500; ++i) {
        // Each pair is only 0.001 apart, so one of the two goes: 3000 targets in, 1500 removed,
        // 1500 left.
        targets.push_back(test::target(i, 0, 0));
        targets.push_back(test::target(i + 0.001, 0, 0));
    }
    WeldTargets parallel = test::straightTargets(1300, 10);
    for (WeldTarget& t : parallel)
        t.setDirection(Eigen::Vector3d::UnitX());
    test::LogCapture log;
    Weld weld("seam");
    weld.setTargets(targets);
    // Called only for its log record: the wire lies along the path, and index 1234 exists among
    // the 1300 targets.
    targetFrame(parallel, 1234);
    const Eigen::Isometry3d middle = weld.pathFrame(0.5);

    std::setlocale(LC_ALL, previousC.c_str());
    // Done before the expectations, so a failing one cannot leave the German locale to later
    // tests.
    std::locale::global(previous);
    EXPECT_EQ(weld.targets().size(), 1500u);
    EXPECT_NE(log.text().find("Removed 1500 targets from weld seam\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("in target 1234, result will be invalid"), std::string::npos) << log.text();
    // On a straight path fraction 0.5 is the midpoint of the ends, here 749.5005 for a path from
    // 0.001 to 1499.
    EXPECT_NEAR(middle.translation().x(), (0.001 + 1499) / 2, 1e-9) << "the leading short run is trimmed";
}

} // namespace
} // namespace tamsor

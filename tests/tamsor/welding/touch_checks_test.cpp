// Sensing geometry and the checks of touch groups, touch layouts and touch
// states on a weld of the welding cell.

#include "tamsor/support/log_capture.h"
#include "tamsor/welding/touch_test_support.h"

#include "simulation/simulation.h"
#include "welding/touch_checks.h"

#include "rm/model/link.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsor {
namespace {

// An index of -1 means that the slot has no point; the fourth slot is left that way. The type
// defaults to 1, which several layout cases replace.
TouchGroup touchCheckGroup(std::int64_t a, std::int64_t b, std::int64_t c, std::int32_t type = 1)
{
    TouchGroup group;
    group.type = type;
    group.fraction = 0.5;
    group.pointIndices = {a, b, c, -1};
    return group;
}

// The direction matters most to the layout checks, which ask whether a point crosses the weld's
// path. A disabled point stays in the list, so the group indices keep their meaning.
TouchPoint touchCheckPoint(bool enabled, const Eigen::Vector3d& direction, std::int32_t type = 0)
{
    TouchPoint point;
    point.enabled = enabled;
    point.type = type;
    point.direction = direction;
    point.distance = 10;
    return point;
}

TEST(TouchGroupValidity, missingPointsGiveTheCodeOfTheirSlotAndAreLogged)
{
    struct Case
    {
        std::array<std::int64_t, 3> indices;
        std::int32_t code;
        const char* log;
    };
    const Case cases[] = {
        {{0, 1, 2}, 0, ""},
        {{-1, -1, -1}, 2, "0: Touch group not valid (a = -1)\n"},
        {{0, -1, -1}, 3, "0: Touch group not valid (b = -1)\n"},
        {{0, 1, -1}, 4, "0: Touch group not valid (c = -1)\n"},
        // Past the three points: missing, never read.
        {{0, 1, 3}, 4, "0: Touch group not valid (c = 3 of 3 points)\n"},
        {{7, 1, 2}, 2, "0: Touch group not valid (a = 7 of 3 points)\n"},
    };
    // The slots are checked in the order a, b, c and the first missing one decides: with all three
    // at -1 the code is 2 and just one line is logged. A valid group logs nothing.
    for (const Case& c : cases) {
        test::LogCapture log(true);
        // No weld is given, so all three slots are needed, and the 3 is the number of points.
        // Usable indices are 0 to 2, which makes 3 the first one outside.
        EXPECT_EQ(touchCheckGroup(c.indices[0], c.indices[1], c.indices[2]).validity(nullptr, 3), c.code)
            << c.indices[0] << c.indices[1] << c.indices[2];
        EXPECT_EQ(log.text(), c.log);
    }
}

TEST(TouchGroupValidity, theWeldDecidesWhatTheGroupNeeds)
{
    test::TouchJob job;
    const TouchGroup onlyA = touchCheckGroup(0, -1, -1);
    // The weld's calibration asks for more than a here, so the empty slot b is reported.
    EXPECT_EQ(onlyA.validity(job.weld), 3);

    job.calibration().values.kind = 2;
    EXPECT_EQ(onlyA.validity(job.weld), 0) << "the 2D laser needs a alone";
    // The 2D laser does without b and c but not without a.
    EXPECT_EQ(touchCheckGroup(-1, 0, 0).validity(job.weld), 2);

    Weld* child = test::addItem(*job.job.frame, std::make_unique<Weld>("child"));
    // The link to the parent is by UUID. It is enough to make a group with no points at all
    // acceptable.
    child->setParentUuid(job.weld->uuid());
    EXPECT_EQ(touchCheckGroup(-1, -1, -1).validity(child), 0) << "a child weld inherits its parent's groups";

    // Code 1 means that there are no calibration settings to say which slots are needed; it
    // replaces any complaint about a single slot.
    job.weld->setCalibrationSettings(nullptr);
    EXPECT_EQ(onlyA.validity(job.weld), 1);
}

TEST(TouchLayoutValidation, codesOfWholeLayouts)
{
    test::TouchJob job;
    // The weld runs along x, so the first two directions cross its path and the third runs with
    // it.
    const Eigen::Vector3d across = Eigen::Vector3d::UnitY();
    const Eigen::Vector3d down = -Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d along = Eigen::Vector3d::UnitX();
    TouchLayout full;
    full.points = {touchCheckPoint(true, across), touchCheckPoint(true, down), touchCheckPoint(true, across)};
    full.groups = {touchCheckGroup(0, 1, 2)};
    // A layout with neither groups nor points reports the groups, so these are checked first.
    EXPECT_EQ(validateTouchLayout(*job.weld, TouchLayout{}), touchLayoutNoGroups);
    EXPECT_EQ(validateTouchLayout(*job.weld, TouchLayout{{}, full.groups}), touchLayoutNoPoints);

    job.calibration().values.kind = 0;
    EXPECT_EQ(validateTouchLayout(*job.weld, full), touchLayoutValid);
    // The layout just accepted is refused once this option is on, because its group is full. The
    // option is cleared again for the cases that follow.
    job.calibration().values.touchOptions.firstOption = true;
    EXPECT_EQ(validateTouchLayout(*job.weld, full), touchLayoutFullGroupRefused);
    job.calibration().values.touchOptions.firstOption = false;

    // One point off: the other two must cross the path.
    TouchLayout partial = full;
    // Leaves points 0 and 2, both across the path, which is enough for a group of type 1.
    partial.points[1].enabled = false;
    EXPECT_EQ(validateTouchLayout(*job.weld, partial), touchLayoutValid);
    // Point 2 now runs with the path, so only point 0 crosses it.
    partial.points[2].direction = along;
    EXPECT_EQ(validateTouchLayout(*job.weld, partial), touchLayoutTooFewCrossingPoints);
    partial.points[2].direction = across;
    // The direction is across again, but a point of type 7 does not count as a crossing one.
    partial.points[2].type = 7;
    EXPECT_EQ(validateTouchLayout(*job.weld, partial), touchLayoutTooFewCrossingPoints);
    // With one enabled point left, the number of points is reported and not their directions.
    partial.points[0].enabled = false;
    EXPECT_EQ(validateTouchLayout(*job.weld, partial), touchLayoutTooFewPoints);
    // The same two points satisfied a group of type 1 above; type 4 accepts nothing less than all
    // three.
    TouchLayout type4 = full;
    type4.points[1].enabled = false;
    type4.groups[0].type = 4;
    EXPECT_EQ(validateTouchLayout(*job.weld, type4), touchLayoutType4GroupIncomplete);

    // An index past the points is a missing point, not a read past the end.
    TouchLayout outside = full;
    outside.groups[0].pointIndices[2] = 9;
    EXPECT_EQ(validateTouchLayout(*job.weld, outside), touchLayoutInvalidGroup);

    // The 2D laser looks at a (and b when given) only.
    job.calibration().values.kind = 2;
    // Point c is both disabled and out of range here, yet the layout is valid because this kind
    // does not look at it.
    TouchLayout laser = full;
    laser.points[2].enabled = false;
    laser.groups[0].pointIndices[2] = 9;
    EXPECT_EQ(validateTouchLayout(*job.weld, laser), touchLayoutValid);
    // Slot b may be empty, but once it names a point that point must be enabled. Emptying the slot
    // below makes the layout valid again.
    laser.points[1].enabled = false;
    EXPECT_EQ(validateTouchLayout(*job.weld, laser), touchLayoutInvalidGroup);
    laser.groups[0].pointIndices[1] = -1;
    EXPECT_EQ(validateTouchLayout(*job.weld, laser), touchLayoutValid);
}

TEST(TouchLayoutValidation, secondOptionModes)
{
    test::TouchJob job;
    job.calibration().values.kind = 1;
    // A reference into the weld's calibration settings, so each change of mode below is seen by
    // the next validation.
    SensingOptions& options = job.calibration().values.laserOptions;
    options.secondOption = true;
    TouchLayout layout;
    // The middle point is disabled, so the group is incomplete in all the cases of the table; mode
    // and group type decide whether that is allowed.
    layout.points = {touchCheckPoint(true, Eigen::Vector3d::UnitY()), touchCheckPoint(false, Eigen::Vector3d::UnitY()),
                     touchCheckPoint(true, Eigen::Vector3d::UnitZ())};
    layout.groups = {touchCheckGroup(0, 1, 2, 0)};
    struct Case
    {
        std::int32_t mode;
        std::int32_t groupType;
        std::int32_t code;
    };
    // Mode 3 appears twice: it refuses the incomplete group with type 2 and accepts it with type
    // 0. Mode 1 asks for a full group and so refuses type 0 here.
    const Case cases[] = {{0, 2, touchLayoutMode0GroupIncomplete},
                          {2, 0, touchLayoutMode2GroupIncomplete},
                          {3, 2, touchLayoutMode3GroupIncomplete},
                          {1, 0, touchLayoutNoFullGroup},
                          {3, 0, touchLayoutValid}};
    for (const Case& c : cases) {
        options.mode = c.mode;
        layout.groups[0].type = c.groupType;
        EXPECT_EQ(validateTouchLayout(*job.weld, layout), c.code) << c.mode << " " << c.groupType;
    }
    // The group still has type 0 from the last case. Mode 1 refused it in the table, and enabling
    // the middle point is what makes the group full.
    options.mode = 1;
    layout.points[1].enabled = true;
    EXPECT_EQ(validateTouchLayout(*job.weld, layout), touchLayoutValid) << "a full group of type 0";
}

TEST(TouchSensingGeometry, tolerancesAndClearances)
{
    // The values fit 0.5 / distance with a lower limit of 0.02: 10 gives 0.05 and 25 gives 0.02,
    // while 40 would give 0.0125 and is held at the limit.
    EXPECT_DOUBLE_EQ(touchDirectionTolerance(10), 0.05);
    EXPECT_DOUBLE_EQ(touchDirectionTolerance(25), 0.02);
    EXPECT_DOUBLE_EQ(touchDirectionTolerance(40), 0.02);
    // The values fit the argument plus 10 with a lower limit of 15: 2 would give 12 and is raised
    // to 15, 8 gives 18.
    EXPECT_DOUBLE_EQ(sensingClearance(2), 15);
    EXPECT_DOUBLE_EQ(sensingClearance(8), 18);
}

TEST(TouchSensingGeometry, nozzleContactMovesAlongZAndTowardsTheTouch)
{
    NozzleTouchProps nozzle;
    nozzle.nozzleTipRadius = 4;
    nozzle.nozzleTipTcpDistance = 12;
    WorkcellTool tool;
    // The tool only points at the nozzle data, which therefore has to outlive it.
    tool.nozzleTouchSense = &nozzle;
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.translation() = Eigen::Vector3d(1, 2, 3);
    // Moves the pose by the tip distance along z: 3 + 12 = 15. A touch along z has no sideways
    // part, so the tip radius plays no role.
    const Eigen::Vector3d parallel = nozzleContactPose(3, tool, pose, Eigen::Vector3d::UnitZ()).translation();
    EXPECT_TRUE(parallel.isApprox(Eigen::Vector3d(1, 2, 15))) << parallel.transpose();
    // The part across z is (1, 0, 0), and the tip radius of 4 moves x from 1 to 5. Normalising the
    // whole direction first would give a shift of only about 2.83.
    const Eigen::Vector3d sideways = nozzleContactPose(3, tool, pose, Eigen::Vector3d(1, 0, 1)).translation();
    EXPECT_TRUE(sideways.isApprox(Eigen::Vector3d(5, 2, 15))) << sideways.transpose();
    // Kind 0 does not touch with the nozzle and gets its pose back unchanged.
    EXPECT_TRUE(nozzleContactPose(0, tool, pose, Eigen::Vector3d::UnitX()).isApprox(pose));
}

TEST(TouchSensingGeometry, laserKindsChooseTheLaserLinks)
{
    test::TouchJob job;
    const WorkcellTool& tool = job.tool();
    // Asserted because the lines below dereference the laser sensor.
    ASSERT_TRUE(tool.hasLaser1d());
    EXPECT_TRUE(usesLaser(1, tool));
    EXPECT_FALSE(usesLaser(2, tool)) << "the laser is one-dimensional";
    EXPECT_EQ(sensingLink(1, tool, false), tool.laserSensor->laserTcp);
    // The last argument picks the occlusion link in place of the laser TCP. For kind 0, two lines
    // on, it makes no difference.
    EXPECT_EQ(sensingLink(1, tool, true), tool.laserSensor->occlusionLink);
    EXPECT_EQ(sensingLink(0, tool, true), tool.tcp);
    EXPECT_EQ(laserOcclusionLink(0, tool), nullptr);

    // Kind 1 keeps the occlusion link checked against the cell but not against
    // the torch; the tip-only matrix lets the torch body touch.
    const rm::PlanningContext& context = *job.job.cell().context;
    const rm::AllowedCollisionMatrix tipOnly = tipOnlyCollisionMatrix(1, context, job.job.robot(), tool);
    EXPECT_TRUE(tipOnly.isEnabled(tool.laserSensor->occlusionLink, job.job.table));
    EXPECT_FALSE(tipOnly.isEnabled(tool.laserSensor->occlusionLink, job.job.torch));
    EXPECT_FALSE(tipOnly.isEnabled(job.job.torch, job.job.table));
    const rm::AllowedCollisionMatrix tipFree = tipFreeCollisionMatrix(1, context, job.job.robot(), tool);
    EXPECT_TRUE(tipFree.isEnabled(tool.laserSensor->occlusionLink, job.job.table));
    EXPECT_FALSE(tipFree.isEnabled(tool.laserSensor->occlusionLink, job.job.torch));
    // Compared with the context's own matrix instead of a fixed value, so the test holds whatever
    // the cell allows between torch and table.
    EXPECT_EQ(tipFree.isEnabled(job.job.torch, job.job.table),
              context.collisionMatrix.isEnabled(job.job.torch, job.job.table))
        << "the torch body keeps its own setting";

    // A laser kind senses at the TCP, turned like the laser.
    const Eigen::Isometry3d frame = sensingFrame(1, tool, job.seed);
    // Position and orientation come from two different links, so each part is compared with its
    // own.
    EXPECT_TRUE(frame.translation().isApprox(job.seed.linkTransform(tool.tcp).translation()));
    EXPECT_TRUE(frame.linear().isApprox(job.seed.linkTransform(tool.laserSensor->laserTcp).linear()));
    EXPECT_TRUE(sensingFrame(0, tool, job.seed).isApprox(job.seed.linkTransform(tool.tcp)));

    const rm::CollisionRequest request = sensingPaddings(1, job.job.robot(), tool, &job.job.station());
    EXPECT_FALSE(request.contacts);
    EXPECT_FALSE(request.padding.empty());
}

TEST(TouchSensingGeometry, occlusionAheadOfTheLaserOnlyForTheOneDimensionalLaser)
{
    test::TouchJob job;
    const WorkcellTool& tool = job.tool();
    const Simulation simulation(&job.job.project);
    EXPECT_TRUE(simulation.isOcclusionAheadOfLaser(tool, 1)) << "no bodies";
    EXPECT_FALSE(simulation.isOcclusionAheadOfLaser(tool, 2));
    // The occlusion link sits 20 behind the laser TCP along its beam.
    tool.laserSensor->occlusionLink->collisions.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    // The body sits at the link's origin and so lies behind the laser TCP.
    EXPECT_FALSE(simulation.isOcclusionAheadOfLaser(tool, 1));
    // Shifts the body 25 forward along the beam: -20 + 25 = 5, which puts it ahead of the laser
    // TCP.
    tool.laserSensor->occlusionLink->collisions.back().origin.translation().z() = 25;
    EXPECT_TRUE(simulation.isOcclusionAheadOfLaser(tool, 1));
    tool.laserSensor->occlusionLink->collisions.clear();
}

TEST(TouchPointState, reachesTheEndPointOrForTheTwoDimensionalLaserTheStart)
{
    test::TouchJob job;
    const TouchPoint point = job.reachablePoint();
    TouchPlan& plan = *job.sensing->plan;

    // touchState() is driven by the plan's own sensing kind here, so the test switches that and
    // leaves the calibration settings alone.
    plan.sensingKind = 0;
    const std::optional<rm::State> atEnd = point.touchState(*job.weld, plan);
    ASSERT_TRUE(atEnd);
    // The reached TCP is brought into the same local coordinates as the point before the two are
    // compared.
    EXPECT_TRUE(job.local(*atEnd, job.tool().tcp).isApprox(point.endPoint(), 1e-6));

    plan.sensingKind = 2;
    const std::optional<rm::State> atStart = point.touchState(*job.weld, plan);
    ASSERT_TRUE(atStart);
    // For this kind it is the laser's TCP and not the torch's that has to arrive, and it goes to
    // the start of the touch.
    EXPECT_TRUE(job.local(*atStart, job.tool().laserSensor->laserTcp).isApprox(point.start, 1e-6));

    TouchPoint disabled = job.reachablePoint();
    // The point is reachable as it stands, so being disabled is the only reason for the empty
    // result.
    disabled.enabled = false;
    EXPECT_FALSE(disabled.touchState(*job.weld, plan));

    TouchPoint far = job.reachablePoint();
    // Has no part in the failure; the type is set so that it can be found again in the message.
    far.type = 5;
    far.start = Eigen::Vector3d(1e5, 0, 0);
    far.direction = Eigen::Vector3d::UnitZ();
    plan.sensingKind = 0;
    // Installed after the earlier calls, so the text holds just what the unreachable point logs.
    test::LogCapture log(true);
    EXPECT_FALSE(far.touchState(*job.weld, plan));
    const std::string text = log.text();
    // rfind() with position 0 tests for a prefix. The part between prefix and type is left open,
    // and the newline count below ensures a single message.
    EXPECT_EQ(text.rfind("3: Kinematic failure calculating touch state in 'seam' to touch point ", 0), 0u) << text;
    EXPECT_NE(text.find(" with type 5\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(TouchSensingEndToEnd, aPlanOfThreePointsInOneGroupIsValidAndReachable)
{
    test::TouchJob job;
    job.calibration().values.kind = 0;
    TouchPoints points;
    for (int i = 0; i < 3; ++i) {
        TouchPoint point = job.reachablePoint();
        // The three points come from the same helper, so each gets a UUID of its own, 40 to 42,
        // for the group to refer to.
        point.uuid = test::uuidNumber(static_cast<unsigned char>(40 + i));
        points.push_back(std::move(point));
    }
    TouchGroup group = touchCheckGroup(0, 1, 2);
    // Must be filled before the points are moved into the plan, as the UUIDs are read from the
    // local list. The order matches the indices 0, 1, 2, with nil for the empty fourth slot.
    group.pointIds = {points[0].uuid, points[1].uuid, points[2].uuid, Uuid{}};
    TouchPlan& plan = *job.sensing->plan;
    plan.setPoints(std::move(points));
    plan.setGroups({group});
    EXPECT_EQ(plan.validate(*job.weld), touchLayoutValid);
    for (const TouchPoint& point : plan.points())
        EXPECT_TRUE(point.touchState(*job.weld, plan));

    // Availability follows the tool's sensors and the plan's flag.
    EXPECT_FALSE(job.sensing->isAvailable()) << "the plan is not switched on";
    // Both conditions count: the flag switches the plan on, and the calibration kind must match a
    // sensor of the tool. Kind 1 finds the one-dimensional laser.
    plan.firstFlag = true;
    job.calibration().values.kind = 1;
    EXPECT_TRUE(job.sensing->isAvailable());
    job.calibration().values.kind = 3;
    EXPECT_FALSE(job.sensing->isAvailable()) << "no nozzle sensor";
    EXPECT_FALSE(job.sensing->inheritedGroupsValid()) << "no parent weld";
}

TEST(TouchSensingAvailability, parentWeldsThatPointAtEachOtherEndTheQuestion)
{
    test::TouchJob job;
    Weld* other = test::addItem(*job.job.frame, std::make_unique<Weld>("other"));
    // The second weld needs touch sensing of its own, because the last line asks it as well.
    other->setTouchSensing(std::make_unique<TouchSensing>(other));
    other->setParentUuid(job.weld->uuid());
    // Closes the circle: each weld is now the other's parent. Following the parents must come to
    // an end and answer no, rather than going round for ever.
    job.weld->setParentUuid(other->uuid());
    EXPECT_FALSE(job.sensing->isAvailable());
    EXPECT_FALSE(other->touchSensing()->inheritedGroupsValid());
}

} // namespace
} // namespace tamsor

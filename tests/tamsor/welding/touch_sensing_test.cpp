/*
 * Checks how a plan joins its touch points into one trajectory, what copying and comparing points,
 * plans and records preserves, and how a record's flags and notes become a status number on its
 * weld. ArmMoves supplies the motions: it puts the same value on each active joint, so a waypoint
 * can be recognised by its first joint alone. The plan cases feed points into a TouchPlan and read
 * the combined trajectory back, while the record cases hang a TouchSensing on a Weld or copy it
 * and then damage stored poses on purpose.
 */
#include "welding/touch_sensing.h"

#include "welding/weld.h"

#include "tamsor/welding/welding_test_support.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// States and moves of the welding cell's arm.
struct ArmMoves
{
    // One value goes to position 0 of each active joint, which is why firstJoint can later tell
    // the waypoints apart by reading just the front joint.
    rm::State state(double value) const
    {
        rm::State result(model.world.get());
        for (rm::Joint* joint : model.manipulator->activeJoints)
            result.setJointPosition(joint, 0, value);
        return result;
    }

    // A straight move of the tool through the states of the values.
    std::unique_ptr<rm::Trajectory> move(std::initializer_list<double> values) const
    {
        auto trajectory = std::make_unique<rm::Trajectory>();
        for (const double value : values)
            trajectory->addLinearWaypoint(state(value), model.manipulator, model.tcp, 0.5, nullptr);
        return trajectory;
    }

    // Takes ownership of both trajectories. Without a third argument the point has a null
    // approach, which decides whether the plan links to it.
    TouchPoint point(bool enabled, std::unique_ptr<rm::Trajectory> motion,
                     std::unique_ptr<rm::Trajectory> approach = nullptr) const
    {
        TouchPoint result;
        result.enabled = enabled;
        result.motion = std::move(motion);
        result.approach = std::move(approach);
        return result;
    }

    double firstJoint(const rm::Trajectory& trajectory, std::size_t i) const
    {
        return trajectory.waypoint(i).state.position(model.manipulator->activeJoints.front(), 0);
    }

    test::WeldingCellModel model;
};

TEST(TouchPlan, combinedTrajectoryFromEnabledPoints)
{
    const ArmMoves arm;
    TouchPlan plan;
    struct Case
    {
        const char* name;
        std::function<TouchPoints()> points;
        std::vector<double> firstJointValues;
        std::vector<int> motionTypes;
    };
    const std::vector<Case> cases = {
        {"allDisabled",
         [&] {
             // A disabled point adds nothing even though it has a motion, so the combined
             // trajectory is empty.
             TouchPoints points;
             points.push_back(arm.point(false, arm.move({0.1, 0.2})));
             return points;
         },
         {},
         {}},
        {"twoWithoutApproach",
         [&] {
             // The disabled 0.9 is skipped. From 0.2 a linking waypoint goes to 0.3, the first
             // state of the next enabled motion, and that motion then brings its own 0.3, hence
             // 0.1, 0.2, 0.3, 0.3, 0.4.
             TouchPoints points;
             points.push_back(arm.point(true, arm.move({0.1, 0.2})));
             points.push_back(arm.point(false, arm.move({0.9})));
             points.push_back(arm.point(true, arm.move({0.3, 0.4})));
             return points;
         },
         {0.1, 0.2, 0.3, 0.3, 0.4},
         {1, 1, 1, 1, 1}},
        {"emptyMotionAddsNothing",
         [&] {
             // An empty motion and a null one give neither waypoints nor a link. The link
             // therefore runs from 0.1 straight to 0.3, which appears twice: once as the link,
             // once as the motion.
             TouchPoints points;
             points.push_back(arm.point(true, arm.move({0.1})));
             points.push_back(arm.point(true, std::make_unique<rm::Trajectory>()));
             points.push_back(arm.point(true, nullptr));
             points.push_back(arm.point(true, arm.move({0.3})));
             return points;
         },
         {0.1, 0.3, 0.3},
         {1, 1, 1}},
        {"approachesAreNeverLinked",
         [&] {
             // A point's approach comes before its motion. The second point starts with an
             // approach, so no link is put in front of it and 0.3 appears once.
             TouchPoints points;
             points.push_back(arm.point(true, arm.move({0.2}), arm.move({0.0, 0.1})));
             points.push_back(arm.point(true, arm.move({0.4}), arm.move({0.3})));
             return points;
         },
         {0.0, 0.1, 0.2, 0.3, 0.4},
         {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // The same plan serves all cases, so setting points must also drop the waypoints left by
        // the case before.
        plan.setPoints(c.points());
        const rm::Trajectory& combined = plan.trajectory();
        // A wrong size has to end the test here, because the loop below indexes the expected
        // values by the combined trajectory's size.
        ASSERT_EQ(combined.size(), c.firstJointValues.size()) << c.name;
        for (std::size_t i = 0; i < combined.size(); ++i) {
            EXPECT_NEAR(arm.firstJoint(combined, i), c.firstJointValues[i], 1e-12) << c.name << " " << i;
            EXPECT_EQ(combined.motionType(i), c.motionTypes[i]) << c.name << " " << i;
            if (i > 0) {
                EXPECT_GE(combined.time(i), combined.time(i - 1)) << c.name << " " << i;
            }
        }
    }

    // The linking move of two points is timed by 50 mm/s and 500 degrees/s at least.
    plan.setPoints(cases[1].points());
    // In this case index 1 is the end of the first motion (0.2) and index 2 the inserted link to
    // 0.3. The link must take time of its own, and it carries the arm's group and no reference
    // link.
    const rm::Trajectory& linked = plan.trajectory();
    EXPECT_GT(linked.time(2), linked.time(1));
    EXPECT_EQ(linked.group(2), arm.model.manipulator);
    EXPECT_EQ(linked.reference(2), nullptr);

    // Setting the same groups again rebuilds what was changed by hand.
    plan.trajectory().clear();
    plan.setGroups(plan.groups());
    // All five waypoints return, so the combined trajectory is derived from the groups and edits
    // made to it directly are lost on a rebuild.
    EXPECT_EQ(plan.trajectory().size(), 5u);
    TouchPlan assigned;
    assigned.assign(plan.layout());
    EXPECT_EQ(assigned.trajectory().size(), 5u);
    // The layout is copied deeply: both plans hold equal motions but not the same trajectory
    // object.
    EXPECT_NE(assigned.points()[0].motion.get(), plan.points()[0].motion.get());
}

TEST(TouchPoint, copiesOwnTheirTrajectoriesAndEqualityIgnoresThem)
{
    const ArmMoves arm;
    TouchPoint withApproach = arm.point(true, arm.move({0.1}), arm.move({0.0}));
    const TouchPoint without = arm.point(true, arm.move({0.5}));
    // The target already owns an approach and the source has none. Assignment must clear it, not
    // just copy the trajectories that exist.
    withApproach = without;
    EXPECT_EQ(withApproach.approach, nullptr);
    ASSERT_NE(withApproach.motion, nullptr);
    EXPECT_NE(withApproach.motion.get(), without.motion.get());

    TouchPoint a = arm.point(true, arm.move({0.1}));
    a.start = {1, 2, 3};
    a.direction = {0, 0, -1};
    a.distance = 10.0;
    a.uuid = test::uuidNumber(5);
    TouchPoint b = a;
    // Losing the motion and flipping lastFlag must not break equality, as neither takes part in
    // the comparison.
    b.motion.reset();
    b.lastFlag = true;
    EXPECT_TRUE(a == b);
    // The end is start plus direction times distance: z = 3 - 1 * 10 = -7.
    EXPECT_TRUE(a.endPoint().isApprox(Eigen::Vector3d(1, 2, -7)));
    // Each change alone must make the points unequal. The comparison has no tolerance: near 10
    // doubles are about 1.8e-15 apart, so adding 1e-15 rounds to the next double and already
    // counts as different.
    for (const auto& change : std::vector<std::function<void(TouchPoint&)>>{
             [](TouchPoint& p) { p.distance += 1e-15; }, [](TouchPoint& p) { p.uuid = {}; },
             [](TouchPoint& p) { p.stateIndex = 1; }, [](TouchPoint& p) { p.start.x() += 1e-9; },
             [](TouchPoint& p) { p.type = 7; }}) {
        // A new copy for each change keeps an earlier change from hiding one that has no effect.
        TouchPoint c = a;
        change(c);
        EXPECT_FALSE(a == c);
    }
}

TEST(TouchSensing, statusTable)
{
    struct Case
    {
        bool fourth;
        bool second;
        bool third;
        bool notes;
        int status;
        bool used;
    };
    // The columns are fourth, second and third flag, notes, status, used. The fourth flag gives 4
    // whatever the rest says. Notes turn 1 into 3 when just the third flag is set. In each row the
    // weld uses touch sensing exactly when the third flag is set and the second is not,
    // independent of the fourth.
    const Case cases[] = {
        {true, true, true, true, 4, false},     {true, false, true, false, 4, true},
        {false, true, true, false, 2, false},   {false, true, false, true, 6, false},
        {false, false, true, false, 1, true},   {false, false, true, true, 3, true},
        {false, false, false, false, 5, false},
    };
    // Status 0 is what a weld reports while it has no record; a record with no flags and no notes
    // gives 5.
    Weld weld("seam");
    EXPECT_EQ(weld.touchSensingState(), 0);
    EXPECT_FALSE(weld.usesTouchSensing());
    for (const Case& c : cases) {
        auto record = std::make_unique<TouchSensing>(&weld);
        record->fourthFlag = c.fourth;
        record->secondFlag = c.second;
        record->thirdFlag = c.third;
        if (c.notes)
            record->secondNotes.push_back({1, 2, "note"});
        weld.setTouchSensing(std::move(record));
        EXPECT_EQ(weld.touchSensingState(), c.status);
        EXPECT_EQ(weld.usesTouchSensing(), c.used) << c.status;
    }
    TouchSensing bare;
    EXPECT_FALSE(bare.hasTrajectories());
    EXPECT_EQ(bare.touchTrajectory(), nullptr);
    EXPECT_FALSE(TouchPlan().allGroupsMeasured());
    TouchPlan measured;
    measured.setGroups(std::vector<TouchGroup>(2));
    EXPECT_FALSE(measured.allGroupsMeasured());
    std::vector<TouchGroup> groups(2);
    // A zero offset counts as measured, while the default groups above do not: what matters is
    // that an offset is present, not its size. A plan without groups is not measured either.
    groups[0].offset = Eigen::Vector3d::Zero();
    groups[1].offset = Eigen::Vector3d::UnitX();
    measured.setGroups(groups);
    EXPECT_TRUE(measured.allGroupsMeasured());
}

TEST(TouchSensing, copiesAreDeepAndRefreshEveryTrajectory)
{
    const ArmMoves arm;
    Weld weld("seam");
    TouchSensing record(&weld);
    record.firstTrajectory = arm.move({0.1});
    record.fifthTrajectory = arm.move({0.2});
    record.toolpath = arm.move({0.3, 0.4});
    record.plan = std::make_unique<TouchPlan>();
    TouchPoints points;
    points.push_back(arm.point(true, arm.move({0.5})));
    record.plan->setPoints(std::move(points));
    record.passEntries.resize(1);
    record.passEntries[0].second = *arm.move({0.6});
    record.toolpathSamples.push_back({0.5, true, test::uuidNumber(3)});
    EXPECT_TRUE(record.hasTrajectories());

    TouchSensing copy(record);
    // The weld pointer is shared with the original, whereas the trajectories and the plan are
    // duplicated and null trajectories stay null.
    EXPECT_EQ(copy.weld, &weld);
    EXPECT_NE(copy.toolpath.get(), record.toolpath.get());
    EXPECT_NE(copy.plan->points()[0].motion.get(), record.plan->points()[0].motion.get());
    EXPECT_EQ(copy.secondTrajectory, nullptr);
    copy.toolpath->clear();
    EXPECT_EQ(record.toolpath->size(), 2u);

    // A refresh recomputes link poses from the joint positions, in the record
    // and in its plan, pass entries and copies alike, and only there.
    const rm::Link* tcp = arm.model.tcp;
    // These pointers are read again after the refresh, so updateTrajectories has to work on the
    // trajectories in place.
    const std::vector<rm::Trajectory*> refreshed = {record.fifthTrajectory.get(), &record.plan->trajectory(),
                                                    record.plan->points()[0].motion.get(),
                                                    &record.passEntries[0].second, record.toolpath.get()};
    std::vector<Eigen::Isometry3d> good;
    // Overwrites the stored tool pose and leaves the joint positions as they were, so the right
    // pose can still be computed from them.
    const auto spoil = [tcp](rm::Trajectory& trajectory) {
        trajectory.waypoint(0).state.setLinkTransform(tcp, Eigen::Isometry3d(Eigen::Translation3d(9, 9, 9)), false);
    };
    for (rm::Trajectory* trajectory : refreshed) {
        good.push_back(trajectory->waypoint(0).state.linkTransform(tcp));
        spoil(*trajectory);
    }
    // The copy is spoiled too but not refreshed. Its pose must stay at (9, 9, 9), which shows that
    // refreshing the record does not reach the copy.
    spoil(*copy.fifthTrajectory);
    record.updateTrajectories();
    for (std::size_t i = 0; i < refreshed.size(); ++i)
        EXPECT_TRUE(refreshed[i]->waypoint(0).state.linkTransform(tcp).isApprox(good[i])) << i;
    EXPECT_TRUE(
        copy.fifthTrajectory->waypoint(0).state.linkTransform(tcp).translation().isApprox(Eigen::Vector3d(9, 9, 9)));
}

} // namespace
} // namespace tamsor

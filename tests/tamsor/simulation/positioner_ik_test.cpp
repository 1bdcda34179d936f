// The workpiece-positioner solver: kinds, settings, the result assembly and the
// turntable, headstock and tilt-and-rotate solvers.

#include "tamsor/simulation/simulation_test_support.h"

#include "simulation/positioner_ik.h"
#include "welding/settings_items.h"
#include "welding/weld.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/util/angles.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace tamsor {
namespace {

constexpr double posDeg = std::numbers::pi / 180.0;

// Adds a revolute joint below `parent` with the axis and limits, its child link
// named `child`.
rm::Joint* posAddRevolute(test::WeldingCellModel& model, rm::Link* parent, const std::string& name,
                          const std::string& child, const Eigen::Isometry3d& origin, const Eigen::Vector3d& axis,
                          double lower, double upper)
{
    // Axis, origin and limits are set while the joint is still held here. After the move the world
    // owns it, and the links are joined through the pointer that addJoint returns.
    auto joint = std::make_unique<rm::RevoluteJoint>(name);
    joint->axis = axis;
    joint->origin = origin;
    joint->setLimits(Eigen::VectorXd::Constant(1, lower), Eigen::VectorXd::Constant(1, upper));
    rm::Joint* added = model.world->addJoint(std::move(joint));
    added->setParentLink(parent);
    added->setChildLink(model.world->addLink(std::make_unique<rm::Link>(child)));
    return added;
}

// A station group of the given joints whose station link sits on the last
// joint's child link.
void posStationGroup(test::WeldingCellModel& model, const std::vector<rm::Joint*>& joints, const std::string& group)
{
    // The order of `joints` is the order of the group, and so the index of each joint in the
    // solver's result and in jointModes. The list must not be empty, as the station link hangs on
    // its last joint.
    auto made = std::make_unique<rm::JointGroup>(group);
    for (rm::Joint* joint : joints)
        made->addJoint(joint);
    model.world->addGroup(std::move(made));
    model.attach(joints.back()->childLink, group + "_tcp_mount", group + "_tcp", Eigen::Isometry3d::Identity());
}

// An empty name keeps the cell's own turntable. Otherwise the group and its "_tcp" link must be
// the ones that posStationGroup makes in the `prepare` function, so both have to be given the same
// name.
ModelProperties posRecord(const std::string& group)
{
    ModelProperties record = test::WeldingJobCell::record();
    if (!group.empty()) {
        record.stations[0].tcpLink = group + "_tcp";
        record.stations[0].positionerGroup = group;
    }
    return record;
}

// A weld on the welding cell (or a reshaped one) with workpiece-positioner
// settings whose joints are all solved, unless the case sets them.
struct PosJob
{
    // The weld and its positioner settings are in place before the simulation is built on the
    // project. Changes a test makes afterwards go through `weld`, `workpiece` or the station.
    PosJob(ModelProperties record, const std::function<void(test::WeldingCellModel&)>& prepare, WeldTargets targets)
        : job(std::move(record), prepare)
    {
        weld = test::addRobotWeld(job, std::move(targets));
        auto settings = std::make_unique<WorkpiecePositionerSettings>("positioner");
        // Four entries are enough for the positioners here, which have at most three joints. A
        // default entry leaves its joint to the solver.
        settings->jointModes.assign(4, PositionerJointSetting{});
        workpiece = static_cast<WorkpiecePositionerSettings*>(job.project.addSettingsItem(std::move(settings)));
        weld->setWorkpiecePositionerSettings(workpiece);
        simulation = std::make_unique<Simulation>(&job.project);
    }

    // Builds a new solver at each call, without samples from an earlier one. Tests that change
    // joint modes or discrete positions ask for another solver afterwards.
    PositionerIK solver() { return PositionerIK(simulation.get(), &job.station()); }
    ProcessValues& process() { return weld->processSettings()->values; }

    test::SimulationJob job;
    Weld* weld = nullptr;
    WorkpiecePositionerSettings* workpiece = nullptr;
    // Declared after `job` so that it is destroyed first, since it works on the project inside
    // `job`.
    std::unique_ptr<Simulation> simulation;
};

// Targets along a circle of the radius about the x axis, in the plane x = 0,
// the wire pointing at the axis.
WeldTargets posRing(double radius, double fromAngle, double toAngle, int count)
{
    // `count` must be at least 2, because the step divides by count - 1, and the radius must not
    // be 0, as the wire is the normalized position turned round. Both end angles are included: 0
    // to pi with 19 targets gives steps of 10 degrees.
    WeldTargets targets;
    for (int i = 0; i < count; ++i) {
        const double a = fromAngle + (toAngle - fromAngle) * i / (count - 1);
        const Eigen::Vector3d p(0.0, radius * std::cos(a), radius * std::sin(a));
        targets.push_back(test::target(p.x(), p.y(), p.z(), -p.normalized()));
    }
    return targets;
}

// Eleven targets with both ends included, running along x only. With the defaults, a length of 200
// goes from x = -100 to 100.
WeldTargets posLine(double length, const Eigen::Vector3d& from = Eigen::Vector3d(-100, 0, 0))
{
    WeldTargets targets;
    for (int i = 0; i <= 10; ++i)
        targets.push_back(test::target(from.x() + length * i / 10.0, from.y(), from.z()));
    return targets;
}

// A headstock: a spindle about world x 600 above the table.
void posHeadstock(test::WeldingCellModel& model)
{
    // A full turn either way leaves the solver free to choose its angle; the half-turn test uses
    // this spindle as the reference for a limited one.
    rm::Joint* spindle = posAddRevolute(model, model.table, "h1", "spindle", rm::test::at(0, 0, 600),
                                        Eigen::Vector3d::UnitX(), -2 * std::numbers::pi, 2 * std::numbers::pi);
    posStationGroup(model, {spindle}, "headstock");
}

TEST(PositionerKinds, byJointsAndAxes)
{
    struct Case
    {
        const char* name;
        std::function<void(test::WeldingCellModel&)> prepare;
        std::string group;
        PositionerIK::Kind kind;
    };
    // The inner lambda captures z by value because it runs after the outer call has returned.
    const auto tilted = [](double z) {
        return [z](test::WeldingCellModel& model) {
            // Keeps the axis at unit length whatever z is: for z = 0.9, x is sqrt(0.19), about
            // 0.436.
            const Eigen::Vector3d axis(std::sqrt(1.0 - z * z), 0.0, z);
            rm::Joint* joint =
                posAddRevolute(model, model.table, "t1", "tilted_plate", rm::test::at(0, 0, 400), axis, -3.0, 3.0);
            posStationGroup(model, {joint}, "tilted");
        };
    };
    const auto three = [](test::WeldingCellModel& model) {
        rm::Joint* a = posAddRevolute(model, model.table, "r1", "r1_link", rm::test::at(0, 0, 400),
                                      Eigen::Vector3d::UnitX(), -3, 3);
        rm::Joint* b = posAddRevolute(model, a->childLink, "r2", "r2_link", rm::test::at(0, 0, 100),
                                      Eigen::Vector3d::UnitY(), -3, 3);
        rm::Joint* c = posAddRevolute(model, b->childLink, "r3", "r3_link", rm::test::at(0, 0, 100),
                                      Eigen::Vector3d::UnitZ(), -3, 3);
        posStationGroup(model, {a, b, c}, "three");
    };
    // The boundary itself is tested: a z part of exactly 0.9 still counts as horizontal, and the
    // vertical kind starts just above it. Two tilting axes plus a rotation fit no kind and are
    // invalid.
    for (const Case& c : {Case{"turntable", {}, "", PositionerIK::VerticalAxis},
                          Case{"axis at 0.9", tilted(0.9), "tilted", PositionerIK::HorizontalAxis},
                          Case{"axis at 0.9001", tilted(0.9001), "tilted", PositionerIK::VerticalAxis},
                          Case{"headstock", posHeadstock, "headstock", PositionerIK::HorizontalAxis},
                          Case{"three revolute joints", three, "three", PositionerIK::Invalid}}) {
        SCOPED_TRACE(c.name);
        PosJob job(posRecord(c.group), c.prepare, posLine(200));
        PositionerIK solver = job.solver();
        EXPECT_EQ(solver.kind(), c.kind);
        // An invalid positioner can be built and asked for its kind; only solving throws. The kind
        // must still be Invalid after the failed call.
        if (c.kind == PositionerIK::Invalid) {
            try {
                solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld);
                ADD_FAILURE() << "an invalid positioner solves";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Attempted to solve invalid positioner type");
            }
            EXPECT_EQ(solver.kind(), PositionerIK::Invalid);
        }
    }

    PosJob job(posRecord(""), {}, posLine(200));
    // Having no station is not an error: the kind is None and solve() returns an empty vector
    // where an invalid positioner would throw.
    PositionerIK none(job.simulation.get(), nullptr);
    EXPECT_EQ(none.kind(), PositionerIK::None);
    EXPECT_EQ(none.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld).size(), 0);
}

// The turntable turns the weld point towards the robot's base (behind the
// table, at -x), plus rotation 2; process settings play no part.
TEST(PositionerTurntable, turnsTheWeldPointTowardsTheRobot)
{
    struct Case
    {
        const char* name;
        double x;
        double rotation2;
        int weldPosition;
        double expected;
    };
    for (const Case& c :
         {Case{"far side", 400, 0.0, 1, std::numbers::pi}, Case{"near side", -400, 0.0, 1, 0.0},
          Case{"near side, rotation 2", -400, 0.2, 1, 0.2}, Case{"near side, weld position 5", -400, 0.2, 5, 0.2}}) {
        SCOPED_TRACE(c.name);
        // Limits beyond a full turn keep the clamping at the joint limits, tested separately
        // below, out of these results.
        const auto unlimited = [](test::WeldingCellModel& model) {
            model.positioner->activeJoints[0]->setLimits(Eigen::VectorXd::Constant(1, -7.0),
                                                         Eigen::VectorXd::Constant(1, 7.0));
        };
        PosJob job(posRecord(""), unlimited, posLine(10, Eigen::Vector3d(c.x, 0, 0)));
        job.process().rotationMode = c.weldPosition;
        // The robot's base stands off the x axis; aim the table at it exactly.
        const rm::State& state = job.simulation->state();
        // Both positions are read from the simulated state, so the exact angle below follows the
        // cell's geometry and is not a fixed number.
        const Eigen::Vector3d base = state.linkTransform(job.job.manipulator->rootLink).translation();
        const Eigen::Vector3d table = state.linkTransform(job.job.table).translation();
        const double towards = std::atan2(base.y() - table.y(), base.x() - table.x());
        PositionerIK solver = job.solver();
        const Eigen::VectorXd result = solver.solve(0.5, 0.0, c.rotation2, Eigen::VectorXd(), job.weld);
        ASSERT_EQ(result.size(), 1);
        // Direction of the weld point as seen from the table before it turns: 0 on the +x side, pi
        // on the -x side. The table has to turn by the difference to `towards`, so the far side
        // needs about pi and the near side about 0.
        const double away = c.x > 0 ? 0.0 : std::numbers::pi;
        // Compared modulo whole turns, because atan2 may give the direction near either pi or -pi.
        EXPECT_NEAR(rm::normalizeAngle(result[0] - (towards - away + c.rotation2)), 0.0, 1e-9);
        EXPECT_NEAR(std::abs(rm::normalizeAngle(result[0] - c.expected)), 0.0, 0.2) << "roughly as named";
    }
}

TEST(PositionerSettings, modesClampAndDiscretePositions)
{
    struct Case
    {
        const char* name;
        PositionerJointSetting setting;
        std::vector<double> discrete;
        double rotation2;
        double expected;
    };
    // The turntable's upper limit in the cell, which the first two cases overshoot by 3 and 7
    // degrees.
    const double limit = 3.0;
    PositionerJointSetting fixed{1, 0.7};
    // Mode 3 restricts the joint to a range. This one, 100 to 120 degrees, holds none of the
    // listed positions 0, 90 and 180, while `narrow` below, -10 to 100 degrees, holds 0 and 90.
    PositionerJointSetting ranged{3, 0.0, false, 100 * posDeg, false, 120 * posDeg};
    PositionerJointSetting narrow{3, 0.0, false, -10 * posDeg, false, 100 * posDeg};
    // A small overshoot of 3 degrees is pulled back to the limit, but one of 7 degrees is returned
    // as it is. With discrete positions the range is applied first: 170 degrees is nearest to 180,
    // but `narrow` excludes that and 90 is taken. If the range leaves no position, the result is
    // 0.
    for (const Case& c : {
             Case{"3 degrees beyond the limit", {}, {}, limit + 3 * posDeg, limit},
             Case{"7 degrees beyond the limit", {}, {}, limit + 7 * posDeg, limit + 7 * posDeg},
             Case{"fixed by the setting", fixed, {}, 0.3, 0.7},
             Case{"discrete within the range", narrow, {0, 90 * posDeg, 180 * posDeg}, 170 * posDeg, 90 * posDeg},
             Case{"no discrete position in range", ranged, {0, 90 * posDeg, 180 * posDeg}, 170 * posDeg, 0.0},
         }) {
        SCOPED_TRACE(c.name);
        PosJob job(posRecord(""), {}, posLine(10, Eigen::Vector3d(-400, 0, 0)));
        // The near-side weld point needs only the small turn towards the
        // robot's offset base; rotation 2 makes up the rest.
        const double own = job.solver().solve(0.5, 0.0, 0.0, Eigen::VectorXd(), job.weld)[0];
        rm::Joint* p1 = job.job.positioner->activeJoints[0];
        if (!c.discrete.empty())
            job.job.station().discretePositionerJoints[p1] = c.discrete;
        job.workpiece->jointModes[0] = c.setting;
        PositionerIK solver = job.solver();
        // Subtracting `own` cancels the turn the solver adds by itself, so the angle before
        // clamping or snapping is just c.rotation2. The fixed case ignores it and returns 0.7.
        const Eigen::VectorXd result = solver.solve(0.5, 0.0, c.rotation2 - own, Eigen::VectorXd(), job.weld);
        ASSERT_EQ(result.size(), 1);
        EXPECT_NEAR(result[0], c.expected, 1e-9);
    }
}

// Two joints in mode 2: the first takes rotation 2, the second rotation 1;
// a prismatic joint takes the caller's free value or the nearest listed one.
TEST(PositionerSettings, explicitModesAndFreeJoints)
{
    // Two revolute joints followed by a slide. The slide is no axis for the solver to work out, so
    // it shows up in freeJoints() and takes its value from the caller.
    const auto prepare = [](test::WeldingCellModel& model) {
        rm::Joint* a = posAddRevolute(model, model.table, "m1", "m1_link", rm::test::at(0, 0, 400),
                                      Eigen::Vector3d::UnitX(), -3, 3);
        rm::Joint* b = posAddRevolute(model, a->childLink, "m2", "m2_link", rm::test::at(0, 0, 100),
                                      Eigen::Vector3d::UnitZ(), -3, 3);
        auto slide = std::make_unique<rm::PrismaticJoint>("m3");
        slide->setLimits(Eigen::VectorXd::Constant(1, -500), Eigen::VectorXd::Constant(1, 500));
        rm::Joint* c = model.world->addJoint(std::move(slide));
        c->setParentLink(b->childLink);
        c->setChildLink(model.world->addLink(std::make_unique<rm::Link>("m3_link")));
        posStationGroup(model, {a, b, c}, "mixed");
    };
    PosJob job(posRecord("mixed"), prepare, posLine(200));
    // The range of -1 to 1 holds both rotations used below, -0.5 and 0.25, so neither is changed
    // by it.
    job.workpiece->jointModes[0] = {2, 0.0, false, -1.0, false, 1.0};
    job.workpiece->jointModes[1] = {2, 0.0, false, -1.0, false, 1.0};
    PositionerIK solver = job.solver();
    // The vector of free values has one entry per free joint, here just the slide, and not one per
    // joint of the group.
    const Eigen::VectorXd result = solver.solve(0.5, 0.25, -0.5, Eigen::VectorXd::Constant(1, 123.0), job.weld);
    ASSERT_EQ(result.size(), 3);
    // AllFixed although the slide can move: its value comes from the caller, so nothing is left to
    // solve. The kind is read after solve(), the call that is given the operation and with it the
    // joint modes.
    EXPECT_EQ(solver.kind(), PositionerIK::AllFixed);
    EXPECT_DOUBLE_EQ(result[0], -0.5);
    EXPECT_DOUBLE_EQ(result[1], 0.25);
    EXPECT_DOUBLE_EQ(result[2], 123.0);
    ASSERT_EQ(solver.freeJoints().size(), 1u);

    job.job.station().discretePositionerJoints[job.job.world().jointByName("m3")] = {0.0, 100.0, 200.0};
    PositionerIK discrete = job.solver();
    // 160 lies 40 from 200 and 60 from 100, so 200 is taken.
    EXPECT_DOUBLE_EQ(discrete.solve(0.5, 0.25, -0.5, Eigen::VectorXd::Constant(1, 160.0), job.weld)[2], 200.0);
    EXPECT_DOUBLE_EQ(discrete.solve(0.5, 0.25, -0.5, Eigen::VectorXd(), job.weld)[2], 0.0)
        << "a missing free value counts as 0";

    // Fixing the first joint by value leaves one axis to solve.
    job.workpiece->jointModes[0] = {1, 0.4};
    job.workpiece->jointModes[1] = {};
    PositionerIK oneAxis = job.solver();
    const Eigen::VectorXd single = oneAxis.solve(0.5, 0.0, 0.0, Eigen::VectorXd::Constant(1, 0.0), job.weld);
    // The remaining joint turns about z. Even tilted by the fixed 0.4, its axis has a z part of
    // cos 0.4, about 0.92, which is still above the 0.9 needed for the vertical kind.
    EXPECT_EQ(oneAxis.kind(), PositionerIK::VerticalAxis);
    EXPECT_DOUBLE_EQ(single[0], 0.4);
}

TEST(PositionerSettings, leadShiftsTheFractionButNotOnAZeroLengthPath)
{
    PosJob job(posRecord("headstock"), posHeadstock, posRing(100, 0.0, std::numbers::pi, 19));
    PositionerIK solver = job.solver();
    const double length = job.weld->pathLength();
    const double at60 = solver.solve(0.6, 0, 0, Eigen::VectorXd(), job.weld)[0];
    // The lead is a distance along the seam. A tenth of the path length moves the fraction by 0.1,
    // so 0.5 must now give the result found at 0.6 before the lead was set. The same solver is
    // used, so the lead has to act at each call.
    job.process().positionerLead = 0.1 * length;
    EXPECT_NEAR(solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld)[0], at60, 1e-9);

    // A single target has path length 0, where turning the lead into a fraction would divide by
    // zero. The result must still be finite.
    PosJob point(posRecord("headstock"), posHeadstock, {test::target(0, 0, 100)});
    point.process().positionerLead = 50.0;
    PositionerIK single = point.solver();
    const Eigen::VectorXd result = single.solve(0.5, 0, 0, Eigen::VectorXd(), point.weld);
    ASSERT_EQ(result.size(), 1);
    EXPECT_TRUE(std::isfinite(result[0]));
    EXPECT_EQ(single.samples().size(), 1u) << "a path without length is sampled once";
}

// Around the spindle every sample is valid: the solved angle levels the
// torch's travel direction and points the torch down.
TEST(PositionerHeadstock, levelsTheSeamAndPointsTheTorchDown)
{
    // 28 targets over 270 degrees are again 10 degrees apart.
    PosJob job(posRecord("headstock"), posHeadstock, posRing(100, 0.0, 1.5 * std::numbers::pi, 28));
    PositionerIK solver = job.solver();
    for (double fraction : {0.2, 0.5, 0.8}) {
        SCOPED_TRACE(fraction);
        const Eigen::VectorXd result = solver.solve(fraction, 0, 0, Eigen::VectorXd(), job.weld);
        // The solved angle goes into a copy of the state, so each fraction starts from the same
        // simulated state. The user frame's pose in that copy times the smoothed frame is the weld
        // frame in the world.
        rm::State state = job.simulation->state();
        state.setJointPosition(job.job.world().jointByName("h1"), 0, result[0]);
        const Eigen::Isometry3d weld =
            job.simulation->userFrameTransform(job.weld, state) * job.weld->smoothedFrame(fraction, true);
        // Column 0 is the travel direction and column 2 the torch direction, so their z parts
        // measure slope and downward aim. Below -0.95 means within about 18 degrees of straight
        // down.
        EXPECT_NEAR(weld.linear().col(0).z(), 0.0, 0.05) << "level travel";
        EXPECT_LT(weld.linear().col(2).z(), -0.95) << "torch down";
    }
    for (const PositionerIK::Sample& sample : solver.samples())
        EXPECT_TRUE(sample.valid);
    // One sample per 0.1 of path, rounded up, plus one for the end point. The arc is about 471
    // long, which makes some 4700 samples.
    const std::size_t expected = static_cast<std::size_t>(std::ceil(job.weld->pathLength() / 0.1)) + 1;
    EXPECT_EQ(solver.samples().size(), expected);
}

// The samples are kept per operation and settings object: a second solve
// does not resample even after the seam moved, until the cache is reset.
TEST(PositionerHeadstock, samplesAreCachedPerOperationAndSettings)
{
    PosJob job(posRecord("headstock"), posHeadstock, posRing(100, 0.0, std::numbers::pi, 19));
    PositionerIK solver = job.solver();
    const double first = solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld)[0];
    // Turns the whole seam by 0.5 about the spindle, enough to change the solved angle clearly
    // once it is sampled again.
    job.weld->setTargets(posRing(100, 0.5, 0.5 + std::numbers::pi, 19));
    EXPECT_DOUBLE_EQ(solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld)[0], first);
    auto other = std::make_unique<WorkpiecePositionerSettings>("other");
    // One entry suffices, as the headstock has a single joint.
    other->jointModes.assign(1, PositionerJointSetting{});
    job.weld->setWorkpiecePositionerSettings(
        static_cast<WorkpiecePositionerSettings*>(job.job.project.addSettingsItem(std::move(other))));
    EXPECT_GT(std::abs(solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld)[0] - first), 0.3)
        << "another settings object resamples";
    // Taken from samples of the moved seam under the new settings object. The reset forces another
    // sampling of that same seam, so the value must come out unchanged.
    const double moved = solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld)[0];
    solver.resetCache();
    EXPECT_DOUBLE_EQ(solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld)[0], moved);
}

// A seam along the spindle cannot be levelled: every sample is repaired with
// weight 0, and the result is the repair value plus the offset.
TEST(PositionerHeadstock, seamAlongTheAxisUsesTheRepairValues)
{
    // The seam runs parallel to the spindle, so turning it leaves the travel direction as it is
    // and no angle follows from levelling. The wire points sideways.
    WeldTargets targets;
    for (int i = 0; i <= 10; ++i)
        targets.push_back(test::target(-150 + 30.0 * i, 0, 100, Eigen::Vector3d(0, 1, 0)));
    PosJob job(posRecord("headstock"), posHeadstock, targets);
    job.weld->processSettings()->values.rotationMode = 4;
    PositionerIK solver = job.solver();
    const double plain = solver.solve(0.5, 0.0, 0, Eigen::VectorXd(), job.weld)[0];
    for (const PositionerIK::Sample& sample : solver.samples()) {
        EXPECT_FALSE(sample.valid);
        EXPECT_DOUBLE_EQ(sample.weight, 0.0);
    }
    // Rotation 1 acts on the result of a solver that already holds its samples: changing it from 0
    // to 0.3 moves the angle by exactly that much.
    EXPECT_NEAR(solver.solve(0.5, 0.3, 0, Eigen::VectorXd(), job.weld)[0] - plain, 0.3, 1e-9)
        << "weld position 4 repairs with rotation 1 as offset";
}

// Around the spindle, then along it, then around again: the stretch along the
// axis cannot be levelled and is bridged from the good samples on both sides.
TEST(PositionerHeadstock, shortInvalidStretchIsBridged)
{
    // Three stretches joined end to end: an arc from 0 to 45 degrees at x = 0, a straight run of
    // 120 along x at 45 degrees, and an arc from 45 to 90 degrees at x = 120.
    WeldTargets targets;
    for (int i = 0; i <= 6; ++i) {
        const double a = std::numbers::pi / 4 * i / 6.0;
        targets.push_back(
            test::target(0, 100 * std::cos(a), 100 * std::sin(a), -Eigen::Vector3d(0, std::cos(a), std::sin(a))));
    }
    const double last = std::numbers::pi / 4;
    // Starts at 1, as does the last loop, because index 0 would repeat the end point of the
    // stretch before.
    for (int i = 1; i <= 4; ++i)
        targets.push_back(test::target(30.0 * i, 100 * std::cos(last), 100 * std::sin(last),
                                       -Eigen::Vector3d(0, std::cos(last), std::sin(last))));
    for (int i = 1; i <= 6; ++i) {
        const double a = last + std::numbers::pi / 4 * i / 6.0;
        targets.push_back(
            test::target(120, 100 * std::cos(a), 100 * std::sin(a), -Eigen::Vector3d(0, std::cos(a), std::sin(a))));
    }
    PosJob job(posRecord("headstock"), posHeadstock, targets);
    PositionerIK solver = job.solver();
    // Called for the samples it leaves in the solver; the angle itself is not needed.
    solver.solve(0.5, 0, 0, Eigen::VectorXd(), job.weld);
    // Starting from the extremes makes the bounds below fail if no sample is valid, since `low`
    // would then stay at the largest double.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    std::size_t invalid = 0;
    for (const PositionerIK::Sample& sample : solver.samples()) {
        if (sample.valid) {
            low = std::min(low, sample.angle);
            high = std::max(high, sample.angle);
        }
    }
    for (const PositionerIK::Sample& sample : solver.samples()) {
        if (sample.valid)
            continue;
        ++invalid;
        // Within 200 of good samples on a stretch of about 120.
        EXPECT_GT(sample.weight, 0.5);
        EXPECT_LE(sample.weight, 1.0);
        // A bridged value has to lie between the angles of the valid samples: the gap is filled
        // from its two sides and must not swing beyond them.
        EXPECT_GE(sample.fill, low - 1e-9);
        EXPECT_LE(sample.fill, high + 1e-9);
    }
    // At one sample per 0.1 the straight run of 120 holds about 1200 samples, so 100 leaves ample
    // room for those near its ends.
    EXPECT_GT(invalid, 100u) << "the stretch along the axis is repaired";
}

// With limits [0, pi] the mean is moved by whole turns next to pi/2.
TEST(PositionerHeadstock, halfTurnRangeMovesTheMeanNextToItsMiddle)
{
    const auto prepare = [](test::WeldingCellModel& model) {
        rm::Joint* spindle = posAddRevolute(model, model.table, "h1", "spindle", rm::test::at(0, 0, 600),
                                            Eigen::Vector3d::UnitX(), 0.0, std::numbers::pi);
        posStationGroup(model, {spindle}, "headstock");
    };
    // The same seam on both spindles, so the two results can differ only through the joint limits.
    PosJob wide(posRecord("headstock"), posHeadstock, posRing(100, 0.0, std::numbers::pi, 19));
    PosJob half(posRecord("headstock"), prepare, posRing(100, 0.0, std::numbers::pi, 19));
    PositionerIK wideSolver = wide.solver();
    PositionerIK halfSolver = half.solver();
    for (double fraction : {0.1, 0.5, 0.9}) {
        const double free = wideSolver.solve(fraction, 0, 0, Eigen::VectorXd(), wide.weld)[0];
        const double limited = halfSolver.solve(fraction, 0, 0, Eigen::VectorXd(), half.weld)[0];
        // The limited spindle gives the same angle up to whole turns, picked nearest to pi/2. A
        // free angle of -3 pi/2, for example, would become pi/2.
        EXPECT_NEAR(limited, rm::closestEquivalentAngle(free, std::numbers::pi / 2), 1e-9);
        // The nearest equivalent is at most half a turn from pi/2. That bound is wider than the
        // joint's own range, which ends pi/2 either side of the middle.
        EXPECT_LE(std::abs(limited - std::numbers::pi / 2), std::numbers::pi + 1e-9);
    }
}

// A tilt-and-rotate positioner: tilt about world x, rotation about the tilted
// table's normal.
void posTiltRotate(test::WeldingCellModel& model)
{
    // The turn joint hangs on the cradle, so its axis tilts along. The group lists tilt first,
    // which makes result[0] the tilt and result[1] the rotation. The turn's 6.3 is just over a
    // full turn either way.
    rm::Joint* tilt = posAddRevolute(model, model.table, "tilt", "cradle", rm::test::at(0, 0, 500),
                                     Eigen::Vector3d::UnitX(), -2.5, 2.5);
    rm::Joint* turn = posAddRevolute(model, tilt->childLink, "turn", "face", rm::test::at(0, 0, 100),
                                     Eigen::Vector3d::UnitZ(), -6.3, 6.3);
    posStationGroup(model, {tilt, turn}, "tiltrotate");
}

TEST(PositionerTiltRotate, pointsTheTorchStraightDown)
{
    struct Case
    {
        const char* name;
        Eigen::Vector3d wire;
    };
    // The second wire is parallel to the rotation axis, so turning the table cannot change its
    // direction and only the tilt counts. The sideways wire needs a quarter turn of tilt, about
    // 1.57, within the limit of 2.5.
    for (const Case& c : {Case{"slanted wire", Eigen::Vector3d(0, 1, -1).normalized()},
                          Case{"wire along the rotation axis", Eigen::Vector3d(0, 0, -1)},
                          Case{"sideways wire", Eigen::Vector3d(0, -1, 0)}}) {
        SCOPED_TRACE(c.name);
        WeldTargets targets;
        // The sine gives the seam a wave, so it is not a straight one like the static case in the
        // next test.
        for (int i = 0; i <= 10; ++i)
            targets.push_back(test::target(-200 + 60.0 * i, 30.0 * std::sin(i * 0.6), 50, c.wire));
        PosJob job(posRecord("tiltrotate"), posTiltRotate, targets);
        PositionerIK solver = job.solver();
        ASSERT_EQ(solver.kind(), PositionerIK::TwoAxis);
        const Eigen::VectorXd result = solver.solve(0.5, 0.0, 0.0, Eigen::VectorXd(), job.weld);
        ASSERT_EQ(result.size(), 2);
        // Checked before the state is built, since a non-finite angle would spoil the pose and
        // blur what went wrong.
        ASSERT_TRUE(result.allFinite());
        rm::State state = job.simulation->state();
        state.setJointPosition(job.job.world().jointByName("tilt"), 0, result[0]);
        state.setJointPosition(job.job.world().jointByName("turn"), 0, result[1]);
        const Eigen::Isometry3d weld =
            job.simulation->userFrameTransform(job.weld, state) * job.weld->smoothedFrame(0.5, false);
        // Below -0.99 means within about 8 degrees of straight down, closer than the headstock
        // test asks for.
        EXPECT_LT(weld.linear().col(2).z(), -0.99) << "torch down";
    }
}

// Static with the rotation axis standing vertical: the rotation is rotation 2.
TEST(PositionerTiltRotate, staticVerticalRotationTakesRotation2)
{
    WeldTargets targets = {test::target(0, 0, 50), test::target(10, 0, 50)};
    PosJob job(posRecord("tiltrotate"), posTiltRotate, targets);
    PositionerIK solver = job.solver();
    // The expected angles below hold for the static case only, so the test stops if the seam of
    // length 10 is not taken as static.
    ASSERT_TRUE(solver.isStatic(job.weld)) << "a short seam counts as straight";
    const Eigen::VectorXd result = solver.solve(0.5, 0.0, 7.0, Eigen::VectorXd(), job.weld);
    EXPECT_NEAR(result[0], 0.0, 1e-9);
    // Rotation 2 of 7.0 lies beyond the joint's limit of 6.3 and comes back one whole turn lower,
    // at about 0.717.
    EXPECT_NEAR(result[1], 7.0 - 2 * std::numbers::pi, 1e-9);
}

// The arm itself holds the workpiece as a positioner robot: the station link
// sits on its flange.
struct PosHeld
{
    explicit PosHeld(WeldTargets targets)
        : job(
            record(),
            [](test::WeldingCellModel& model) {
                // The held link sits 100 along z from the last axis's link, so each arm axis moves
                // the workpiece.
                model.attach(model.world->jointByName("j6")->childLink, "held_mount", "held_tcp",
                             rm::test::at(0, 0, 100));
            },
            std::move(targets))
    {}

    // Static because the constructor needs the record to build `job`, before any member exists.
    static ModelProperties record()
    {
        ModelProperties model = test::WeldingJobCell::record();
        model.stations[0].tcpLink = "held_tcp";
        // The station drops its positioner group and names the arm by its uuid, so the robot's
        // joints take the place of positioner joints.
        model.stations[0].positionerGroup.reset();
        model.stations[0].positionerRobot = test::uuidNumber(1);
        return model;
    }

    // The weld frame at the fraction in the state with the robot's solution.
    Eigen::Isometry3d weldFrame(const Eigen::VectorXd& solution, double fraction)
    {
        // The solution holds the robot's own joint values, so it is written to the manipulator's
        // group in a copy of the state.
        rm::State state = job.simulation->state();
        state.setGroupPositions(job.job.manipulator, solution);
        return job.simulation->userFrameTransform(job.weld, state) * job.weld->smoothedFrame(fraction, false);
    }

    PosJob job;
};

TEST(PositionerRobot, turnsTheSeamLevelWithTheTorchDown)
{
    WeldTargets targets;
    // The seam climbs 5 for each 20 by 10 step, so the workpiece has to be tilted before its
    // heading is level.
    for (int i = 0; i <= 10; ++i)
        targets.push_back(test::target(20.0 * i, 10.0 * i, 5.0 * i, Eigen::Vector3d(0, 0, -1)));
    PosHeld held(targets);
    PositionerIK solver = held.job.solver();
    ASSERT_EQ(solver.kind(), PositionerIK::Manipulator);
    // The kind brings its own free joints, an offset of the held frame with z at index 2. The
    // caller's vector must therefore have three entries, while the result has the six joints of
    // the arm.
    ASSERT_EQ(solver.freeJoints().size(), 3u);
    EXPECT_EQ(solver.freeJoints()[2]->name, "_pos_ik_z_joint");
    EXPECT_EQ(solver.freeJoints()[0]->limits(0), (std::pair<double, double>{-2000.0, 2000.0}));

    const Eigen::VectorXd solution = solver.solve(0.5, 0.0, 0.0, Eigen::VectorXd::Zero(3), held.job.weld);
    ASSERT_EQ(solution.size(), 6);
    // A first joint of exactly -pi marks a failed solve, as the end of the next test shows, so it
    // has to be ruled out before the pose is checked.
    ASSERT_NE(solution[0], -std::numbers::pi) << "reachable";
    const Eigen::Isometry3d weld = held.weldFrame(solution, 0.5);
    EXPECT_NEAR(weld.linear().col(2).z(), -1.0, 1e-6) << "weld frame z straight down";
    EXPECT_NEAR(weld.linear().col(0).z(), 0.0, 1e-6) << "seam heading level";

    // An offset of 100 along the IK base's z raises the held frame by 100
    // (the arm's base stands upright).
    const Eigen::VectorXd raised = solver.solve(0.5, 0.0, 0.0, Eigen::Vector3d(0.0, 0.0, 100.0), held.job.weld);
    ASSERT_NE(raised[0], -std::numbers::pi);
    EXPECT_NEAR(held.weldFrame(raised, 0.5).translation().z() - weld.translation().z(), 100.0, 1e-6);
}

TEST(PositionerRobot, steepSeamsHeadAlongXAndInvalidConfigurationsAreSkipped)
{
    // A seam that runs straight up from the held frame at the robot's home.
    PosHeld probe({test::target(0, 0, 0), test::target(10, 0, 0)});
    rm::State home = probe.job.simulation->state();
    probe.job.job.robot().homeState->apply(home);
    const Eigen::Matrix3d held = home.linkTransform(probe.job.job.world().linkByName("held_tcp")).linear();
    // The transpose of a rotation is its inverse, so this is the world's up direction expressed in
    // the held frame, where the targets are given.
    const Eigen::Vector3d up = held.transpose() * Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d side = up.unitOrthogonal();
    WeldTargets targets;
    for (int i = 0; i <= 10; ++i) {
        // Each step goes 20 up and only 0.5 sideways, about 1.4 degrees off vertical. Such a
        // heading has next to no level part to follow.
        const Eigen::Vector3d p = up * 20.0 * i + side * 0.5 * i;
        targets.push_back(test::target(p.x(), p.y(), p.z(), side));
    }
    PosHeld steep(targets);
    PositionerIK solver = steep.job.solver();
    const Eigen::VectorXd solution = solver.solve(0.5, 0.0, 0.0, Eigen::VectorXd::Zero(3), steep.job.weld);
    ASSERT_NE(solution[0], -std::numbers::pi);
    const Eigen::Isometry3d weld = steep.weldFrame(solution, 0.5);
    EXPECT_NEAR(weld.linear().col(2).z(), -1.0, 1e-6);
    EXPECT_TRUE(weld.linear().col(0).isApprox(Eigen::Vector3d::UnitX(), 1e-6)) << "the world x axis as heading";

    // The solver made above is used again, so the list has to be read at each solve. The eight
    // indices 0 to 7 leave the solver no configuration to return.
    const_cast<RobotProps*>(steep.job.job.robot().record)->invalidConfigurations = {0, 1, 2, 3, 4, 5, 6, 7};
    const Eigen::VectorXd none = solver.solve(0.5, 0.0, 0.0, Eigen::VectorXd::Zero(3), steep.job.weld);
    Eigen::VectorXd expected = Eigen::VectorXd::Zero(6);
    // The failure result keeps the full size of six, with -pi in the first place and zeros
    // elsewhere. Callers have to test for it, as nothing is thrown.
    expected[0] = -std::numbers::pi;
    EXPECT_EQ(none, expected);
}

} // namespace
} // namespace tamsor

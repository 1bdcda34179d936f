/*
 * Turns a position along an operation, plus process angles and offsets, into joint values for the
 * whole cell. Binding an operation comes first: it picks the task, builds the station positioner
 * solver and measures how far each robot positioner joint may miss its range. A solve then works
 * outwards in a fixed order: station positioner, tool frame on the path, robot positioner joints,
 * arm inverse kinematics, and last the planning context's validity check. Each stage reads
 * transforms from the state the earlier ones wrote, so the order matters. The caller's state is
 * changed along the way and is not restored when a later stage fails.
 */
#include "simulation/task_space_kinematics.h"

#include "log/log.h"
#include "simulation/positioner_ik.h"
#include "simulation/simulation.h"
#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/weld_operation.h"
#include "workcell/workcell.h"

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/planning/planning_context.h"
#include "rm/util/angles.h"
#include "rm/util/profiler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tamsor {
namespace {

constexpr double taskPi = std::numbers::pi;

// The axis is in the joint's own frame; callers rotate it into the world. Joints that are neither
// revolute nor prismatic get z, so a unit vector is there to work with.
Eigen::Vector3d taskJointAxis(const rm::Joint* joint)
{
    if (const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(joint))
        return revolute->axis;
    if (const auto* prismatic = dynamic_cast<const rm::PrismaticJoint*>(joint))
        return prismatic->axis;
    return Eigen::Vector3d::UnitZ();
}

// The world frame in which the joint moves, before its own value is applied. The joint's current
// value therefore has no influence on it, only those of the joints ahead of it.
Eigen::Isometry3d taskJointFrame(const rm::State& state, const rm::Joint* joint)
{
    return state.linkTransform(joint->parentLink) * joint->origin;
}

// The angle about `axis` from `from` to `to`, else from `fromOther` to
// `toOther` when the first is undefined.
double taskAlignAngle(const Eigen::Vector3d& axis, const Eigen::Vector3d& from, const Eigen::Vector3d& to,
                      const Eigen::Vector3d& fromOther, const Eigen::Vector3d& toOther)
{
    if (const std::optional<double> angle = rm::signedAngle(axis, from, to))
        return *angle;
    // With both pairs undefined the angle is 0, so callers simply apply no turn.
    return rm::signedAngle(axis, fromOther, toOther).value_or(0.0);
}

// 1 when the y axis of the operation's first target frame, placed in the
// simulated cell, points downwards; else 2 (also when it is not a number). The
// same rule as the seam analysis's gravity side; a weld without a station is
// placed through its user frame here.
int taskGravitySide(const WeldOperation& operation, const Simulation& simulation)
{
    // Without targets there is no first frame to test; the answer is then the same as for a y axis
    // that does not point down.
    if (operation.targets().empty())
        return 2;
    const Eigen::Isometry3d first = simulation.userFrameTransform(&operation) * operation.targetFrame(0);
    // Element (2, 1) is the world z component of the frame's y axis. A frame rolled half a turn
    // about a level x axis from upright has -1 there and gives 1; a level y axis has 0 and gives
    // 2.
    return first.linear()(2, 1) < 0.0 ? 1 : 2;
}

bool taskIsGrinding(const Simulation& simulation)
{
    // A simulation without a workcell counts as not grinding.
    const Workcell* cell = simulation.workcell();
    return cell && cell->isGrinding();
}

} // namespace

// With a null operation the object stays unbound: solve() then returns an empty solution, but the
// frame methods and solveWorkpiecePositioner() need setOperation() first.
TaskSpaceKinematics::TaskSpaceKinematics(Simulation* simulation, const WeldOperation* operation)
    : simulation_(simulation)
{
    if (operation)
        setOperation(operation);
}

TaskSpaceKinematics::~TaskSpaceKinematics() = default;

void TaskSpaceKinematics::setOperation(const WeldOperation* operation)
{
    operation_ = operation;
    // A null task puts no restriction on the robot positioner joints; with a task, those it does
    // not control are held in solveManipulatorPositionerJoint().
    task_ = nullptr;
    std::unique_ptr<PositionerIK> solver;
    if (operation) {
        const Project* project = operation->ownerProject();
        task_ = project ? project->taskForRobot(operation->robot()) : nullptr;
        solver = std::make_unique<PositionerIK>(simulation_, operation->station());
    }
    positionerIK_ = std::move(solver);
    // Comes last because it reads the operation just stored. The windows are measured in the
    // simulated state as it is now and are not refreshed until the next call.
    updateJointWindows();
}

Eigen::Isometry3d TaskSpaceKinematics::wireTransform(double stickOut) const
{
    const WorkcellTool* tool = operation_ ? operation_->tool() : nullptr;
    if (!tool || !tool->wireJoint)
        return Eigen::Isometry3d::Identity();
    // The joint value is the stick-out less 2, so a stick-out of 15 gives 13. solveChecked() puts
    // the same value on the wire joint, and the two must stay in step.
    return tool->wireJoint->origin * tool->wireJoint->transform(Eigen::VectorXd::Constant(1, stickOut - 2.0));
}

Eigen::VectorXd TaskSpaceKinematics::solveWorkpiecePositioner(double fraction, double rotation1, double rotation2,
                                                              const Eigen::VectorXd& values)
{
    // Needs a bound operation, since the solver exists only then. The result is ordered for the
    // station's positioner group, to which solveChecked() applies it.
    return positionerIK_->solve(fraction, rotation1, rotation2, values, operation_);
}

// --- the tool frame

Eigen::Isometry3d TaskSpaceKinematics::wheelPathFrame(double fraction) const
{
    Eigen::Isometry3d frame = operation_->smoothedFrame(fraction, false);
    const ProcessSettings* settings = operation_->processSettings();
    // The heading is carried over from the path start only in orientation mode 0. At fraction 0
    // the frame is itself the start, so there is nothing to align.
    if (settings && fraction != 0.0 && operation_->keepsStartOrientation()
        && settings->values.wheelOrientationMode == 0) {
        const Eigen::Isometry3d start = operation_->smoothedFrame(0.0, false);
        const Eigen::Matrix3d r = frame.linear();
        const Eigen::Matrix3d s = start.linear();
        // The turn is about the frame's own z, so the wheel path's normal is kept and only x and y
        // swing towards the start's. The y axes serve when the x axes give no angle.
        frame.rotate(Eigen::AngleAxisd(taskAlignAngle(r.col(2), r.col(0), s.col(0), r.col(1), s.col(1)),
                                       Eigen::Vector3d::UnitZ()));
    }
    return frame;
}

// The result is relative to the operation's user frame; solveChecked() puts the world transform in
// front. Rotations are applied on the right, so each one turns about the axes left by the one
// before, and swapping them changes the pose.
Eigen::Isometry3d TaskSpaceKinematics::toolFrame(double fraction, const TaskSpaceConfig& config) const
{
    const ProcessSettings* settings = operation_->processSettings();
    if (!taskIsGrinding(*simulation_)) {
        Eigen::Isometry3d frame = operation_->smoothedFrame(fraction, false);
        double work = config.workAngle;
        const WorkcellStation* station = operation_->station();
        // The work angle changes sign only when gravity decides, the station has no positioner and
        // the gravity side is 2; 0.2 then becomes -0.2.
        if (settings && settings->values.workAngleByGravity && (!station || !station->positionerGroup)
            && taskGravitySide(*operation_, *simulation_) == 2)
            work = -config.workAngle;
        frame.rotate(Eigen::AngleAxisd(work, Eigen::Vector3d::UnitX()));
        frame.rotate(Eigen::AngleAxisd(config.travelAngle, Eigen::Vector3d::UnitY()));
        frame.rotate(Eigen::AngleAxisd(config.torchRotation, Eigen::Vector3d::UnitZ()));
        // Done after the rotations so the retreat follows the tilted tool axis. A stick-out of 15
        // with an axial offset of 2 puts the frame 17 back along its z.
        frame.translate(Eigen::Vector3d(0.0, 0.0, -(config.stickOut + config.axialOffset)));
        return frame;
    }

    Eigen::Isometry3d frame = wheelPathFrame(fraction);
    frame.translate(Eigen::Vector3d(0.0, 0.0, -config.axialOffset));
    // These stand in when the operation has no process settings: equal diameters and no cone,
    // which makes beta 0 and the offset below simply the stick-out plus a radius of 100.
    double outer = 200.0;
    double inner = 200.0;
    double thickness = 10.0;
    double cone = 0.0;
    double contact = config.contactAngle;
    if (settings) {
        outer = settings->values.wheelValues[0];
        // Capping the inner diameter at the outer one keeps the radial width from going negative,
        // which would tip beta past a right angle.
        inner = std::min(outer, settings->values.wheelValues[1]);
        thickness = settings->values.wheelValues[2];
        cone = settings->values.wheelValue;
        // Mode 1 keeps only the sign of the requested angle and picks the opposite quarter turn:
        // 0.3 gives -90 degrees, and 0 counts as positive. Modes 2 and 3 ignore the request; other
        // modes use it as given.
        switch (settings->values.wheelOrientationMode) {
        case 1:
            contact = config.contactAngle >= 0.0 ? -taskPi / 2.0 : taskPi / 2.0;
            break;
        case 2:
            contact = taskPi / 2.0;
            break;
        case 3:
            contact = -taskPi / 2.0;
            break;
        default:
            break;
        }
    }
    // Taken before the tilts, so it runs along the untilted z and the work and travel angles pivot
    // about the shifted point.
    frame.translate(Eigen::Vector3d(0.0, 0.0, -1.0));
    frame.rotate(Eigen::AngleAxisd(config.workAngle, Eigen::Vector3d::UnitX()));
    frame.rotate(Eigen::AngleAxisd(config.travelAngle, Eigen::Vector3d::UnitY()));
    const double radial = (outer - inner) / 2.0;
    // The slope of the wheel's edge face. Diameters 200 and 180 with a cone of 10 give a radial
    // width of 10 and 45 degrees; a flat wheel gives atan2(0, 0), which is 0.
    const double beta = std::atan2(cone, radial);
    // The tilt axis lies in the xy plane at right angles to the contact direction, so the frame
    // leans towards the contact side; for contact 0 it is the y axis.
    frame.rotate(Eigen::AngleAxisd(beta, Eigen::Vector3d(-std::sin(contact), std::cos(contact), 0.0)));
    // The contact turn below is needed only to find the direction of the offset. The orientation
    // is saved here and put back afterwards, so that turn moves the frame without spinning the
    // tool.
    const Eigen::Matrix3d kept = frame.linear();
    frame.rotate(Eigen::AngleAxisd(contact, Eigen::Vector3d::UnitZ()));
    // The offset is measured from the middle of the sloped face. For diameters 200 and 180, cone
    // 10 and no stick-out, a is 95, the mean of the radii 100 and 90, and b is 5; stick-out adds
    // distance along the slope's normal.
    const double a = std::cos(beta) * config.stickOut + (outer - radial) / 2.0;
    const double b = std::sin(beta) * config.stickOut + cone / 2.0;
    frame.translation() += a * frame.linear().col(0) + b * frame.linear().col(2);
    frame.linear() = kept;

    double rho = config.torchRotation;
    if (operation_->keepsStartOrientation() && fraction > 0.0) {
        // Away from the start the spin is whatever lines the x axis up with the start's. The
        // requested torch rotation still counts, because the start frame is built with it. The
        // recursion ends after one step, as fraction 0 does not enter this branch.
        const Eigen::Isometry3d start = toolFrame(0.0, config);
        const Eigen::Matrix3d r = frame.linear();
        const Eigen::Matrix3d s = start.linear();
        rho = taskAlignAngle(r.col(2), r.col(0), s.col(0), r.col(1), s.col(1));
    }
    frame.rotate(Eigen::AngleAxisd(rho, Eigen::Vector3d::UnitZ()));
    frame.translate(Eigen::Vector3d(0.0, 0.0, -thickness));
    return frame;
}

// --- manipulator positioner placement

void TaskSpaceKinematics::updateJointWindows()
{
    // Existing windows are left alone here. solveChecked() looks windows up only with a robot, a
    // tool and a positioner group all present.
    if (!operation_ || !operation_->robot() || !operation_->tool() || !operation_->robot()->positionerGroup)
        return;
    jointWindows_.clear();
    const WorkcellRobot* robot = operation_->robot();
    const rm::State& state = simulation_->state();
    double reach = 0.0;
    if (robot->manipulator) {
        const std::vector<rm::Joint*>& joints = robot->manipulator->activeJoints;
        const auto origin = [&](const rm::Link* link) { return state.linkTransform(link).translation(); };
        // Measures the stretches between the second, third and fifth joints. A shorter arm
        // contributes only its flange to TCP distance.
        if (joints.size() >= 5) {
            reach += (origin(joints[1]->childLink) - origin(joints[2]->childLink)).norm();
            reach += (origin(joints[2]->childLink) - origin(joints[4]->childLink)).norm();
        }
        if (robot->flange && operation_->tool()->tcp)
            reach += (origin(robot->flange) - origin(operation_->tool()->tcp)).norm();
    }
    // A revolute joint may miss its configured range by 45 degrees, a prismatic one by the arm's
    // reach: stretches of 600, 700 and 300 give 1600. Within that the joint is set to the range's
    // edge, because the arm may still cover the rest.
    for (const rm::Joint* joint : robot->positionerGroup->activeJoints)
        jointWindows_[joint] = joint->isRevolute() ? taskPi / 4.0 : reach;
}

// Places one joint so that the arm's base or shoulder faces the goal, with `value` as an offset on
// top. Points are in world coordinates. The caller must have zeroed this joint and placed those
// ahead of it, since the correction is measured from the current state. Only this joint is
// written, and only on success.
bool TaskSpaceKinematics::solveManipulatorPositionerJoint(rm::State& state, const rm::Joint* joint, double value,
                                                          const Eigen::Isometry3d& startUserFrame,
                                                          const Eigen::Vector3d& target,
                                                          const Eigen::Vector3d& operationStart) const
{
    const WorkcellRobot* robot = operation_->robot();
    const std::vector<rm::Joint*>& arm = robot->manipulator->activeJoints;
    const Eigen::Vector3d base = state.linkTransform(robot->manipulator->rootLink).translation();
    Eigen::Vector3d shoulder = base;
    if (arm.size() >= 2) {
        const Eigen::Isometry3d f0 = taskJointFrame(state, arm[0]);
        const Eigen::Isometry3d f1 = taskJointFrame(state, arm[1]);
        const Eigen::Vector3d a0 = (f0.linear() * taskJointAxis(arm[0])).normalized();
        // The base is moved along the first joint's axis to the level of the second joint. With a
        // vertical axis, a base at the origin and the second joint at (150, 0, 450), the shoulder
        // is (0, 0, 450), whatever the first joint's angle.
        shoulder = base + (f1.translation() - base).dot(a0) * a0;
    }
    const Eigen::Isometry3d frame = taskJointFrame(state, joint);
    const Eigen::Vector3d axis = frame.linear() * taskJointAxis(joint);

    const ManipulatorPositionerSettings* settings = operation_->manipulatorPositionerSettings();
    const PositionerJointSetting setting = settings ? settings->jointSetting(joint->name) : PositionerJointSetting{};
    // The joint sets and maps are keyed by non-const pointers; the joint is only looked up, not
    // modified.
    auto* key = const_cast<rm::Joint*>(joint);

    // A held joint aims at the operation's mean position instead of the current target, so
    // progress along the path does not by itself move it.
    bool hold = setting.mode == 1 || (task_ && !task_->controlledJoints.contains(key))
                || robot->customPositionerJoints.contains(key) || robot->discretePositionerJoints.contains(key)
                || setting.snap;
    if (!hold && joint->isPrismatic()) {
        const WeldTargets& targets = operation_->targets();
        hold = true;
        // A prismatic joint follows the path only if some target lies more than 200 from the first
        // one along its axis. Offsets of 0, 150 and 250 qualify; a single target does not. The
        // start user frame is used so the choice stays the same for every position along the path.
        for (std::size_t k = targets.size(); k-- > 1;) {
            const Eigen::Vector3d along = startUserFrame.linear() * (targets[k].position - targets[0].position);
            if (std::abs(along.dot(axis)) > 200.0) {
                hold = false;
                break;
            }
        }
    }
    const Eigen::Vector3d goal = hold ? operationStart : target;
    const Eigen::Vector3d from = setting.relative ? base : shoulder;

    double delta = 0.0;
    if (joint->isPrismatic()) {
        // Only the part along the axis counts: going from x = 100 to x = 900 on an x axis gives
        // 800.
        delta = (goal - from).dot(axis);
    } else if (joint->isRevolute()) {
        Eigen::Vector3d u = from - frame.translation();
        Eigen::Vector3d v = goal - frame.translation();
        // Within 100 of the joint's origin a small shift would swing the direction widely, so the
        // joint gets no correction.
        if (u.norm() >= 100.0 && v.norm() >= 100.0) {
            // Both directions are flattened into the plane of rotation. One that lies along the
            // axis becomes zero and is left unnormalised, which makes the angle 0.
            u -= u.dot(axis) * axis;
            v -= v.dot(axis) * axis;
            if (u.squaredNorm() > 0.0)
                u.normalize();
            if (v.squaredNorm() > 0.0)
                v.normalize();
            delta = std::atan2(u.cross(v).dot(axis), u.dot(v));
        }
    } else {
        // solve() does not catch this type, so it reaches the caller.
        throw std::runtime_error("unknown joint type");
    }

    // Mode 2 takes the configured value and ignores the caller's. If it is relative the correction
    // is added, so 500 with a correction of 300 gives 800.
    double x = setting.mode == 2 ? (setting.relative ? setting.value + delta : setting.value) : value + delta;
    const auto windowEntry = jointWindows_.find(joint);
    if (windowEntry == jointWindows_.end())
        throw std::out_of_range("no window for manipulator positioner joint '" + joint->name + "'");
    const double window = windowEntry->second;
    // The grid starts at the minimum: with minimum 100 and step 50, 237 becomes 250. Snapping
    // precedes the range test, so a range edge can still replace the grid value.
    if (setting.snap && setting.step > 0.0)
        x = std::round((x - setting.minimum) / setting.step) * setting.step + setting.minimum;
    if (setting.mode != 2) {
        // Relative bounds move along with the correction. With minimum 0 and window 1600, -300 is
        // raised to 0 while -2000 fails the solve.
        if (setting.hasMinimum) {
            const double m = setting.minimum + (setting.relative ? delta : 0.0);
            if (m > x) {
                if (m - x > window)
                    return false;
                x = m;
            }
        }
        if (setting.hasMaximum) {
            const double m = setting.maximum + (setting.relative ? delta : 0.0);
            if (x > m) {
                if (x - m > window)
                    return false;
                x = m;
            }
        }
    }
    if (const auto it = robot->discretePositionerJoints.find(key);
        it != robot->discretePositionerJoints.end() && !it->second.empty()) {
        // The nearest listed position wins, and the earlier one on a tie: 740 among 0, 500 and
        // 1000 gives 500.
        double best = std::abs(it->second.front() - x);
        double nearest = it->second.front();
        for (double p : it->second) {
            if (std::abs(p - x) < best) {
                best = std::abs(p - x);
                nearest = p;
            }
        }
        x = nearest;
    }
    if (!joint->isWithinLimits(0, x))
        return false;
    state.setJointPosition(joint, 0, x);
    return true;
}

// --- solving

TaskSpaceSolution TaskSpaceKinematics::solve(rm::State& state, const TaskSpaceConfig& config)
{
    static const rm::ProfilerScope scope("TaskSpaceKinematics::solve");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    try {
        // Missing windows surface as std::out_of_range and become an empty solution here; other
        // exceptions pass through.
        return solveChecked(state, config);
    } catch (const std::out_of_range& missing) {
        TAMSOR_LOG(error) << "Could not solve task-space kinematics: " << missing.what();
        return {};
    }
}

TaskSpaceSolution TaskSpaceKinematics::solveChecked(rm::State& state, const TaskSpaceConfig& config)
{
    TaskSpaceSolution result;
    if (!operation_ || !operation_->robot() || !operation_->tool())
        return result;
    const WorkcellStation* station = operation_->station();
    if (!station) {
        TAMSOR_LOG(error) << "Cannot solve task-space kinematics for operation '" << operation_->name()
                          << "': it lies on no work station";
        return result;
    }
    const WorkcellRobot* robot = operation_->robot();
    const WorkcellTool* tool = operation_->tool();
    const rm::JointGroup* group = robot->manipulator;
    const ProcessSettings* process = operation_->processSettings();
    const WorkpiecePositionerSettings* workpiece = operation_->workpiecePositionerSettings();
    const rm::JointGroup* stationGroup = station->positionerGroup;
    if (!group)
        return result;

    // Caller mistakes: value vectors that do not cover their joints.
    if (stationGroup && positionerIK_) {
        // Explicit values are needed for every active joint of the station, otherwise only for
        // those the positioner solver leaves free. Extra values are accepted.
        const auto needed =
            static_cast<Eigen::Index>(config.workpiecePositionerExplicit ? stationGroup->activeJoints.size()
                                                                         : positionerIK_->freeJoints().size());
        if (config.workpiecePositionerValues.size() < needed) {
            TAMSOR_LOG(error) << "Cannot solve task-space kinematics: " << config.workpiecePositionerValues.size()
                              << " workpiece positioner values for " << needed << " joints";
            return result;
        }
    }
    if (robot->positionerGroup) {
        const std::vector<rm::Joint*>& joints = robot->positionerGroup->activeJoints;
        for (std::size_t i = 0; i < joints.size(); ++i) {
            if (static_cast<Eigen::Index>(i) >= config.manipulatorPositionerValues.size()) {
                TAMSOR_LOG(error) << "Cannot solve task-space kinematics: " << config.manipulatorPositionerValues.size()
                                  << " manipulator positioner values for " << joints.size() << " joints";
                return result;
            }
        }
    }

    if (stationGroup) {
        if (positionerIK_->kind() == PositionerIK::Invalid) {
            TAMSOR_LOG(error) << "Attempting to solve kinematics with invalid workpiece positioner type, "
                              << "workpiece positioners can have maximum 2 revolute joints to solve for "
                                 "(prismatic "
                              << "joints are unlimited).";
            return result;
        }
        // The station is first put at the path start, because the start pose below is read from
        // the state. It is moved to the requested position afterwards.
        state.setGroupPositions(stationGroup,
                                solveWorkpiecePositioner(0.0, config.workpieceRotation1, config.workpieceRotation2,
                                                         config.workpiecePositionerValues));
    }
    const Eigen::Isometry3d startFrame = simulation_->userFrameTransform(operation_, state);
    TaskSpaceConfig unrotated = config;
    unrotated.torchRotation = 0.0;
    unrotated.contactAngle = 0.0;
    const Eigen::Isometry3d start = startFrame * toolFrame(0.0, unrotated);

    const bool grinding = taskIsGrinding(*simulation_);
    // Decides where the torch rotation is applied: inside the path frame by toolFrame(), or in the
    // world after the heading has been matched to the start.
    const bool inside =
        grinding || (process && (process->values.torchRotationLimited || process->values.torchRotationInPathFrame))
        || !operation_->keepsStartOrientation();
    double mirror = 1.0;
    // In rotation mode 1 the sign flips when the start pose's y axis points down in the world.
    if (process && process->values.torchRotationMode == 1 && start.linear().col(1).z() < 0.0)
        mirror = -1.0;
    TaskSpaceConfig rotated = config;
    // Zero in the other case, because the rotation is then added to the world pose below and would
    // otherwise count twice.
    rotated.torchRotation = inside ? config.torchRotation * mirror : 0.0;
    const Eigen::Isometry3d tool0 = toolFrame(config.alongPath, rotated);

    if (stationGroup) {
        if (config.workpiecePositionerExplicit)
            state.setGroupPositions(stationGroup, config.workpiecePositionerValues);
        else
            state.setGroupPositions(stationGroup, solveWorkpiecePositioner(config.alongPath, config.workpieceRotation1,
                                                                           config.workpieceRotation2,
                                                                           config.workpiecePositionerValues));
        if (workpiece) {
            const std::vector<rm::Joint*>& joints = stationGroup->activeJoints;
            for (std::size_t i = 0; i < joints.size() && i < workpiece->jointModes.size(); ++i) {
                const PositionerJointSetting& setting = workpiece->jointModes[i];
                // Modes 2 and 3 must land within their configured range, bounds included; unlike
                // the robot positioner joints, they are not pulled back to the edge.
                if (setting.mode != 2 && setting.mode != 3)
                    continue;
                const double value = state.jointPosition(joints[i], 0);
                if (value < setting.minimum || value > setting.maximum)
                    return result;
            }
        }
    }
    // Read again because the station has moved since the start frame was taken.
    const Eigen::Isometry3d userFrame = simulation_->userFrameTransform(operation_, state);
    Eigen::Isometry3d pose = userFrame * tool0;
    if (!inside) {
        if (config.alongPath > 0.0) {
            const Eigen::Matrix3d r = pose.linear();
            const Eigen::Matrix3d s = start.linear();
            // Turns the tool about its own z until its heading matches the start's. If the path
            // has swung it by 90 degrees, this takes the 90 back before the requested torch
            // rotation is added.
            pose.rotate(Eigen::AngleAxisd(taskAlignAngle(r.col(2), r.col(0), s.col(0), r.col(1), s.col(1)),
                                          Eigen::Vector3d::UnitZ()));
        }
        pose.rotate(Eigen::AngleAxisd(config.torchRotation, Eigen::Vector3d::UnitZ()));
    }
    if (grinding) {
        if (!process)
            return result;
        rm::ToolWheel wheel = state.toolWheel;
        wheel.outerDiameter = process->values.wheelValues[0];
        wheel.edgeDiameter = process->values.wheelValues[1];
        wheel.width = process->values.wheelValues[2];
        wheel.edgeWidth = process->values.wheelValue;
        // Set before the inverse kinematics and the validity check, so both see the state with
        // this operation's wheel.
        state.setToolWheel(wheel);
    }
    // From here on a failed solve still reports the pose it was aiming for.
    result.toolPose = pose;

    if (robot->positionerGroup) {
        const std::vector<rm::Joint*>& joints = robot->positionerGroup->activeJoints;
        // Zeroing every joint first makes each correction an absolute joint value and removes any
        // influence of the state passed in.
        for (const rm::Joint* joint : joints)
            state.setJointPosition(joint, 0, 0.0);
        const Eigen::Vector3d operationStart = (userFrame * operation_->meanFrame()).translation();
        for (std::size_t i = 0; i < joints.size(); ++i) {
            const double value = config.manipulatorPositionerValues[static_cast<Eigen::Index>(i)];
            // A flag list shorter than the joints means the rest are solved. Explicit values skip
            // the positioner settings and need only respect the joint limits.
            if (i < config.manipulatorPositionerExplicit.size() && config.manipulatorPositionerExplicit[i]) {
                if (!joints[i]->isWithinLimits(0, value))
                    return result;
                state.setJointPosition(joints[i], 0, value);
            } else if (!solveManipulatorPositionerJoint(state, joints[i], value, startFrame, pose.translation(),
                                                        operationStart)) {
                return result;
            }
        }
    }

    const auto* kinematics = dynamic_cast<const rm::ManipulatorKinematics*>(group->kinematics.get());
    // The free joint's value comes from the caller and is set before the arm is solved. A group
    // without kinematics of this kind skips the step.
    if (kinematics && kinematics->freeJoint())
        state.setJointPosition(kinematics->freeJoint(), 0, config.freeJointValue);

    Eigen::VectorXd seed = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(group->variableCount));
    Eigen::Index at = 0;
    for (const rm::Joint* joint : group->activeJoints) {
        for (std::size_t v = 0; v < joint->variableCount() && at < seed.size(); ++v, ++at) {
            const auto [lower, upper] = joint->limits(v);
            // Seeding with the middle of each range, such as 90 for -170 to 350, keeps the seed
            // independent of the arm's previous position.
            seed[at] = (lower + upper) / 2.0;
        }
    }
    if (!tool->tcp
        || !state.setFromInverseKinematics(group, tool->tcp, pose, static_cast<unsigned>(config.configuration), seed))
        return result;

    for (const auto& [joint, angle] : config.referenceAngles) {
        if (workpiece && stationGroup) {
            const std::vector<rm::Joint*>& joints = stationGroup->activeJoints;
            const auto it = std::find(joints.begin(), joints.end(), joint);
            const auto index = static_cast<std::size_t>(it - joints.begin());
            // Station joints in mode 1 keep their value as set.
            if (it != joints.end() && index < workpiece->jointModes.size() && workpiece->jointModes[index].mode == 1)
                continue;
        }
        // Shifts by whole turns towards the reference: 170 degrees with a reference of -180
        // becomes -190. The pose stays the same, but limits may not hold, so this must precede the
        // validity check.
        state.setJointPosition(joint, 0, rm::closestEquivalentAngle(state.jointPosition(joint, 0), angle));
    }
    if (tool->wireJoint)
        state.setJointPosition(tool->wireJoint, 0, config.stickOut - 2.0);
    result.valid = simulation_->planningContext()->isStateValid(state);
    return result;
}

} // namespace tamsor

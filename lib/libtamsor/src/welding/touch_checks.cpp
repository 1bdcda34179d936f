/*
 * Chooses the link, frame, paddings and collision matrix for a sensing move from the sensing kind
 * and the tool, and judges whether a touch layout and its weld are fit for sensing. The laser
 * tests come first in the chain: link choice, occlusion handling and both collision matrices rest
 * on them. Layout validation asks each group for its own validity before it looks at enabled
 * points and their directions. Availability climbs from a weld to its parents, and one set of
 * visited records is handed through that recursion to end it. Nothing is stored between calls;
 * results depend on the arguments and the objects they point to.
 */
#include "welding/touch_checks.h"

#include "welding/padding_maps.h"
#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"

#include "log/log.h"
#include "workcell/workcell.h"

#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/planning/planning_context.h"
#include "rm/util/angles.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tamsor {

namespace {

// A group's point index that names no point of `count`: -1, negative or past
// the end.
bool touchIndexMissing(std::int64_t index, std::optional<std::size_t> count)
{
    if (index < 0)
        return true;
    // Without a count just the sign can be judged. The cast is sound because negative indices have
    // already returned.
    return count && static_cast<std::uint64_t>(index) >= *count;
}

bool touchPointEnabled(const TouchPoints& points, std::int64_t index)
{
    // The index test has to come first, as it keeps the element access inside the points.
    return !touchIndexMissing(index, points.size()) && points[static_cast<std::size_t>(index)].enabled;
}

void setTouchLinkChecked(rm::AllowedCollisionMatrix& matrix, const rm::Link* link, bool checked)
{
    matrix.setLinkEnabled(link, checked);
}

// Works on a copy, so the planning context keeps its own matrix. Without a manipulator or root
// link the list stays as the caller passed it; both callers pass it empty, and their loops then
// change nothing.
rm::AllowedCollisionMatrix sensingMatrixBase(const rm::PlanningContext& context, const WorkcellRobot& robot,
                                             std::vector<rm::Link*>& below)
{
    rm::AllowedCollisionMatrix matrix = context.collisionMatrix;
    if (robot.manipulator && robot.manipulator->rootLink)
        below = robot.manipulator->rootLink->descendants();
    return matrix;
}

void allowOcclusionAgainstTool(std::int32_t kind, rm::AllowedCollisionMatrix& matrix, const WorkcellRobot& robot,
                               const WorkcellTool& tool)
{
    if (!usesLaser(kind, tool) || !robot.flange)
        return;
    const rm::Link* occlusion = laserOcclusionLink(kind, tool);
    if (!occlusion)
        return;
    // The pairs are switched off one by one, so the occlusion link is still checked against the
    // workpiece and the rest of the cell.
    for (const rm::Link* link : robot.flange->descendants())
        matrix.setEnabled(occlusion, link, false);
}

} // namespace

// The kind alone is not enough: a laser kind on a tool without that laser counts as no laser, and
// the functions below then fall back to the plain TCP.
bool usesLaser1d(std::int32_t kind, const WorkcellTool& tool)
{
    return kind == 1 && tool.hasLaser1d();
}

bool usesLaser2d(std::int32_t kind, const WorkcellTool& tool)
{
    return kind == 2 && tool.hasLaser2d();
}

bool usesLaser(std::int32_t kind, const WorkcellTool& tool)
{
    return usesLaser1d(kind, tool) || usesLaser2d(kind, tool);
}

rm::Link* laserOcclusionLink(std::int32_t kind, const WorkcellTool& tool)
{
    // The sensor is dereferenced on the strength of usesLaser, so hasLaser1d and hasLaser2d may be
    // true only for a tool whose laserSensor is set.
    return usesLaser(kind, tool) ? tool.laserSensor->occlusionLink : nullptr;
}

rm::Link* sensingLink(std::int32_t kind, const WorkcellTool& tool, bool occlusion)
{
    // Without a laser TCP even a request for the occlusion link gets the plain TCP. With one, the
    // occlusion link is returned as it is, null included.
    if (usesLaser(kind, tool) && tool.laserSensor->laserTcp)
        return occlusion ? tool.laserSensor->occlusionLink : tool.laserSensor->laserTcp;
    return tool.tcp;
}

Eigen::Isometry3d sensingFrame(std::int32_t kind, const WorkcellTool& tool, const rm::State& state)
{
    Eigen::Isometry3d frame = state.linkTransform(tool.tcp);
    // Only the rotation is replaced; the origin stays at the TCP.
    if (usesLaser(kind, tool) && tool.laserSensor->laserTcp)
        frame.linear() = state.linkTransform(tool.laserSensor->laserTcp).linear();
    return frame;
}

double sensingClearance(double value)
{
    // The floor of 15 holds for values up to 5: 3 gives 15, while 8 gives 18.
    return std::max(value + 10.0, 15.0);
}

rm::CollisionRequest sensingPaddings(std::int32_t kind, const WorkcellRobot& robot, const WorkcellTool& tool,
                                     const WorkcellStation* station)
{
    rm::CollisionRequest request;
    const WorkcellPlanningParameters& parameters = tool.planningParameters;
    PaddingMap map;
    switch (kind) {
    case 1:
        map = sensePaddingsType1(parameters, &robot, &tool, station);
        break;
    case 2:
        map = sensePaddingsType2(parameters, &robot, &tool, station);
        break;
    case 3:
        map = sensePaddingsType3(parameters, &robot, &tool, station);
        break;
    // Kind 0 has no case of its own and takes these paddings, as does a kind outside 1 to 3.
    default:
        map = defaultSensePaddings(parameters, &robot, &tool, station);
        break;
    }
    request.padding.insert(map.begin(), map.end());
    return request;
}

rm::AllowedCollisionMatrix tipOnlyCollisionMatrix(std::int32_t kind, const rm::PlanningContext& context,
                                                  const WorkcellRobot& robot, const WorkcellTool& tool)
{
    std::vector<rm::Link*> below;
    rm::AllowedCollisionMatrix matrix = sensingMatrixBase(context, robot, below);
    const rm::Link* occlusion = laserOcclusionLink(kind, tool);
    for (const rm::Link* link : below) {
        // Nozzle and wire are left alone rather than switched on, so they keep the entries they
        // have in the context's matrix.
        if (link != tool.nozzle && link != tool.wireLink)
            setTouchLinkChecked(matrix, link, false);
        // Has to follow the test above, which has just switched the occlusion link off along with
        // the other links. For kinds without a laser the occlusion link is null and nothing
        // matches.
        if (link == occlusion)
            setTouchLinkChecked(matrix, link, true);
    }
    // Comes after the loop so that the exceptions for single pairs have the last word over the
    // settings for whole links.
    allowOcclusionAgainstTool(kind, matrix, robot, tool);
    return matrix;
}

rm::AllowedCollisionMatrix tipFreeCollisionMatrix(std::int32_t kind, const rm::PlanningContext& context,
                                                  const WorkcellRobot& robot, const WorkcellTool& tool)
{
    std::vector<rm::Link*> below;
    rm::AllowedCollisionMatrix matrix = sensingMatrixBase(context, robot, below);
    const rm::Link* occlusion = laserOcclusionLink(kind, tool);
    const bool laser2d = usesLaser2d(kind, tool);
    for (const rm::Link* link : below) {
        if (link == occlusion)
            setTouchLinkChecked(matrix, link, true);
        // The remaining links keep their entries from the context's matrix, and so do nozzle and
        // wire with a two-dimensional laser.
        if (!laser2d && (link == tool.nozzle || link == tool.wireLink))
            setTouchLinkChecked(matrix, link, false);
    }
    allowOcclusionAgainstTool(kind, matrix, robot, tool);
    return matrix;
}

Eigen::Isometry3d nozzleContactPose(std::int32_t kind, const WorkcellTool& tool, const Eigen::Isometry3d& pose,
                                    const Eigen::Vector3d& direction)
{
    if (kind != 3 || !tool.nozzleTouchSense)
        return pose;
    const Eigen::Vector3d z = pose.linear().col(2);
    // Crossing twice with z leaves the part of the direction that is square to the tool axis. If
    // the direction runs along z, both products are zero, the norm tests avoid dividing by zero,
    // and just the shift along z remains.
    Eigen::Vector3d m = z.cross(direction);
    if (m.norm() > 0.0)
        m.normalize();
    Eigen::Vector3d u = m.cross(z);
    if (u.norm() > 0.0)
        u.normalize();
    // Turns u against the direction, so that subtracting it below moves the pose towards the
    // direction. With z = (0, 0, 1), direction (1, 0, 0), tip distance 5 and radius 8, u becomes
    // (-1, 0, 0) and the pose moves by (8, 0, 5).
    if (u.dot(direction) > 0.0)
        u = -u;
    Eigen::Isometry3d result = pose;
    result.translation() += tool.nozzleTouchSense->nozzleTipTcpDistance * z;
    result.translation() -= tool.nozzleTouchSense->nozzleTipRadius * u;
    return result;
}

double touchDirectionTolerance(double sensingLength)
{
    // A length of 10 gives 0.05; from 25 upwards the floor of 0.02 holds.
    return std::max(0.5 / sensingLength, 0.02);
}

// Returns 0 for a valid group, 1 without calibration settings, and 2, 3 or 4 for the first missing
// point among a, b and c. Indices 4, -1 and 2 with six points give 3. These numbers are separate
// from TouchLayoutCode. Without an operation all three points are required.
std::int32_t TouchGroup::validity(const Weld* operation, std::optional<std::size_t> pointCount) const
{
    const auto missing = [&](std::size_t slot) { return touchIndexMissing(pointIndices[slot], pointCount); };
    const auto report = [&](std::size_t slot, char name) {
        if (pointIndices[slot] == -1)
            TAMSOR_LOG(debug) << "Touch group not valid (" << name << " = -1)";
        else
            TAMSOR_LOG(debug) << "Touch group not valid (" << name << " = " << pointIndices[slot] << " of "
                              << (pointCount ? *pointCount : 0) << " points)";
        return static_cast<std::int32_t>(slot + 2);
    };
    if (operation) {
        // A weld with a parent passes before its indices are looked at, so a result of 0 does not
        // prove that they are in range.
        if (operation->parentWeld())
            return 0;
        const CalibrationSettings* calibration = operation->calibrationSettings();
        if (!calibration)
            return 1;
        // The two-dimensional laser needs just the first point.
        if (calibration->values.kind == 2)
            return missing(0) ? report(0, 'a') : 0;
    }
    static constexpr char names[] = {'a', 'b', 'c'};
    for (std::size_t slot = 0; slot < 3; ++slot) {
        if (missing(slot))
            return report(slot, names[slot]);
    }
    return 0;
}

// Solves for the robot state that puts the sensing link on the touch point, keeping the
// orientation the link has in the seed state. Gives nothing for a disabled point, an empty motion,
// an incomplete cell or an unreachable target.
std::optional<rm::State> TouchPoint::touchState(const Weld& operation, const TouchPlan& plan) const
{
    if (!enabled || !motion || motion->empty())
        return std::nullopt;
    const WorkcellRobot* robot = operation.robot();
    const WorkcellTool* tool = operation.tool();
    const UserFrame* frame = operation.userFrame();
    if (!robot || !tool || !frame || !frame->station() || !frame->station()->tcp || !robot->manipulator)
        return std::nullopt;
    // An index past the motion seeds from its last waypoint rather than
    // reading outside it.
    const std::size_t seedIndex = std::min<std::size_t>(stateIndex, motion->size() - 1);
    rm::State state = motion->waypoint(seedIndex).state;
    const Eigen::Vector3d local = plan.sensingKind == 2 ? start : endPoint();
    const rm::Link* link = tool->tcp;
    // The laser kinds place the laser TCP on the point and have no fallback: without a sensor or
    // its TCP there is no touch state.
    if (plan.sensingKind == 1 || plan.sensingKind == 2)
        link = tool->laserSensor ? tool->laserSensor->laserTcp : nullptr;
    if (!link)
        return std::nullopt;
    // Touch points are given in the user frame, which hangs on the station's TCP link. The station
    // is taken as it stands in the seed state, so a moved station carries the points along.
    const Eigen::Isometry3d points = state.linkTransform(frame->station()->tcp) * frame->transform();
    Eigen::Isometry3d target = state.linkTransform(link);
    target.translation() = points * local;
    if (state.setFromInverseKinematics(robot->manipulator, link, target))
        return state;
    TAMSOR_LOG(error) << "Kinematic failure calculating touch state in '" << operation.name() << "' to "
                      << "touch point " << local.transpose() << " with type " << type;
    return std::nullopt;
}

// Checks run in a fixed order and the first failure decides the code, so a layout with several
// faults reports just one of them.
std::int32_t validateTouchLayout(const Weld& operation, const TouchLayout& layout)
{
    const TouchPoints& points = layout.points;
    if (layout.groups.empty())
        return touchLayoutNoGroups;
    if (points.empty())
        return touchLayoutNoPoints;
    const CalibrationSettings* calibration = operation.calibrationSettings();
    if (!calibration)
        return touchLayoutInvalidGroup;
    const CalibrationValues& values = calibration->values;
    const std::int32_t kind = values.kind;
    const SensingOptions* block = nullptr;
    if (kind == 0 || kind == 3)
        block = &values.touchOptions;
    else if (kind == 1)
        block = &values.laserOptions;
    // Refusing full groups takes precedence: with both options set, full groups are refused and
    // none is required.
    const bool refuseFull = block && block->firstOption;
    const bool needFull = block && !refuseFull && block->secondOption;
    const std::int32_t mode = needFull ? block->mode : 2;
    // Mode 1 is satisfied by a single full group of type 0 or 2 anywhere in the layout, so its
    // verdict has to wait until the loop is done. The other modes are judged group by group.
    bool pending = mode == 1;
    const double sensingLength = values.values[0];
    const double tolerance = touchDirectionTolerance(sensingLength);

    for (const TouchGroup& group : layout.groups) {
        const std::int64_t a = group.pointIndices[0];
        const std::int64_t b = group.pointIndices[1];
        const std::int64_t c = group.pointIndices[2];
        if (group.validity(&operation, points.size()) != 0)
            return touchLayoutInvalidGroup;
        if (kind == 2) {
            // The second point is optional for this kind, but one that is named must exist and be
            // enabled. Neither directions nor full groups matter here.
            if (!touchPointEnabled(points, a) || (b != -1 && !touchPointEnabled(points, b)))
                return touchLayoutInvalidGroup;
            continue;
        }
        // The look-back is capped at 20: a sensing length of 12 gives 12, one of 30 gives 20.
        const double lookBack = group.lookBack ? std::min(sensingLength, 20.0) : 0.0;
        const Eigen::Vector3d along = operation.pathDirection(group.fraction, lookBack);
        if (touchPointEnabled(points, a) && touchPointEnabled(points, b) && touchPointEnabled(points, c)) {
            if (refuseFull)
                return touchLayoutFullGroupRefused;
            if (mode == 1 && (group.type == 0 || group.type == 2))
                pending = false;
            continue;
        }
        // An incomplete group fails here if its type has to be full: types 0 and 2 in mode 0, type
        // 0 in mode 2, type 2 in mode 3.
        if (needFull) {
            if (mode == 0 && (group.type == 0 || group.type == 2))
                return touchLayoutMode0GroupIncomplete;
            if (mode == 2 && group.type == 0)
                return touchLayoutMode2GroupIncomplete;
            if (mode == 3 && group.type == 2)
                return touchLayoutMode3GroupIncomplete;
        }
        if (group.type == 4)
            return touchLayoutType4GroupIncomplete;
        // A set, so that a point named in two slots counts once: indices 3, 3 and 5 make two
        // points.
        std::set<std::int64_t> enabled;
        for (const std::int64_t index : {a, b, c}) {
            if (touchPointEnabled(points, index))
                enabled.insert(index);
        }
        if (enabled.size() < 2)
            return touchLayoutTooFewPoints;
        std::size_t crossing = 0;
        for (const std::int64_t index : enabled) {
            const TouchPoint& point = points[static_cast<std::size_t>(index)];
            // A point counts when its direction is nearly square to the path; type 7 does not
            // count. For unit vectors and a sensing length of 10 the limit is 0.05, so a direction
            // 2 degrees off square (0.035) passes and one 4 degrees off (0.070) does not.
            if (point.type != 7 && std::abs(along.dot(point.direction)) < tolerance)
                ++crossing;
        }
        if (crossing < 2)
            return touchLayoutTooFewCrossingPoints;
    }
    return pending ? touchLayoutNoFullGroup : touchLayoutValid;
}

std::int32_t TouchPlan::validate(const Weld& operation) const
{
    return validateTouchLayout(operation, layout());
}

namespace {

// Declared ahead because the functions call each other in a ring: availability asks for inherited
// validity, which asks for the parent's availability.
bool touchAvailable(const TouchSensing& record, std::set<const TouchSensing*>& visiting);

// A parent chain that comes back to a record already asked answers false
// rather than asking forever.
bool touchParentAvailable(const Weld& weld, std::set<const TouchSensing*>& visiting)
{
    const Weld* parent = weld.parentWeld();
    return parent && parent->touchSensing() && touchAvailable(*parent->touchSensing(), visiting);
}

bool touchInheritedValid(const TouchSensing& record, std::set<const TouchSensing*>& visiting)
{
    const Weld* weld = record.weld;
    if (!record.plan || !weld || !touchParentAvailable(*weld, visiting))
        return false;
    const TouchPlan& plan = *record.plan;
    if (plan.groups().empty())
        return false;
    for (const TouchGroup& group : plan.groups()) {
        if (!group.isValid(weld, plan.points().size()))
            return false;
        // All four slots are checked, one more than validity looks at. An index other than -1 must
        // come with the id of its point; an unused slot may have neither.
        for (std::size_t slot = 0; slot < 4; ++slot) {
            if (group.pointIds[slot].is_nil() && group.pointIndices[slot] != -1)
                return false;
        }
    }
    return true;
}

bool touchAvailable(const TouchSensing& record, std::set<const TouchSensing*>& visiting)
{
    if (!visiting.insert(&record).second)
        return false;
    const Weld* weld = record.weld;
    if (!weld)
        return false;
    const Project* project = projectOf(weld);
    if (!project || !project->workcell())
        return false;
    if (touchInheritedValid(record, visiting))
        return true;
    if (weld->parentWeld())
        return touchParentAvailable(*weld, visiting);
    const CalibrationSettings* calibration = weld->calibrationSettings();
    const WorkcellTool* tool = weld->tool();
    if (!calibration || !tool)
        return false;
    // The tool must carry the sensor that the calibration's kind works with. An unknown kind
    // matches no case and leaves this false.
    bool suits = false;
    switch (calibration->values.kind) {
    case 0:
        suits = tool->hasTouchSense();
        break;
    case 1:
        suits = usesLaser1d(1, *tool);
        break;
    case 2:
        suits = usesLaser2d(2, *tool);
        break;
    case 3:
        suits = tool->hasNozzleTouchSense();
        break;
    default:
        break;
    }
    return suits && record.plan && record.plan->firstFlag;
}

} // namespace

bool TouchSensing::isAvailable() const
{
    // Starts empty because touchAvailable enters the record itself; with the record already in the
    // set it would answer false at once.
    std::set<const TouchSensing*> visiting;
    return touchAvailable(*this, visiting);
}

bool TouchSensing::inheritedGroupsValid() const
{
    // Starts with this record because touchInheritedValid does not enter it. A parent chain that
    // leads back here then ends with false.
    std::set<const TouchSensing*> visiting{this};
    return touchInheritedValid(*this, visiting);
}

} // namespace tamsor

#pragma once

// What touch sensing needs of the tool and the cell: the sensor and link that
// each sensing kind uses, the collision set-up of sensing moves, the pose
// correction of nozzle touch sensing and the validation of touch layouts.
//
// Sensing kinds: 0 touch sensing with the wire, 1 one-dimensional laser, 2
// two-dimensional laser, 3 nozzle touch sensing.

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_request.h"

#include <Eigen/Geometry>

#include <cstdint>
#include <utility>

namespace rm {
class Link;
class PlanningContext;
class State;
} // namespace rm

namespace tamsor {

class Weld;
class WeldOperation;
struct TouchGroup;
struct TouchLayout;
struct WorkcellRobot;
struct WorkcellStation;
struct WorkcellTool;

// Results of validateTouchLayout.
enum TouchLayoutCode : std::int32_t
{
    touchLayoutValid = 0,
    touchLayoutNoGroups = 1,
    touchLayoutNoPoints = 2,
    touchLayoutInvalidGroup = 3,
    touchLayoutFullGroupRefused = 4,
    touchLayoutMode2GroupIncomplete = 5,
    touchLayoutMode3GroupIncomplete = 6,
    touchLayoutMode0GroupIncomplete = 7,
    touchLayoutNoFullGroup = 8,
    touchLayoutTooFewPoints = 9,
    touchLayoutTooFewCrossingPoints = 10,
    touchLayoutType4GroupIncomplete = 11,
};

bool usesLaser1d(std::int32_t kind, const WorkcellTool& tool);
bool usesLaser2d(std::int32_t kind, const WorkcellTool& tool);
bool usesLaser(std::int32_t kind, const WorkcellTool& tool);
// The tool's laser occlusion link when the kind uses its laser, else null.
rm::Link* laserOcclusionLink(std::int32_t kind, const WorkcellTool& tool);
// The TCP link; for a laser kind the laser TCP (or with `occlusion` the
// occlusion link) when the tool has one.
rm::Link* sensingLink(std::int32_t kind, const WorkcellTool& tool, bool occlusion);
// The TCP's pose, turned like the laser TCP for a laser kind.
Eigen::Isometry3d sensingFrame(std::int32_t kind, const WorkcellTool& tool, const rm::State& state);
// At least 15, else the value plus 10.
double sensingClearance(double value);

// No contacts asked for, with the kind's padding set of the tool.
rm::CollisionRequest sensingPaddings(std::int32_t kind, const WorkcellRobot& robot, const WorkcellTool& tool,
                                     const WorkcellStation* station);
// Of the robot's links only the nozzle, the wire and the laser occlusion link
// stay checked.
rm::AllowedCollisionMatrix tipOnlyCollisionMatrix(std::int32_t kind, const rm::PlanningContext& context,
                                                  const WorkcellRobot& robot, const WorkcellTool& tool);
// Nozzle and wire may touch anything (not with a two-dimensional laser); the
// occlusion link is checked against all but the tool's own links.
rm::AllowedCollisionMatrix tipFreeCollisionMatrix(std::int32_t kind, const rm::PlanningContext& context,
                                                  const WorkcellRobot& robot, const WorkcellTool& tool);

// For nozzle touch sensing the pose moved out along its z axis by the tip
// distance and towards `direction` by the tip radius; others unchanged.
Eigen::Isometry3d nozzleContactPose(std::int32_t kind, const WorkcellTool& tool, const Eigen::Isometry3d& pose,
                                    const Eigen::Vector3d& direction);

// Whether the layout's groups are complete enough for the operation's
// calibration settings: one of the TouchLayoutCode values. A group index
// outside the points counts as a missing point.
std::int32_t validateTouchLayout(const Weld& operation, const TouchLayout& layout);
// How far a touch direction may run along the path: the larger of 0.5 over
// the sensing length and 0.02.
double touchDirectionTolerance(double sensingLength);

// The stretch of the operation's path around the group's fraction that runs
// along the tangent there, as (start, end) fractions; (0, 1) without targets.
std::pair<double, double> groupSpan(const WeldOperation& operation, const TouchGroup& group);

} // namespace tamsor

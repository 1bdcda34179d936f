#pragma once

// Extra collision margins per link for the motions of a weld operation: one
// set of paddings for the toolpath, one per sensing kind, and a padding that
// grows with the length of a motion for the robot's additionally padded links.

#include <map>

namespace rm {
class Link;
}

namespace tamsor {

class WeldOperation;
struct WorkcellPlanningParameters;
struct WorkcellRobot;
struct WorkcellStation;
struct WorkcellTool;

// Keyed by link as the collision request takes it; links without an entry get
// no padding.
using PaddingMap = std::map<const rm::Link*, double>;

// Robot links below the manipulator's base, torch links below the flange,
// then the tool's nozzle and wire, its additional wire-padded link (the
// wire padding), its laser occlusion link (0) and the
// station's link (0), each later assignment replacing an earlier one.
PaddingMap buildPaddingMap(const WorkcellRobot* robot, const WorkcellTool* tool, const WorkcellStation* station,
                           double robotPadding, double torchPadding, double nozzlePadding, double wirePadding);

// The maps of the tool's planning parameters; a negative toolpath nozzle
// padding counts as 0. The operation forms use its robot, tool and station.
PaddingMap toolpathPaddings(const WorkcellPlanningParameters& parameters, const WorkcellRobot* robot,
                            const WorkcellTool* tool, const WorkcellStation* station);
PaddingMap toolpathPaddings(const WorkcellPlanningParameters& parameters, const WeldOperation& operation);
// Touch sensing with the wire: the torch padding for torch, nozzle and wire.
PaddingMap sensePaddingsType1(const WorkcellPlanningParameters& parameters, const WorkcellRobot* robot,
                              const WorkcellTool* tool, const WorkcellStation* station);
PaddingMap sensePaddingsType1(const WorkcellPlanningParameters& parameters, const WeldOperation& operation);
// Two-dimensional laser sensing.
PaddingMap sensePaddingsType2(const WorkcellPlanningParameters& parameters, const WorkcellRobot* robot,
                              const WorkcellTool* tool, const WorkcellStation* station);
PaddingMap sensePaddingsType2(const WorkcellPlanningParameters& parameters, const WeldOperation& operation);
// Nozzle touch sensing: the nozzle itself touches, so it gets none.
PaddingMap sensePaddingsType3(const WorkcellPlanningParameters& parameters, const WorkcellRobot* robot,
                              const WorkcellTool* tool, const WorkcellStation* station);
PaddingMap sensePaddingsType3(const WorkcellPlanningParameters& parameters, const WeldOperation& operation);
PaddingMap defaultSensePaddings(const WorkcellPlanningParameters& parameters, const WorkcellRobot* robot,
                                const WorkcellTool* tool, const WorkcellStation* station);
PaddingMap defaultSensePaddings(const WorkcellPlanningParameters& parameters, const WeldOperation& operation);

// A tenth of the motion's distance, kept between the minimum (raised to the
// calibration's search length of the operation's weld) and the maximum, for
// every additionally padded link of the robot.
void distancePaddings(const WorkcellPlanningParameters& parameters, PaddingMap& map, const WorkcellRobot& robot,
                      double distance, const WeldOperation* operation);

} // namespace tamsor

/*
 * Builds maps from robot, torch, nozzle, wire and station links to collision paddings. One builder
 * assigns them from the arm outwards, and the toolpath and sensing functions differ in the
 * planning parameters they hand to it. The forms that take an operation pass its robot, tool and
 * station on to the longer forms. distancePaddings works apart from the builder: it writes into a
 * map the caller already has, with a value that follows the length of one motion.
 */
#include "welding/padding_maps.h"

#include "welding/settings_items.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "workcell/workcell.h"

#include "rm/model/joint_group.h"
#include "rm/model/link.h"

#include <algorithm>

namespace tamsor {

PaddingMap buildPaddingMap(const WorkcellRobot* robot, const WorkcellTool* tool, const WorkcellStation* station,
                           double robotPadding, double torchPadding, double nozzlePadding, double wirePadding)
{
    PaddingMap map;
    // Null pointers skip their step, so a partly defined cell gives a smaller map and no error.
    if (robot && robot->manipulator && robot->manipulator->rootLink) {
        for (const rm::Link* link : robot->manipulator->rootLink->descendants())
            map[link] = robotPadding;
    }
    // Runs after the manipulator step so that links below the flange end with the torch padding
    // even where the robot padding was written first.
    if (robot && robot->flange) {
        for (const rm::Link* link : robot->flange->descendants())
            map[link] = torchPadding;
    }
    if (tool) {
        if (tool->wireLink) {
            if (tool->nozzle)
                map[tool->nozzle] = nozzlePadding;
            map[tool->wireLink] = wirePadding;
        } else if (tool->nozzle) {
            // Without a wire link the nozzle takes the wire padding and nozzlePadding goes unused.
            map[tool->nozzle] = wirePadding;
        }
        if (tool->additionalWirePaddedLink)
            map[tool->additionalWirePaddedLink] = wirePadding;
        // The 0 is stored, not left out, because this link may already hold a torch or wire
        // padding from the steps above.
        if (tool->laserSensor && tool->laserSensor->occlusionLink)
            map[tool->laserSensor->occlusionLink] = 0.0;
    }
    if (station && station->tcp)
        map[station->tcp] = 0.0;
    return map;
}

PaddingMap toolpathPaddings(const WorkcellPlanningParameters& p, const WorkcellRobot* robot, const WorkcellTool* tool,
                            const WorkcellStation* station)
{
    return buildPaddingMap(robot, tool, station, p.toolpathRobotPadding, p.toolpathTorchPadding,
                           p.toolpathNozzlePadding > 0.0 ? p.toolpathNozzlePadding : 0.0, p.toolpathWirePadding);
}

PaddingMap sensePaddingsType1(const WorkcellPlanningParameters& p, const WorkcellRobot* robot, const WorkcellTool* tool,
                              const WorkcellStation* station)
{
    return buildPaddingMap(robot, tool, station, p.touchSenseRobotPadding, p.touchSenseTorchPadding,
                           p.touchSenseTorchPadding, p.touchSenseTorchPadding);
}

PaddingMap sensePaddingsType2(const WorkcellPlanningParameters& p, const WorkcellRobot* robot, const WorkcellTool* tool,
                              const WorkcellStation* station)
{
    // The one torch parameter serves torch, nozzle and wire alike.
    return buildPaddingMap(robot, tool, station, p.laser2dSenseRobotPadding, p.laser2dSenseTorchPadding,
                           p.laser2dSenseTorchPadding, p.laser2dSenseTorchPadding);
}

PaddingMap sensePaddingsType3(const WorkcellPlanningParameters& p, const WorkcellRobot* robot, const WorkcellTool* tool,
                              const WorkcellStation* station)
{
    return buildPaddingMap(robot, tool, station, p.touchSenseRobotPadding, p.touchSenseTorchPadding, 0.0,
                           p.touchSenseWirePadding);
}

PaddingMap defaultSensePaddings(const WorkcellPlanningParameters& p, const WorkcellRobot* robot,
                                const WorkcellTool* tool, const WorkcellStation* station)
{
    return buildPaddingMap(robot, tool, station, p.touchSenseRobotPadding, p.touchSenseTorchPadding,
                           p.touchSenseNozzlePadding, p.touchSenseWirePadding);
}

PaddingMap toolpathPaddings(const WorkcellPlanningParameters& p, const WeldOperation& operation)
{
    return toolpathPaddings(p, operation.robot(), operation.tool(), operation.station());
}

PaddingMap sensePaddingsType1(const WorkcellPlanningParameters& p, const WeldOperation& operation)
{
    return sensePaddingsType1(p, operation.robot(), operation.tool(), operation.station());
}

PaddingMap sensePaddingsType2(const WorkcellPlanningParameters& p, const WeldOperation& operation)
{
    return sensePaddingsType2(p, operation.robot(), operation.tool(), operation.station());
}

PaddingMap sensePaddingsType3(const WorkcellPlanningParameters& p, const WeldOperation& operation)
{
    return sensePaddingsType3(p, operation.robot(), operation.tool(), operation.station());
}

PaddingMap defaultSensePaddings(const WorkcellPlanningParameters& p, const WeldOperation& operation)
{
    return defaultSensePaddings(p, operation.robot(), operation.tool(), operation.station());
}

void distancePaddings(const WorkcellPlanningParameters& p, PaddingMap& map, const WorkcellRobot& robot, double distance,
                      const WeldOperation* operation)
{
    double lower = p.motionMinimumPadding;
    // Both casts give null for a null operation, which leaves the planning minimum alone as the
    // lower bound.
    const Weld* weld = dynamic_cast<const Weld*>(operation);
    if (const auto* pass = dynamic_cast<const WeldPass*>(operation))
        weld = pass->parentWeld();
    if (const CalibrationSettings* calibration = weld ? weld->calibrationSettings() : nullptr)
        lower = std::max(calibration->values.values[0], lower);
    const double scaled = 0.1 * distance;
    // With bounds 5 and 50, a motion of 20 scales to 2 and gets 5, one of 300 gets 30, and one of
    // 800 scales to 80 and gets 50.
    const double padding = scaled < lower ? lower : std::min(scaled, p.motionMaximumPadding);
    // Overwrites these links and leaves the other entries alone, so the same map can be used again
    // for the next motion.
    for (const rm::Link* link : robot.additionallyPaddedLinks)
        map[link] = padding;
}

} // namespace tamsor

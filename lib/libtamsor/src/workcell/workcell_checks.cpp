/*
 * Holds the duplicate check over the workcell's lists and the validator that keeps manipulator
 * joints away from their limits. UUIDs are compared within one list only, so a robot and a station
 * may share one.
 */
#include "workcell/workcell_checks.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamsor {

bool checkWorkcellUuids(std::string& error, Workcell& workcell)
{
    return checkUniqueUuids(error, "robots", workcell.robots)
           && checkUniqueUuids(error, "tools", workcell.toolEntries())
           && checkUniqueUuids(error, "stations", workcell.stations) && checkUniqueUuids(error, "tasks", workcell.tasks)
           && checkUniqueUuids(error, "vision", workcell.visionSensors);
}

rm::StateValidator nearRobotLimit(const Workcell* workcell)
{
    return [workcell](const rm::State& state) {
        constexpr double margin = 5.0 * std::numbers::pi / 180.0;
        for (const WorkcellRobot& robot : workcell->robots) {
            if (!robot.manipulator)
                continue;
            for (const rm::Joint* joint : robot.manipulator->activeJoints) {
                // A joint without limit values (none in a valid model) has nothing to be near.
                if (joint->lowerLimits.size() == 0 || joint->upperLimits.size() == 0)
                    continue;
                const double q = state.position(joint, 0);
                // Distance to the nearer limit. With limits of -3.0 and 3.0, a position of 2.95
                // gives 0.05, below the margin of about 0.087, and is rejected; 2.9 gives 0.1 and
                // passes.
                const double d = std::min(std::abs(q - joint->lowerLimits[0]), std::abs(q - joint->upperLimits[0]));
                if (margin > d)
                    return false;
            }
        }
        return true;
    };
}

} // namespace tamsor

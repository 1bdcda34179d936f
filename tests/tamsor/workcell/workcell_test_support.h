#pragma once

#include "workcell/workcell.h"

#include <string>
#include <vector>

namespace tamsor::test {

// A UUID whose last byte is `n`, so that cases can say which records share one.
inline Uuid uuidNumber(unsigned char n)
{
    Uuid uuid{};
    uuid.data[15] = n;
    return uuid;
}

// One entry per record of the workcell's model, records in place first: the
// entries point into the record lists, which must not grow afterwards.
inline void bindEntries(Workcell& cell)
{
    for (const RobotProps& robotProps : cell.model.robots) {
        WorkcellRobot& robot = cell.robots.emplace_back();
        robot.record = &robotProps;
        for (const ToolProps& toolProps : robotProps.tools) {
            WorkcellTool& tool = robot.tools.emplace_back();
            tool.record = &toolProps;
            tool.robot = &robot;
        }
    }
    for (const WorkStationProps& props : cell.model.stations)
        cell.stations.emplace_back().record = &props;
    for (const TaskProps& props : cell.model.tasks)
        cell.tasks.emplace_back().record = &props;
    for (const VisionSensorProps& props : cell.model.vision)
        cell.visionSensors.emplace_back().record = &props;
}

// A robot, tool or station record with the name, UUID number and default flag.
template <typename Props>
Props record(std::string name, unsigned char uuid, bool isDefault = false)
{
    Props props;
    props.name = std::move(name);
    props.uuid = uuidNumber(uuid);
    props.isDefault = isDefault;
    return props;
}

inline RobotProps robotRecord(std::string name, unsigned char uuid, bool isDefault = false)
{
    return record<RobotProps>(std::move(name), uuid, isDefault);
}

inline ToolProps toolRecord(std::string name, unsigned char uuid, bool isDefault = false)
{
    return record<ToolProps>(std::move(name), uuid, isDefault);
}

} // namespace tamsor::test

#pragma once

// Projects on workcells for the welding tests: a small bound workcell whose
// entries a case arranges itself, and the built welding cell of the workcell
// tests with a laser on its torch.

#include "tamsor/workcell/welding_cell.h"

#include "welding/project.h"
#include "welding/weld.h"
#include "weldpath/weld_target.h"

#include <gtest/gtest.h>

#include <memory>

namespace tamsor::test {

// Adds the item under parent and answers it; the parent owns it.
template <typename T>
T* add(ProjectItem& parent, std::unique_ptr<T> item)
{
    T* raw = item.get();
    parent.addChild(std::move(item));
    return raw;
}

// Entries bound to the record's lists; tasks point at robots and stations by
// their records' UUIDs.
inline std::unique_ptr<Workcell> boundWorkcell(ModelProperties record)
{
    auto cell = std::make_unique<Workcell>(nullptr);
    cell->model = std::move(record);
    bindEntries(*cell);
    for (WorkcellTask& task : cell->tasks) {
        task.robot = task.record->robotUuid ? cell->robotByUuid(*task.record->robotUuid) : nullptr;
        task.station = task.record->stationUuid ? cell->stationByUuid(*task.record->stationUuid) : nullptr;
    }
    return cell;
}

inline TaskProps taskRecord(unsigned char uuid, unsigned char robot, unsigned char station)
{
    TaskProps task;
    task.uuid = uuidNumber(uuid);
    task.robotUuid = uuidNumber(robot);
    task.stationUuid = uuidNumber(station);
    return task;
}

// The welding cell of the workcell tests, its torch carrying a 1D laser, built
// into a workcell that a project can own. The robot model outlives it.
struct WeldingJobCell
{
    static ModelProperties record()
    {
        ModelProperties model = weldingCellRecord();
        LaserSensorProps laser;
        laser.tcpLink = "laser_tcp";
        laser.occlusionLink = "laser_occlusion";
        laser.senseState = SenseStateProps{"manipulator", "sensing_on", "sensing_off"};
        model.robots[0].tools[0].laserSensor = laser;
        return model;
    }

    std::unique_ptr<Workcell> build()
    {
        auto cell = std::make_unique<Workcell>(nullptr);
        std::string error;
        testing::internal::CaptureStdout();
        const bool built = cell->build(record(), *model.world, *model.context, error);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(built) << error;
        return cell;
    }

    WeldingCellModel model;
};

inline WeldTarget target(double x, double y, double z, const Eigen::Vector3d& wire = -Eigen::Vector3d::UnitZ())
{
    WeldTarget result;
    result.position = Eigen::Vector3d(x, y, z);
    result.setDirection(wire);
    return result;
}

// Targets `spacing` apart along +x from the origin, wire pointing down.
inline WeldTargets straightTargets(std::size_t count, double spacing)
{
    WeldTargets targets;
    for (std::size_t i = 0; i < count; ++i)
        targets.push_back(target(static_cast<double>(i) * spacing, 0, 0));
    return targets;
}

} // namespace tamsor::test

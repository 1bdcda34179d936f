#pragma once

// A weld on the welding cell for the touch-sensing cases: straight along x
// under the station's user frame, with a seed state of the arm and touch
// points placed where the arm already reaches in that state.

#include "tamsor/simulation/simulation_test_support.h"

#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"

#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/motion/trajectory.h"

#include <memory>

namespace tamsor::test {

struct TouchJob
{
    TouchJob()
    {
        job.project.createDefaultSettings();
        weld = addItem(*job.frame, std::make_unique<Weld>("seam"));
        weld->setTargets(straightTargets(3, 100));
        weld->applyProjectDefaults(job.project);
        job.project.addOperation(weld);
        seed = rm::State(&job.world());
        for (rm::Joint* joint : job.manipulator->activeJoints)
            seed.setJointPosition(joint, 0, 0.3);
        auto record = std::make_unique<TouchSensing>(weld);
        record->plan = std::make_unique<TouchPlan>();
        sensing = record.get();
        weld->setTouchSensing(std::move(record));
    }

    CalibrationSettings& calibration() { return *weld->calibrationSettings(); }
    const WorkcellTool& tool() const { return *weld->tool(); }
    // Where the link lies in the user frame's coordinates in the state.
    Eigen::Vector3d local(const rm::State& state, const rm::Link* link) const
    {
        const Eigen::Isometry3d frame = state.linkTransform(job.station().tcp) * job.frame->transform();
        return frame.inverse() * state.linkTransform(link).translation();
    }
    std::unique_ptr<rm::Trajectory> seedMotion() const
    {
        auto motion = std::make_unique<rm::Trajectory>();
        motion->addLinearWaypoint(seed, job.manipulator, tool().tcp, 0.5, nullptr);
        return motion;
    }
    // An enabled point from the laser TCP of the seed state to its TCP.
    TouchPoint reachablePoint() const
    {
        TouchPoint point;
        point.enabled = true;
        point.start = local(seed, tool().laserSensor->laserTcp);
        const Eigen::Vector3d end = local(seed, tool().tcp);
        point.distance = (end - point.start).norm();
        point.direction = (end - point.start).normalized();
        point.motion = seedMotion();
        return point;
    }

    mutable SimulationJob job;
    Weld* weld = nullptr;
    TouchSensing* sensing = nullptr;
    rm::State seed;
};

} // namespace tamsor::test

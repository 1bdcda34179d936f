#pragma once

// A job on the welding cell of the workcell tests, with the workcell owning its
// robot model so that a simulation can run on it.

#include "tamsor/welding/welding_test_support.h"

#include "simulation/simulation.h"
#include "welding/parts.h"
#include "welding/project.h"

#include "rm/geometry/shapes.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace tamsor::test {

template <typename T>
T* addItem(ProjectItem& parent, std::unique_ptr<T> item)
{
    T* raw = item.get();
    parent.addChild(std::move(item));
    return raw;
}

// The bodies of a link that carry the UUID.
inline std::size_t bodiesWith(const rm::Link& link, const Uuid& uuid)
{
    return static_cast<std::size_t>(std::count_if(link.collisions.begin(), link.collisions.end(),
                                                  [&](const rm::Body& body) { return body.uuid == uuid; }));
}

// The welding cell (one arm with a torch and laser, a table with a turntable)
// in a project that uses its task, with a user frame on the station. The
// simulation is made by the case, after it arranged the project.
struct SimulationJob
{
    explicit SimulationJob(ModelProperties record = WeldingJobCell::record(),
                           const std::function<void(WeldingCellModel&)>& prepare = {})
    {
        WeldingCellModel model;
        if (prepare)
            prepare(model);
        torch = model.torch;
        table = model.table;
        manipulator = model.manipulator;
        positioner = model.positioner;
        auto cell = std::make_unique<Workcell>(std::move(model.world), std::move(model.context));
        std::string error;
        testing::internal::CaptureStdout();
        const bool built = cell->build(std::move(record), *cell->world, *cell->context, error);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(built) << error;
        project.setWorkcell(std::move(cell));
        project.taskUuids = {uuidNumber(4)};
        frame = addItem(project, std::make_unique<UserFrame>("frame"));
        frame->setStation(&station());
    }

    Workcell& cell() { return *project.workcell(); }
    rm::World& world() { return *cell().world; }
    WorkcellRobot& robot() { return cell().robots.front(); }
    WorkcellStation& station() { return cell().stations.front(); }
    rm::Link& stationLink() { return *station().tcp; }

    // A box part of the given size under the frame, its centre at `centre` in
    // the frame's coordinates.
    Part* addBoxPart(const Eigen::Vector3d& size, const Eigen::Vector3d& centre, ProjectItem* parent = nullptr)
    {
        auto part = std::make_unique<Part>("box");
        part->setGeometry(std::make_unique<rm::Box>(size));
        part->transform() = Eigen::Translation3d(centre);
        return addItem(parent ? *parent : static_cast<ProjectItem&>(*frame), std::move(part));
    }

    Project project{"job"};
    UserFrame* frame = nullptr;
    rm::Link* torch = nullptr;
    rm::Link* table = nullptr;
    rm::JointGroup* manipulator = nullptr;
    rm::JointGroup* positioner = nullptr;
};

// A linear track along world y under the arm (±3000): the arm's mount hangs on
// the track's carriage, whose joint forms the group "track".
inline void addTrackUnderArm(WeldingCellModel& model)
{
    rm::Link* carriage = model.world->addLink(std::make_unique<rm::Link>("carriage"));
    auto slide = std::make_unique<rm::PrismaticJoint>("track_joint");
    slide->axis = Eigen::Vector3d::UnitY();
    slide->setLimits(Eigen::VectorXd::Constant(1, -3000), Eigen::VectorXd::Constant(1, 3000));
    rm::Joint* joint = model.world->addJoint(std::move(slide));
    joint->setParentLink(model.world->rootLink);
    joint->setChildLink(carriage);
    model.world->jointByName("mount")->setParentLink(carriage);
    auto group = std::make_unique<rm::JointGroup>("track");
    group->addJoint(joint);
    model.world->addGroup(std::move(group));
}

// The weld "seam" along `targets` under the job's frame, done by the first
// robot with its first tool, with the project's default settings (made here),
// and added to the project's operations.
inline Weld* addRobotWeld(SimulationJob& job, WeldTargets targets)
{
    job.project.createDefaultSettings();
    Weld* weld = addItem(*job.frame, std::make_unique<Weld>("seam"));
    weld->setTargets(std::move(targets));
    weld->applyProjectDefaults(job.project);
    weld->setRobotUuid(job.robot().record->uuid);
    weld->setToolUuid(job.robot().tools[0].record->uuid);
    weld->resolveCellEntries();
    job.project.addOperation(weld);
    return weld;
}

} // namespace tamsor::test

namespace tamsor::test {

// The arm leaning forward from its home state: the torch goes 430 down to
// above the table's edge.
inline rm::State leaningState(const Simulation& simulation, const rm::JointGroup& manipulator)
{
    rm::State state = simulation.state();
    const rm::Joint* j2 = manipulator.activeJoints[1];
    state.setJointPosition(j2, 0, state.jointPosition(j2, 0) + 0.4);
    return state;
}

// Where the link's origin lies in the user frame's coordinates in the state.
inline Eigen::Vector3d inFrame(const Simulation& simulation, const UserFrame& frame, const rm::State& state,
                               const rm::Link& link)
{
    return (simulation.userFrameTransform(&frame, state).inverse() * state.linkTransform(&link)).translation();
}

// Centre of a 300 box part, in the frame, that holds the torch (and its TCP)
// of the state in its lower half and stays clear of the table.
inline Eigen::Vector3d partAroundTorch(const Simulation& simulation, const UserFrame& frame, const rm::State& state,
                                       const rm::Link& torch)
{
    return inFrame(simulation, frame, state, torch) + Eigen::Vector3d(0, 0, 100);
}

} // namespace tamsor::test

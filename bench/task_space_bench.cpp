// Task-space kinematics on the welding test cell: one refresh of the pose
// widget (eight solves and one validity evaluation; goal: no more than those
// taken separately plus 10%), the same eight solves and evaluation by hand,
// and the horizontal-axis positioner on a headstock: the first solve of a
// seam samples it every 0.1 mm (20,001 samples for 2,000 mm; goal: linear in
// the seam length), later solves of the same operation only average a window
// (goal: at most 1% of the first).

#include "support/qt_application.h"
#include "tamsor/simulation/simulation_test_support.h"

#include "simulation/positioner_ik.h"
#include "simulation/task_space_kinematics.h"
#include "taskspace/task_space_widget.h"
#include "welding/padding_maps.h"
#include "welding/settings_items.h"
#include "welding/weld.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

using namespace tamsor;

// A weld on the welding cell's turntable, which carries the station link.
struct TurntableCell
{
    TurntableCell()
        : job(test::WeldingJobCell::record(), [](test::WeldingCellModel& model) {
              model.world->jointByName("station_mount")->setParentLink(model.positioner->activeJoints[0]->childLink);
          })
    {
        WeldTargets targets;
        for (int i = 0; i <= 8; ++i)
            targets.push_back(test::target(-400 + 40.0 * i, -50 + 20.0 * std::sin(i * 0.5), 0));
        weld = test::addRobotWeld(job, std::move(targets));
        simulation = std::make_unique<Simulation>(&job.project);
        config.stickOut = 15.0;
        config.alongPath = 0.5;
    }

    test::SimulationJob job;
    Weld* weld = nullptr;
    std::unique_ptr<Simulation> simulation;
    TaskSpaceConfig config;
};

void BM_WidgetRefresh(benchmark::State& bench)
{
    rw::test::qtApplication();
    TurntableCell cell;
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    TaskSpaceConfig config = cell.config;
    config.configuration = -1;
    widget.setFromConfig(config);
    bool solved = false;
    for (auto _ : bench)
        solved = widget.updateKinematics();
    bench.counters["solved"] = solved ? 1 : 0;
}
BENCHMARK(BM_WidgetRefresh)->Unit(benchmark::kMillisecond);

// What a refresh does without the widget: eight solves, each in a prepared
// state, and one validity evaluation of the shown state.
void BM_EightSolvesAndValidity(benchmark::State& bench)
{
    TurntableCell cell;
    TaskSpaceKinematics kinematics(cell.simulation.get(), cell.weld);
    rm::CollisionRequest request;
    request.contacts = true;
    const PaddingMap paddings = toolpathPaddings(cell.weld->tool()->planningParameters, *cell.weld);
    request.padding.insert(paddings.begin(), paddings.end());
    std::size_t valid = 0;
    for (auto _ : bench) {
        rm::State shown = cell.simulation->state();
        for (int i = 0; i < 8; ++i) {
            rm::State state = cell.simulation->stateFor(cell.weld, 1);
            state.update();
            TaskSpaceConfig config = cell.config;
            config.configuration = i;
            if (kinematics.solve(state, config).valid && valid++ == 0)
                shown = state;
        }
        cell.simulation->setState(shown, &request);
        benchmark::DoNotOptimize(cell.simulation->validity().valid);
    }
}
BENCHMARK(BM_EightSolvesAndValidity)->Unit(benchmark::kMillisecond);

// A headstock spindle about world x with a helical seam around it of the
// given length.
struct HeadstockCell
{
    explicit HeadstockCell(double length)
        : job(record(), [](test::WeldingCellModel& model) {
              auto spindle = std::make_unique<rm::RevoluteJoint>("h1");
              spindle->axis = Eigen::Vector3d::UnitX();
              spindle->origin = rm::test::at(0, 0, 600);
              spindle->setLimits(Eigen::VectorXd::Constant(1, -7.0), Eigen::VectorXd::Constant(1, 7.0));
              rm::Joint* joint = model.world->addJoint(std::move(spindle));
              joint->setParentLink(model.table);
              joint->setChildLink(model.world->addLink(std::make_unique<rm::Link>("spindle")));
              auto group = std::make_unique<rm::JointGroup>("headstock");
              group->addJoint(joint);
              model.world->addGroup(std::move(group));
              model.attach(joint->childLink, "spindle_mount", "headstock_tcp", Eigen::Isometry3d::Identity());
          })
    {
        job.project.createDefaultSettings();
        weld = test::addItem(*job.frame, std::make_unique<Weld>("helix"));
        // Radius 100, 50 along the axis per turn: about 632 of seam per turn.
        const double perTurn = std::hypot(2 * std::numbers::pi * 100.0, 50.0);
        const int count = static_cast<int>(length / perTurn * 72.0) + 1;
        WeldTargets targets;
        for (int i = 0; i <= count; ++i) {
            const double a = 2 * std::numbers::pi * i / 72.0;
            const Eigen::Vector3d p(50.0 * i / 72.0, 100 * std::cos(a), 100 * std::sin(a));
            targets.push_back(test::target(p.x(), p.y(), p.z(), -Eigen::Vector3d(0, p.y(), p.z()).normalized()));
        }
        weld->setTargets(targets);
        weld->applyProjectDefaults(job.project);
        weld->setRobotUuid(job.robot().record->uuid);
        weld->setToolUuid(job.robot().tools[0].record->uuid);
        weld->resolveCellEntries();
        job.project.addOperation(weld);
        auto settings = std::make_unique<WorkpiecePositionerSettings>("positioner");
        settings->jointModes.assign(1, PositionerJointSetting{});
        weld->setWorkpiecePositionerSettings(
            static_cast<WorkpiecePositionerSettings*>(job.project.addSettingsItem(std::move(settings))));
        simulation = std::make_unique<Simulation>(&job.project);
        solver = std::make_unique<PositionerIK>(simulation.get(), &job.station());
    }

    static ModelProperties record()
    {
        ModelProperties model = test::WeldingJobCell::record();
        model.stations[0].tcpLink = "headstock_tcp";
        model.stations[0].positionerGroup = "headstock";
        return model;
    }

    test::SimulationJob job;
    Weld* weld = nullptr;
    std::unique_ptr<Simulation> simulation;
    std::unique_ptr<PositionerIK> solver;
};

void BM_HorizontalAxisFirstSolve(benchmark::State& bench)
{
    HeadstockCell cell(static_cast<double>(bench.range(0)));
    for (auto _ : bench) {
        cell.solver->resetCache();
        benchmark::DoNotOptimize(cell.solver->solve(0.5, 0, 0, Eigen::VectorXd(), cell.weld));
    }
    bench.counters["samples"] = static_cast<double>(cell.solver->samples().size());
    bench.counters["length"] = cell.weld->pathLength();
}
BENCHMARK(BM_HorizontalAxisFirstSolve)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_HorizontalAxisLaterSolve(benchmark::State& bench)
{
    HeadstockCell cell(2000.0);
    cell.solver->solve(0.5, 0, 0, Eigen::VectorXd(), cell.weld);
    double fraction = 0.0;
    for (auto _ : bench) {
        fraction = fraction > 0.99 ? 0.0 : fraction + 0.01;
        benchmark::DoNotOptimize(cell.solver->solve(fraction, 0, 0, Eigen::VectorXd(), cell.weld));
    }
    bench.counters["samples"] = static_cast<double>(cell.solver->samples().size());
}
BENCHMARK(BM_HorizontalAxisLaterSolve)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Cell validation as the problems toolbar runs it: the copy of the project taken on the GUI
// thread and the rules run over it in the background, on the Panda cell (collision and visual
// meshes) and on a UR5 cell with a model record (robot, tool and station, so that the rules reach
// the inverse-kinematics test). The triangle count of each cell is reported next to its copy time.
// A burst of 50 edits of an open cell reports how many runs it started (at most 2 are expected).

#include "tests/editor/cell/description_worlds.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "panels/problem_toolbar.h"
#include "validation/cell_validation.h"

#include "rm/geometry/mesh.h"
#include "rm/util/random.h"
#include "concurrent/computation_pool.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

namespace vb = editor::urdf::testing;

// Builds the UR5 project in dependency order: the world first, then a joint group with a home
// state inside it, and last the model record, which refers to both by name.
std::unique_ptr<editor::urdf::Project> validationUr5Cell()
{
    auto project = std::make_unique<editor::urdf::Project>("cell");
    project->setWorld(vb::loadWorld(vb::ur5Urdf, vb::ur5Srdf, vb::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
    editor::urdf::World* world = project->world();
    auto* arm = world->addChild(std::make_unique<editor::urdf::Group>("manipulator"));
    std::vector<editor::urdf::Element*> joints;
    for (editor::urdf::Joint* joint : editor::urdf::descendantsOfType<editor::urdf::Joint>(world)) {
        // Fixed joints have no position to set, so leaving them out keeps the list aligned with
        // the home values below.
        if (joint->jointType() != editor::urdf::JointType::Fixed)
            joints.push_back(joint);
    }
    arm->setElements(joints);
    auto* home = arm->addChild(std::make_unique<editor::urdf::GroupState>("home"));
    const double values[] = {0.0, -1.2, 1.5, -1.0, 1.2, 0.3};
    // Values go to joints in the order the tree walk found them: the first movable joint gets 0.0,
    // the second -1.2. The bound of 6 is the length of the array, so further joints would get no
    // value and a shorter list leaves values unused.
    for (std::size_t i = 0; i < joints.size() && i < 6; ++i)
        home->setValue(static_cast<editor::urdf::Joint*>(joints[i]), values[i]);
    tamsor::ModelProperties properties;
    tamsor::RobotProps robot;
    robot.name = "UR5";
    robot.make = tamsor::RobotMake::UniversalRobot;
    // This string, homeGroup and homeGroupState must match the group and state created above;
    // renaming one side alone breaks the link.
    robot.manipulatorGroup = "manipulator";
    robot.kinematics.type = tamsor::KinematicsType::UniversalRobot;
    robot.homeGroup = "manipulator";
    robot.homeGroupState = "home";
    robot.additionallyPaddedLinks = {"wrist_3_link"};
    tamsor::ToolProps tool;
    tool.name = "Gripper";
    tool.tcpLink = "tool0";
    robot.tools.push_back(tool);
    properties.robots.push_back(robot);
    tamsor::WorkStationProps station;
    station.name = "Station";
    station.tcpLink = "world";
    properties.stations.push_back(station);
    project->setModel(std::make_unique<editor::urdf::Model>(properties));
    return project;
}

// Both cells are built on the first call, whichever is asked for, and then shared by all
// benchmarks. Callers clone them rather than edit them, so one benchmark cannot change another's
// input.
editor::urdf::Project& validationCell(int which)
{
    static const std::unique_ptr<editor::urdf::Project> panda = vb::pandaCell();
    static const std::unique_ptr<editor::urdf::Project> ur5 = validationUr5Cell();
    return which == 0 ? *panda : *ur5;
}

double validationTriangles(const editor::urdf::Project& project)
{
    double triangles = 0;
    for (editor::urdf::Body* body : editor::urdf::descendantsOfType<editor::urdf::Body>(project.world())) {
        // Shapes that are not meshes, such as primitives, fail the cast and add nothing to the
        // count.
        if (const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape()))
            triangles += static_cast<double>(mesh->triangleCount());
    }
    return triangles;
}

void BM_ValidationCopy(benchmark::State& state)
{
    const editor::urdf::Project& project = validationCell(static_cast<int>(state.range(0)));
    // The copy is a temporary, so its destruction is timed along with its creation.
    for (auto _ : state)
        benchmark::DoNotOptimize(project.clone());
    state.SetLabel(state.range(0) == 0 ? "panda" : "ur5");
    state.counters["triangles"] = validationTriangles(project);
}
BENCHMARK(BM_ValidationCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ValidationRun(benchmark::State& state)
{
    const editor::urdf::Project& project = validationCell(static_cast<int>(state.range(0)));
    rm::setDeterministic(true);
    std::size_t findings = 0;
    for (auto _ : state) {
        // Cloning is inside the timed loop, so the result covers copy and rules together;
        // BM_ValidationCopy gives the share of the copy.
        const std::unique_ptr<editor::urdf::Project> copy = project.clone();
        findings = editor::validation::validateCell(*copy).size();
    }
    rm::setDeterministic(false);
    // Only the presence of the variable counts, so even an empty value turns the listing on. It
    // validates another copy after the timed loop and writes to stderr, apart from the report on
    // stdout.
    if (std::getenv("VALIDATION_BENCH_LIST")) {
        for (const editor::validation::Failure& failure : editor::validation::validateCell(*project.clone()))
            std::fprintf(stderr, "%s: %s\n", qPrintable(failure.title), qPrintable(failure.message));
    }
    state.SetLabel(state.range(0) == 0 ? "panda" : "ur5");
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_ValidationRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ValidationEditBurst(benchmark::State& state)
{
    int runs = 0;
    for (auto _ : state) {
        editor::Document document(validationCell(static_cast<int>(state.range(0))).clone());
        editor::ProblemToolbar toolbar;
        toolbar.setDocument(&document);
        // No events are processed between these signals, so the toolbar meets them as one burst.
        for (int i = 0; i < 50; ++i)
            emit document.modified();
        // Waiting for the pool finishes the background work, and processing events lets its
        // results reach this thread. The loop repeats because a finished run may be followed by
        // another.
        while (toolbar.isRunning()) {
            tamsor::computationPool()->waitForDone();
            QCoreApplication::processEvents();
        }
        // One start is taken off for the run that opening the document causes, so 3 starts are
        // reported as 2.
        runs = toolbar.runsStarted() - 1;
        toolbar.setDocument(nullptr);
    }
    state.SetLabel(state.range(0) == 0 ? "panda" : "ur5");
    state.counters["runs_after_burst"] = runs;
}
BENCHMARK(BM_ValidationEditBurst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction; it replaces
    // any value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left, such as a mistyped
    // option, ends the program with 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The editor's 3D view over 1 and 10 copies of the Panda arm with its visual and collision meshes:
// (a) from a robot state with one joint changed to the finished frame, counting the body
// presentations built (the goal is none: a state change only moves them); (b) one undo step that
// removes and one that restores a whole Panda (the goal is linear growth, 10 copies at most 12
// times one); (c) "Hide everything else" with one body selected: its wall time and the frames it
// draws (the goal is exactly one).
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 and QT_QPA_PLATFORM=xcb.

#include "view/simulation_widget.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "document/undo_commands.h"
#include "models/view_state.h"

#include "viewer/view/open_cascade_view.h"

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const std::string kPandaDir = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";

std::unique_ptr<editor::urdf::World> loadPandaWithMeshes()
{
    rm::UrdfOptions options;
    options.loadVisuals = true;
    options.lengthScale = 1000.0;
    options.conventions = rm::UrdfConventions::Ros;
    // The collision STL files carry no unit: they are in metres like the description.
    options.scaleMeshes = true;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(kPandaDir + "/urdf/panda.urdf", options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(kPandaDir + "/srdf/panda.srdf", *robot, *context, false);
    return editor::urdf::World::load(std::move(robot), std::move(context));
}

// world - cell - mount_i - copy i of the Panda.
std::unique_ptr<editor::Document> pandaCells(int copies)
{
    static const std::unique_ptr<editor::urdf::World> panda = loadPandaWithMeshes();
    const editor::urdf::Element* arm = panda->firstChildLink();
    auto cell = std::make_unique<editor::urdf::Link>("cell");
    for (int i = 0; i < copies; ++i) {
        auto* mount = cell->addChild(std::make_unique<editor::urdf::Joint>("mount_" + std::to_string(i)));
        mount->addChild(arm->cloneTree());
    }
    auto project = std::make_unique<editor::urdf::Project>();
    project->setWorld(std::make_unique<editor::urdf::World>("bench"));
    project->setModel(std::make_unique<editor::urdf::Model>(tamsor::ModelProperties{}));
    project->world()->addChild(std::move(cell));
    return std::make_unique<editor::Document>(std::move(project));
}

// A shown host that counts finished frames.
struct ShownHost
{
    std::unique_ptr<editor::SimulationWidget> widget = std::make_unique<editor::SimulationWidget>();
    std::unique_ptr<editor::Document> document;
    int frames = 0;

    explicit ShownHost(int copies) : document(pandaCells(copies))
    {
        QObject::connect(widget->view(), &QOpenGLWidget::frameSwapped, [this] { ++frames; });
        widget->resize(800, 600);
        widget->setViewFlags(1 | 2 | 8 | 16 | 64);
        widget->show();
        while (!widget->view()->isInitialised())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        widget->setDocument(document.get());
        settle();
    }

    void waitForFrame(int target)
    {
        QElapsedTimer timer;
        timer.start();
        while (frames < target && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }

    // Lets every queued redraw finish; answers the frames drawn meanwhile.
    int settle()
    {
        const int before = frames;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return frames - before;
    }
};

void BM_StateChangeToFrame(benchmark::State& state)
{
    ShownHost host(int(state.range(0)));
    const auto joints = editor::urdf::descendantsOfType<editor::urdf::Joint>(host.document->project()->world());
    const rm::Joint* moved = nullptr;
    for (const editor::urdf::Joint* joint : joints) {
        if (joint->jointType() == editor::urdf::JointType::Revolute) {
            moved = joint->modelJoint();
            break;
        }
    }
    const std::uint64_t built = host.widget->bodyDisplaysBuilt();
    double value = 0.0;
    for (auto _ : state) {
        rm::State robot = host.document->state();
        value = value > 0.5 ? 0.0 : value + 0.1;
        robot.setJointPositions(moved, Eigen::VectorXd::Constant(1, value));
        const int target = host.frames + 1;
        host.document->setState(robot);
        host.waitForFrame(target);
    }
    state.counters["presentations_built"] = double(host.widget->bodyDisplaysBuilt() - built);
    state.counters["bodies"] = double(host.widget->bodyDisplayCount());
}
BENCHMARK(BM_StateChangeToFrame)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveAndRestorePanda(benchmark::State& state)
{
    ShownHost host(int(state.range(0)));
    editor::urdf::Element* cell = host.document->project()->world()->firstChildLink();
    for (auto _ : state) {
        host.document->undoStack()->push(new editor::RemoveElements(host.document.get(), cell, 0, 1));
        host.document->undoStack()->undo();
    }
    state.counters["bodies"] = double(host.widget->bodyDisplayCount());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RemoveAndRestorePanda)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_HideEverythingElse(benchmark::State& state)
{
    ShownHost host(int(state.range(0)));
    editor::urdf::World* world = host.document->project()->world();
    const auto bodies = editor::urdf::descendantsOfType<editor::urdf::Body>(world);
    const editor::urdf::Body* kept = bodies.front();
    int redraws = 0;
    for (auto _ : state) {
        state.PauseTiming();
        host.document->viewState().showAll();
        host.settle();
        state.ResumeTiming();
        // What "Hide everything else" does to the view state: every other body hidden in one go.
        for (const editor::urdf::Body* body : bodies) {
            if (body != kept)
                host.document->viewState().setVisible(body, false);
        }
        redraws = host.settle();
    }
    state.counters["redraws"] = redraws;
}
BENCHMARK(BM_HideEverythingElse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run)\n");
        return 0;
    }
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

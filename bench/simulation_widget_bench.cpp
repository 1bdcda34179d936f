// The editor's 3D view over 1 and 10 copies of the Panda arm with its visual and collision meshes:
// (a) from a robot state with one joint changed to the finished frame, counting the body
// presentations built (the goal is none: a state change only moves them); (b) one undo step that
// removes and one that restores a whole Panda (the goal is linear growth, 10 copies at most 12
// times one); (c) "Hide everything else" with one body selected: its wall time and the frames it
// draws (the goal is exactly one); (d) a body of two million triangles put in the view, built
// where it is shown against built in the background (the goal: the GUI thread held under 100 ms).
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 and QT_QPA_PLATFORM=xcb.

#include "view/simulation_widget.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "document/undo_commands.h"
#include "models/view_state.h"

#include "view/body_display.h"
#include "viewer/view/open_cascade_view.h"

#include "panda_cell_world.h"
#include "view_bench_support.h"
#include "tests/rm/geometry/mesh_test_helpers.h"

#include "rm/geometry/mesh.h"
#include "rm/model/body.h"
#include "rm/model/state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A shown host that counts finished frames.
struct ShownHost
{
    std::unique_ptr<editor::SimulationWidget> widget = std::make_unique<editor::SimulationWidget>();
    std::unique_ptr<editor::Document> document;
    int frames = 0;

    explicit ShownHost(int copies) : document(bench::pandaCellsWithMeshes(copies))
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

// A wavy grid of 1001 x 1001 vertices: 2 000 000 triangles.
std::unique_ptr<rm::Mesh> largeGrid()
{
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(rm::test::makeGrid(1000, 0.5, 10.0));
    return mesh;
}

// A body of 2 000 000 triangles put in the shown view: (0) its presentation built where it is
// shown, on the GUI thread, as every body's is; (1) built in the background, its box standing in
// meanwhile, as the view does for large meshes. Counters: held_ms, how long the GUI thread is held
// at once (the goal: under 100 ms in the background), shown_ms, until the mesh's faces are shown in
// place of the box, and complete_ms, until its edges and picking are built as well.
void BM_LargeMeshShown(benchmark::State& state)
{
    ShownHost host(1);
    const editor::urdf::Body body(editor::urdf::Body::Visual,
                                  std::make_unique<rm::Body>(largeGrid(), Eigen::Isometry3d::Identity()));
    const bool background = state.range(0) == 1;
    double held = 0, shown = 0, complete = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<editor::BodyDisplay> display;
        if (background)
            display = std::make_unique<editor::BodyDisplay>(host.widget->view()->context(), &body,
                                                            editor::BodyDisplay::Background{host.widget.get(), {}});
        else
            display = std::make_unique<editor::BodyDisplay>(host.widget->view()->context(), &body);
        held = std::max(held, double(clock.elapsed()));
        shown = -1;
        while (display->isPreparing()) {
            if (shown < 0 && !display->isStandingIn())
                shown = double(clock.elapsed());
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            held = std::max(held, double(turn.elapsed()));
        }
        complete = double(clock.elapsed());
        if (shown < 0)
            shown = complete;
        state.PauseTiming();
        display.reset();
        host.settle();
        state.ResumeTiming();
    }
    state.counters["held_ms"] = held;
    state.counters["shown_ms"] = shown;
    state.counters["complete_ms"] = complete;
}
BENCHMARK(BM_LargeMeshShown)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!rw::bench::displayGiven())
        return 0;
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

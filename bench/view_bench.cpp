// The 3D view under the software renderer: frames per second while orbiting a scene of 10,000
// boxes, and the time from invalidate() to the finished frame of a small scene.
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 and QT_QPA_PLATFORM=xcb.

#include "viewer/view/open_cascade_view.h"

#include <AIS_Shape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// A shown view that counts finished frames (Qt has composed and swapped them).
struct ShownView {
    std::unique_ptr<tamsor::OpenCascadeView> view = std::make_unique<tamsor::OpenCascadeView>();
    int frames = 0;

    ShownView()
    {
        QObject::connect(view.get(), &QOpenGLWidget::frameSwapped, [this] { ++frames; });
        view->resize(800, 600);
        view->setShowViewCube(false);
        view->show();
        while (!view->isInitialised())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    void waitForFrame()
    {
        const int target = frames + 1;
        while (frames < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

void displayBoxGrid(tamsor::OpenCascadeView& view, int perSide)
{
    const double spacing = 150.0;
    for (int i = 0; i < perSide; ++i) {
        for (int j = 0; j < perSide; ++j) {
            opencascade::handle<AIS_Shape> box =
                new AIS_Shape(BRepPrimAPI_MakeBox(gp_Pnt(i * spacing, j * spacing, 0), 100, 100, 50 + (i + j) % 7 * 20).Shape());
            view.context()->Display(box, AIS_Shaded, 0, false);
            view.context()->SetColor(box, Quantity_Color(0.2 + 0.6 * i / perSide, 0.3, 0.2 + 0.6 * j / perSide, Quantity_TOC_RGB), false);
        }
    }
}

void BM_OrbitTenThousandBoxes(benchmark::State& state)
{
    ShownView shown;
    displayBoxGrid(*shown.view, 100);
    shown.view->view()->SetProj(V3d_XposYnegZpos);
    shown.view->fitAll();
    shown.waitForFrame();
    const opencascade::handle<Graphic3d_Camera>& camera = shown.view->view()->Camera();
    const gp_Pnt centre = camera->Center();
    const double distance = camera->Distance();
    double angle = 0.0;
    for (auto _ : state) {
        angle += 0.05;
        camera->SetEyeAndCenter(gp_Pnt(centre.X() + distance * 0.7 * std::cos(angle),
                                       centre.Y() + distance * 0.7 * std::sin(angle), centre.Z() + distance * 0.7),
                                centre);
        camera->SetUp(gp_Dir(0, 0, 1));
        shown.view->invalidate();
        shown.waitForFrame();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrbitTenThousandBoxes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_InvalidateToFrame(benchmark::State& state)
{
    ShownView shown;
    displayBoxGrid(*shown.view, 2);
    shown.view->fitAll();
    shown.waitForFrame();
    for (auto _ : state) {
        shown.view->invalidate();
        shown.waitForFrame();
    }
}
BENCHMARK(BM_InvalidateToFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

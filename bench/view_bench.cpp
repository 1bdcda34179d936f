// The 3D view under the software renderer: frames per second while orbiting a scene of 10,000
// boxes, and the time from invalidate() to the finished frame of a small scene. Building the
// presentations of the Panda's visual meshes runs next to importing the same meshes (the goal is
// under half the import time).
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 and QT_QPA_PLATFORM=xcb.

#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/body_presentation.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import.h"

#include "panda_visual_meshes.h"

#include <AIS_Shape.hxx>
#include <MeshVS_DataSource.hxx>
#include <Prs3d_Presentation.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A shown view that counts finished frames (Qt has composed and swapped them).
struct ShownView
{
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
            opencascade::handle<AIS_Shape> box = new AIS_Shape(
                BRepPrimAPI_MakeBox(gp_Pnt(i * spacing, j * spacing, 0), 100, 100, 50 + (i + j) % 7 * 20).Shape());
            view.context()->Display(box, AIS_Shaded, 0, false);
            view.context()->SetColor(
                box, Quantity_Color(0.2 + 0.6 * i / perSide, 0.3, 0.2 + 0.6 * j / perSide, Quantity_TOC_RGB), false);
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

using rw::bench::pandaVisualMeshes;

void BM_ImportPandaVisualMeshes(benchmark::State& state)
{
    const std::vector<std::string> files = pandaVisualMeshes();
    for (auto _ : state)
        for (const std::string& file : files)
            benchmark::DoNotOptimize(rm::loadMesh(file));
}
BENCHMARK(BM_ImportPandaVisualMeshes)->Unit(benchmark::kMillisecond);

// Data source, presentation object and the builder's arrays of every mesh (no drawing).
void BM_BuildPandaVisualPresentations(benchmark::State& state)
{
    ShownView shown;
    std::vector<std::unique_ptr<rm::Mesh>> meshes;
    for (const std::string& file : pandaVisualMeshes())
        meshes.push_back(rm::loadMesh(file));
    const opencascade::handle<Graphic3d_StructureManager> structures = shown.view->viewer()->StructureManager();
    std::uint64_t triangles = 0;
    for (const auto& mesh : meshes)
        triangles += mesh->triangleCount();
    for (auto _ : state) {
        for (const auto& mesh : meshes) {
            const opencascade::handle<MeshVS_Mesh> object = tamsor::meshVSPresentation(*mesh, {});
            for (int i = 1; i <= object->GetBuildersCount(); ++i) {
                const auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(object->GetBuilder(i));
                if (builder.IsNull())
                    continue;
                opencascade::handle<Prs3d_Presentation> presentation = new Prs3d_Presentation(structures);
                TColStd_PackedMapOfInteger exclude;
                builder->Build(presentation, object->GetDataSource()->GetAllElements(), exclude, true,
                               MeshVS_DMF_Shading);
                benchmark::DoNotOptimize(builder->arrays());
            }
        }
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_BuildPandaVisualPresentations)->Unit(benchmark::kMillisecond);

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

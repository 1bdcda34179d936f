// The 3D view under the software renderer: frames per second while orbiting a scene of 10,000
// boxes, and the time from invalidate() to the finished frame of a small scene. Building the
// presentations of the Panda's visual meshes runs next to importing the same meshes (the goal is
// under 0.3 times the import time); the ratio of the two is printed after the runs, from the
// medians of each one's runs (use repetitions with --benchmark_enable_random_interleaving).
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A shown view that counts finished frames (Qt has composed and swapped them).
struct ShownView
{
    // Created by the default initialiser, so the view already exists when the constructor body
    // connects to it.
    std::unique_ptr<tamsor::OpenCascadeView> view = std::make_unique<tamsor::OpenCascadeView>();
    int frames = 0;

    ShownView()
    {
        // The lambda keeps the address of this object, so a ShownView has to stay where it was
        // built; moving it would leave the count going to the old address.
        QObject::connect(view.get(), &QOpenGLWidget::frameSwapped, [this] { ++frames; });
        view->resize(800, 600);
        view->setShowViewCube(false);
        view->show();
        // Initialisation happens while Qt handles events after show(), so the loop keeps
        // processing them; callers can then use the viewer and context straight away.
        while (!view->isInitialised())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    void waitForFrame()
    {
        // The target is relative to the current count, so frames finished earlier do not satisfy
        // the wait. Something must have asked for a new frame beforehand, or the loop goes on
        // waiting.
        const int target = frames + 1;
        while (frames < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

// Displays perSide * perSide boxes 100 wide on a pitch of 150, which leaves gaps of 50. Heights
// cycle from 50 to 170: i = 3, j = 5 gives 50 + 8 % 7 * 20 = 70.
void displayBoxGrid(tamsor::OpenCascadeView& view, int perSide)
{
    const double spacing = 150.0;
    for (int i = 0; i < perSide; ++i) {
        for (int j = 0; j < perSide; ++j) {
            opencascade::handle<AIS_Shape> box = new AIS_Shape(
                BRepPrimAPI_MakeBox(gp_Pnt(i * spacing, j * spacing, 0), 100, 100, 50 + (i + j) % 7 * 20).Shape());
            // The final false here and in SetColor holds back the redraw, so filling the grid does
            // not redraw the viewer once per box.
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
    // This handle refers to the view's own camera, so changes to it show in the next frame. Centre
    // and distance are copied once, which keeps the orbit from drifting as the eye moves.
    const opencascade::handle<Graphic3d_Camera>& camera = shown.view->view()->Camera();
    const gp_Pnt centre = camera->Center();
    const double distance = camera->Distance();
    double angle = 0.0;
    for (auto _ : state) {
        angle += 0.05;
        // The eye sits 0.7 of the distance out and 0.7 up, so it looks down at 45 degrees from
        // about 0.99 of the fitted distance. At 0.05 radians a step, a full turn takes about 126
        // frames.
        camera->SetEyeAndCenter(gp_Pnt(centre.X() + distance * 0.7 * std::cos(angle),
                                       centre.Y() + distance * 0.7 * std::sin(angle), centre.Z() + distance * 0.7),
                                centre);
        camera->SetUp(gp_Dir(0, 0, 1));
        shown.view->invalidate();
        shown.waitForFrame();
    }
    // kIsRate divides the iteration count by the elapsed time, and one iteration is one frame.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is measured because much of a frame can pass waiting for events, which CPU time would
// miss.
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

// Seconds per iteration of each run of the two, for the ratio printed at the end.
std::vector<double> importSeconds;
std::vector<double> presentationSeconds;

// Adds one entry per call of a benchmark function, including the calls the library makes while it
// looks for a suitable iteration count.
void keepTime(benchmark::State& state, std::vector<double>& runs, double seconds)
{
    // A run without iterations is left out, which also avoids dividing by zero.
    if (state.iterations() > 0)
        runs.push_back(seconds / double(state.iterations()));
}

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one value: {3, 1, 2}
// gives 2 and {4, 1, 2, 3} gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_ImportPandaVisualMeshes(benchmark::State& state)
{
    // The file list is fetched before the timer starts. Each loaded mesh is destroyed within its
    // iteration, so freeing it counts towards the import time.
    const std::vector<std::string> files = pandaVisualMeshes();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        for (const std::string& file : files)
            benchmark::DoNotOptimize(rm::loadMesh(file));
    keepTime(state, importSeconds, double(timer.nsecsElapsed()) / 1e9);
}
BENCHMARK(BM_ImportPandaVisualMeshes)->Unit(benchmark::kMillisecond);

// FNV-1a over the bytes of every array, with the colour groups.
std::uint64_t checksumOf(const tamsor::MeshArrays& arrays)
{
    std::uint64_t h = 1469598103934665603ull;
    // Every call continues from the same h, so the order of the arrays affects the result as well
    // as their bytes.
    auto add = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    };
    auto addArray = [&](const opencascade::handle<Graphic3d_ArrayOfPrimitives>& array) {
        if (array.IsNull())
            return;
        const opencascade::handle<Graphic3d_Buffer>& attributes = array->Attributes();
        // The length is the stride times the vertices in use: 3 vertices of 24 bytes add 72 bytes.
        add(attributes->Data(), std::size_t(attributes->Stride) * std::size_t(array->VertexNumber()));
    };
    for (const auto& group : arrays.groups) {
        add(group.colour.data(), sizeof(group.colour));
        // The element size is written out as that of std::int32_t, so it has to follow any change
        // to the element type of faces.
        add(group.faces.data(), group.faces.size() * sizeof(std::int32_t));
    }
    for (const auto& triangles : arrays.triangles)
        addArray(triangles);
    addArray(arrays.featureEdges);
    addArray(arrays.otherEdges);
    return h;
}

// Data source, presentation object and the builder's arrays of every mesh (no drawing).
void BM_BuildPandaVisualPresentations(benchmark::State& state)
{
    // The view is needed only for its structure manager, without which no Prs3d_Presentation can
    // be made.
    ShownView shown;
    std::vector<std::unique_ptr<rm::Mesh>> meshes;
    for (const std::string& file : pandaVisualMeshes())
        meshes.push_back(rm::loadMesh(file));
    const opencascade::handle<Graphic3d_StructureManager> structures = shown.view->viewer()->StructureManager();
    std::uint64_t triangles = 0;
    for (const auto& mesh : meshes)
        triangles += mesh->triangleCount();
    // Shared by the timed loop, which passes null to skip hashing, and the untimed pass that fills
    // the checksum.
    auto buildAll = [&](std::uint64_t* checksum) {
        for (const auto& mesh : meshes) {
            const opencascade::handle<MeshVS_Mesh> object = tamsor::meshVSPresentation(*mesh, {});
            // Builders are numbered from 1, and those of other types are skipped below.
            for (int i = 1; i <= object->GetBuildersCount(); ++i) {
                const auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(object->GetBuilder(i));
                if (builder.IsNull())
                    continue;
                opencascade::handle<Prs3d_Presentation> presentation = new Prs3d_Presentation(structures);
                TColStd_PackedMapOfInteger exclude;
                builder->Build(presentation, object->GetDataSource()->GetAllElements(), exclude, true,
                               MeshVS_DMF_Shading);
                benchmark::DoNotOptimize(builder->arrays());
                // Multiplying by 31 makes the mesh order count: checksums 5 then 7 give 162, while
                // 7 then 5 give 222.
                if (checksum)
                    *checksum = *checksum * 31 + checksumOf(*builder->arrays());
            }
        }
    };
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        buildAll(nullptr);
    keepTime(state, presentationSeconds, double(timer.nsecsElapsed()) / 1e9);
    // Equal checksums before and after a change of the builder show the same arrays.
    std::uint64_t checksum = 0;
    // Runs after the time is stored, so hashing does not enter the ratio.
    buildAll(&checksum);
    std::printf("Checksum of the presentation arrays: %llu\n", static_cast<unsigned long long>(checksum));
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_BuildPandaVisualPresentations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before any view is created, since a QOpenGLWidget takes the default format at
    // construction.
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    // Qt removes its own options from argv first, so the check for unrecognised arguments does not
    // reject them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // A filter can leave either benchmark out, and median() needs a value from both. Medians of
    // 0.03 s and 0.15 s print as 0.20x.
    if (!importSeconds.empty() && !presentationSeconds.empty())
        std::printf(
            "\nPresentations of the Panda's visuals against importing them: %.2fx (medians of %zu and %zu runs)\n",
            median(presentationSeconds) / median(importSeconds), presentationSeconds.size(), importSeconds.size());
    benchmark::Shutdown();
    return 0;
}

// A mesh of two million triangles, from the robot-model mesh to its first drawn frame: in the
// editor's 3D view as the view shows a body's large mesh (built on the computation pool while its
// box stands in, then put in its place and drawn), against a plain OpenCASCADE viewer that builds
// a Poly_Triangulation of the same triangle arrays, shows it as an AIS_Triangulation and draws it
// once (the goal: the editor at most 1.2 times the plain viewer's time). The mesh is the sphere of
// the tests, wound inwards, written as a binary STL file and read back as "Open New" reads it
// (the reader gives it smooth normals and splits it into parts of at most a million triangles).
// The editor's rows also give the time until the mesh's feature edges and picking were in place
// ("complete"), which come after its first frame and which the plain viewer does not build.
// Both windows have the editor's view size of 1258 x 778 and the same camera, grid and view cube.
// Rounds take turns between the two; the minimum, median and maximum of the ratios over the rounds
// are printed with the goal and the load average. Before any timing the answers are checked: both
// draw every triangle of the mesh, the editor from the arrays the view shows.
// Run under xvfb-run -s "-screen 0 1600x1000x24 +extension GLX" with QT_QPA_PLATFORM=xcb and
// LIBGL_ALWAYS_SOFTWARE=1; --rounds N (5 by default); --segments N (1000 by default: 2 N^2
// triangles).

#include "view/body_display.h"
#include "view/simulation_widget.h"

#include "cell/body.h"

#include "concurrent/computation_pool.h"
#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/view/open_cascade_view.h"

#include "bench_figures.h"
#include "view_bench_support.h"
#include "view_peers.h"
#include "tests/rm/geometry/mesh_test_helpers.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"
#include "rm/model/body.h"

#include <AIS_InteractiveContext.hxx>
#include <Graphic3d_Camera.hxx>
#include <MeshVS_Mesh.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 1258;
constexpr int kViewHeight = 778;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "answer check failed: %s\n", what.c_str());
    std::exit(1);
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The editor's 3D view, shown, counting the frames that reach the window.
class EditorView
{
public:
    EditorView()
    {
        QObject::connect(widget_.view(), &QOpenGLWidget::frameSwapped, [this] { ++frames_; });
        rw::bench::showWithViewSize(widget_, *widget_.view(), kViewWidth, kViewHeight,
                                    [this] { return widget_.view()->isInitialised(); });
        settle();
    }

    tamsor::OpenCascadeView* view() const { return widget_.view(); }

    // From a new display of the body to the first frame drawn with its mesh, as the view shows a
    // body: the display builds the mesh in the background and tells when it has taken the box's
    // place, the view redraws. The rest of the presentation (its edges and picking) comes after
    // that frame; completeSeconds() tells when it was in place too. Keeps the display for
    // checking until the next call.
    double show(const editor::urdf::Body& body)
    {
        display_.reset();
        // The last round's mesh is freed on the computation pool; the plain viewer frees its own
        // before its timing starts too.
        tamsor::computationPool()->waitForDone();
        settle();
        shownSteps_ = 0;
        shownFrame_ = -1;
        QElapsedTimer timer;
        timer.start();
        display_ = std::make_unique<editor::BodyDisplay>(
            widget_.view()->context(), &body, editor::BodyDisplay::Background{&widget_, [this](auto&) {
                                                                                  // The frame that draws it comes
                                                                                  // after this call.
                                                                                  if (++shownSteps_ == 1)
                                                                                      shownFrame_ = frames_ + 1;
                                                                                  widget_.view()->invalidate();
                                                                              }});
        while ((shownFrame_ < 0 || frames_ < shownFrame_) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (shownFrame_ < 0 || frames_ < shownFrame_)
            fail("the mesh was not drawn within two minutes");
        rw::bench::syncApplicationDisplay();
        const double taken = seconds(timer);
        // Waited for, so that it does not weigh on the next turn.
        while (display_->isPreparing() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (display_->isPreparing())
            fail("the mesh's edges and picking were not built within two minutes");
        complete_ = seconds(timer);
        settle();
        return taken;
    }

    const editor::BodyDisplay* display() const { return display_.get(); }
    // Of the last show: until its edges and picking were in place as well.
    double completeSeconds() const { return complete_; }

    void raise()
    {
        widget_.raise();
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    rw::bench::GridValues grid() const
    {
        return rw::bench::gridOf(widget_.view()->viewer(), widget_.view()->isGridShown());
    }

private:
    editor::SimulationWidget widget_;
    std::unique_ptr<editor::BodyDisplay> display_;
    int frames_ = 0;
    int shownSteps_ = 0;
    int shownFrame_ = -1;
    double complete_ = 0.0;
};

} // namespace

int main(int argc, char** argv)
{
    if (!rw::bench::displayGiven())
        return 0;
    int rounds = 5;
    int segments = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--segments") == 0)
            segments = std::max(4, std::atoi(argv[i + 1]));
    }
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);

    // The sphere as the view gets it from a file.
    const QTemporaryDir folder;
    const std::string file = folder.filePath(QStringLiteral("sphere.stl")).toStdString();
    {
        rm::Mesh written;
        written.addSubMesh(rm::test::makeSphere(segments, 500.0, true));
        std::string error;
        if (!rm::saveMesh(written, file, error, rm::exportFormatForId("stlb")))
            fail(error);
    }
    std::unique_ptr<rm::Mesh> read = rm::loadMesh(file);
    if (!read)
        fail("the sphere did not read back");
    const std::uint64_t triangles = read->triangleCount();
    std::printf("sphere: %llu triangles, %llu vertices in %zu parts, normals %s\n", (unsigned long long)triangles,
                (unsigned long long)read->vertexCount(), read->subMeshes.size(), read->hasNormals() ? "yes" : "no");
    const rm::Mesh* mesh = read.get();
    const editor::urdf::Body body(editor::urdf::Body::Visual,
                                  std::make_unique<rm::Body>(std::move(read), Eigen::Isometry3d::Identity()));

    EditorView editor;
    editor.show(body);
    const std::shared_ptr<const tamsor::MeshArrays> arrays = rw::bench::arraysOf(editor.display()->presentation());
    if (!arrays || rw::bench::triangleCount(*arrays) != triangles)
        fail("the editor's presentation does not draw every triangle");
    editor.view()->fitAll();
    editor.settle();
    const opencascade::handle<Graphic3d_Camera>& camera = editor.view()->view()->Camera();

    rw::bench::PlainOcctViewer occt(kViewWidth, kViewHeight);
    occt.setCamera(camera);
    rw::bench::ViewPart part;
    part.mesh = mesh;
    const rw::bench::GridValues grid = editor.grid();
    auto showPlain = [&] {
        QElapsedTimer timer;
        timer.start();
        occt.show({part}, grid);
        occt.drawFrame();
        const double taken = seconds(timer);
        return taken;
    };
    showPlain();
    occt.removeParts();

    std::printf("%-6s %12s %12s %12s %8s\n", "round", "editor (s)", "(complete)", "plain (s)", "ratio");
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double editorSeconds = 0, plainSeconds = 0;
        // Each goes first every other round.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0) {
                editor.raise();
                editorSeconds = editor.show(body);
            } else {
                occt.raise();
                occt.removeParts();
                plainSeconds = showPlain();
            }
        }
        ratios.push_back(editorSeconds / plainSeconds);
        std::printf("%-6d %12.3f %12.3f %12.3f %8.2f\n", round + 1, editorSeconds, editor.completeSeconds(),
                    plainSeconds, ratios.back());
        std::fflush(stdout);
    }
    const rw::bench::Spread spread = rw::bench::spread(ratios);
    std::printf("\nmesh to drawn frame, editor / plain viewer: min %.2f median %.2f max %.2f (goal <= 1.2; load "
                "average %s)\n",
                spread.min, spread.median, spread.max, rw::bench::loadAverage().c_str());
    return 0;
}

// The editor's 3D view against the libraries it is built on, at the editor's view size of
// 1258 x 778 with its default view flags (visual bodies, grid, measurements), its gradient
// background and view cube, and its fitted camera:
//   an empty cell, the Panda (134,913 triangles, 23,749 feature edges) and 10 Pandas, orbited in
//   the editor's view, in a plain OpenCASCADE viewer in a window of its own (one AIS_Triangulation
//   and one segment presentation per part, default rendering parameters, the same grid and a view
//   cube) and in a raw OpenGL 3.3 program (a buffer per part, Lambert shading, depth test) that
//   draw the same triangles and edges with the same camera (goals: the editor's empty frame at
//   most 1.2 times the plain viewer's, its orbits at least 1.0 times the plain viewer's frame
//   rate; the ratio to the raw program is reported);
//   jogging, from a robot state with one joint changed to its finished frame, against one orbit
//   frame of the same scene (goal: at most 1.2 times);
//   building the presentations of the Panda's visual meshes against importing them (goal: under
//   0.3 times).
// Rounds run every case one after another, so that the ratios come from one round each; the
// minimum, median and maximum over the rounds are printed with the goals and the load average.
// Before any timing the answers are checked: every renderer draws the parts where the editor does
// (the silhouettes of their pictures agree), the triangle and edge counts are the same, no
// collision body is shown, and a state change moves the moved link's bodies to their pose without
// building a presentation. A frame counts once it has been swapped and the X server has handled
// it.
// Run under xvfb-run -s "-screen 0 1600x1000x24 +extension GLX" with QT_QPA_PLATFORM=xcb, pinned
// (LP_NUM_THREADS=4 taskset -c 0-3); --rounds N (7 by default); --orbit-only WHO COPIES SECONDS
// orbits one scene in one renderer (editor, occt or gl) for that long and reports its frame rate
// only, for profilers to attach to (it prints "orbiting" as it starts); --pictures DIR writes the
// pictures of every renderer and the editor's Panda with its collision bodies, with a transparent
// body and cut by a clip plane, for comparing the view's drawing before and after a change.

#include "view/simulation_widget.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/bodies_model.h"

#include "occ/geometry_conversion.h"
#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/body_presentation.h"
#include "viewer/view/open_cascade_view.h"

#include "bench_figures.h"
#include "panda_cell_world.h"
#include "panda_visual_meshes.h"
#include "view_bench_support.h"
#include "view_peers.h"

#include "rm/io/mesh_import.h"
#include "rm/model/state.h"

#include <AIS_InteractiveContext.hxx>
#include <Bnd_Box.hxx>
#include <Graphic3d_Camera.hxx>
#include <Graphic3d_ClipPlane.hxx>
#include <MeshVS_DataSource.hxx>
#include <Prs3d_Presentation.hxx>
#include <V3d_View.hxx>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 1258;
constexpr int kViewHeight = 778;
// The view toolbar's start flags: visual bodies, grid and measurements (8 is always set).
constexpr editor::DisplayFlags kEditorDefaultFlags = 122;
constexpr editor::DisplayFlags kWithoutVisuals = kEditorDefaultFlags & ~editor::DisplayFlags(2);

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "answer check failed: %s\n", what.c_str());
    std::exit(1);
}

// The camera of a step around the centre: the editor's orbit, the same for every renderer.
void placeCamera(const opencascade::handle<Graphic3d_Camera>& camera, const gp_Pnt& centre, double distance,
                 double angle)
{
    camera->SetEyeAndCenter(gp_Pnt(centre.X() + distance * 0.7 * std::cos(angle),
                                   centre.Y() + distance * 0.7 * std::sin(angle), centre.Z() + distance * 0.7),
                            centre);
    camera->SetUp(gp_Dir(0, 0, 1));
}

template <typename Step>
double secondsPerStep(double seconds, int minSteps, Step&& step)
{
    QElapsedTimer timer;
    timer.start();
    int steps = 0;
    while (steps < minSteps || double(timer.nsecsElapsed()) / 1e9 < seconds) {
        step();
        ++steps;
    }
    return double(timer.nsecsElapsed()) / 1e9 / steps;
}

// A shown editor view of a cell of Panda copies (none: the empty view) that counts finished frames.
class EditorScene
{
public:
    explicit EditorScene(int copies) : copies_(copies), document_(bench::pandaCellsWithMeshes(copies))
    {
        QObject::connect(widget_.view(), &QOpenGLWidget::frameSwapped, [this] { ++frames_; });
        widget_.setViewFlags(kEditorDefaultFlags);
        rw::bench::showWithViewSize(widget_, *widget_.view(), kViewWidth, kViewHeight,
                                    [this] { return widget_.view()->isInitialised(); });
        if (copies > 0)
            widget_.setDocument(document_.get());
        settle();
        const opencascade::handle<Graphic3d_Camera>& camera = widget_.view()->view()->Camera();
        centre_ = camera->Center();
        distance_ = camera->Distance();
        fitted_ = new Graphic3d_Camera();
        fitted_->Copy(camera);
    }

    int copies() const { return copies_; }
    std::string name() const { return copies_ == 0 ? "empty view" : std::to_string(copies_) + " Panda(s)"; }
    editor::SimulationWidget& widget() { return widget_; }
    editor::Document* document() const { return document_.get(); }
    const opencascade::handle<Graphic3d_Camera>& fittedCamera() const { return fitted_; }
    const gp_Pnt& centre() const { return centre_; }
    double distance() const { return distance_; }

    void raise()
    {
        widget_.raise();
        settle();
    }

    // One camera step around the scene's centre, to its finished frame.
    void orbitStep()
    {
        angle_ += 0.05;
        placeCamera(widget_.view()->view()->Camera(), centre_, distance_, angle_);
        const int target = frames_ + 1;
        widget_.view()->invalidate();
        waitForFrame(target);
    }

    // One state change of the first revolute joint of the first copy, to its finished frame.
    void jogStep()
    {
        rm::State state = document_->state();
        value_ = value_ > 0.5 ? 0.0 : value_ + 0.1;
        state.setJointPositions(jogged()->modelJoint(), Eigen::VectorXd::Constant(1, value_));
        const int target = frames_ + 1;
        document_->setState(state);
        waitForFrame(target);
    }

    const editor::urdf::Joint* jogged() const
    {
        for (const editor::urdf::Joint* joint :
             editor::urdf::descendantsOfType<editor::urdf::Joint>(document_->project()->world())) {
            if (joint->jointType() == editor::urdf::JointType::Revolute)
                return joint;
        }
        return nullptr;
    }

    std::vector<const editor::urdf::Body*> visualBodies() const
    {
        std::vector<const editor::urdf::Body*> result;
        for (const editor::urdf::Body* body :
             editor::urdf::descendantsOfType<editor::urdf::Body>(document_->project()->world())) {
            if (body->kind() != editor::urdf::Body::Collision)
                result.push_back(body);
        }
        return result;
    }

    // What the peers draw: every visual body where the editor shows it, with the editor's edges.
    std::vector<rw::bench::ViewPart> parts() const
    {
        std::vector<rw::bench::ViewPart> result;
        for (const editor::urdf::Body* body : visualBodies()) {
            const opencascade::handle<AIS_InteractiveObject> presentation = widget_.bodyPresentation(body);
            const std::shared_ptr<const tamsor::MeshArrays> arrays = rw::bench::arraysOf(presentation);
            const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape());
            if (!mesh || !arrays)
                fail(name() + ": a visual body is not a mesh presentation");
            rw::bench::ViewPart part;
            part.mesh = mesh;
            part.placement = presentation->LocalTransformation();
            if (!arrays->groups.empty())
                part.colour = {float(arrays->groups.front().colour[0]), float(arrays->groups.front().colour[1]),
                               float(arrays->groups.front().colour[2])};
            part.edges = arrays->featureEdges;
            result.push_back(part);
        }
        return result;
    }

    rw::bench::GridValues grid() const
    {
        return rw::bench::gridOf(widget_.view()->viewer(), widget_.view()->isGridShown());
    }

    Bnd_Box bounds() const
    {
        const Eigen::AlignedBox3d box = widget_.view()->sceneBounds();
        Bnd_Box result;
        if (!box.isEmpty())
            result.Update(box.min().x(), box.min().y(), box.min().z(), box.max().x(), box.max().y(), box.max().z());
        return result;
    }

    QImage picture()
    {
        settle();
        return widget_.view()->grabFramebuffer();
    }

    int settle()
    {
        const int before = frames_;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return frames_ - before;
    }

private:
    void waitForFrame(int target)
    {
        QElapsedTimer timer;
        timer.start();
        while (frames_ < target && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (frames_ < target)
            fail("no frame within 20 s");
        rw::bench::syncApplicationDisplay();
    }

    int copies_;
    editor::SimulationWidget widget_;
    std::unique_ptr<editor::Document> document_;
    int frames_ = 0;
    gp_Pnt centre_;
    double distance_ = 0.0;
    double angle_ = 0.0;
    double value_ = 0.0;
    opencascade::handle<Graphic3d_Camera> fitted_;
};

// The two peers of one scene, on the editor's parts and camera.
struct PeerScenes
{
    EditorScene& editor;
    rw::bench::PlainOcctViewer occt{kViewWidth, kViewHeight};
    rw::bench::RawGlViewer gl{kViewWidth, kViewHeight};
    Bnd_Box bounds;
    rw::bench::GridValues occtGrid;
    double occtAngle = 0.0;
    double glAngle = 0.0;

    explicit PeerScenes(EditorScene& scene) : editor(scene), bounds(scene.bounds())
    {
        if (!gl.isValid())
            fail("no OpenGL 3.3 context for the raw program");
        std::vector<rw::bench::ViewPart> parts;
        if (scene.copies() > 0)
            parts = scene.parts();
        occtGrid = scene.grid();
        occt.show(parts, occtGrid);
        occt.setCamera(scene.fittedCamera());
        gl.show(parts);
        gl.setCamera(scene.fittedCamera());
        fitGlDepth();
    }

    void fitGlDepth()
    {
        if (!bounds.IsVoid())
            gl.camera()->ZFitAll(1.0, bounds, bounds);
    }

    void occtStep()
    {
        occtAngle += 0.05;
        placeCamera(occt.camera(), editor.centre(), editor.distance(), occtAngle);
        occt.drawFrame();
    }

    void glStep()
    {
        glAngle += 0.05;
        placeCamera(gl.camera(), editor.centre(), editor.distance(), glAngle);
        fitGlDepth();
        gl.drawFrame();
    }
};

// Pixels where the picture differs from its background picture by more than a little.
std::vector<bool> maskAgainst(const QImage& picture, const QImage& background)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGB32);
    const QImage b = background.convertToFormat(QImage::Format_RGB32);
    std::vector<bool> mask(std::size_t(a.width()) * std::size_t(a.height()), false);
    if (a.size() != b.size())
        fail("pictures of different sizes");
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int difference = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                             std::abs(qBlue(p[x]) - qBlue(q[x]))});
            mask[std::size_t(y) * std::size_t(a.width()) + std::size_t(x)] = difference > 8;
        }
    }
    return mask;
}

std::vector<bool> maskAgainstColour(const QImage& picture, const QColor& colour)
{
    QImage background(picture.size(), QImage::Format_RGB32);
    background.fill(colour);
    return maskAgainst(picture, background);
}

double coverage(const std::vector<bool>& mask)
{
    return double(std::count(mask.begin(), mask.end(), true)) / double(mask.size());
}

// Intersection over union of two silhouettes.
double agreement(const std::vector<bool>& a, const std::vector<bool>& b)
{
    std::size_t both = 0, either = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either == 0 ? 1.0 : double(both) / double(either);
}

// What every renderer of the scene must show before it is timed.
void checkScene(EditorScene& scene, PeerScenes& peers)
{
    const std::string name = scene.name();
    const QSize size = scene.widget().view()->size();
    if (size != QSize(kViewWidth, kViewHeight))
        fail(name + ": the view is " + std::to_string(size.width()) + " x " + std::to_string(size.height()));
    if (scene.copies() == 0)
        return;
    const opencascade::handle<AIS_InteractiveContext>& context = scene.widget().view()->context();
    std::size_t visuals = 0;
    for (const editor::urdf::Body* body :
         editor::urdf::descendantsOfType<editor::urdf::Body>(scene.document()->project()->world())) {
        const bool displayed = context->IsDisplayed(scene.widget().bodyPresentation(body));
        const bool visual = body->kind() != editor::urdf::Body::Collision;
        if (displayed != visual)
            fail(name + ": a " + (visual ? "visual body is not" : "collision body is") + " displayed");
        visuals += visual;
    }
    if (visuals != std::size_t(11 * scene.copies()))
        fail(name + ": " + std::to_string(visuals) + " visual bodies");

    std::uint64_t meshTriangles = 0, editorTriangles = 0, edges = 0;
    for (const rw::bench::ViewPart& part : scene.parts()) {
        meshTriangles += part.mesh->triangleCount();
        edges += std::uint64_t(part.edges.IsNull() ? 0 : part.edges->VertexNumber() / 2);
    }
    // Vertices to transform on every frame: the editor shares the corners of faceted meshes.
    std::uint64_t editorVertices = 0, meshVertices = 0;
    for (const rw::bench::ViewPart& part : scene.parts())
        meshVertices += part.mesh->vertexCount();
    for (const editor::urdf::Body* body : scene.visualBodies()) {
        const std::shared_ptr<const tamsor::MeshArrays> arrays =
            rw::bench::arraysOf(scene.widget().bodyPresentation(body));
        editorTriangles += rw::bench::triangleCount(*arrays);
        for (const auto& triangles : arrays->triangles)
            editorVertices += std::uint64_t(triangles->VertexNumber());
    }
    if (editorTriangles != meshTriangles)
        fail(name + ": the editor draws " + std::to_string(editorTriangles) + " triangles of "
             + std::to_string(meshTriangles));
    std::printf("%s: %llu triangles, %llu feature edges in every renderer; %llu vertices in the editor, %llu in "
                "the peers\n",
                name.c_str(), static_cast<unsigned long long>(meshTriangles), static_cast<unsigned long long>(edges),
                static_cast<unsigned long long>(editorVertices), static_cast<unsigned long long>(meshVertices));

    // Silhouettes: each renderer's picture against the same picture without the parts, on a plain
    // background that no part has and without the grid.
    const QColor checkColour(255, 0, 255);
    scene.raise();
    scene.widget().setBackgroundType(tamsor::BackgroundType::SolidColour);
    scene.widget().setBackgroundColour(checkColour);
    scene.widget().setViewFlags(kEditorDefaultFlags & ~editor::DisplayFlags(16));
    const QImage editorPicture = scene.picture();
    scene.widget().setViewFlags(kWithoutVisuals & ~editor::DisplayFlags(16));
    const QImage editorBackground = scene.picture();
    scene.widget().setViewFlags(kEditorDefaultFlags);
    scene.widget().setBackgroundType(tamsor::BackgroundType::Gradient);
    scene.widget().setBackgroundColour(std::nullopt);
    scene.settle();
    if (scene.grid().sizeX != peers.occtGrid.sizeX || scene.grid().originX != peers.occtGrid.originX)
        fail(name + ": the grid moved while the pictures were taken");
    const std::vector<bool> editorMask = maskAgainst(editorPicture, editorBackground);

    peers.occt.raise();
    peers.occt.setPlainBackground(checkColour);
    const QImage occtPicture = peers.occt.picture();
    peers.occt.setPartsShown(false);
    const QImage occtBackground = peers.occt.picture();
    peers.occt.setPartsShown(true);
    peers.occt.setPlainBackground(std::nullopt);
    const std::vector<bool> occtMask = maskAgainst(occtPicture, occtBackground);

    peers.gl.raise();
    peers.gl.setClearColour(checkColour);
    const std::vector<bool> glMask = maskAgainstColour(peers.gl.picture(), checkColour);
    peers.gl.setClearColour(QColor::fromRgbF(0.25f, 0.25f, 0.25f));

    const double covered = coverage(editorMask);
    const double withOcct = agreement(editorMask, occtMask);
    const double withGl = agreement(editorMask, glMask);
    std::printf("%s: the parts cover %.1f %% of the view; silhouettes agree %.3f (plain viewer), %.3f (raw "
                "OpenGL)\n",
                name.c_str(), 100.0 * covered, withOcct, withGl);
    if (covered < 0.02)
        fail(name + ": the editor's picture hardly shows the parts");
    if (withOcct < 0.95 || withGl < 0.95)
        fail(name + ": the peers do not draw the parts where the editor does");
}

bool samePlacement(const gp_Trsf& a, const Eigen::Isometry3d& b)
{
    return tamsor::fromTrsf(a).isApprox(b, 1e-9);
}

void checkJog(EditorScene& scene)
{
    const std::string name = scene.name();
    const std::uint64_t built = scene.widget().bodyDisplaysBuilt();
    scene.jogStep();
    scene.jogStep();
    if (scene.widget().bodyDisplaysBuilt() != built)
        fail(name + ": a state change built presentations");
    const editor::urdf::Link* moved = scene.jogged()->firstChildLink();
    const rm::State& state = scene.document()->state();
    for (const editor::urdf::Body* body : moved->childrenOfType<editor::urdf::Body>()) {
        const opencascade::handle<AIS_InteractiveObject> presentation = scene.widget().bodyPresentation(body);
        const Eigen::Isometry3d expected = state.linkTransform(moved->modelLink()) * body->origin();
        if (!samePlacement(presentation->LocalTransformation(), expected))
            fail(name + ": a moved body is not at its link's pose");
    }
}

// --- building presentations against importing the meshes

struct MeshBuilds
{
    std::vector<std::unique_ptr<rm::Mesh>> meshes;
    opencascade::handle<Graphic3d_StructureManager> structures;

    explicit MeshBuilds(EditorScene& host) : structures(host.widget().view()->viewer()->StructureManager())
    {
        for (const std::string& file : rw::bench::pandaVisualMeshes())
            meshes.push_back(rm::loadMesh(file));
    }

    static double importSeconds()
    {
        QElapsedTimer timer;
        timer.start();
        for (const std::string& file : rw::bench::pandaVisualMeshes())
            if (!rm::loadMesh(file))
                fail("cannot import " + file);
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Data source, presentation object and the builder's arrays of every mesh (no drawing).
    double buildSeconds()
    {
        QElapsedTimer timer;
        timer.start();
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
                if (!builder->arrays() || builder->arrays()->triangles.empty())
                    fail("a Panda visual built no triangles");
            }
        }
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

void report(const char* what, const std::vector<double>& ratios, const char* goal, bool atLeast, double limit)
{
    const rw::bench::Spread s = rw::bench::spread(ratios);
    const bool met = atLeast ? s.median >= limit : s.median <= limit;
    std::printf("%-52s %6.2f / %6.2f / %6.2f   goal %s %.1f at the median: %s\n", what, s.min, s.median, s.max, goal,
                limit, met ? "met" : "NOT MET");
}

void reportOnly(const char* what, const std::vector<double>& ratios)
{
    const rw::bench::Spread s = rw::bench::spread(ratios);
    std::printf("%-52s %6.2f / %6.2f / %6.2f\n", what, s.min, s.median, s.max);
}

void savePicture(const QPixmap& picture, const QString& dir, const char* name)
{
    const QString path = dir + "/" + name + ".png";
    if (!picture.save(path))
        fail("cannot write " + path.toStdString());
}

void savePicture(const QImage& picture, const QString& dir, const char* name)
{
    const QString path = dir + "/" + name + ".png";
    if (!picture.save(path))
        fail("cannot write " + path.toStdString());
}

void writePictures(const QString& dir)
{
    EditorScene scene(1);
    PeerScenes peers(scene);
    scene.raise();
    savePicture(scene.picture(), dir, "defaults");
    // What the window shows, after Qt has composed the view into it.
    scene.settle();
    savePicture(scene.widget().screen()->grabWindow(scene.widget().view()->winId()), dir, "defaults_on_screen");
    peers.occt.raise();
    savePicture(peers.occt.picture(), dir, "plain_viewer");
    peers.gl.raise();
    savePicture(peers.gl.picture(), dir, "raw_opengl");
    scene.raise();
    scene.widget().setViewFlags(kEditorDefaultFlags | 1);
    savePicture(scene.picture(), dir, "collision");
    scene.widget().setViewFlags(kEditorDefaultFlags);
    editor::urdf::Body* shell = nullptr;
    for (editor::urdf::Body* body :
         editor::urdf::descendantsOfType<editor::urdf::Body>(scene.document()->project()->world())) {
        if (body->kind() != editor::urdf::Body::Collision && body->parent()->name() == "panda_link4")
            shell = body;
    }
    if (!shell)
        fail("no visual body on panda_link4");
    editor::BodyMaterial halfClear;
    halfClear.hasColor = true;
    halfClear.color = Eigen::Vector4d(0.9, 0.6, 0.2, 0.5);
    scene.document()->setBodyMaterial(shell, halfClear);
    savePicture(scene.picture(), dir, "transparent");
    scene.document()->undoStack()->undo();
    const opencascade::handle<V3d_View>& view = scene.widget().view()->view();
    opencascade::handle<Graphic3d_ClipPlane> plane =
        new Graphic3d_ClipPlane(gp_Pln(gp_Pnt(0, 0, 500), gp_Dir(0, 0, -1)));
    view->AddClipPlane(plane);
    scene.widget().view()->invalidate();
    savePicture(scene.picture(), dir, "clipped");
    view->RemoveClipPlane(plane);
    // A few steps around, as the orbits are timed.
    for (int i = 0; i < 10; ++i)
        scene.orbitStep();
    savePicture(scene.picture(), dir, "orbited");
}

int orbitOnly(const std::string& who, int copies, double seconds)
{
    EditorScene scene(copies);
    std::unique_ptr<PeerScenes> peers;
    if (who != "editor")
        peers = std::make_unique<PeerScenes>(scene);
    std::function<void()> step;
    if (who == "editor") {
        scene.raise();
        step = [&] { scene.orbitStep(); };
    } else if (who == "occt") {
        peers->occt.raise();
        step = [&] { peers->occtStep(); };
    } else if (who == "gl") {
        peers->gl.raise();
        step = [&] { peers->glStep(); };
    } else {
        std::fprintf(stderr, "--orbit-only takes editor, occt or gl\n");
        return 1;
    }
    std::printf("orbiting\n");
    std::fflush(stdout);
    std::printf("%s, %s: %.2f fps\n", who.c_str(), scene.name().c_str(), 1.0 / secondsPerStep(seconds, 1, step));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!rw::bench::displayGiven())
        return 0;
    int rounds = 7;
    std::string onlyWho;
    int onlyCopies = -1;
    double onlySeconds = 0.0;
    QString picturesDir;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--orbit-only") == 0 && i + 3 < argc) {
            onlyWho = argv[i + 1];
            onlyCopies = std::max(0, std::atoi(argv[i + 2]));
            onlySeconds = std::atof(argv[i + 3]);
        }
        if (std::strcmp(argv[i], "--pictures") == 0)
            picturesDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);

    if (!picturesDir.isEmpty()) {
        writePictures(picturesDir);
        return 0;
    }
    if (onlyCopies >= 0)
        return orbitOnly(onlyWho, onlyCopies, onlySeconds);

    EditorScene empty(0);
    EditorScene panda(1);
    EditorScene pandas(10);
    PeerScenes emptyPeers(empty);
    PeerScenes pandaPeers(panda);
    PeerScenes pandasPeers(pandas);
    for (auto [scene, peers] : {std::pair{&empty, &emptyPeers}, {&panda, &pandaPeers}, {&pandas, &pandasPeers}})
        checkScene(*scene, *peers);
    for (EditorScene* scene : {&panda, &pandas}) {
        scene->raise();
        checkJog(*scene);
    }
    MeshBuilds builds(empty);

    std::printf("multisampling samples %d, order-independent transparency %s (software renderer: %s)\n",
                panda.widget().view()->multisamplingSamples(),
                panda.widget().view()->view()->RenderingParams().TransparencyMethod == Graphic3d_RTM_BLEND_OIT ? "on"
                                                                                                               : "off",
                panda.widget().view()->isSoftwareRenderer() ? "yes" : "no");
    std::vector<double> emptyOcct, pandaOcct, pandasOcct, emptyGl, pandaGl, pandasGl, jogOne, jogTen, presentations;
    std::printf("%-6s %26s %26s %26s %10s %10s\n", "round", "empty: editor occt gl", "Panda: editor occt gl",
                "10 Pandas: editor occt gl", "jog Panda", "jog 10");
    std::printf("%-6s %26s %26s %26s %10s %10s\n", "", "(frames per second)", "", "", "(s / change)", "");
    for (int round = 0; round < rounds; ++round) {
        double frames[3][3] = {};
        int index = 0;
        for (auto [scene, peers] : {std::pair{&empty, &emptyPeers}, {&panda, &pandaPeers}, {&pandas, &pandasPeers}}) {
            const double seconds = scene->copies() > 1 ? 2.0 : 1.5;
            const int minFrames = scene->copies() > 1 ? 3 : 6;
            scene->raise();
            frames[index][0] = secondsPerStep(seconds, minFrames, [&] { scene->orbitStep(); });
            peers->occt.raise();
            frames[index][1] = secondsPerStep(seconds, minFrames, [&] { peers->occtStep(); });
            peers->gl.raise();
            frames[index][2] = secondsPerStep(seconds, minFrames, [&] { peers->glStep(); });
            ++index;
        }
        panda.raise();
        const double pandaOrbit = secondsPerStep(1.5, 6, [&] { panda.orbitStep(); });
        const double pandaJog = secondsPerStep(1.5, 6, [&] { panda.jogStep(); });
        pandas.raise();
        const double pandasOrbit = secondsPerStep(2.0, 3, [&] { pandas.orbitStep(); });
        const double pandasJog = secondsPerStep(2.0, 3, [&] { pandas.jogStep(); });
        const double imported = MeshBuilds::importSeconds();
        const double built = builds.buildSeconds();

        emptyOcct.push_back(frames[0][0] / frames[0][1]);
        emptyGl.push_back(frames[0][0] / frames[0][2]);
        pandaOcct.push_back(frames[1][1] / frames[1][0]);
        pandaGl.push_back(frames[1][2] / frames[1][0]);
        pandasOcct.push_back(frames[2][1] / frames[2][0]);
        pandasGl.push_back(frames[2][2] / frames[2][0]);
        jogOne.push_back(pandaJog / pandaOrbit);
        jogTen.push_back(pandasJog / pandasOrbit);
        presentations.push_back(built / imported);
        std::printf("%-6d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.2f %8.2f %8.2f %10.4f %10.4f\n", round + 1,
                    1.0 / frames[0][0], 1.0 / frames[0][1], 1.0 / frames[0][2], 1.0 / frames[1][0], 1.0 / frames[1][1],
                    1.0 / frames[1][2], 1.0 / frames[2][0], 1.0 / frames[2][1], 1.0 / frames[2][2], pandaJog,
                    pandasJog);
        std::fflush(stdout);
    }
    std::printf("\nRatios per round, min / median / max over %d rounds (load average %s):\n", rounds,
                rw::bench::loadAverage().c_str());
    report("empty frame, editor / plain viewer (frame time)", emptyOcct, "<=", false, 1.2);
    report("orbit, Panda: editor / plain viewer (frame rate)", pandaOcct, ">=", true, 1.0);
    report("orbit, 10 Pandas: editor / plain viewer (frame rate)", pandasOcct, ">=", true, 1.0);
    reportOnly("empty frame, editor / raw OpenGL (frame time)", emptyGl);
    reportOnly("orbit, Panda: editor / raw OpenGL (frame rate)", pandaGl);
    reportOnly("orbit, 10 Pandas: editor / raw OpenGL (frame rate)", pandasGl);
    report("jogging, Panda: state change / orbit frame", jogOne, "<=", false, 1.2);
    report("jogging, 10 Pandas: state change / orbit frame", jogTen, "<=", false, 1.2);
    report("Panda's visual presentations / importing them", presentations, "<", false, 0.3);
    return 0;
}

// The editor's 3D view at 1280 x 800 with the editor's default view flags (visual bodies, grid,
// measurements), against its peers in the same process:
//   orbiting the Panda and 10 Pandas with their meshes, in frames per second, against the empty
//   view (goals: at least 0.8 times its rate with the Panda, 0.3 times with 10 Pandas);
//   jogging, from a robot state with one joint changed to its finished frame, against one orbit
//   frame of the same scene (goal: at most 1.2 times).
// Rounds run the five cases one after another, so that the ratios come from one round each; the
// minimum, median and maximum over the rounds are printed with the goals. Before any timing the
// answers are checked: the scenes draw the arms (their pictures differ from the empty view), no
// collision body is shown, and a state change moves the moved link's bodies to their pose without
// building a presentation.
// Run under xvfb-run -s "-screen 0 1600x1000x24 +extension GLX" with QT_QPA_PLATFORM=xcb;
// --rounds N (7 by default); --orbit-only COPIES SECONDS orbits one scene for that long and
// reports its frame rate only, for profilers to attach to (it prints "orbiting" as it starts);
// --pictures DIR writes the Panda's pictures at the defaults, with its collision bodies, with a
// transparent body and cut by a clip plane, for comparing the view's drawing before and after a
// change.

#include "view/simulation_widget.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/bodies_model.h"

#include "occ/geometry_conversion.h"
#include "viewer/view/open_cascade_view.h"

#include "bench_figures.h"
#include "panda_cell_world.h"

#include "rm/model/state.h"

#include <AIS_InteractiveContext.hxx>
#include <Graphic3d_Camera.hxx>
#include <Graphic3d_ClipPlane.hxx>
#include <V3d_View.hxx>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 800;
// The view toolbar's start flags: visual bodies, grid and measurements (8 is always set).
constexpr editor::DisplayFlags kEditorDefaultFlags = 122;

// A shown 3D view of a cell of Panda copies (none: the empty view) that counts finished frames.
class Scene
{
public:
    explicit Scene(int copies) : copies_(copies), document_(bench::pandaCellsWithMeshes(copies))
    {
        QObject::connect(widget_.view(), &QOpenGLWidget::frameSwapped, [this] { ++frames_; });
        widget_.setViewFlags(kEditorDefaultFlags);
        widget_.resize(kViewWidth, kViewHeight);
        widget_.show();
        while (!widget_.view()->isInitialised())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The layout's margins go around the view: the view itself gets the measured size.
        const QSize margins = widget_.size() - widget_.view()->size();
        widget_.resize(kViewWidth + margins.width(), kViewHeight + margins.height());
        if (copies > 0)
            widget_.setDocument(document_.get());
        settle();
        const opencascade::handle<Graphic3d_Camera>& camera = widget_.view()->view()->Camera();
        centre_ = camera->Center();
        distance_ = camera->Distance();
    }

    int copies() const { return copies_; }
    editor::SimulationWidget& widget() { return widget_; }
    editor::Document* document() const { return document_.get(); }

    void raise()
    {
        widget_.raise();
        settle();
    }

    // One camera step around the scene's centre, to its finished frame.
    void orbitStep()
    {
        angle_ += 0.05;
        const opencascade::handle<Graphic3d_Camera>& camera = widget_.view()->view()->Camera();
        camera->SetEyeAndCenter(gp_Pnt(centre_.X() + distance_ * 0.7 * std::cos(angle_),
                                       centre_.Y() + distance_ * 0.7 * std::sin(angle_), centre_.Z() + distance_ * 0.7),
                                centre_);
        camera->SetUp(gp_Dir(0, 0, 1));
        const int target = frames_ + 1;
        widget_.view()->invalidate();
        waitForFrame(target);
    }

    // Seconds per orbit frame over at least the given time and frame count.
    double orbitSecondsPerFrame(double seconds, int minFrames)
    {
        return secondsPerStep(seconds, minFrames, [this] { orbitStep(); });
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

    double jogSecondsPerChange(double seconds, int minChanges)
    {
        return secondsPerStep(seconds, minChanges, [this] { jogStep(); });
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
    template <typename Step>
    static double secondsPerStep(double seconds, int minSteps, Step&& step)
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

    void waitForFrame(int target)
    {
        QElapsedTimer timer;
        timer.start();
        while (frames_ < target && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (frames_ < target) {
            std::fprintf(stderr, "no frame within 20 s\n");
            std::exit(1);
        }
    }

    int copies_;
    editor::SimulationWidget widget_;
    std::unique_ptr<editor::Document> document_;
    int frames_ = 0;
    gp_Pnt centre_;
    double distance_ = 0.0;
    double angle_ = 0.0;
    double value_ = 0.0;
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "answer check failed: %s\n", what.c_str());
    std::exit(1);
}

// Fraction of pixels that differ from the other picture.
double differingFraction(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    std::size_t differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            differing += p[column] != q[column];
    }
    return double(differing) / double(x.width() * x.height());
}

bool samePlacement(const gp_Trsf& a, const Eigen::Isometry3d& b)
{
    return tamsor::fromTrsf(a).isApprox(b, 1e-9);
}

// What the scene must show before it is timed.
void checkScene(Scene& scene, const QImage& empty)
{
    const std::string name = std::to_string(scene.copies()) + " Panda(s)";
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
    const double differing = differingFraction(scene.picture(), empty);
    if (differing < 0.02)
        fail(name + ": the picture hardly differs from the empty view");
}

void checkJog(Scene& scene)
{
    const std::string name = std::to_string(scene.copies()) + " Panda(s)";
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

void report(const char* what, const std::vector<double>& ratios, const char* goal, bool atLeast, double limit)
{
    const rw::bench::Spread s = rw::bench::spread(ratios);
    const bool met = atLeast ? s.median >= limit : s.median <= limit;
    std::printf("%-46s %6.2f / %6.2f / %6.2f   goal %s %.1f at the median: %s\n", what, s.min, s.median, s.max, goal,
                limit, met ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X display (run under xvfb-run)\n");
        return 0;
    }
    int rounds = 7;
    int onlyCopies = -1;
    double onlySeconds = 0.0;
    QString picturesDir;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--orbit-only") == 0 && i + 2 < argc) {
            onlyCopies = std::max(0, std::atoi(argv[i + 1]));
            onlySeconds = std::atof(argv[i + 2]);
        }
        if (std::strcmp(argv[i], "--pictures") == 0)
            picturesDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);

    if (!picturesDir.isEmpty()) {
        Scene scene(1);
        scene.raise();
        const auto save = [&](const char* name) {
            const QString path = picturesDir + "/" + name + ".png";
            if (!scene.picture().save(path))
                fail("cannot write " + path.toStdString());
        };
        save("defaults");
        scene.widget().setViewFlags(kEditorDefaultFlags | 1);
        save("collision");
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
        save("transparent");
        scene.document()->undoStack()->undo();
        const opencascade::handle<V3d_View>& view = scene.widget().view()->view();
        opencascade::handle<Graphic3d_ClipPlane> plane =
            new Graphic3d_ClipPlane(gp_Pln(gp_Pnt(0, 0, 500), gp_Dir(0, 0, -1)));
        view->AddClipPlane(plane);
        scene.widget().view()->invalidate();
        save("clipped");
        view->RemoveClipPlane(plane);
        return 0;
    }
    if (onlyCopies >= 0) {
        Scene scene(onlyCopies);
        scene.raise();
        std::printf("orbiting\n");
        std::fflush(stdout);
        std::printf("%d Panda(s): %.2f fps\n", onlyCopies, 1.0 / scene.orbitSecondsPerFrame(onlySeconds, 1));
        return 0;
    }

    Scene empty(0);
    Scene panda(1);
    Scene pandas(10);
    empty.raise();
    const QImage emptyPicture = empty.picture();
    for (Scene* scene : {&empty, &panda, &pandas}) {
        scene->raise();
        checkScene(*scene, emptyPicture);
    }
    for (Scene* scene : {&panda, &pandas}) {
        scene->raise();
        checkJog(*scene);
    }

    std::printf("multisampling samples %d, order-independent transparency %s (software renderer: %s)\n",
                panda.widget().view()->multisamplingSamples(),
                panda.widget().view()->view()->RenderingParams().TransparencyMethod == Graphic3d_RTM_BLEND_OIT ? "on"
                                                                                                               : "off",
                panda.widget().view()->isSoftwareRenderer() ? "yes" : "no");
    std::vector<double> orbitOne, orbitTen, jogOne, jogTen;
    std::printf("%-6s %10s %10s %10s %12s %12s   (frames per second; seconds per state change)\n", "round", "empty",
                "Panda", "10 Pandas", "jog Panda", "jog 10");
    for (int round = 0; round < rounds; ++round) {
        empty.raise();
        const double emptyFrame = empty.orbitSecondsPerFrame(1.5, 10);
        panda.raise();
        const double pandaFrame = panda.orbitSecondsPerFrame(1.5, 6);
        const double pandaJog = panda.jogSecondsPerChange(1.5, 6);
        pandas.raise();
        const double pandasFrame = pandas.orbitSecondsPerFrame(2.0, 3);
        const double pandasJog = pandas.jogSecondsPerChange(2.0, 3);
        orbitOne.push_back(emptyFrame / pandaFrame);
        orbitTen.push_back(emptyFrame / pandasFrame);
        jogOne.push_back(pandaJog / pandaFrame);
        jogTen.push_back(pandasJog / pandasFrame);
        std::printf("%-6d %10.1f %10.1f %10.2f %12.4f %12.4f\n", round + 1, 1.0 / emptyFrame, 1.0 / pandaFrame,
                    1.0 / pandasFrame, pandaJog, pandasJog);
        std::fflush(stdout);
    }
    std::printf("\nRatios per round, min / median / max over %d rounds:\n", rounds);
    report("orbit, Panda / empty view (frame rate)", orbitOne, ">=", true, 0.8);
    report("orbit, 10 Pandas / empty view (frame rate)", orbitTen, ">=", true, 0.3);
    report("jogging, Panda: state change / orbit frame", jogOne, "<=", false, 1.2);
    report("jogging, 10 Pandas: state change / orbit frame", jogTen, "<=", false, 1.2);
    return 0;
}

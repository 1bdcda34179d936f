// A cell whose body holds a mesh of two million triangles, through the real window on an X
// display with OpenGL: opening, showing, selecting and saving it, and reading such a mesh into a
// body, keep the window's event loop turning. A timer ticks on the GUI thread throughout; no turn
// may take longer than a tenth of a second or so besides the time the 3D view spends drawing
// (Mesa's software renderer takes a few hundred milliseconds a frame for such a mesh, a graphics
// card a few). Before, the window stood still for seconds while the presentation of the mesh and
// its picking structure were built, and for a second when the body was selected.

#include "app/main_window.h"

#include "editor/support/isolated_settings.h"
#include "editor/support/scripted_asker.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "icons/icons.h"
#include "models/view_state.h"
#include "panels/element_pages.h"
#include "persistence/archive_model_serialiser.h"
#include "properties/shape_widgets.h"
#include "view/body_display.h"
#include "view/simulation_widget.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_test_helpers.h"
#include "rm/io/mesh_export.h"
#include "rm/model/body.h"
#include "rm/util/sanitizer_build.h"

#include "support/wait.h"

#include <AIS_InteractiveContext.hxx>
#include <MeshVS_Mesh.hxx>
#include <V3d_View.hxx>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace editor::testing {
namespace {

#ifdef RM_SANITIZED
// The instrumented build runs many times slower: a mesh that is still large, and room for it.
constexpr int gridSide = 317;
constexpr qint64 turnLimitMs = 1500;
constexpr qint64 stallLimitMs = 6000;
#else
// 1001 x 1001 vertices, 2 000 000 triangles.
constexpr int gridSide = 1001;
constexpr qint64 turnLimitMs = 150;
// A turn's length on the clock, less drawing: it holds the GUI thread's work and the time the
// thread waited for something, but also the time other processes and threads had the processors,
// which on a busy two-processor machine can double it. It catches a wait; the work itself is
// judged by the thread's own processor time, which no other thread adds to.
constexpr qint64 stallLimitMs = 600;
#endif

// The processor time the calling thread has used, in microseconds.
qint64 threadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A wavy grid of side x side vertices: 2 (side - 1)^2 triangles.
std::unique_ptr<rm::Mesh> gridMesh(int side, double height)
{
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(rm::test::makeGrid(side - 1, 0.5, height));
    return mesh;
}

// Notes the label of every busy dialog that shows with a Cancel button, however briefly it stays
// (a save that finds nothing to write ends within milliseconds).
class BusyDialogWatch : public QObject
{
public:
    explicit BusyDialogWatch(QStringList& cancellable) : cancellable_(cancellable) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* busy = qobject_cast<QProgressDialog*>(watched)) {
                auto* cancel = busy->findChild<QPushButton*>(QStringLiteral("cancelButton"));
                if (cancel && !cancel->isHidden())
                    cancellable_ << busy->labelText();
            }
        return false;
    }

private:
    QStringList& cancellable_;
};

// Watches the GUI thread: a timer ticks every 5 ms, and the 3D view's frames are timed (its paint
// events and their composition into the window). A turn is the time between two ticks; its work
// is the GUI thread's processor time in it less what the view spent drawing, and its stall the
// same on the clock.
class EventLoopProbe : public QObject
{
public:
    explicit EventLoopProbe(QOpenGLWidget* view) : view_(view)
    {
        view_->installEventFilter(this);
        // The frame is drawn into the view's buffer in its paint event, and put on the window
        // (waiting for the renderer to finish it) when the window is flushed.
        QObject::connect(view_, &QOpenGLWidget::aboutToCompose, this, [this] {
            composing_.start();
            composingCpu_ = threadCpuMicroseconds();
        });
        QObject::connect(view_, &QOpenGLWidget::frameSwapped, this, [this] {
            if (!composing_.isValid())
                return;
            drawing_ += composing_.elapsed();
            drawingCpu_ += threadCpuMicroseconds() - composingCpu_;
            composing_.invalidate();
        });
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(5);
        QObject::connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    }

    void start(const char* phase)
    {
        phase_ = phase;
        ticks_ = 0;
        worstTurn_ = worstWork_ = worstStall_ = longestFrame_ = drawing_ = drawingCpu_ = 0;
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuMicroseconds();
        ticker_.start();
    }
    void stop()
    {
        tick();
        ticker_.stop();
        std::printf("[ %s ] %lld ms, %d ticks, longest turn %lld ms, longest work %lld ms (ending at %lld ms), "
                    "longest stall %lld ms, longest frame %lld ms\n",
                    phase_, clock_.elapsed(), ticks_, worstTurn_, worstWork_, worstWorkAt_, worstStall_, longestFrame_);
        std::fflush(stdout);
    }
    qint64 longestWork() const { return worstWork_; }
    qint64 longestStall() const { return worstStall_; }
    qint64 elapsed() const { return clock_.elapsed(); }
    int ticks() const { return ticks_; }

    // The view's paints since the probe was made.
    int paints() const { return paints_; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == view_ && event->type() == QEvent::Paint)
            ++paints_;
        if (watched != view_ || event->type() != QEvent::Paint || !ticker_.isActive())
            return false;
        QElapsedTimer frame;
        frame.start();
        const qint64 cpu = threadCpuMicroseconds();
        watched->event(event);
        const qint64 took = frame.elapsed();
        drawing_ += took;
        drawingCpu_ += threadCpuMicroseconds() - cpu;
        longestFrame_ = std::max(longestFrame_, took);
        return true;
    }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        const qint64 cpu = threadCpuMicroseconds();
        const qint64 work = (cpu - lastCpu_ - drawingCpu_) / 1000;
        worstTurn_ = std::max(worstTurn_, now - last_);
        if (work > worstWork_) {
            worstWork_ = work;
            worstWorkAt_ = now;
        }
        worstStall_ = std::max(worstStall_, now - last_ - drawing_);
        drawing_ = drawingCpu_ = 0;
        last_ = now;
        lastCpu_ = cpu;
        ++ticks_;
    }

    QOpenGLWidget* view_;
    QElapsedTimer composing_;
    QTimer ticker_;
    QElapsedTimer clock_;
    const char* phase_ = "";
    qint64 last_ = 0;
    qint64 drawing_ = 0;
    qint64 composingCpu_ = 0;
    qint64 lastCpu_ = 0;
    qint64 drawingCpu_ = 0;
    qint64 worstTurn_ = 0;
    qint64 worstStall_ = 0;
    qint64 worstWork_ = 0;
    qint64 worstWorkAt_ = 0;
    qint64 longestFrame_ = 0;
    int ticks_ = 0;
    int paints_ = 0;
};

class LargeCellGl : public ::testing::Test
{
protected:
    // The cell archive and a mesh file of the same size, written once for the program.
    static void SetUpTestSuite()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !openGlViewsAvailable())
            return;
        folder_ = new QTemporaryDir;
        urdf::Project project("large");
        auto link = std::make_unique<urdf::Link>("terrain");
        link->addChild(std::make_unique<urdf::Body>(
            urdf::Body::Visual, std::make_unique<rm::Body>(gridMesh(gridSide, 10.0), Eigen::Isometry3d::Identity())));
        project.world()->addChild(std::move(link));
        urdf::assignMeshFilenames(*project.world());
        urdf::ArchiveModelSerialiser serialiser(archive().toStdString());
        serialiser.setSigningKeySource([] { return std::nullopt; });
        project.save(serialiser);
        std::string error;
        const bool written = rm::saveMesh(*gridMesh(gridSide, 30.0), meshFile().toStdString(), error);
        EXPECT_TRUE(written) << error;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static QString archive() { return folder_->filePath(QStringLiteral("large.kxmodel")); }
    static QString meshFile() { return folder_->filePath(QStringLiteral("hills.glb")); }

    void SetUp() override
    {
        if (!folder_)
            GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)";
        tamsor::registerIconThemes();
        registerElementPages();
        // The unsigned cell's warning after each save, and any other box, is answered.
        answerer_.setInterval(20);
        QObject::connect(&answerer_, &QTimer::timeout, [this] {
            auto* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes_ << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        answerer_.start();
        qApp->installEventFilter(&busyDialogs_);
        window_ = std::make_unique<MainWindow>();
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->resize(1280, 900);
        tamsor::OpenCascadeView* view = window_->simulationWidget()->view();
        ASSERT_NE(view, nullptr);
        QSignalSpy initialised(view, &tamsor::OpenCascadeView::initialised);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        if (!view->isInitialised()) {
            ASSERT_TRUE(initialised.wait(10000));
        }
        probe_ = std::make_unique<EventLoopProbe>(view);
    }
    void TearDown() override
    {
        if (!window_)
            return;
        window_->setDocument(nullptr);
        window_->close();
    }

    // Runs the event loop until done(), the probe ticking.
    template <typename Done>
    static bool waitFor(Done done, int milliseconds = 180000)
    {
        return QTest::qWaitFor(done, milliseconds);
    }
    bool prepared() const { return window_->simulationWidget()->bodiesPreparing() == 0; }
    urdf::Body* body() const
    {
        return urdf::descendantsOfType<urdf::Body>(window_->document()->project()->world()).front();
    }
    // The body's presentation is its mesh, not the box that stands in while it is built.
    bool showsMesh(const urdf::Body* shown) const
    {
        return !opencascade::handle<MeshVS_Mesh>::DownCast(window_->simulationWidget()->bodyPresentation(shown))
                    .IsNull();
    }

    static QTemporaryDir* folder_;
    IsolatedSettings settings_;
    QTimer answerer_;
    QStringList boxes_;
    QStringList cancellable_;
    BusyDialogWatch busyDialogs_{cancellable_};
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<EventLoopProbe> probe_;
};

QTemporaryDir* LargeCellGl::folder_ = nullptr;

TEST_F(LargeCellGl, openingShowingSelectingAndSavingTheCellKeepTheWindowAnswering)
{
    // Open: the archive is read behind a busy dialog that offers Cancel; the mesh's box stands in
    // until its presentation has been built, then the mesh takes its place.
    probe_->start("open");
    window_->openCell(archive());
    ASSERT_TRUE(
        waitFor([&] { return window_->document() && !window_->document()->project()->world()->children().empty(); }));
    urdf::Body* terrain = body();
    EXPECT_TRUE(window_->simulationWidget()->hasBodyDisplay(terrain));
    ASSERT_TRUE(waitFor([&] { return prepared(); }));
    QTest::qWait(300);
    probe_->stop();
    EXPECT_TRUE(showsMesh(terrain));
    EXPECT_EQ(static_cast<const rm::Mesh*>(terrain->shape())->triangleCount(),
              std::uint64_t(2) * (gridSide - 1) * (gridSide - 1));
    EXPECT_EQ(cancellable_.value(0), QStringLiteral("Loading Model Archive..."));
    EXPECT_LE(probe_->longestWork(), turnLimitMs);
    EXPECT_LE(probe_->longestStall(), stallLimitMs);
    // The loop turned all along: at least one tick in every 50 ms.
    EXPECT_GE(probe_->ticks(), probe_->elapsed() / 50);

    // Select, by a click on the mesh in the view: the body page and the highlight come at once.
    tamsor::OpenCascadeView* view = window_->simulationWidget()->view();
    window_->simulationWidget()->setSelectionMode(3);
    const Eigen::Vector3d centre = static_cast<const rm::Mesh*>(terrain->shape())->boundingBox().center();
    Standard_Integer x = 0, y = 0;
    view->view()->Convert(centre.x(), centre.y(), centre.z(), x, y);
    const QPoint at(int(x / view->devicePixelRatioF()), int(y / view->devicePixelRatioF()));
    QTest::mouseMove(view, at);
    // The highlight under the cursor is drawn first; a frame of such a mesh takes a software
    // renderer a few hundred milliseconds.
    rw::test::countUntilQuiet([&] { return probe_->paints(); }, false, 1000);
    probe_->start("select");
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    const int frames = rw::test::countUntilQuiet([&] { return probe_->paints(); }, true, 1000);
    probe_->stop();
    // The click, its selection, the highlight, the manipulator and the body page: one frame.
    // Before, the press, the release and the highlight that followed the pick each drew one.
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(window_->document()->viewState().selection(), QList<urdf::Element*>{terrain});
    auto* page = window_->findChild<MeshShapeWidget*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->pathLineEdit->text().toStdString(), static_cast<const rm::Mesh*>(terrain->shape())->filename());
    EXPECT_TRUE(window_->simulationWidget()->view()->context()->IsSelected(
        window_->simulationWidget()->bodyPresentation(terrain)));
    EXPECT_LE(probe_->longestWork(), turnLimitMs);
    EXPECT_LE(probe_->longestStall(), stallLimitMs);

    // Save, back into the archive, behind a busy dialog that offers Cancel.
    cancellable_.clear();
    window_->document()->undoStack()->resetClean();
    probe_->start("save");
    bool saved = false;
    QTimer::singleShot(0, [&] { saved = window_->saveCell(); });
    ASSERT_TRUE(waitFor([&] { return saved; }));
    QTest::qWait(200);
    probe_->stop();
    EXPECT_EQ(cancellable_.value(0), QStringLiteral("Saving cell..."));
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_LE(probe_->longestWork(), turnLimitMs);
    EXPECT_LE(probe_->longestStall(), stallLimitMs);
}

TEST_F(LargeCellGl, aLargeMeshReadIntoABodyIsAppliedWithTheWindowAnswering)
{
    // A small cell: one body with a small mesh, selected, its page shown.
    auto project = std::make_unique<urdf::Project>("small");
    auto link = std::make_unique<urdf::Link>("part");
    link->addChild(std::make_unique<urdf::Body>(
        urdf::Body::Visual, std::make_unique<rm::Body>(gridMesh(11, 1.0), Eigen::Isometry3d::Identity())));
    project->world()->addChild(std::move(link));
    urdf::assignMeshFilenames(*project->world());
    window_->setDocument(std::make_unique<Document>(std::move(project)));
    urdf::Body* part = body();
    window_->document()->viewState().setSelection({part});
    QTest::qWait(200);
    auto* page = window_->findChild<MeshShapeWidget*>();
    ASSERT_NE(page, nullptr);
    const int steps = window_->document()->undoStack()->count();

    ScriptedAnswers scripted;
    ScriptedAsker::Log& answers = scripted.log;
    answers.fileName = meshFile();
    probe_->start("read into a body");
    page->loadBtn->click();
    ASSERT_TRUE(waitFor([&] {
        return part->shape() && static_cast<const rm::Mesh*>(part->shape())->triangleCount() > std::uint64_t(1000);
    }));
    ASSERT_TRUE(waitFor([&] { return prepared(); }));
    QTest::qWait(300);
    probe_->stop();
    EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join(' ').toStdString();
    EXPECT_EQ(static_cast<const rm::Mesh*>(part->shape())->triangleCount(),
              std::uint64_t(2) * (gridSide - 1) * (gridSide - 1));
    EXPECT_EQ(window_->document()->undoStack()->count(), steps + 1);
    EXPECT_TRUE(showsMesh(part));
    EXPECT_LE(probe_->longestWork(), turnLimitMs);
    EXPECT_LE(probe_->longestStall(), stallLimitMs);
    EXPECT_GE(probe_->ticks(), probe_->elapsed() / 50);

    // Undo gives the small mesh back, at once.
    probe_->start("undo");
    window_->document()->undoStack()->undo();
    QTest::qWait(300);
    probe_->stop();
    EXPECT_EQ(static_cast<const rm::Mesh*>(part->shape())->triangleCount(), std::uint64_t(200));
    EXPECT_TRUE(showsMesh(part));
    EXPECT_LE(probe_->longestWork(), turnLimitMs);
    EXPECT_LE(probe_->longestStall(), stallLimitMs);
    window_->setDocument(nullptr);
}

} // namespace
} // namespace editor::testing

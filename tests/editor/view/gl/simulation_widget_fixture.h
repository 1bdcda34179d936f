#pragma once

#include "cell/body.h"
#include "view/body_display.h"
#include "view/kinematics_display.h"
#include "view/simulation_widget.h"

#include "editor/view/view_test_support.h"
#include "support/wait.h"

#include "occ/geometry_conversion.h"
#include "viewer/manipulator/manipulator_helper.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/model/state.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"

#include <MeshVS_Drawer.hxx>
#include <MeshVS_DrawerAttribute.hxx>
#include <MeshVS_Mesh.hxx>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace editor::view_testing {

// A shown 3D view host on the X server, initialised, with the view cube hidden and a black
// background so that pixel checks see only the cell.
class SimulationWidgetGl : public ::testing::Test
{
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !openGlViewsAvailable())
            GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)";
        widget = std::make_unique<SimulationWidget>();
        widget->resize(kWidth, kHeight);
    }

    void TearDown() override
    {
        widget.reset();
        document.reset();
    }

    // Shows the widget and waits for its view's first initialisation.
    void showWidget()
    {
        QSignalSpy initialised(widget->view(), &tamsor::OpenCascadeView::initialised);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        if (!widget->view()->isInitialised()) {
            ASSERT_TRUE(initialised.wait(5000));
        }
        widget->view()->setShowViewCube(false);
        widget->setBackgroundType(tamsor::BackgroundType::SolidColour);
        widget->setBackgroundColour(QColor(0, 0, 0));
        settle();
    }

    void bindPanda()
    {
        document = pandaDocument();
        widget->setDocument(document.get());
        settle();
    }

    static void pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void settle()
    {
        pump();
        if (widget->view())
            widget->view()->grabFramebuffer();
        pump();
    }

    // The frames that reach the screen until none has come for a while (see countUntilQuiet);
    // a caller counting frames runs alone.
    int framesUntilQuiet(bool atLeastOne)
    {
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(view(), &QOpenGLWidget::frameSwapped, [&frames] { ++frames; });
        const int counted = rw::test::countUntilQuiet([&frames] { return frames; }, atLeastOne);
        QObject::disconnect(counting);
        return counted;
    }

    tamsor::OpenCascadeView* view() const { return widget->view(); }

    template <typename T = urdf::Element>
    T* named(const std::string& name)
    {
        return findNamed<T>(document->project()->world(), name);
    }

    // Logical position in the view of a world point.
    QPointF project(const Eigen::Vector3d& p) const
    {
        Standard_Integer x = 0, y = 0;
        view()->view()->Convert(p.x(), p.y(), p.z(), x, y);
        const double ratio = view()->devicePixelRatioF();
        return QPointF(x / ratio, y / ratio);
    }

    // The centre of a body's box in the world: of its mesh's vertices, else its origin.
    Eigen::Vector3d bodyCentre(const urdf::Body* body) const
    {
        const auto* link = static_cast<const urdf::Link*>(body->parent());
        const Eigen::Isometry3d pose = link->transform(document->state()) * body->origin();
        Eigen::AlignedBox3d box;
        if (const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape())) {
            for (const auto& subMesh : mesh->subMeshes) {
                for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i)
                    box.extend(Eigen::Vector3d(subMesh->vertices.col(i)));
            }
        }
        return box.isEmpty() ? pose.translation() : Eigen::Vector3d(pose * box.center());
    }

    // A point of the view where the body is the object under the cursor: points on the way from
    // its box centre to its vertices, tried until the view detects the body there.
    QPointF pickPoint(const urdf::Body* body)
    {
        const QPointF centre = project(bodyCentre(body));
        const opencascade::handle<AIS_InteractiveObject> presentation = widget->bodyPresentation(body);
        std::vector<QPointF> candidates{centre};
        const auto* link = static_cast<const urdf::Link*>(body->parent());
        const Eigen::Isometry3d pose = link->transform(document->state()) * body->origin();
        if (const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape())) {
            const Eigen::Matrix3Xd& vertices = mesh->subMeshes.front()->vertices;
            const Eigen::Index step = std::max<Eigen::Index>(1, vertices.cols() / 60);
            for (Eigen::Index i = 0; i < vertices.cols(); i += step)
                candidates.push_back(centre * 0.3 + project(pose * Eigen::Vector3d(vertices.col(i))) * 0.7);
        }
        for (const QPointF& at : candidates) {
            sendMouse(QEvent::MouseMove, at.toPoint(), Qt::NoButton, Qt::NoButton);
            settle();
            if (view()->detectedObject() == presentation)
                return at;
        }
        ADD_FAILURE() << "no point of the view shows the body";
        return centre;
    }

    // The transparency a body presentation is drawn with; meshes keep it in their front material.
    static double transparencyOf(const opencascade::handle<AIS_InteractiveObject>& object)
    {
        if (auto mesh = opencascade::handle<MeshVS_Mesh>::DownCast(object); !mesh.IsNull()) {
            Graphic3d_MaterialAspect material;
            mesh->GetDrawer()->GetMaterial(MeshVS_DA_FrontMaterial, material);
            return material.Transparency();
        }
        return object->Transparency();
    }

    void sendMouse(QEvent::Type type, QPoint position, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(position), view()->mapToGlobal(QPointF(position)), button, buttons, modifiers);
        QCoreApplication::sendEvent(view(), &event);
    }

    void click(QPointF position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint at = position.toPoint();
        sendMouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, modifiers);
        settle();
        sendMouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        sendMouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
        settle();
    }

    QImage render() const { return view()->renderImage(kWidth, kHeight).convertToFormat(QImage::Format_RGB32); }

    static int countNonBlack(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() > 30)
                    ++count;
            }
        }
        return count;
    }

    std::unique_ptr<Document> document;
    std::unique_ptr<SimulationWidget> widget;
};

} // namespace editor::view_testing

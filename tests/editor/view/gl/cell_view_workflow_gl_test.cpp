// What a user does in the view: pick a link, turn it with the snapped ring, undo, jog, switch
// the visual bodies off.
#include "simulation_widget_fixture.h"

#include "view/robot_widget.h"
#include "view/view_toolbar.h"

#include "cell/body.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QUndoStack>

namespace editor::view_testing {
namespace {

// Drives the simulation view with synthetic mouse events and panel signals, then checks the
// document, the undo stack and what is on screen. The helper aims the camera along a frame's Z
// axis and drags around it, and the single test calls it once a selection has placed the
// manipulator. The stages share one document and one view, so their order matters: the turn needs
// the selection, and the undo needs the turn's command.
class CellViewWorkflowGl : public SimulationWidgetGl
{
protected:
    // Drags the manipulator's Z ring of a frame by a number of degrees, looking down its Z axis.
    void turnRing(const Eigen::Isometry3d& frame, double degrees)
    {
        const Eigen::Vector3d z = frame.linear().col(2);
        // SetProj takes the direction from the scene towards the eye, so Z points at the viewer
        // and the ring appears as a circle, not an ellipse.
        view()->view()->SetProj(z.x(), z.y(), z.z());
        view()->centre(frame.translation());
        settle();
        const QPointF centre = project(frame.translation());
        QPointF ring = project(frame * Eigen::Vector3d(100, 0, 0)) - centre;
        // Only the direction of the projected X axis is kept, so the drag radius stays the same
        // number of pixels at any zoom.
        ring /= std::hypot(ring.x(), ring.y());
        const double radius = 97.0;
        const auto onRing = [&](double d) {
            const double a = d * M_PI / 180.0;
            // Widget y grows downwards, hence the swapped signs: with ring at (1, 0), 90 degrees
            // gives (0, -1), which is up on screen and counterclockwise to the viewer.
            return centre
                   + QPointF(std::cos(a) * ring.x() + std::sin(a) * ring.y(),
                             std::cos(a) * ring.y() - std::sin(a) * ring.x())
                         * radius;
        };
        // Hovering with no button lets the view detect the ring under the cursor before the press
        // grabs it.
        sendMouse(QEvent::MouseMove, onRing(0).toPoint(), Qt::NoButton, Qt::NoButton);
        settle();
        sendMouse(QEvent::MouseButtonPress, onRing(0).toPoint(), Qt::LeftButton, Qt::LeftButton);
        settle();
        // The drag goes in six moves, for 50 degrees at about 8.3, 16.7, 25, 33.3, 41.7 and 50,
        // with events settled after each.
        for (int i = 1; i <= 6; ++i) {
            sendMouse(QEvent::MouseMove, onRing(degrees * i / 6).toPoint(), Qt::NoButton, Qt::LeftButton);
            settle();
        }
        sendMouse(QEvent::MouseButtonRelease, onRing(degrees).toPoint(), Qt::LeftButton, Qt::NoButton);
        settle();
    }
};

TEST_F(CellViewWorkflowGl, pickTurnUndoJogAndHide)
{
    showWidget();
    bindPanda();
    auto* link3 = named<urdf::Link>("panda_link3");
    auto* joint3 = named<urdf::Joint>("panda_joint3");
    auto* joint4 = named<urdf::Joint>("panda_joint4");
    urdf::Body* body3 = link3->childrenOfType<urdf::Body>().front();

    // The cell fills the view.
    EXPECT_GT(countNonBlack(render()), kWidth * kHeight / 50);

    widget->setSelectionMode(1);
    click(pickPoint(body3));
    ASSERT_EQ(document->viewState().selection(), QList<urdf::Element*>{link3});
    // World frame of the joint that carries the link: the parent link's pose times the joint's
    // origin. It is computed before the turn changes that origin.
    const Eigen::Isometry3d frame = joint3->parentLink()->transform(document->state()) * joint3->origin();
    ASSERT_NE(widget->manipulatorHelper()->manipulation(), nullptr);
    EXPECT_TRUE(widget->manipulatorHelper()->manipulation()->transform().isApprox(frame, 1e-9));

    // With 45 degree snapping a drag of 50 degrees turns by exactly 45, the child link with it.
    const Eigen::Isometry3d originBefore = joint3->origin();
    const Eigen::Isometry3d link4Before = named<urdf::Link>("panda_link4")->transform(document->state());
    widget->setSnapSettings(tamsor::SnapSettings{true, 100.0, M_PI / 4});
    widget->setManipulatorParts(1);
    widget->setViewFlags(8);
    settle();
    const int steps = document->undoStack()->count();
    turnRing(frame, 50);
    // All six moves of the drag must end up as one command, or the single undo below would not
    // restore the origin.
    ASSERT_EQ(document->undoStack()->count(), steps + 1);
    // The transpose inverts the old rotation, leaving the turn in the joint's own frame. Eigen may
    // report a negative turn as a positive angle about -Z, so the checks use absolute values and
    // accept either direction.
    const Eigen::AngleAxisd turned(originBefore.linear().transpose() * joint3->origin().linear());
    EXPECT_NEAR(std::abs(turned.angle()) * 180.0 / M_PI, 45.0, 1e-6);
    EXPECT_NEAR(std::abs(turned.axis().z()), 1.0, 1e-6);
    EXPECT_TRUE(joint3->origin().translation().isApprox(originBefore.translation(), 1e-9));
    EXPECT_FALSE(named<urdf::Link>("panda_link4")->transform(document->state()).isApprox(link4Before, 1e-6));

    document->undoStack()->undo();
    EXPECT_TRUE(joint3->origin().isApprox(originBefore, 1e-12));

    // Jogging joint 4 moves the arm and leaves the undo stack alone.
    RobotWidget panel;
    panel.setDocument(document.get());
    const int undoSteps = document->undoStack()->count();
    const auto* body5 = named<urdf::Link>("panda_link5")->childrenOfType<urdf::Body>().front();
    // The location comes from the displayed object, not the document, so the comparison shows that
    // the view itself followed the jog.
    const gp_Trsf before = view()->context()->Location(widget->bodyPresentation(body5)).Transformation();
    panel.rows().at(joint4).slider->setValue(10);
    EXPECT_EQ(document->undoStack()->count(), undoSteps);
    const gp_Trsf after = view()->context()->Location(widget->bodyPresentation(body5)).Transformation();
    EXPECT_FALSE(tamsor::fromTrsf(before).isApprox(tamsor::fromTrsf(after), 1e-6));

    // Switching the visual bodies off leaves the collision meshes on screen.
    ViewToolbar toolbar;
    QObject::connect(&toolbar, &ViewToolbar::flagsChanged, widget.get(), &SimulationWidget::setViewFlags);
    toolbar.setFlags(1 | 2 | 8);
    toolbar.visualAction->trigger();
    settle();
    int visual = 0;
    int collision = 0;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(document->project()->world())) {
        if (!view()->context()->IsDisplayed(widget->bodyPresentation(body)))
            continue;
        (body->kind() == urdf::Body::Collision ? collision : visual)++;
    }
    EXPECT_EQ(visual, 0);
    // Guards the check above, which would also pass if nothing were displayed at all.
    EXPECT_GT(collision, 0);
    // The ring drag left the camera centred on the joint, so the scene is fitted again before
    // pixels are counted.
    view()->fitAll();
    settle();
    EXPECT_GT(countNonBlack(render()), 1000);
}

} // namespace
} // namespace editor::view_testing

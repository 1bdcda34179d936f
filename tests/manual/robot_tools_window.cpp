// The robot state and measurement tools on the welding cell, for checks by hand under X:
//   robot_tools_window status   - the status dialog for the torch pushed into a part
//   robot_tools_window joints   - the joints widget of the cell's robot model
//   robot_tools_window measure  - a view with a 200 x 100 x 6 plate and the measurement dialog,
//                                 with a block corner and the plate's top face picked
//   robot_tools_window angle    - the same with two adjacent faces of the plate picked
#include "icons/icons.h"
#include "measuretools/measure_dialog.h"
#include "robottools/robot_joints_widget.h"
#include "robottools/robot_status_dialog.h"
#include "simulation/simulation.h"
#include "viewer/view/open_cascade_view.h"

#include "tamsor/simulation/simulation_test_support.h"

#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <AIS_Shape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <memory>

namespace {

// Sets up one of several robot tools on a shared welding job and leaves it open for use. The job
// and its simulation are built before the mode is looked at; the status and joints modes return
// from their own event loops, and any other argument falls through to the measurement view. There
// the boxes are displayed without redrawing, and a timer later aims the camera and imitates two
// mouse picks, which depend on that camera.
opencascade::handle<AIS_Shape> showBox(tamsor::OpenCascadeView& view, const gp_Pnt& corner, double dx, double dy,
                                       double dz, Quantity_NameOfColor colour)
{
    opencascade::handle<AIS_Shape> box = new AIS_Shape(BRepPrimAPI_MakeBox(corner, dx, dy, dz).Shape());
    view.context()->Display(box, AIS_Shaded, 0, false);
    view.context()->SetColor(box, colour, false);
    return box;
}

// Projects the point to a pixel, lets the context detect what lies under it and selects that. The
// result is whatever is frontmost at the pixel, so the point must be visible from the current
// camera. The selection bypasses the view's mouse handling, so its signal is emitted here.
void pickAt(tamsor::OpenCascadeView& view, const gp_Pnt& point)
{
    Standard_Integer x = 0;
    Standard_Integer y = 0;
    view.view()->Convert(point.X(), point.Y(), point.Z(), x, y);
    view.context()->MoveTo(x, y, view.view(), false);
    view.context()->SelectDetected(AIS_SelectionScheme_Replace);
    emit view.selectionChanged();
}

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    const QString mode = argc > 1 ? QString(argv[1]) : QString("status");
    tamsor::test::SimulationJob job;
    // The part starts 5000 below the origin and is added before the simulation is built over the
    // project. Only the status mode moves it.
    tamsor::Part* part = job.addBoxPart(Eigen::Vector3d(300, 300, 300), Eigen::Vector3d(0, 0, -5000));
    tamsor::Simulation simulation(&job.project);

    if (mode == "status") {
        const rm::State leaning = tamsor::test::leaningState(simulation, *job.manipulator);
        // The transform is written straight into the part, so the simulation has to be told
        // through itemsChanged. The position is computed from the same leaning state that is set
        // afterwards; a different state would leave the torch elsewhere.
        part->transform() =
            Eigen::Translation3d(tamsor::test::partAroundTorch(simulation, *job.frame, leaning, *job.torch));
        simulation.itemsChanged({part});
        simulation.setState(leaning);
        auto* dialog = new tamsor::RobotStatusDialog;
        dialog->setSimulation(&simulation);
        dialog->resize(420, 320);
        dialog->show();
        return app.exec();
    }
    if (mode == "joints") {
        auto* widget = new tamsor::RobotJointsWidget;
        widget->setWorld(&job.world());
        widget->setRobotHomeState(job.manipulator, simulation.homeState(&job.robot()));
        widget->setState(simulation.state());
        QObject::connect(widget, &tamsor::RobotJointsWidget::jointValueChanged,
                         [&simulation, widget](const rm::Joint* joint, double value) {
                             // Works on a copy of the state, changes the one joint and gives the
                             // result to both the simulation and the widget, so that the two stay
                             // in step.
                             rm::State state = simulation.state();
                             state.setJointPosition(joint, 0, value);
                             simulation.setState(state);
                             widget->setState(state);
                             std::cout << joint->name << " = " << value << std::endl;
                         });
        widget->resize(720, 420);
        widget->show();
        return app.exec();
    }

    auto* view = new tamsor::OpenCascadeView;
    view->resize(800, 600);
    view->move(0, 0);
    showBox(*view, gp_Pnt(0, 0, 0), 200, 100, 6, Quantity_NOC_GRAY);
    // The block spans (50, 25, 20) to (60, 35, 30), so it floats 14 above the plate, whose top is
    // at z = 6.
    showBox(*view, gp_Pnt(50, 25, 20), 10, 10, 10, Quantity_NOC_RED);
    view->show();
    auto* dialog = new tamsor::MeasureDialog(view, &simulation);
    dialog->addFrame("torch", std::string("torch_link"));
    dialog->move(820, 0);
    dialog->show();
    // The delay lets the event loop show and size the view first, since picking converts points to
    // pixels of the real window.
    QTimer::singleShot(1500, [view, mode]() {
        view->view()->SetProj(V3d_XposYnegZpos);
        view->fitAll();
        view->redraw();
        if (mode == "angle") {
            pickAt(*view, gp_Pnt(120, 50, 6));
            // The middle of the plate's end face at x = 200, which meets the top face at a right
            // angle.
            pickAt(*view, gp_Pnt(200, 50, 3));
        } else {
            // The block's corner with the largest x, smallest y and largest z, the one nearest to
            // a camera looking from +X, -Y, +Z. The next pick replaces this selection, so a
            // listener has to take it when the signal arrives.
            pickAt(*view, gp_Pnt(60, 25, 30));
            pickAt(*view, gp_Pnt(120, 50, 6));
        }
        view->redraw();
    });
    return app.exec();
}

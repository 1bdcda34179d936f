// A 3D view with a box, its manipulator, the "Transform Controls" toolbar, the manipulation panel,
// a plane selector and the clip planes dialog, for checks by hand under X. It prints where the
// handles and fields are on the screen (for xdotool) and every call that reaches the box's
// manipulation.
#include "domain/manipulation.h"
#include "icons/icons.h"
#include "occ/geometry_conversion.h"
#include "viewer/dialogs/clip_planes_dialog.h"
#include "viewer/manipulator/manipulator_helper.h"
#include "viewer/manipulator/plane_selector.h"
#include "viewer/view/open_cascade_view.h"
#include "viewtools/manipulation_widget.h"
#include "viewtools/manipulator_toolbar.h"

#include <AIS_Shape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <iostream>
#include <memory>

namespace {

// Links the manipulator to the box: preview only moves the displayed shape, while commit also
// stores the new pose. Until a commit, transform() therefore keeps returning the last committed
// pose, even when the box is shown elsewhere.
class BoxManipulation : public tamsor::Manipulation
{
public:
    BoxManipulation(opencascade::handle<AIS_Shape> box, tamsor::OpenCascadeView* view, Eigen::Isometry3d& pose)
        : box(std::move(box)), view(view), pose(pose)
    {}
    void preview(const Eigen::Isometry3d& p) override
    {
        // The pose member stays as it is here; only the local transformation of the displayed
        // shape changes.
        box->SetLocalTransformation(tamsor::toTrsf(p));
        view->invalidate();
    }
    void commit(const Eigen::Isometry3d& p) override
    {
        pose = p;
        box->SetLocalTransformation(tamsor::toTrsf(p));
        view->invalidate();
        std::cout << "commit " << p.translation().transpose() << std::endl;
    }
    Eigen::Isometry3d transform() const override { return pose; }

private:
    opencascade::handle<AIS_Shape> box;
    tamsor::OpenCascadeView* view;
    // Refers to the variable in main, so that variable must outlive this object.
    Eigen::Isometry3d& pose;
};

// Maps a point in the widget's own coordinates to the screen. A negative x, as in the default,
// selects the widget's centre: an 80 by 24 button gives (40, 12) before mapping. Only x is tested,
// so a point with a negative y alone is mapped as given.
QPoint global(QWidget* widget, QPointF local = QPointF(-1, -1))
{
    if (local.x() < 0)
        local = QPointF(widget->width() / 2.0, widget->height() / 2.0);
    return widget->mapToGlobal(local.toPoint());
}

void print(const char* name, QPoint p)
{
    // Each line has the form "name x y", and std::endl flushes it, so a script reading through a
    // pipe gets it at once.
    std::cout << name << " " << p.x() << " " << p.y() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    // The default format applies only to surfaces created afterwards, so it has to be set before
    // the view is constructed.
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("manual-check"));
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);

    QMainWindow window;
    auto* view = new tamsor::OpenCascadeView(&window);
    view->setMinimumSize(800, 600);
    window.setCentralWidget(view);
    auto* toolbar = new tamsor::ManipulatorToolbar(&window);
    window.addToolBar(toolbar);
    toolbar->snapAction()->setChecked(false);
    auto* helper = new tamsor::ManipulatorHelper(view);
    // Copies the toolbar's whole state to the helper. It runs on every settings change and once
    // after the box gets its manipulation, which is how the snap setting made before the
    // connection arrives.
    auto applyToolbar = [&] {
        helper->setSnapSettings(toolbar->snapSettings());
        helper->setHandles(toolbar->enabledHandles());
    };
    QObject::connect(toolbar, &tamsor::ManipulatorToolbar::settingsChanged, applyToolbar);

    auto* dock = new QDockWidget(QStringLiteral("Manipulation"), &window);
    auto* panel = new tamsor::ManipulationWidget(helper, dock);
    dock->setWidget(panel);
    window.addDockWidget(Qt::RightDockWidgetArea, dock);

    auto* tools = window.addToolBar(QStringLiteral("Tools"));
    QAction* clip = tools->addAction(QStringLiteral("Clip planes"));
    QAction* plane = tools->addAction(QStringLiteral("Plane selector"));
    plane->setCheckable(true);
    // Empty while the plane tool is off. It lives in main because the toggle handler creates and
    // destroys the selector across separate calls.
    std::unique_ptr<tamsor::PlaneSelector> selector;
    QObject::connect(clip, &QAction::triggered, [&] {
        auto* dialog = new tamsor::ClipPlanesDialog(view->view(), &window);
        QObject::connect(dialog, &tamsor::ClipPlanesDialog::changed, view, &tamsor::OpenCascadeView::invalidate);
        dialog->move(window.geometry().right() - 560, window.geometry().bottom() - 420);
        dialog->show();
        QTimer::singleShot(500, [dialog] {
            if (QPushButton* add = dialog->addButton())
                print("add", global(add));
        });
        // Printed once the new row is laid out.
        QObject::connect(dialog, &tamsor::ClipPlanesDialog::changed, dialog, [dialog] {
            QTimer::singleShot(300, dialog, [dialog] {
                if (dialog->table()->rowCount() > 0)
                    if (QWidget* buttons = dialog->table()->cellWidget(0, 2))
                        if (auto* flip = buttons->findChild<QToolButton*>(QStringLiteral("flip")))
                            print("flip", global(flip));
            });
        });
    });
    // The manipulator is hidden while the plane selector exists and comes back once the selector
    // is gone.
    QObject::connect(plane, &QAction::toggled, [&](bool on) {
        if (on) {
            helper->setVisible(false);
            selector = std::make_unique<tamsor::PlaneSelector>(view);
            // The normal becomes about (0, 0.707, 0.707); offset 0 puts the plane through the
            // origin, which is the box's centre at the start. As the signal is connected
            // afterwards, this initial plane is not printed by the handler.
            selector->setPlane(tamsor::PlaneSelector::Plane(Eigen::Vector3d(0, 1, 1).normalized(), 0));
            QObject::connect(selector.get(), &tamsor::PlaneSelector::planeChanged, [&] {
                const auto p = selector->plane();
                std::cout << "plane " << p.normal().transpose() << " " << p.offset() << std::endl;
            });
        } else {
            selector.reset();
            helper->setVisible(true);
        }
        view->invalidate();
    });

    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    // One corner at -100 and edges of 200 make the box span -100 to 100 on each axis, so the
    // identity pose has its centre at the origin.
    opencascade::handle<AIS_Shape> box =
        new AIS_Shape(BRepPrimAPI_MakeBox(gp_Pnt(-100, -100, -100), 200, 200, 200).Shape());
    QObject::connect(view, &tamsor::OpenCascadeView::initialised, [&] {
        view->context()->Display(box, AIS_Shaded, -1, false);
        view->context()->SetColor(box, Quantity_NOC_RED, false);
        view->context()->SetTransparency(box, 0.3, false);
        // The direction is set before fitting, since the fit depends on the projected extent of
        // the box.
        view->view()->SetProj(V3d_XposYnegZpos);
        view->fitAll();
        // Halving the fitted scale leaves room around the box for the handles and for dragging.
        view->view()->SetScale(view->view()->Scale() * 0.5);
        helper->setManipulation(new BoxManipulation(box, view, pose));
        applyToolbar();
        // The delay gives the window time to be laid out, as the positions printed below depend on
        // the final geometry.
        QTimer::singleShot(500, [&] {
            Standard_Integer x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            view->view()->Convert(0, 0, 0, x0, y0);
            view->view()->Convert(140, 0, 0, x1, y1);
            view->view()->Convert(100, 0, 0, x2, y2);
            // Convert yields device pixels while Qt widgets use logical ones, hence the division:
            // at a ratio of 2, pixel 400 becomes 200.
            const double ratio = view->devicePixelRatioF();
            const QPointF centre(x0 / ratio, y0 / ratio);
            // The projected X axis is reduced to unit length, so the grab point lies 60 logical
            // pixels from the centre at any zoom. With the centre at (400, 300) and the projected
            // point at (460, 330), the direction is about (0.894, 0.447) and the grab point about
            // (453.7, 326.8).
            QPointF along = QPointF(x2 / ratio, y2 / ratio) - centre;
            along /= std::hypot(along.x(), along.y());
            const QPointF grab = centre + along * 60.0;
            print("grab", global(view, grab));
            // The drag ends one projected length of 140 model units along X away from the grab
            // point.
            print("grab_to", global(view, grab + QPointF((x1 - x0) / ratio, (y1 - y0) / ratio)));
            print("snap", global(toolbar->widgetForAction(toolbar->snapAction())));
            print("distance", global(toolbar->distanceInput()));
            print("z", global(panel->findChild<QDoubleSpinBox*>(QStringLiteral("tz"))));
            print("clip", global(tools->widgetForAction(clip)));
            print("plane", global(tools->widgetForAction(plane)));
        });
    });

    window.resize(1250, 760);
    window.show();
    return app.exec();
}

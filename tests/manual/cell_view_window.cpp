// The editor's 3D view of the Panda cell with its selection, view and transform-helper toolbars,
// the manipulator toolbar and the jogging panel, for looking at them by hand under X. The
// argument is the number of steps of the walk-through to run before the window waits:
//   1 Links mode and a pick of panda_link3   2 joint 4 jogged to -120 degrees
//   3 visual bodies switched off
#include "editor/cell/description_worlds.h"

#include "view/helpers_toolbar.h"
#include "view/robot_widget.h"
#include "view/selection_toolbar.h"
#include "view/simulation_widget.h"
#include "view/view_toolbar.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "document/document.h"
#include "models/view_state.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QTimer>

#include <cstdlib>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 0;
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);

    // The collision STL files carry no unit: scaled like the rest of the description.
    rm::UrdfOptions options = editor::urdf::testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true);
    options.scaleMeshes = true;
    auto project = std::make_unique<editor::urdf::Project>("cell");
    project->setWorld(
        editor::urdf::testing::loadWorld(editor::urdf::testing::pandaUrdf, editor::urdf::testing::pandaSrdf, options));
    editor::Document document(std::move(project));
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QHBoxLayout(central);
    auto* view = new editor::SimulationWidget(central);
    auto* jogging = new editor::RobotWidget(central);
    layout->addWidget(view, 3);
    layout->addWidget(jogging, 1);
    window.setCentralWidget(central);

    auto* selection = new editor::SelectionToolbar(&window);
    auto* flags = new editor::ViewToolbar(&window);
    auto* helpers = new editor::HelpersToolbar(&window);
    window.addToolBar(selection);
    window.addToolBar(flags);
    window.addToolBar(helpers);
    QObject::connect(selection, &editor::SelectionToolbar::modeChanged, view,
                     &editor::SimulationWidget::setSelectionMode);
    QObject::connect(flags, &editor::ViewToolbar::flagsChanged, view, &editor::SimulationWidget::setViewFlags);
    flags->setFlags(122);

    view->setDocument(&document);
    jogging->setDocument(&document);
    helpers->setDocument(&document);
    window.resize(1280, 760);
    window.show();

    editor::urdf::Link* link3 = nullptr;
    editor::urdf::Joint* joint4 = nullptr;
    for (editor::urdf::Element* element :
         editor::urdf::descendantsOfType<editor::urdf::Element>(document.project()->world())) {
        if (element->name() == "panda_link3")
            link3 = static_cast<editor::urdf::Link*>(element);
        if (element->name() == "panda_joint4")
            joint4 = static_cast<editor::urdf::Joint*>(element);
    }
    QTimer::singleShot(1500, [&] {
        if (steps >= 1) {
            selection->setMode(editor::SelectionToolbar::Links);
            document.viewState().setSelection({link3});
        }
        if (steps >= 2)
            jogging->rows().at(joint4).spinBox->setValue(-120.0);
        if (steps >= 3)
            flags->visualAction->trigger();
        if (steps >= 3)
            flags->collisionAction->trigger();
    });
    return app.exec();
}

// The editor's 3D view of the Panda cell with the bounds dialog over it, for a look by hand under X.
// The visual bodies of panda_link1 to panda_link7 are selected and the dialog computes cylinders
// with a margin of 5 mm. The argument picks the shape: 0 box, 1 mesh, 2 cylinder (the default);
// with "slice" instead the slice dialog opens on panda_link3's visual mesh.
#include "editor/cell/description_worlds.h"

#include "boundstools/bounding_box_dialog.h"
#include "boundstools/slice_mesh_dialog.h"
#include "view/simulation_widget.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "document/document.h"
#include "models/view_state.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"
#include "viewtools/manipulator_toolbar.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("RigwrightBoundsWindow"));
    const bool slicing = argc > 1 && std::strcmp(argv[1], "slice") == 0;
    const int shape = argc > 1 && !slicing ? std::atoi(argv[1]) : 2;
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);

    rm::UrdfOptions options = editor::urdf::testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true);
    options.scaleMeshes = true;
    auto project = std::make_unique<editor::urdf::Project>("cell");
    project->setWorld(
        editor::urdf::testing::loadWorld(editor::urdf::testing::pandaUrdf, editor::urdf::testing::pandaSrdf, options));
    editor::Document document(std::move(project));
    QMainWindow window;
    auto* view = new editor::SimulationWidget(&window);
    window.setCentralWidget(view);
    window.addToolBar(new tamsor::ManipulatorToolbar(&window));
    view->setDocument(&document);
    window.resize(1280, 760);
    window.show();

    QList<tamsor::ProjectItem*> selection;
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "panda_link" + std::to_string(i);
        if (slicing && i != 3)
            continue;
        for (editor::urdf::Body* body :
             editor::urdf::descendantsOfType<editor::urdf::Body>(document.project()->world())) {
            if (body->parent()->name() == name && body->kind() == editor::urdf::Body::Visual)
                selection.append(body);
        }
    }
    QTimer::singleShot(1500, [&] {
        document.viewState().setSelection(selection);
        if (slicing) {
            editor::openSliceMeshDialog(&window, &document);
            return;
        }
        editor::BoundingBoxDialog* dialog = editor::openBoundingBoxDialog(&window, &document);
        dialog->move(window.geometry().topRight() - QPoint(dialog->width() + 40, -80));
        dialog->findChild<QComboBox*>(QStringLiteral("shape"))->setCurrentIndex(shape);
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("margin"))->setValue(5.0);
    });
    return app.exec();
}

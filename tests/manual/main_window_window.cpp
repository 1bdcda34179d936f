// The editor's main window holding the Panda cell, for looking at it by hand under X: ribbon,
// docks, the floating toolbars over the 3D view and the menus. Settings go to a temporary store,
// so the layout starts from the default each time.
#include "editor/cell/description_worlds.h"

#include "app/main_window.h"
#include "cell/project.h"
#include "document/document.h"
#include "panels/element_pages.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    editor::registerElementPages();

    editor::MainWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setDocument(std::make_unique<editor::Document>(editor::urdf::testing::pandaCell()));
    window.show();
    return QApplication::exec();
}

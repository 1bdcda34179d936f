// The editor's main window with a new cell, opening the path given on the command line once the
// window shows, for looking at the busy dialog and the error box by hand under X. A cell whose
// "model.json" is a named pipe keeps the busy dialog up until something is written into the pipe.
// Settings go to a temporary store.
#include "app/main_window.h"
#include "panels/element_pages.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM"));
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    editor::registerElementPages();

    editor::MainWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.newCell();
    window.show();
    if (argc > 1) {
        const QString path = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(500, &window, [&window, path] { window.openCell(path); });
    }
    return QApplication::exec();
}

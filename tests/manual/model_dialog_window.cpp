// The editor's main window on the Panda cell with the model configuration dialog opened from
// its "Model" action, a robot added and its preview taken from the 3D view, for looking at it
// by hand under X. Settings go to a temporary store.
#include "editor/cell/description_worlds.h"

#include "app/main_window.h"
#include "cell/project.h"
#include "document/document.h"
#include "modelconfig/model_dialog.h"
#include "modelconfig/model_general_page.h"
#include "panels/element_pages.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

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
    QTimer::singleShot(1500, &window, [&window] {
        window.modelAction()->trigger();
        auto* dialog = window.findChild<editor::ModelDialog*>();
        if (!dialog)
            return;
        dialog->generalPage()->updatePreview()->click();
        if (qEnvironmentVariableIsSet("MODEL_DIALOG_ADD_ROBOT")) {
            dialog->tree()->setCurrentItem(dialog->groupNode(editor::ModelConfigType::Robots));
            dialog->addButton()->click();
        }
    });
    return QApplication::exec();
}

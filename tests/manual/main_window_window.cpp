// The editor's main window holding the Panda cell, for looking at it by hand under X: ribbon,
// docks, the floating toolbars over the 3D view and the menus. Settings go to a temporary store,
// so the layout starts from the default each time. With --dark the window shows in a dark
// palette with the dark icon theme, as under a desktop in a dark colour scheme.
#include "editor/cell/description_worlds.h"

#include "app/main_window.h"
#include "cell/project.h"
#include "document/document.h"
#include "panels/element_pages.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <QApplication>
#include <QPalette>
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
    const bool dark = QApplication::arguments().contains(QStringLiteral("--dark"));
    if (dark) {
        QApplication::setStyle(QStringLiteral("fusion"));
        const QColor window(0x31, 0x36, 0x3b);
        const QColor text(0xef, 0xf0, 0xf1);
        const QColor faded(0x80, 0x80, 0x80);
        const std::pair<QPalette::ColorRole, QColor> roles[] = {
            {QPalette::Window, window},
            {QPalette::WindowText, text},
            {QPalette::Base, {0x23, 0x26, 0x29}},
            {QPalette::AlternateBase, window},
            {QPalette::Text, text},
            {QPalette::Button, window},
            {QPalette::ButtonText, text},
            {QPalette::ToolTipBase, window},
            {QPalette::ToolTipText, text},
            {QPalette::Highlight, {0x3d, 0xae, 0xe9}},
            {QPalette::HighlightedText, {0xfc, 0xfc, 0xfc}},
            {QPalette::PlaceholderText, {0xa0, 0xa0, 0xa0}},
        };
        QPalette palette;
        for (const auto& [role, colour] : roles)
            palette.setColor(role, colour);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, faded);
        QApplication::setPalette(palette);
    }
    QIcon::setThemeName(dark ? tamsor::darkIconTheme : tamsor::lightIconTheme);
    editor::registerElementPages();

    editor::MainWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setDocument(std::make_unique<editor::Document>(editor::urdf::testing::pandaCell()));
    window.resize(1600, 1000);
    window.show();
    return QApplication::exec();
}

// The editor's main window holding the Panda cell, for looking at it by hand under X: ribbon,
// docks, the floating toolbars over the 3D view and the menus. Settings go to a temporary store,
// so the layout starts from the default each time. With --dark the window shows in a dark
// palette with the dark icon theme, as under a desktop in a dark colour scheme; --font-size N
// takes a desktop's larger font. A cell folder or archive given opens in place of the Panda.
#include "editor/cell/description_worlds.h"

#include "app/main_window.h"
#include "cell/project.h"
#include "document/document.h"
#include "panels/element_pages.h"

#include "icons/icons.h"
#include "viewer/view/open_cascade_view.h"

#include <QApplication>
#include <QFont>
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
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype size = arguments.indexOf(QStringLiteral("--font-size"));
        size > 0 && size + 1 < arguments.size()) {
        QFont font = QApplication::font();
        font.setPointSizeF(arguments[size + 1].toDouble());
        QApplication::setFont(font);
    }
    editor::registerElementPages();

    editor::MainWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QString cell;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1String("--"))
            && (i == 1 || arguments[i - 1] != QLatin1String("--font-size")))
            cell = arguments[i];
    if (cell.isEmpty())
        window.setDocument(std::make_unique<editor::Document>(editor::urdf::testing::pandaCell()));
    else
        window.openCell(cell);
    window.resize(1600, 1000);
    window.show();
    return QApplication::exec();
}

#include "app/application.h"

#include "app/main_window.h"
#include "panels/element_pages.h"

#include <QApplication>

namespace editor {

Application::Application(int& argc, char** argv, Role role)
    : KestruneApplication(QStringLiteral("Rigwright"), QStringLiteral(RIGWRIGHT_VERSION), argc, argv, role)
{
    registerElementPages();
}

QString Application::productId() const
{
    return QStringLiteral("rigwright");
}

QString Application::releaseTag()
{
    return QStringLiteral("rigwright@%1").arg(QStringLiteral(RIGWRIGHT_VERSION));
}

QList<MainWindow*> Application::mainWindows()
{
    QList<MainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            windows.append(window);
    return windows;
}

} // namespace editor

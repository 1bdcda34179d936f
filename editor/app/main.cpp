/*
 * Starts the application and its first window, then runs the event loop until it ends.
 */
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    QApplication::setApplicationVersion(QStringLiteral(RIGWRIGHT_VERSION));

    editor::MainWindow window;
    window.show();
    return app.exec();
}

#include "app/main_window.h"

#include "log/message_routing.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    QApplication::setApplicationVersion(QStringLiteral(RIGWRIGHT_VERSION));
    // One log: what the robot model and Qt have to say goes where the program's own records go.
    const tamsor::ScopedLogRouting logRouting;

    editor::MainWindow window;
    window.show();
    return app.exec();
}

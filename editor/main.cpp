#include "app/main_window.h"

#include "log/message_routing.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // One log from the start: what the robot model and Qt have to say goes where the program's
    // own records go.
    const tamsor::ScopedLogRouting logRouting;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    QApplication::setApplicationVersion(QStringLiteral(RIGWRIGHT_VERSION));

    editor::MainWindow window;
    window.show();
    return app.exec();
}

#include "app/main_window.h"

#include "log/message_routing.h"
#include "persistence/extraction_folders.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // One log from the start: what the robot model and Qt have to say goes where the program's
    // own records go.
    const tamsor::ScopedLogRouting logRouting;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    QApplication::setApplicationVersion(QStringLiteral(RIGWRIGHT_VERSION));

    // Archives unpacked by earlier runs that were killed.
    editor::removeOrphanedExtractionFolders();

    editor::MainWindow window;
    window.show();
    return app.exec();
}

#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigwright"));
    QApplication::setApplicationVersion(QStringLiteral("0.4.7"));

    editor::MainWindow window;
    window.show();
    return app.exec();
}

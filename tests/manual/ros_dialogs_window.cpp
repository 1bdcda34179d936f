// The ROS import dialog on a stand-in ROS installation that lists the
// example-robot-data package, or with "export" the export dialog for a cell
// named "My Cell #2", for checks by hand under X (not a test). With "load",
// accepting the import dialog loads the package and prints what came of it.

#include "dialogs/ros_package_dialogs.h"
#include "editor/ros/fake_ros_installation.h"

#include "cell/project.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    editor::testing::FakeRosInstallation ros;
    ros.addPackage(QStringLiteral("example-robot-data"), QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/example-robot-data"));
    ros.addPackage(QStringLiteral("no_description"), ros.root());
    editor::RosEnvironment environment = ros.environment();
    environment.catkinPaths.append(QStringLiteral("/home/u/other ws"));

    if (mode == QLatin1String("export")) {
        const editor::urdf::Project project("My Cell #2");
        editor::RosExportDialog dialog(project, environment);
        dialog.show();
        return app.exec();
    }
    editor::RosPackageDialog dialog(environment);
    QTimer::singleShot(1500, &dialog,
                       [&dialog] { dialog.findChild<QListWidget*>(QStringLiteral("packages"))->setCurrentRow(0); });
    dialog.show();
    app.exec();
    if (mode == QLatin1String("load") && dialog.result() == QDialog::Accepted) {
        editor::RosPackageSerialiser serialiser(dialog.options(), environment);
        const auto project = editor::urdf::loadProject(serialiser);
        std::cout << "loaded " << project->name() << "\n";
    }
    return 0;
}

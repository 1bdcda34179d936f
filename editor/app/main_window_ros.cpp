// The main window's tool commands: loading a ROS package into a cell, writing
// the cell as a ROS package (and showing it in RViz), opening the collision
// analysis, and publishing.

#include "app/main_window.h"

#include "ui_main_window.h"

#include "app/ros_commands.h"

#include "actions/element_actions.h"
#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "dialogs/ros_package_dialogs.h"
#include "document/document.h"
#include "log/log.h"
#include "preferences/preferences.h"
#include "ros/ros_package_serialiser.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <utility>

namespace editor {

namespace {

RosCommandDialogs& rosCommandDialogs()
{
    static RosCommandDialogs dialogs;
    return dialogs;
}

RosEnvironment currentRosEnvironment()
{
    const RosCommandDialogs& dialogs = rosCommandDialogs();
    return dialogs.environment ? dialogs.environment() : rosEnvironment(Preferences::instance());
}

} // namespace

void setRosCommandDialogs(RosCommandDialogs dialogs)
{
    rosCommandDialogs() = std::move(dialogs);
}

void MainWindow::setupRosActions()
{
    connect(ui->actionImportRos, &QAction::triggered, this, &MainWindow::importRosPackage);
    connect(ui->actionExportRos, &QAction::triggered, this, &MainWindow::exportRosPackage);
    connect(ui->actionAnalyseCollision, &QAction::triggered, this, &MainWindow::analyseCollision);
    connect(ui->actionExportPublish, &QAction::triggered, this, &MainWindow::publishCell);
    ui->actionImportRos->setVisible(true);
    ui->actionExportRos->setVisible(true);
    // Offered once the analysis window is there to open, and the portal to publish to.
    ui->actionAnalyseCollision->setVisible(hasElementDialog(ElementDialog::AnalyseCollision));
    ui->actionExportPublish->setVisible(!publishingPortal().isEmpty());
}

void MainWindow::importRosPackage()
{
    const RosEnvironment environment = currentRosEnvironment();
    const RosCommandDialogs& dialogs = rosCommandDialogs();
    std::shared_ptr<urdf::ProjectSerialiser> serialiser =
        dialogs.askImport ? dialogs.askImport(environment, this) : askRosImport(environment, this);
    if (!serialiser)
        return;
    QPointer<MainWindow> self(this);
    loadDeferred(serialiser, [self, serialiser](Document* document) {
        // Failures were shown by the load; what the package's SRDF named but
        // the robot lacks is told once the cell is there.
        auto* package = dynamic_cast<const RosPackageSerialiser*>(serialiser.get());
        if (document && package && self)
            showRosImportWarnings(*package, self);
    });
}

void MainWindow::exportRosPackage()
{
    if (!document_)
        return;
    Document* document = document_.get();
    const RosEnvironment environment = currentRosEnvironment();
    const RosCommandDialogs& dialogs = rosCommandDialogs();
    std::optional<RosExportChoice> choice;
    if (dialogs.askExport) {
        choice = dialogs.askExport(*document->project(), environment, this);
    } else if (std::optional<RosExportRequest> request = askRosExport(*document->project(), environment, this)) {
        choice = RosExportChoice{request->serialiser, request->serialiser->options().packageName, request->openInRViz};
    }
    if (!choice || !choice->serialiser || document_.get() != document)
        return;
    // The name becomes a folder and a launch argument: nothing is written or
    // started for a name that ROS would not take.
    if (!isValidRosPackageName(choice->package)) {
        QMessageBox::critical(this, tr("Export ROS Package"),
                              tr("\"%1\" is not a valid ROS package name: it must start with a lower-case letter "
                                 "followed by lower-case letters, digits and underscores.")
                                  .arg(QString::fromStdString(choice->package)),
                              QMessageBox::Ok);
        return;
    }
    const bool openInRViz = choice->openInRViz;
    const std::string package = choice->package;
    QPointer<MainWindow> self(this);
    // Like a copy: the cell keeps its own place and stays modified.
    saveDeferred(
        choice->serialiser,
        [self, environment, openInRViz, package](bool saved, const std::shared_ptr<urdf::ProjectSerialiser>& used) {
            if (!saved)
                return;
            if (openInRViz)
                startRViz(environment, package);
            if (self)
                self->showRosExported(package, used ? QString::fromStdString(used->directory()) : QString());
        },
        SaveTarget::Copy);
}

void MainWindow::showRosExported(const std::string& package, const QString& folder)
{
    const QString name = QString::fromStdString(package);
    const QString text = folder.isEmpty() ? tr("The cell was exported as the ROS package \"%1\".").arg(name)
                                          : tr("The cell was exported as the ROS package \"%1\" to the folder\n%2")
                                                .arg(name, QDir::toNativeSeparators(folder));
    statusBar()->showMessage(text.simplified(), 10000);
    QMessageBox box(QMessageBox::Information, tr("Export ROS Package"), text, QMessageBox::Ok, this);
    QPushButton* open = folder.isEmpty() ? nullptr : box.addButton(tr("Open Folder"), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (open && box.clickedButton() == open && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        TAMSOR_LOG(info) << "Could not open the folder " << folder.toStdString();
}

void MainWindow::analyseCollision()
{
    if (!document_)
        return;
    const QList<QDialog*> before = findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    if (!launchElementDialog(ElementDialog::AnalyseCollision, this, document_.get()))
        return;
    // The windows the launcher opened work on this document: they close with it.
    for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (!before.contains(dialog))
            documentDialogs_.append(dialog);
}

void MainWindow::closeDocumentDialogs()
{
    const QList<QPointer<QWidget>> dialogs = std::exchange(documentDialogs_, {});
    for (const QPointer<QWidget>& dialog : dialogs) {
        if (!dialog)
            continue;
        // Closed as the user would, so it keeps its settings; then gone at
        // once, before any of its queued work can reach the document.
        dialog->close();
        delete dialog.data();
    }
}

} // namespace editor

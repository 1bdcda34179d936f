// The main window's commands that open a modal tool dialog on the open cell:
// the state-validator editor, which comes through the dialog registry, and
// the robot generator.

#include "app/main_window.h"

#include "ui_main_window.h"

#include "actions/element_actions.h"
#include "dialogs/create_robot_dialog.h"
#include "document/document.h"

#include <QAction>

namespace editor {

void MainWindow::setupToolActions()
{
    connect(ui->actionValidators, &QAction::triggered, this, &MainWindow::editStateValidatorsAction);
    connect(ui->actionCreateRobot, &QAction::triggered, this, &MainWindow::createRobot);
    // The editor of the validators is offered once it is there.
    ui->actionValidators->setVisible(hasElementDialog(ElementDialog::StateValidators));
    ui->actionCreateRobot->setVisible(true);
}

void MainWindow::editStateValidatorsAction()
{
    if (document_)
        launchElementDialog(ElementDialog::StateValidators, this, document_.get());
}

void MainWindow::createRobot()
{
    Document* document = document_.get();
    if (!document)
        return;
    CreateRobotDialog dialog(document, this);
    // Should the cell go while the dialog is up, the dialog goes unapplied with it.
    connect(document, &QObject::destroyed, &dialog, &QDialog::reject);
    dialog.exec();
}

} // namespace editor

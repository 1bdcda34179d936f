#include "app/main_window.h"

#include "document/document.h"

#include <QApplication>
#include <QProgressDialog>
#include <QUrl>

// Opening cells: stand-ins that keep the window usable until the opening road is in.

namespace editor {

void MainWindow::openCell(const QString&) {}

void MainWindow::openPath(const QString&, OpenCallback) {}

bool MainWindow::raiseExistingWindow(const QString&)
{
    return false;
}

void MainWindow::setDocument(std::unique_ptr<Document> document)
{
    std::unique_ptr<Document> previous = std::move(document_);
    document_ = std::move(document);
    showDocument(previous.get());
    updateWindowTitle();
}

Document* MainWindow::document() const
{
    return document_.get();
}

QString MainWindow::lastError() const
{
    return errorString;
}

void MainWindow::openPresetUrl(const QUrl&) {}

void MainWindow::newCell() {}

void MainWindow::openCellAction() {}

void MainWindow::openCellDirectoryAction() {}

void MainWindow::updateWindowTitle()
{
    setWindowTitle(QApplication::applicationDisplayName());
}

void MainWindow::updateRecentProjects() {}

void MainWindow::openRecentProject(const QString&) {}

void MainWindow::loadDeferred(std::shared_ptr<urdf::ProjectSerialiser>, OpenCallback) {}

QProgressDialog* MainWindow::showProgressDialog(const QString&)
{
    return nullptr;
}

} // namespace editor

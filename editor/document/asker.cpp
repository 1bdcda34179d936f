#include "document/asker.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace editor {

namespace {

std::unique_ptr<Asker>& installed()
{
    static std::unique_ptr<Asker> current = std::make_unique<MessageBoxAsker>();
    return current;
}

} // namespace

bool Asker::runDialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

bool MessageBoxAsker::question(const QString& title, const QString& text)
{
    return QMessageBox::question(QApplication::activeWindow(), title, text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void MessageBoxAsker::warning(const QString& title, const QString& text)
{
    QMessageBox::warning(QApplication::activeWindow(), title, text);
}

QString MessageBoxAsker::saveFileName(const QString& title, const QString& directory, const QString& filter)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, directory, filter);
}

Asker& asker()
{
    return *installed();
}

std::unique_ptr<Asker> setAsker(std::unique_ptr<Asker> asker)
{
    std::unique_ptr<Asker> previous = std::move(installed());
    installed() = asker ? std::move(asker) : std::make_unique<MessageBoxAsker>();
    return previous;
}

} // namespace editor

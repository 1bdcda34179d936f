/*
 * Shows modal Qt dialogs over the active window and reports the user's answers as plain values.
 * One process-wide asker is held in a function-local static: asker() hands out a reference to it
 * and setAsker swaps it. The base class already opens real dialogs in runDialog, existingDirectory
 * and information, so a replacement that must stay silent overrides these too. The three path
 * functions turn a remembered path into a start place and share the upward walk of existingFolder.
 */
#include "document/asker.h"

#include "widgets/save_file_dialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace editor {

namespace {

// Built on first use; the reference to the pointer itself is what lets setAsker replace the
// object.
std::unique_ptr<Asker>& installed()
{
    static std::unique_ptr<Asker> current = std::make_unique<MessageBoxAsker>();
    return current;
}

} // namespace

QString existingFolder(const QString& remembered)
{
    if (!remembered.isEmpty()) {
        QFileInfo place(QDir::cleanPath(QDir(remembered).absolutePath()));
        // With only /a left of /a/b/c, the walk tries /a/b/c, then /a/b, and stops at /a. A root
        // is its own parent, which ends the loop when even the root is missing, as with a removed
        // drive.
        while (!place.isDir()) {
            const QString parent = place.absolutePath();
            if (parent == place.absoluteFilePath())
                break;
            place = QFileInfo(parent);
        }
        if (place.isDir())
            return place.absoluteFilePath();
    }
    return QDir::homePath();
}

QString existingFileOrFolder(const QString& remembered)
{
    if (!remembered.isEmpty() && QFileInfo(remembered).isFile())
        return QFileInfo(remembered).absoluteFilePath();
    return existingFolder(remembered);
}

QString existingStartPlace(const QString& remembered)
{
    // An empty path must not reach QDir, which would take it for the current directory.
    if (remembered.isEmpty())
        return existingFolder(remembered);
    const QFileInfo place(QDir::cleanPath(QDir(remembered).absolutePath()));
    // For /a/new.txt it is enough that /a exists; the file itself may be missing.
    if (place.isDir() || place.dir().exists())
        return place.absoluteFilePath();
    return existingFolder(place.absolutePath());
}

bool Asker::runDialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

QString Asker::existingDirectory(const QString& title, const QString& directory)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, directory);
}

void Asker::information(const QString& title, const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), title, text);
}

bool MessageBoxAsker::question(const QString& title, const QString& text)
{
    return QMessageBox::question(QApplication::activeWindow(), title, text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

Asker::Answer MessageBoxAsker::questionYesToAll(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::YesToAll:
        return Answer::YesToAll;
    case QMessageBox::Yes:
        return Answer::Yes;
    default:
        return Answer::No;
    }
}

int MessageBoxAsker::choose(const QString& title, const QString& text, const QList<Choice>& choices, int defaultChoice)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, QApplication::activeWindow());
    QList<QAbstractButton*> buttons;
    for (const Choice& choice : choices)
        buttons << box.addButton(choice.text, static_cast<QMessageBox::ButtonRole>(choice.role));
    // An index outside the list, such as -1, leaves the default button to Qt.
    if (defaultChoice >= 0 && defaultChoice < buttons.size())
        box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultChoice]));
    box.exec();
    // The result is a position in choices because buttons was filled in the same order.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

void MessageBoxAsker::warning(const QString& title, const QString& text)
{
    QMessageBox::warning(QApplication::activeWindow(), title, text);
}

QString MessageBoxAsker::saveFileName(const QString& title, const QString& directory, const QString& filter,
                                      QString* selectedFilter)
{
    return tamsor::getSaveFileName(QApplication::activeWindow(), title, directory, filter, selectedFilter);
}

QString MessageBoxAsker::openFileName(const QString& title, const QString& directory, const QString& filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, directory, filter);
}

QColor MessageBoxAsker::colour(const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, QApplication::activeWindow(), title, QColorDialog::ShowAlphaChannel);
}

Asker& asker()
{
    return *installed();
}

// The caller owns the returned asker. A reference taken earlier from asker() points to that object
// and dangles once it is destroyed.
std::unique_ptr<Asker> setAsker(std::unique_ptr<Asker> asker)
{
    std::unique_ptr<Asker> previous = std::move(installed());
    installed() = asker ? std::move(asker) : std::make_unique<MessageBoxAsker>();
    return previous;
}

} // namespace editor

#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <memory>

class QDialog;

namespace editor {

// The questions, messages and file choices of edit operations go through
// this interface, so that tests can answer them without a dialog.
class Asker
{
public:
    enum class Answer
    {
        No,
        Yes,
        YesToAll,
    };
    // One button of a choice; role is its QMessageBox::ButtonRole.
    struct Choice
    {
        QString text;
        int role;
    };

    virtual ~Asker() = default;
    // True for "Yes".
    virtual bool question(const QString& title, const QString& text) = 0;
    // Yes, Yes to All and No, Yes the default; closing the box answers No.
    virtual Answer questionYesToAll(const QString& title, const QString& text) = 0;
    // The index of the clicked choice; closing the box clicks the one choice
    // with the no or reject role, and -1 when there is none.
    virtual int choose(const QString& title, const QString& text, const QList<Choice>& choices, int defaultChoice) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    // Empty when the user cancels. selectedFilter, when given, names the filter shown first and
    // receives the one chosen; a name typed without an extension gets that filter's.
    virtual QString saveFileName(const QString& title, const QString& directory, const QString& filter,
                                 QString* selectedFilter = nullptr) = 0;
    // Empty when the user cancels.
    virtual QString openFileName(const QString& title, const QString& directory, const QString& filter) = 0;
    // An invalid colour when the user cancels; alpha is offered.
    virtual QColor colour(const QColor& initial, const QString& title) = 0;
    // Runs a filled-in dialog modally; true when it was accepted.
    virtual bool runDialog(QDialog& dialog);
    // An existing folder, empty when the user cancels.
    virtual QString existingDirectory(const QString& title, const QString& directory);
    virtual void information(const QString& title, const QString& text);
};

// Message boxes and file dialogs over the active window.
class MessageBoxAsker : public Asker
{
public:
    bool question(const QString& title, const QString& text) override;
    Answer questionYesToAll(const QString& title, const QString& text) override;
    int choose(const QString& title, const QString& text, const QList<Choice>& choices, int defaultChoice) override;
    void warning(const QString& title, const QString& text) override;
    QString saveFileName(const QString& title, const QString& directory, const QString& filter,
                         QString* selectedFilter = nullptr) override;
    QString openFileName(const QString& title, const QString& directory, const QString& filter) override;
    QColor colour(const QColor& initial, const QString& title) override;
};

// Where a folder dialog opens for a remembered folder: the folder when it is there, else its
// nearest ancestor that is, else the user's home folder. A remembered folder may be gone (a
// removed drive, a deleted project), and a dialog given one opens somewhere unrelated.
QString existingFolder(const QString& remembered);
// Where an open dialog starts for a remembered file or folder: the file when it is there (the
// dialog offers it again), else as existingFolder.
QString existingFileOrFolder(const QString& remembered);
// Where a save dialog starts for a remembered file or folder: the place itself when its folder is
// there (a file name in it is proposed again), else as existingFolder.
QString existingStartPlace(const QString& remembered);

// The process's asker, message boxes until replaced.
Asker& asker();
// Installs asker (null restores the message boxes) and answers the previous one.
std::unique_ptr<Asker> setAsker(std::unique_ptr<Asker> asker);

} // namespace editor

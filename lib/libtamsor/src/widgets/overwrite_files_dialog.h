#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <vector>

class QListWidgetItem;

namespace tamsor {

namespace Ui {
class OverwriteFilesDialog;
}

// Asks which of the files about to be written may be overwritten: lists them
// with check boxes, all ticked, and allows Ok only while one is ticked.
class OverwriteFilesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OverwriteFilesDialog(const QStringList& paths, QWidget* parent = nullptr);
    ~OverwriteFilesDialog() override;

    // The ticked paths once the user accepted, in list order.
    const QStringList& confirmedFiles() const { return confirmed; }

    // One flag per path: true when the caller may write it. With onlyExisting
    // only paths that exist are asked about (a symbolic link counts, even a
    // dangling one: writing would go through it); the others may be written.
    // No dialog is shown when nothing is to be asked. Cancelling forbids every
    // path. `accepted`, when given, tells whether the user went on.
    static std::vector<bool> confirmOverwrite(const QStringList& paths, bool onlyExisting, QWidget* parent = nullptr,
                                              bool* accepted = nullptr);

private slots:
    void on_list_itemChanged(QListWidgetItem* item);
    void on_buttons_accepted();

private:
    std::unique_ptr<Ui::OverwriteFilesDialog> form;
    QStringList confirmed;
};

} // namespace tamsor

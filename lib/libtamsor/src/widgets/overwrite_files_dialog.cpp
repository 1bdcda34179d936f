/*
 * Splits the paths to be written into those free to write and those the user has to confirm, and
 * merges the answers into one flag per path. confirmOverwrite is the entry: it builds the dialog
 * only when there are paths to ask about, runs it and reads the ticked ones back. The two slots
 * are connected by setupUi through their names.
 */
#include "widgets/overwrite_files_dialog.h"

#include "ui_overwrite_files_dialog.h"

#include <QFileInfo>
#include <QPushButton>

namespace tamsor {

namespace {

bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

OverwriteFilesDialog::OverwriteFilesDialog(const QStringList& paths, QWidget* parent)
    : QDialog(parent), form(std::make_unique<Ui::OverwriteFilesDialog>())
{
    form->setupUi(this);
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // Added with its tick already set, so filling the list does not report each item as
        // changed.
        form->list->addItem(item);
    }
}

OverwriteFilesDialog::~OverwriteFilesDialog() = default;

void OverwriteFilesDialog::on_list_itemChanged(QListWidgetItem*)
{
    bool anyChecked = false;
    for (int i = 0; i < form->list->count() && !anyChecked; ++i)
        anyChecked = form->list->item(i)->checkState() == Qt::Checked;
    form->buttons->button(QDialogButtonBox::Ok)->setEnabled(anyChecked);
}

void OverwriteFilesDialog::on_buttons_accepted()
{
    for (int i = 0; i < form->list->count(); ++i) {
        const QListWidgetItem* item = form->list->item(i);
        if (item->checkState() == Qt::Checked)
            confirmed.append(item->text());
    }
}

std::vector<bool> OverwriteFilesDialog::confirmOverwrite(const QStringList& paths, bool onlyExisting, QWidget* parent,
                                                         bool* accepted)
{
    std::vector<bool> flags(static_cast<std::size_t>(paths.size()), false);
    QStringList asked;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // With onlyExisting, A missing and B and C existing, the flags start as true, false, false
        // and B and C are asked; ticking only C ends in true, false, true.
        if (onlyExisting && !occupied(paths[i]))
            flags[static_cast<std::size_t>(i)] = true;
        else
            asked.append(paths[i]);
    }
    if (asked.isEmpty()) {
        if (accepted)
            *accepted = true;
        return flags;
    }

    OverwriteFilesDialog dialog(asked, parent);
    if (dialog.exec() != QDialog::Accepted) {
        if (accepted)
            *accepted = false;
        // A fresh list, since flags may already hold true for paths that do not exist yet.
        return std::vector<bool>(flags.size(), false);
    }
    if (accepted)
        *accepted = true;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!flags[static_cast<std::size_t>(i)] && dialog.confirmedFiles().contains(paths[i], Qt::CaseSensitive))
            flags[static_cast<std::size_t>(i)] = true;
    }
    return flags;
}

} // namespace tamsor

#include "moc_overwrite_files_dialog.cpp"

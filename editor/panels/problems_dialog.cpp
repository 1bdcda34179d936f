/*
 * Shows validation findings in a table and leads from a finding to its element in the live
 * document. setFailures stores the list and fills one row per finding, so a row number is also the
 * index into failures_, which the detail text and the double click rely on. Locations are
 * references found by validating a copy of the project, so they are looked up afresh in the
 * document whenever an element is needed, and the lookup may find nothing.
 */
#include "panels/problems_dialog.h"

#include "ui_problems_dialog.h"

#include "cell/project.h"
#include "cell/references.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/element_display.h"
#include "models/view_state.h"

#include "icons/icons.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace editor {

namespace {

constexpr int locationColumn = 1;

QTableWidgetItem* readOnlyItem(const QIcon& icon, const QString& text)
{
    auto* item = new QTableWidgetItem(icon, text);
    // Clears only the editable flag, so the cell can still be selected and double-clicked.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Null when the finding has no location, when there is no world to search, or when the reference
// no longer leads to an element.
urdf::Element* resolve(const Document* document, const validation::Failure& failure)
{
    if (!document || !failure.location || !document->project() || !document->project()->world())
        return nullptr;
    return urdf::ref::follow(document->project()->world(), *failure.location);
}

} // namespace

ProblemsDialog::ProblemsDialog(Document* document, QWidget* parent)
    : QDialog(parent), document_(document), ui_(std::make_unique<Ui::ProblemsDialog>())
{
    ui_->setupUi(this);
    ui_->results->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui_->results->horizontalHeader()->setSectionResizeMode(locationColumn, QHeaderView::Stretch);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui_->results, &QTableWidget::currentCellChanged, this, &ProblemsDialog::updateDetailText);
    connect(ui_->results, &QTableWidget::cellDoubleClicked, this, &ProblemsDialog::cellDblClick);
}

// Defined here, where Ui::ProblemsDialog is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ProblemsDialog::~ProblemsDialog() = default;

QIcon ProblemsDialog::severityIcon(int severity)
{
    switch (severity) {
    case 0:
        return tamsor::icon(tamsor::Icon::Information);
    case 1:
        return tamsor::icon(tamsor::Icon::Warning);
    case 2:
        return tamsor::icon(tamsor::Icon::Error);
    default:
        return QIcon();
    }
}

void ProblemsDialog::setFailures(const std::vector<validation::Failure>& failures)
{
    // Stored before the table is touched: dropping rows can move the current cell, which calls
    // updateDetailText, and that reads failures_ by row.
    failures_ = failures;
    ui_->results->setRowCount(static_cast<int>(failures_.size()));
    for (std::size_t i = 0; i < failures_.size(); ++i) {
        const validation::Failure& failure = failures_[i];
        const int row = static_cast<int>(i);
        // The table owns its items and deletes the one that setItem replaces, so refilling a row
        // leaks nothing.
        ui_->results->setItem(row, 0, readOnlyItem(severityIcon(failure.severity), failure.title));
        QTableWidgetItem* location = nullptr;
        if (!failure.location)
            location = readOnlyItem(QIcon(), tr("Cell Definition"));
        else if (urdf::Element* element = resolve(document_, failure))
            location = readOnlyItem(elementIcon(element), elementDisplayName(element));
        else
            // Removed after the validated copy was taken.
            location = readOnlyItem(QIcon(), tr("(removed element)"));
        ui_->results->setItem(row, locationColumn, location);
    }
    // The current row may be the same row number as before the run, which the table
    // does not report as a change: the text below follows the new findings.
    updateDetailText();
}

void ProblemsDialog::updateDetailText()
{
    const int row = ui_->results->currentRow();
    // currentRow is -1 while no cell is current, and the text is then cleared.
    if (row >= 0 && row < static_cast<int>(failures_.size()))
        ui_->detail->setText(failures_[static_cast<std::size_t>(row)].message);
    else
        ui_->detail->clear();
}

void ProblemsDialog::cellDblClick(int row, int)
{
    if (row < 0 || row >= static_cast<int>(failures_.size()) || !document_)
        return;
    // A finding about the whole cell, or about an element removed since, resolves to null and
    // leaves the current element alone.
    if (urdf::Element* element = resolve(document_, failures_[static_cast<std::size_t>(row)]))
        document_->viewState().setCurrentElement(element);
}

} // namespace editor

#include "moc_problems_dialog.cpp"

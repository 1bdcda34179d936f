/*
 * Keeps a tree view and a document's view state in step. Selection and expansion changes in the
 * tree are written to the view state, and the view state's signals are applied back to the tree,
 * with updatingSelection_ and blocked signals keeping a change from echoing to its source.
 * setDocument has to run before the other slots do much: it builds the grouped model, restores
 * filter, expansion and selection through updateStructure, and only then connects the signals.
 * Without a document the slots return early or just disable the two actions.
 */
#include "panels/urdf_widget.h"

#include "panels/urdf_context_menu.h"

#include "document/document.h"
#include "models/view_state.h"
#include "models/world_model.h"

#include "cell/element.h"

#include "icons/icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace editor {

UrdfWidget::UrdfWidget(QWidget* parent) : QWidget(parent), tree_(new QTreeView(this))
{
    // With this policy the widget emits customContextMenuRequested with a position in its own
    // coordinates, which actionShowContext relies on when it maps to the screen.
    setContextMenuPolicy(Qt::CustomContextMenu);
    expandAction_ = new QAction(tamsor::icon(tamsor::Icon::Add), tr("Expand Selected"), this);
    collapseAction_ = new QAction(tamsor::icon(tamsor::Icon::Remove), tr("Collapse Selected"), this);
    connect(expandAction_, &QAction::triggered, this, &UrdfWidget::expandSelected);
    connect(collapseAction_, &QAction::triggered, this, &UrdfWidget::collapseSelected);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    auto* buttons = new QHBoxLayout();
    for (QAction* action : {expandAction_, collapseAction_}) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        // The button takes icon, text and enabled state from its action, so updateActions needs to
        // touch only the actions.
        button->setDefaultAction(action);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    tree_->setAcceptDrops(true);
    tree_->setDropIndicatorShown(true);
    tree_->setAutoScroll(false);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(this, &QWidget::customContextMenuRequested, this, &UrdfWidget::actionShowContext);
    connect(tree_, &QTreeView::expanded, this, &UrdfWidget::indexExpanded);
    connect(tree_, &QTreeView::collapsed, this, &UrdfWidget::indexCollapsed);
    // No document is bound yet, so both actions start disabled.
    updateActions();
}

SimplifiedWorldModel* UrdfWidget::model() const
{
    // Null while the tree has no model, that is, before the first document and after unbinding.
    return qobject_cast<SimplifiedWorldModel*>(tree_->model());
}

void UrdfWidget::setPresetImport(SimplifiedWorldModel::PresetImport import)
{
    // Kept as well as passed on, because setDocument creates a new model for each document and
    // hands it this import.
    presetImport_ = std::move(import);
    if (SimplifiedWorldModel* current = model())
        current->setPresetImport(presetImport_);
}

void UrdfWidget::setDocument(Document* document)
{
    for (const QMetaObject::Connection& connection : std::as_const(documentConnections_))
        disconnect(connection);
    documentConnections_.clear();
    // Fetched before the swap, since model() answers with the new model once setModel has run.
    SimplifiedWorldModel* old = model();
    document_ = document;
    if (document) {
        auto* grouped = new SimplifiedWorldModel(document->worldModel(), document->project(), this);
        grouped->setPresetImport(presetImport_);
        // setModel gives the view a new selection model but does not delete the previous one, so
        // the old one is fetched first and deleted after the switch.
        QItemSelectionModel* oldSelection = tree_->selectionModel();
        tree_->setModel(grouped);
        delete oldSelection;
        // Runs before the connections below, so restoring the selection into the new tree cannot
        // be reported as a user's change. document_ must already be set, or this would return at
        // once.
        updateStructure();
        ViewState* view = &document->viewState();
        // The selection model is new with every setModel, so its connection is made again here and
        // its handle kept with the document's own.
        documentConnections_ = {
            connect(view, &ViewState::selectionChanged, this, &UrdfWidget::documentSelectionChanged),
            connect(view, &ViewState::expandedChanged, this, &UrdfWidget::documentExpandedChanged),
            connect(document, &Document::itemsHaveChanged, this, &UrdfWidget::updateStructure),
            connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &UrdfWidget::selectionChanged)};
    } else {
        QItemSelectionModel* oldSelection = tree_->selectionModel();
        tree_->setModel(nullptr);
        delete oldSelection;
    }
    // The tree no longer uses the old model; its deletion waits until control is back in the event
    // loop.
    if (old)
        old->deleteLater();
    updateActions();
}

void UrdfWidget::setWorldFilter(const WorldFilter& filter)
{
    // Stored even without a document: updateStructure then returns early, and the next setDocument
    // applies the filter.
    worldFilter_ = filter;
    updateStructure();
}

void UrdfWidget::selectionChanged()
{
    // A selection that documentSelectionChanged is just applying must not be written back to the
    // document.
    if (updatingSelection_ || !document_)
        return;
    const SimplifiedWorldModel* grouped = model();
    const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    QList<tamsor::ProjectItem*> items;
    // One row can stand for several elements, so selecting a grouped row selects everything that
    // rowElements lists for it.
    for (const QModelIndex& index : selected)
        for (urdf::Element* element : grouped->rowElements(index))
            items.append(element);
    updatingSelection_ = true;
    ViewState& view = document_->viewState();
    view.setSelection(items);
    // An empty selection leaves the current element as it was.
    if (!selected.isEmpty())
        view.setCurrentElement(grouped->element(selected.first()));
    updatingSelection_ = false;
}

void UrdfWidget::documentSelectionChanged(bool silent)
{
    // Comes before the guard, so the actions also follow changes that began in the tree, when the
    // rest of this method is skipped.
    updateActions();
    if (updatingSelection_ || !document_)
        return;
    updatingSelection_ = true;
    const SimplifiedWorldModel* grouped = model();
    QItemSelectionModel* selectionModel = tree_->selectionModel();
    // Clearing emits selectionChanged; without updatingSelection_ set, that would empty the
    // document's selection while it is being read here.
    selectionModel->clearSelection();

    // A selected element with its place among its siblings, the sort key for finding runs of
    // neighbours. Elements without a parent are left out.
    struct Placed
    {
        const urdf::Element* parent;
        int row;
        const urdf::Element* element;
    };
    std::vector<Placed> placed;
    for (const urdf::Element* element : document_->viewState().selection()) {
        if (element->parent())
            placed.push_back({element->parent(), static_cast<int>(element->indexInParent()), element});
    }
    // std::less gives pointers a total order, which a plain < does not promise for unrelated
    // objects. The order of the parents has no meaning; it only brings siblings together.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.parent != b.parent ? std::less<>()(a.parent, b.parent) : a.row < b.row;
    });
    QItemSelection selection;
    // Each pass takes one run of consecutive siblings and selects it as a single range where it
    // can, which keeps the number of merges low. Rows 2, 3, 4 and 7 of one parent give the runs 2
    // to 4 and 7.
    for (std::size_t first = 0; first < placed.size();) {
        std::size_t last = first;
        while (last + 1 < placed.size() && placed[last + 1].parent == placed[first].parent
               && placed[last + 1].row == placed[last].row + 1)
            ++last;
        const QModelIndex top = grouped->indexOf(placed[first].element);
        const QModelIndex bottom = grouped->indexOf(placed[last].element);
        // Only the ends are looked up, so the distance between them must match the run. Three
        // elements at tree rows 5 to 7 fit, as 7 - 5 equals 2; if folding puts the ends at rows 5
        // and 6, each element is looked up by itself.
        if (top.isValid() && bottom.isValid() && top.parent() == bottom.parent()
            && bottom.row() - top.row() == static_cast<int>(last - first)) {
            selection.merge(QItemSelection(top, bottom), QItemSelectionModel::Select);
        } else {
            // Siblings in the cell may be folded or lifted apart in the tree.
            for (std::size_t i = first; i <= last; ++i) {
                const QModelIndex index = grouped->indexOf(placed[i].element);
                if (index.isValid())
                    selection.merge(QItemSelection(index, index), QItemSelectionModel::Select);
            }
        }
        first = last + 1;
    }
    selectionModel->select(selection, QItemSelectionModel::Select);
    // updateStructure passes silent, so a refresh restores the selection without moving the view.
    // A selection that is not empty here also means that the document's is not, which front()
    // below needs.
    if (!silent && !selection.isEmpty()) {
        // The row brought into view is the current element's (a pick in the view selects the
        // body with its link, joint and groups; the body is what it is about), every row above it
        // opened, outermost first.
        QModelIndex first = grouped->indexOf(document_->viewState().selection().front());
        // The front element may have no row of its own, for instance when it is filtered out.
        if (!first.isValid())
            first = selection.first().topLeft();
        std::vector<QModelIndex> above;
        for (QModelIndex parent = first.parent(); parent.isValid(); parent = parent.parent())
            above.push_back(parent);
        // The tree's expanded signal reaches indexExpanded, so rows opened here are also recorded
        // in the view state.
        for (auto it = above.rbegin(); it != above.rend(); ++it)
            if (!tree_->isExpanded(*it))
                tree_->expand(*it);
        QScrollBar* sideways = tree_->horizontalScrollBar();
        const int offset = sideways->value();
        tree_->scrollTo(first, QAbstractItemView::EnsureVisible);
        // The one column is as wide as the widest row, and scrolling to it would cut the labels of
        // the rows around: the tree moves sideways only as far as this row's label needs to show,
        // and never past its branch line. Rows that scrolling expanded lay out later (the column
        // widens, a vertical scroll bar may narrow the view), so the label is placed then.
        sideways->setValue(offset);
        // The tree as context drops the call if the tree is destroyed first. The persistent index
        // turns invalid when its row goes, and the model comparison catches a document switched in
        // the meantime.
        QTimer::singleShot(0, tree_, [tree = tree_, row = QPersistentModelIndex(first)] {
            if (!row.isValid() || row.model() != tree->model())
                return;
            QScrollBar* bar = tree->horizontalScrollBar();
            const int indentation = tree->indentation();
            const int start = tree->visualRect(row).left();
            const int width = tree->viewport()->width();
            // Capped so that the indentation fits beside a long label: with a width of 300 and an
            // indentation of 20, a label of 400 counts as 280.
            const int label = std::min(tree->sizeHintForIndex(row).width(), width - indentation);
            // A row starting at -50 with an indentation of 20 moves the bar by -70, which puts the
            // label at 20. On the other side, a label of 150 starting at 200 in a width of 300
            // moves the bar by 50, so its end meets the edge.
            if (start < 0)
                bar->setValue(bar->value() + start - indentation);
            else if (start + label > width)
                bar->setValue(bar->value() + std::min(start + label - width, start - indentation));
        });
    }
    updatingSelection_ = false;
}

void UrdfWidget::recordExpansion(const QModelIndex& index, bool expanded)
{
    if (!document_)
        return;
    ViewState& view = document_->viewState();
    // Keeps setExpanded from coming back through documentExpandedChanged. The block holds for
    // every listener of the view state, not just this widget, and the earlier state is put back
    // afterwards.
    const bool blocked = view.blockSignals(true);
    for (const urdf::Element* element : model()->rowElements(index))
        view.setExpanded(element, expanded);
    view.blockSignals(blocked);
}

void UrdfWidget::indexExpanded(const QModelIndex& index)
{
    recordExpansion(index, true);
}

void UrdfWidget::indexCollapsed(const QModelIndex& index)
{
    recordExpansion(index, false);
}

void UrdfWidget::documentExpandedChanged(const urdf::Element* element)
{
    if (!document_)
        return;
    // The opposite direction of recordExpansion: here the tree is silenced, so that indexExpanded
    // and indexCollapsed do not record what the view state already holds.
    const bool blocked = tree_->blockSignals(true);
    const QModelIndex index = model()->indexOf(element);
    // An element without a row gives an invalid index, which expand and collapse ignore.
    if (document_->viewState().isExpanded(element))
        tree_->expand(index);
    else
        tree_->collapse(index);
    tree_->blockSignals(blocked);
}

void UrdfWidget::updateStructure()
{
    if (!document_)
        return;
    SimplifiedWorldModel* grouped = model();
    // The filter goes first, because it decides which rows exist for the lookups that follow.
    grouped->setFilter(worldFilter_);
    const bool blocked = tree_->blockSignals(true);
    // Only opens rows; a row that is open in the tree but not listed here is not closed.
    for (const urdf::Element* element : document_->viewState().expandedElements()) {
        const QModelIndex index = grouped->indexOf(element);
        if (index.isValid())
            tree_->expand(index);
    }
    // The selection model is a separate object that the tree's signal block does not cover;
    // updatingSelection_ guards this step instead.
    documentSelectionChanged(true);
    tree_->blockSignals(blocked);
}

void UrdfWidget::expandSelected()
{
    if (!document_ || document_->viewState().selection().isEmpty())
        return;
    QModelIndexList indexes;
    for (const urdf::Element* element : document_->viewState().selection())
        indexes.append(model()->indexOf(element));
    // A depth of -1 means all levels below the row.
    for (const QModelIndex& index : indexes)
        tree_->expandRecursively(index, -1);
}

void UrdfWidget::collapseSelected()
{
    if (!document_ || document_->viewState().selection().isEmpty())
        return;
    // Closes the descendants too, so a row opened again shows its children closed. The tree's
    // signals stay on, which lets indexCollapsed record each row that closes.
    for (urdf::Element* element : document_->viewState().selectedElements())
        for (const urdf::Element* member : urdf::subtree(element))
            tree_->collapse(model()->indexOf(member));
}

void UrdfWidget::updateActions()
{
    const bool enabled = document_ && !document_->viewState().selection().isEmpty();
    expandAction_->setEnabled(enabled);
    collapseAction_->setEnabled(enabled);
}

void UrdfWidget::actionShowContext(const QPoint& pos)
{
    if (!document_)
        return;
    // A menu set through setContextMenu takes precedence. exec returns only once the menu has
    // closed.
    QMenu* menu = contextMenu_ ? contextMenu_ : UrdfContextMenu::instance();
    menu->exec(mapToGlobal(pos));
}

} // namespace editor

#include "moc_urdf_widget.cpp"

/*
 * Holds what the views show of a cell and signals when it changes. The public selection setters
 * end in selectionChangedPrivate, which emits at once or, between beginOperation and endOperation,
 * only marks a change as pending. The caller that opened the operation then asks
 * takePendingSelection and, if needed, calls announceSelection. Elements are held as plain
 * pointers that are not owned, so forget has to be called for those that leave.
 */
#include "models/view_state.h"

#include "models/element_lists.h"

#include "cell/body.h"
#include "cell/element.h"

#include <utility>

namespace editor {

ViewState::ViewState(QObject* parent) : QObject(parent) {}

ViewState::~ViewState() = default;

urdf::Element* ViewState::currentElement() const
{
    // Null as well when the first entry is a project item that is not an element, even though the
    // selection is not empty.
    return selected_.isEmpty() ? nullptr : dynamic_cast<urdf::Element*>(selected_.front());
}

QList<urdf::Element*> ViewState::selection() const
{
    return toElements(selected_);
}

QList<urdf::Element*> ViewState::selectedElements() const
{
    return toElements(uniqueElements(selected_));
}

bool ViewState::isVisible(const urdf::Element* element) const
{
    // Only hidden elements are stored, so one not seen before counts as visible. Expansion is the
    // reverse: unknown means collapsed.
    return !hidden_.contains(element);
}

bool ViewState::isExpanded(const urdf::Element* element) const
{
    return expanded_.contains(element);
}

void ViewState::assignSelection(const QList<tamsor::ProjectItem*>& items)
{
    // Must be read before the list is replaced, since it comes from the old first entry.
    tamsor::ProjectItem* current = currentElement();
    selected_ = items;
    if (!current)
        return;
    // A swap, not a rotation: the former first entry takes the current element's place.
    const qsizetype at = selected_.indexOf(current);
    // With C current, the new list A B C becomes C B A. If C is not in the new list, that list's
    // own first entry becomes current.
    if (at > 0)
        selected_.swapItemsAt(0, at);
}

void ViewState::setSelection(const QList<tamsor::ProjectItem*>& items)
{
    assignSelection(items);
    selectionChangedPrivate(false);
}

void ViewState::setSelectionSilently(const QList<tamsor::ProjectItem*>& items)
{
    assignSelection(items);
    selectionChangedPrivate(true);
}

void ViewState::setCurrentElement(urdf::Element* element)
{
    if (!element) {
        selected_.clear();
    } else {
        qsizetype at = selected_.indexOf(element);
        if (at < 0) {
            // An unselected element joins in front and the rest stay selected; one already
            // selected trades places with the first.
            selected_.prepend(element);
            at = 0;
        }
        if (at > 0)
            selected_.swapItemsAt(0, at);
    }
    selectionChangedPrivate(false);
}

void ViewState::setMeshSelection(const MeshSelectionMap& selection)
{
    // Callers may pass meshSelection() back in; the copy is then skipped but the change is still
    // signalled.
    if (&selection != &meshSelection_)
        meshSelection_ = selection;
    selectionChangedPrivate(false);
}

void ViewState::setVisible(const urdf::Element* element, bool visible)
{
    const bool wasVisible = isVisible(element);
    if (visible)
        hidden_.remove(element);
    else
        hidden_.insert(element);
    if (wasVisible != visible)
        emit visibilityChanged(element);
}

void ViewState::showAll()
{
    // The set is emptied before the signals, so receivers see all elements as visible and may hide
    // some again without disturbing the loop.
    const QSet<const urdf::Element*> shown = std::exchange(hidden_, {});
    for (const urdf::Element* element : shown)
        emit visibilityChanged(element);
}

void ViewState::setExpanded(const urdf::Element* element, bool expanded)
{
    const bool wasExpanded = isExpanded(element);
    if (expanded)
        expanded_.insert(element);
    else
        expanded_.remove(element);
    if (wasExpanded != expanded)
        emit expandedChanged(element);
}

void ViewState::beginOperation()
{
    inOperation_ = true;
}

bool ViewState::takePendingSelection()
{
    return std::exchange(selectionPending_, false);
}

void ViewState::announceSelection()
{
    // Emits directly, past the operation check, so it gets through before endOperation.
    emit selectionChanged(false);
}

void ViewState::endOperation()
{
    // A change still pending is not announced here; the flag stays set until takePendingSelection.
    inOperation_ = false;
}

void ViewState::forget(const QSet<const tamsor::ProjectItem*>& gone)
{
    if (gone.isEmpty())
        return;
    const auto isGone = [&gone](const tamsor::ProjectItem* item) { return gone.contains(item); };
    // No signal is sent for what is dropped. If the first entry goes, the next one becomes
    // current.
    selected_.removeIf(isGone);
    for (QSet<const urdf::Element*>* set : {&hidden_, &expanded_}) {
        // Walks the smaller side: 3 hidden and 1000 gone elements cost 3 lookups, the reverse 3
        // removals. The second way casts the items dynamically, so they must still be alive when
        // forget is called.
        if (set->size() <= gone.size()) {
            set->removeIf([&](const urdf::Element* element) { return isGone(element); });
        } else {
            for (const tamsor::ProjectItem* item : std::as_const(gone)) {
                if (auto* element = dynamic_cast<const urdf::Element*>(item))
                    set->remove(element);
            }
        }
    }
    for (auto it = meshSelection_.begin(); it != meshSelection_.end();) {
        if (isGone(it->first))
            it = meshSelection_.erase(it);
        else
            ++it;
    }
}

void ViewState::selectionChangedPrivate(bool silent)
{
    if (inOperation_)
        selectionPending_ = true;
    else
        emit selectionChanged(silent);
}

} // namespace editor

#include "moc_view_state.cpp"

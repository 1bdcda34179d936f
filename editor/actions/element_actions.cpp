/*
 * Backs the menu actions that show, hide, select, slice and reparent elements of the current
 * document. The selection predicates keep no state: they read the document's ViewState when
 * called, and several actions test the matching one before they act. Visibility and selection
 * changes go straight to the ViewState, while a move goes through the document. Dialogs supplied
 * from elsewhere sit in one map of launchers, which must be filled before the show functions have
 * any effect.
 */
#include "actions/element_actions.h"

#include "actions/current_document.h"

#include "dialogs/code_dialog.h"
#include "document/document.h"
#include "models/view_state.h"
#include "models/world_filter.h"
#include "widgets/element_selector.h"

#include "cell/body.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/geometry/shape.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>

#include <algorithm>
#include <map>

namespace editor {

namespace {

std::map<ElementDialog, ElementDialogLauncher>& launchers()
{
    static std::map<ElementDialog, ElementDialogLauncher> registered;
    return registered;
}

std::vector<const urdf::Element*> elementsBelowWorld(const Document& document)
{
    std::vector<const urdf::Element*> elements;
    for (const urdf::Element* element : urdf::descendantElements(document.project()->world()))
        elements.push_back(element);
    return elements;
}

} // namespace

QWidget* activeMainWindow()
{
    QWidget* active = QApplication::activeWindow();
    return active ? active->window() : nullptr;
}

bool hasDocument()
{
    return currentDocument() != nullptr;
}

bool selectionVisible(const Document& document)
{
    const ViewState& view = document.viewState();
    const QList<urdf::Element*> selection = view.selection();
    return std::all_of(selection.begin(), selection.end(),
                       [&](const urdf::Element* element) { return view.isVisible(element); });
}

bool othersHidden(const Document& document)
{
    const ViewState& view = document.viewState();
    const QList<urdf::Element*> selection = view.selection();
    // Stays false when the selection covers every element below the world: with no other element
    // left to be hidden, the answer is no.
    bool anyOther = false;
    for (const urdf::Element* element : elementsBelowWorld(document)) {
        if (selection.contains(const_cast<urdf::Element*>(element)))
            continue;
        anyOther = true;
        if (view.isVisible(element))
            return false;
    }
    return anyOther;
}

// Derived from the present visibility, not from a remembered switch. With elements A, B and C and
// only A selected, it is true once A is visible and B and C are hidden; showing B by other means
// makes it false again.
bool isHidingOthers()
{
    const Document* document = currentDocument();
    return document && selectionVisible(*document) && othersHidden(*document);
}

// This turns setSelectionVisible() into a no-op while the others are hidden, so the selection
// cannot be hidden as well and leave the view empty.
bool canSetSelectionVisible()
{
    return canActOnSelection() && !isHidingOthers();
}

// currentDocument() is dereferenced unchecked here, so this relies on canActOnSelection() being
// false without a document.
bool isSelectionVisible()
{
    return canSetSelectionVisible() && selectionVisible(*currentDocument());
}

bool canSelectChildren()
{
    const Document* document = currentDocument();
    if (!document)
        return false;
    const QList<urdf::Element*> selection = document->viewState().selection();
    return std::any_of(selection.begin(), selection.end(),
                       [](const urdf::Element* element) { return element->childCount() > 0; });
}

// Looks at the top-most selected elements only: with a link and its mesh body both selected, the
// link alone is tested and the answer is no.
bool canSliceMesh()
{
    const Document* document = currentDocument();
    if (!document)
        return false;
    const QList<urdf::Element*> selected = document->viewState().selectedElements();
    return !selected.isEmpty() && std::all_of(selected.begin(), selected.end(), [](urdf::Element* element) {
        const urdf::Body* body = urdf::elementAs<urdf::Body>(element);
        return body && body->shape() && body->shape()->type() == rm::ShapeType::Mesh;
    });
}

bool canShowCode()
{
    return canActOnSelection();
}

void selectChildren()
{
    if (!canSelectChildren())
        return;
    Document* document = currentDocument();
    QList<tamsor::ProjectItem*> items;
    for (urdf::Element* element : document->viewState().selection())
        for (urdf::Element* member : urdf::subtree(element))
            items.append(member);
    document->viewState().setSelectionSilently(items);
}

void showAll()
{
    if (Document* document = currentDocument())
        document->viewState().showAll();
}

void hideOthers(bool hide)
{
    // No earlier visibility is remembered: switching off shows everything, also what had been
    // hidden one by one before.
    if (!hide) {
        showAll();
        return;
    }
    Document* document = currentDocument();
    if (!document)
        return;
    ViewState& view = document->viewState();
    // This loop hides the selected elements too, so the one that shows them again has to come
    // second.
    for (const urdf::Element* element : elementsBelowWorld(*document))
        view.setVisible(element, false);
    for (const urdf::Element* element : view.selection())
        view.setVisible(element, true);
}

void setSelectionVisible(bool visible)
{
    if (!canSetSelectionVisible())
        return;
    ViewState& view = currentDocument()->viewState();
    for (const urdf::Element* element : view.selection())
        view.setVisible(element, visible);
}

void moveSelectionToParent()
{
    if (!canActOnSelection())
        return;
    Document* document = currentDocument();
    urdf::Element* current = document->viewState().currentElement();
    if (!current)
        return;

    WorldFilter filter;
    filter.types = current->allowedParentTypes();
    filter.jointTypes = 15;
    filter.bodyTypes = 3;
    QSet<const urdf::Element*> candidates;
    for (const urdf::Element* candidate : document->project()->world()->parentCandidates(current))
        candidates.insert(candidate);
    // An element is never its own parent.
    candidates.remove(current);
    filter.onlyElements = candidates;

    auto* selector = new ElementSelector(activeMainWindow());
    // Qt::Window makes the popup a top-level window despite its parent, so move() takes the global
    // coordinates that QCursor::pos() returns.
    selector->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    selector->setSourceModel(document->worldModel());
    selector->setFilter(filter);
    selector->move(QCursor::pos());
    selector->resize(350, selector->height());
    selector->show();
    selector->raise();
    // The popup must hold the focus itself, because the focusChanged handler below closes it only
    // when the focus leaves this very widget.
    selector->setFocus(Qt::OtherFocusReason);

    // The popup goes when it is dismissed, loses the focus or has an item picked. Several of these
    // may happen, and repeated deleteLater() calls still end in one deletion.
    QObject::connect(selector, &ElementSelector::dismissed, selector, &QObject::deleteLater);
    QObject::connect(qApp, &QApplication::focusChanged, selector, [selector](QWidget* old, QWidget*) {
        if (old == selector)
            selector->deleteLater();
    });
    QPointer<Document> guarded(document);
    // Connected after the model and filter are set, so item changes during that set-up move
    // nothing. With the document as context, the connection ends when the document is destroyed.
    QObject::connect(selector, &ElementSelector::selectedItemChanged, document, [selector, guarded] {
        selector->deleteLater();
        urdf::Element* target = selector->currentElement();
        if (!target || !guarded)
            return;
        guarded->moveElements(guarded->viewState().selectedElements(), target, -1, true);
    });
}

void showCodeDialog()
{
    if (!canShowCode())
        return;
    const urdf::Element* element = currentDocument()->viewState().selection().value(0);
    if (!element)
        return;
    auto* dialog = new CodeDialog(element, activeMainWindow());
    dialog->show();
}

void registerElementDialog(ElementDialog dialog, ElementDialogLauncher launcher)
{
    if (launcher)
        launchers()[dialog] = std::move(launcher);
    else
        launchers().erase(dialog);
}

bool hasElementDialog(ElementDialog dialog)
{
    return launchers().count(dialog) != 0;
}

bool openElementDialog(ElementDialog dialog, QWidget* parent, Document* document)
{
    // find() rather than operator[], which would insert an empty launcher and make
    // hasElementDialog() answer true.
    const auto found = launchers().find(dialog);
    if (found == launchers().end())
        return false;
    // A copy: the launcher may register or unregister dialogs.
    const ElementDialogLauncher launcher = found->second;
    launcher(parent, document);
    return true;
}

void showBoundingBoxDialog()
{
    // The hasElementDialog() test must come first: operator[] on a missing key would add an empty
    // std::function, and calling that throws.
    if (hasDocument() && hasElementDialog(ElementDialog::CreateBounds))
        launchers()[ElementDialog::CreateBounds](activeMainWindow(), currentDocument());
}

void showSliceMeshDialog()
{
    if (canSliceMesh() && hasElementDialog(ElementDialog::Slice))
        launchers()[ElementDialog::Slice](activeMainWindow(), currentDocument());
}

} // namespace editor

/*
 * Copies, cuts, pastes and duplicates element trees through one clipboard that lives as long as
 * the process. Copy and cut replace its contents with clones; paste clones every entry again, so
 * the same contents can be pasted repeatedly and into another document. Edits to the document run
 * inside an undo macro, and the can- functions serve as guards of the actions.
 */
#include "actions/element_clipboard.h"

#include "actions/current_document.h"
#include "document/document.h"
#include "models/view_state.h"
#include "document/undo_macro.h"
#include "models/element_display.h"
#include "cell/project.h"
#include "cell/body.h"
#include "cell/world.h"

#include "rm/geometry/shape.h"

#include <QCoreApplication>

#include <algorithm>

namespace editor {

namespace {

void fillClipboard(const QList<urdf::Element*>& elements)
{
    ElementClipboard& clipboard = elementClipboard();
    clipboard.clear();
    for (const urdf::Element* element : elements)
        clipboard.push_back(element->cloneTree());
}

// Octree shapes cannot be copied: a tree holding one is kept out of every copy
// rather than failing halfway through an edit.
bool copyable(const urdf::Element* element)
{
    if (element->type() == urdf::ElementType::Body) {
        const rm::Shape* shape = static_cast<const urdf::Body*>(element)->shape();
        if (shape && shape->type() == rm::ShapeType::OcTree)
            return false;
    }
    for (const urdf::Element* child : element->children()) {
        if (!copyable(child))
            return false;
    }
    return true;
}

bool allCopyable(const QList<urdf::Element*>& elements)
{
    return std::all_of(elements.begin(), elements.end(), copyable);
}

// Shared by canPasteElements() and pasteElements(), so the element that is tested is the one that
// receives the copies.
urdf::Element* pasteTarget(const Document& document)
{
    const QList<urdf::Element*> selected = document.viewState().selectedElements();
    return selected.isEmpty() ? document.project()->world() : selected.front();
}

} // namespace

ElementClipboard& elementClipboard()
{
    static ElementClipboard clipboard;
    return clipboard;
}

bool canCopyElements()
{
    return canActOnSelection() && allCopyable(currentDocument()->viewState().selectedElements());
}

void copyElements()
{
    if (!canCopyElements())
        return;
    fillClipboard(currentDocument()->viewState().selectedElements());
}

void cutElements()
{
    if (!canCopyElements())
        return;
    Document* document = currentDocument();
    // The world cannot leave the cell, so it is neither stored nor removed.
    QList<urdf::Element*> elements = document->viewState().selectedElements();
    elements.removeIf([](const urdf::Element* element) { return !element->parent(); });
    if (elements.isEmpty())
        return;
    // The clones are taken while the trees are still in the document. The return above, for a
    // selection of the world alone, leaves the earlier clipboard contents in place.
    fillClipboard(elements);
    UndoMacro macro(*document->undoStack(), QCoreApplication::translate("Actions", "Cut Elements"));
    // The elements are top-most ones, so removing one does not take a later one in the list along
    // with it.
    for (urdf::Element* element : elements)
        document->removeElement(element);
}

bool canPasteElements(QString& reason)
{
    const Document* document = currentDocument();
    const ElementClipboard& clipboard = elementClipboard();
    if (!document || clipboard.empty())
        return false;
    const urdf::Element* target = pasteTarget(*document);
    // One refused entry blocks the whole paste. Each entry is tested alone against the target as
    // it is now: two links both pass for a joint without a child, though only the first can be
    // added.
    for (const auto& entry : clipboard) {
        if (target->canAdopt(entry.get()))
            continue;
        // Every link refused by a joint is reported as the occupied case; other refusals name the
        // two types.
        if (entry->type() == urdf::ElementType::Link && target->type() == urdf::ElementType::Joint)
            reason = QCoreApplication::translate("Actions", "Joint already has a child Link");
        else
            reason = QCoreApplication::translate("Actions", "Can't paste a %1 onto a %2")
                         .arg(elementTypeName(entry.get()), elementTypeName(target));
        return false;
    }
    return true;
}

void pasteElements()
{
    QString reason;
    if (!canPasteElements(reason))
        return;
    Document* document = currentDocument();
    urdf::Element* target = pasteTarget(*document);
    UndoMacro macro(*document->undoStack(), QCoreApplication::translate("Actions", "Paste Elements"));
    // A copy the target refuses (a second link under one joint) dies here.
    for (const auto& entry : elementClipboard()) {
        std::unique_ptr<urdf::Element> copy = entry->cloneTree();
        document->addElement(copy, target, -1);
    }
}

bool canDuplicateElements()
{
    const Document* document = currentDocument();
    if (!document || document->viewState().selection().isEmpty()
        || !allCopyable(document->viewState().selectedElements()))
        return false;
    // Asked with a stand-in: a joint accepts its own child link again, but not a second one.
    for (const urdf::Element* element : document->viewState().selectedElements()) {
        // One element that can be doubled is enough: a joint's child link selected together with
        // an element whose parent accepts another gives true, and duplicateElements() then offers
        // copies of both.
        if (element->parent() && element->parent()->canAdopt(element->clone().get()))
            return true;
    }
    return false;
}

void duplicateElements()
{
    if (!canDuplicateElements())
        return;
    Document* document = currentDocument();
    UndoMacro macro(*document->undoStack(), QCoreApplication::translate("Actions", "Duplicate Elements"));
    for (const urdf::Element* element : document->viewState().selectedElements()) {
        // The world has no parent to hold a second copy, so it is skipped.
        if (!element->parent())
            continue;
        std::unique_ptr<urdf::Element> copy = element->cloneTree();
        document->addElement(copy, element->parent(), -1);
    }
}

} // namespace editor

/*
 * Passes a drop of several elements to the registered resolvers as one undo step. move gives up
 * early if no element can go, settles the row and the retain setting, and sends each element
 * through moveOne. That checks the pair again, since earlier moves of the same drop may have
 * changed the tree.
 */
#include "document/resolver_list.h"

#include "document/document.h"
#include "document/undo_macro.h"
#include "cell/element.h"

#include <QCoreApplication>

#include <algorithm>

namespace editor {

ResolverList::ResolverList(Document* document) : document_(document) {}

ResolverList::~ResolverList()
{
    for (MoveResolver* resolver : resolvers_)
        resolver->setDocument(nullptr);
}

void ResolverList::add(MoveResolver* resolver)
{
    resolver->setDocument(document_);
    resolvers_.push_back(resolver);
}

bool ResolverList::canMove(urdf::Element* element, urdf::Element* target) const
{
    // Dropping an element onto itself is no move at all.
    if (element == target)
        return false;
    for (const MoveResolver* resolver : resolvers_) {
        if (!resolver->canMove(element, target))
            return false;
    }
    return true;
}

bool ResolverList::moveOne(urdf::Element* element, urdf::Element* target, int row)
{
    if (!canMove(element, target))
        return false;
    for (MoveResolver* resolver : resolvers_)
        resolver->setRow(row);
    // The first resolver to report failure ends the run for this element; those before it have
    // already acted.
    for (MoveResolver* resolver : resolvers_) {
        if (!resolver->removeFromGroups(element, target))
            return false;
    }
    return true;
}

bool ResolverList::move(QList<urdf::Element*> elements, urdf::Element* target, int row, bool askRetain)
{
    // A drop in which nothing can move (an element onto itself) leaves no
    // empty step on the stack.
    if (std::none_of(elements.begin(), elements.end(),
                     [&](urdf::Element* element) { return canMove(element, target); }))
        return false;
    // Fixed once for the whole drop: with three children, -1 becomes 3 for each element.
    if (row < 0)
        row = static_cast<int>(target->childCount());
    for (MoveResolver* resolver : resolvers_)
        resolver->setRetainAll(!askRetain);
    UndoMacro macro(*document_->undoStack(), QCoreApplication::translate("Commands", "Move Elements"));
    bool moved = false;
    // moveOne stands on the left so that it still runs for later elements once one has moved.
    for (urdf::Element* element : elements)
        moved = moveOne(element, target, row) || moved;
    return moved;
}

} // namespace editor

#include "document/resolver_list.h"

#include "document/document.h"
#include "urdf/element.h"

#include <QCoreApplication>
#include <QUndoStack>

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
    for (MoveResolver* resolver : resolvers_) {
        if (!resolver->removeFromGroups(element, target))
            return false;
    }
    return true;
}

bool ResolverList::move(QList<urdf::Element*> elements, urdf::Element* target, int row, bool askRetain)
{
    if (row < 0)
        row = static_cast<int>(target->childCount());
    for (MoveResolver* resolver : resolvers_)
        resolver->setRetainAll(!askRetain);
    QUndoStack* stack = document_->undoStack();
    stack->beginMacro(QCoreApplication::translate("Commands", "Move Elements"));
    bool moved = false;
    for (urdf::Element* element : elements)
        moved = moveOne(element, target, row) || moved;
    stack->endMacro();
    return moved;
}

} // namespace editor

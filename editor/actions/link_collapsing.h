#pragma once

#include <QList>

namespace editor {

namespace urdf {
class Element;
}

// A current document whose top-most selected elements are links, at least one.
bool selectionIsOnlyLinks();
// A current document with at least one selected element.
bool canRemoveEmptyItems();

// Each selected link takes every body of its subtree, placed as it is with all
// joints in between at zero (same element UUIDs), and loses all its former
// children. One undo step; merge also merges the mesh bodies it took.
void collapseLinks(bool merge);
void collapseSelectedLinks();
void collapseLinksMerging();

// Removes, in one undo step, the selected elements without a body below them
// and, below the others, every joint and link branch without a body.
void removeEmptyItems();
// What removeEmptyItems removes for that selection, in the order found. The
// world is never among them: it has no parent to leave, so its branches are
// examined instead.
QList<urdf::Element*> emptyItems(const QList<urdf::Element*>& elements);

} // namespace editor

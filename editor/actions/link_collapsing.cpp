/*
 * Simplifies the link structure in two ways: it gathers the bodies of a link's subtree directly
 * under that link, or it removes branches that hold no body. Collapsing clones the bodies with
 * recomputed origins, removes the link's children, adds the clones and merges them on request.
 * Removing empty items works out the complete list first and only then edits. Both act on the
 * current document's selection inside one undo macro.
 */
#include "actions/link_collapsing.h"

#include "actions/current_document.h"
#include "actions/restructuring.h"
#include "document/document.h"
#include "models/view_state.h"
#include "document/undo_macro.h"
#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"

#include <QCoreApplication>

#include <algorithm>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

namespace editor {

namespace {

// The body's origin in the frame of the link above it, with every joint on the
// way at zero.
Eigen::Isometry3d originBelow(const urdf::Body* body, const urdf::Link* link)
{
    Eigen::Isometry3d pose = body->origin();
    // Links on the way add nothing; each joint's origin is applied from the left. With unrotated
    // joints at x = 1 and x = 0.5 above a body at x = 0.1, the result is x = 1.6. A body directly
    // in the link keeps its own origin.
    for (const urdf::Element* up = body->parent(); up && up != link; up = up->parent()) {
        if (up->type() == urdf::ElementType::Joint)
            pose = static_cast<const urdf::Joint*>(up)->origin() * pose;
    }
    return pose;
}

void collapse(urdf::Link* link, bool merge, Document& document)
{
    std::vector<std::unique_ptr<urdf::Element>> copies;
    std::vector<urdf::Body*> bodies;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(link)) {
        std::unique_ptr<urdf::Element> copy = body->cloneTree();
        auto* copiedBody = static_cast<urdf::Body*>(copy.get());
        copiedBody->setOrigin(originBelow(body, link));
        // These raw pointers are used again for the merge after addElements(), so they count on
        // the clones staying at the same addresses when the document takes them.
        bodies.push_back(copiedBody);
        copies.push_back(std::move(copy));
    }
    const urdf::ElementChildren children = link->children();
    // The link's own bodies go too and return as clones, so the cloning above has to be finished
    // by now.
    document.removeElements(QList<urdf::Element*>(children.begin(), children.end()));
    if (copies.empty())
        return;
    document.addElements(copies, link, -1);
    if (merge)
        mergeBodiesInLink(bodies, link, document);
}

// Every element above a body, up from each body below the roots; one walk per
// body that stops where an earlier walk passed, so deep chains stay linear.
std::unordered_set<const urdf::Element*> elementsWithBodies(const QList<urdf::Element*>& roots)
{
    std::unordered_set<const urdf::Element*> result;
    for (const urdf::Element* root : roots) {
        if (!root)
            continue;
        for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(root)) {
            const urdf::Element* up = body->parent();
            while (up && result.insert(up).second)
                up = up->parent();
        }
    }
    return result;
}

} // namespace

bool selectionIsOnlyLinks()
{
    const Document* document = currentDocument();
    if (!document)
        return false;
    const QList<urdf::Element*> selected = document->viewState().selectedElements();
    return !selected.isEmpty() && std::all_of(selected.begin(), selected.end(), [](urdf::Element* element) {
        return element->type() == urdf::ElementType::Link;
    });
}

bool canRemoveEmptyItems()
{
    return canActOnSelection();
}

void collapseLinks(bool merge)
{
    Document* document = currentDocument();
    if (!document)
        return;
    const QList<urdf::Element*> selected = document->viewState().selectedElements();
    UndoMacro macro(*document->undoStack(), QCoreApplication::translate("Actions", "Collapse Links"));
    // The selected elements are top-most ones, so collapsing one link cannot remove another that
    // is still to come.
    for (urdf::Element* element : selected) {
        if (auto* link = urdf::elementAs<urdf::Link>(element))
            collapse(link, merge, *document);
    }
}

void collapseSelectedLinks()
{
    if (selectionIsOnlyLinks())
        collapseLinks(false);
}

void collapseLinksMerging()
{
    if (selectionIsOnlyLinks())
        collapseLinks(true);
}

void removeEmptyItems()
{
    Document* document = currentDocument();
    if (!document)
        return;
    // Computed in full before the first removal. For a top-most selection no listed element lies
    // below another, so each is still there when its turn comes.
    const QList<urdf::Element*> empty = emptyItems(document->viewState().selectedElements());
    UndoMacro macro(*document->undoStack(), QCoreApplication::translate("Actions", "Remove Empty Items"));
    for (urdf::Element* element : empty)
        document->removeElement(element);
}

QList<urdf::Element*> emptyItems(const QList<urdf::Element*>& elements)
{
    const std::unordered_set<const urdf::Element*> withBodies = elementsWithBodies(elements);
    QList<urdf::Element*> result;
    std::unordered_set<const urdf::Element*> taken;
    std::deque<urdf::Element*> queue(elements.begin(), elements.end());
    while (!queue.empty()) {
        urdf::Element* element = queue.front();
        queue.pop_front();
        if (!element || taken.count(element))
            continue;
        const bool isWorld = element->type() == urdf::ElementType::World;
        // An element without bodies leaves with its whole branch, so its children are not queued.
        // If link A has a joint to an empty link B and a joint to a link C with a body, only the
        // joint to B is listed.
        if (!isWorld && !withBodies.count(element)) {
            result.append(element);
            taken.insert(element);
            continue;
        }
        for (urdf::Element* child : element->children()) {
            // Children of other kinds, such as bodies, are passed over: below the starting
            // elements only links and joints can end up in the result.
            if (child->type() & (urdf::ElementType::Link | urdf::ElementType::Joint))
                queue.push_back(child);
        }
    }
    return result;
}

} // namespace editor

/*
 * Reduces lists of project items to distinct ones in a reproducible tree order. uniqueElements
 * drops nulls and items lying below another listed item, then hands the rest to sortedByTreeOrder,
 * which removes repeats and sorts. Roots are found through parent() and the order through
 * children(), so the two links must agree.
 */
#include "models/element_lists.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace editor {

namespace {

const tamsor::ProjectItem* rootOf(const tamsor::ProjectItem* item)
{
    while (item->parent())
        item = item->parent();
    return item;
}

} // namespace

QList<urdf::Element*> toElements(const QList<tamsor::ProjectItem*>& items)
{
    QList<urdf::Element*> result;
    result.reserve(items.size());
    for (tamsor::ProjectItem* item : items) {
        // The cast gives null for a null entry as well as for an item that is no element, so both
        // drop out.
        if (auto* element = dynamic_cast<urdf::Element*>(item))
            result.append(element);
    }
    return result;
}

QList<tamsor::ProjectItem*> sortedByTreeOrder(const QList<tamsor::ProjectItem*>& items)
{
    // One pre-order walk per tree numbers the wanted items; the walk stops as
    // soon as every item of that tree is numbered. Linear in the trees' sizes,
    // whatever the number of siblings.
    QSet<const tamsor::ProjectItem*> wanted;
    QList<tamsor::ProjectItem*> result;
    std::vector<const tamsor::ProjectItem*> roots;
    QSet<const tamsor::ProjectItem*> seenRoots;
    for (tamsor::ProjectItem* item : items) {
        if (!item || wanted.contains(item))
            continue;
        wanted.insert(item);
        result.append(item);
        const tamsor::ProjectItem* root = rootOf(item);
        if (!seenRoots.contains(root)) {
            seenRoots.insert(root);
            roots.push_back(root);
        }
    }

    QHash<const tamsor::ProjectItem*, qsizetype> order;
    order.reserve(wanted.size());
    // Runs on from tree to tree, so the numbers are distinct and items of an earlier root sort
    // first.
    qsizetype next = 0;
    std::vector<const tamsor::ProjectItem*> stack;
    for (const tamsor::ProjectItem* root : roots) {
        stack.assign(1, root);
        // The sizes compared cover all trees, so the early stop takes effect in the last tree;
        // those before it are walked to their end.
        while (!stack.empty() && order.size() < wanted.size()) {
            const tamsor::ProjectItem* item = stack.back();
            stack.pop_back();
            if (wanted.contains(item))
                order.insert(item, next++);
            const auto& children = item->children();
            // Pushed last to first, so that the first child is popped first. If A has children B
            // and D, and C lies under B, the list [D, C, D] numbers C as 0 and D as 1 and comes
            // back as [C, D].
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(*it);
        }
    }

    std::sort(result.begin(), result.end(),
              [&](tamsor::ProjectItem* a, tamsor::ProjectItem* b) { return order.value(a) < order.value(b); });
    return result;
}

QList<tamsor::ProjectItem*> uniqueElements(const QList<tamsor::ProjectItem*>& items)
{
    QSet<const tamsor::ProjectItem*> listed;
    for (tamsor::ProjectItem* item : items)
        listed.insert(item);
    QList<tamsor::ProjectItem*> topMost;
    for (tamsor::ProjectItem* item : items) {
        if (!item)
            continue;
        bool covered = false;
        // Starting at the parent keeps an item from covering itself. A repeated item passes here
        // twice and is reduced to one by sortedByTreeOrder.
        for (const tamsor::ProjectItem* up = item->parent(); up && !covered; up = up->parent())
            covered = listed.contains(up);
        if (!covered)
            topMost.append(item);
    }
    return sortedByTreeOrder(topMost);
}

std::vector<urdf::Element*> urdf::sortByTreeOrder(const std::vector<Element*>& elements)
{
    const QList<tamsor::ProjectItem*> unique =
        uniqueElements(QList<tamsor::ProjectItem*>(elements.begin(), elements.end()));
    std::vector<Element*> result;
    result.reserve(static_cast<std::size_t>(unique.size()));
    // Each item came in as an Element*, so the static_cast back is valid.
    for (tamsor::ProjectItem* item : unique)
        result.push_back(static_cast<Element*>(item));
    return result;
}

} // namespace editor

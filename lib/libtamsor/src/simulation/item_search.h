#pragma once

#include "project/project_item.h"

#include <deque>
#include <vector>

namespace tamsor {

// The item itself when it is a T, then its descendants that are, breadth
// first, children in order.
template <typename T>
std::vector<T*> selfAndDescendants(ProjectItem* item)
{
    std::vector<T*> found;
    std::deque<ProjectItem*> queue;
    if (item)
        queue.push_back(item);
    while (!queue.empty()) {
        ProjectItem* next = queue.front();
        queue.pop_front();
        if (auto* match = dynamic_cast<T*>(next))
            found.push_back(match);
        queue.insert(queue.end(), next->children().begin(), next->children().end());
    }
    return found;
}

// The same without the item itself.
template <typename T>
std::vector<T*> descendantsOf(ProjectItem* item)
{
    std::vector<T*> found = selfAndDescendants<T>(item);
    if (!found.empty() && static_cast<ProjectItem*>(found.front()) == item)
        found.erase(found.begin());
    return found;
}

// The nearest T above the item; the item itself is not considered.
template <typename T>
T* nearestAncestorOf(const ProjectItem* item)
{
    for (ProjectItem* up = item ? item->parent() : nullptr; up; up = up->parent()) {
        if (auto* found = dynamic_cast<T*>(up))
            return found;
    }
    return nullptr;
}

} // namespace tamsor

#pragma once

#include "urdf/element.h"
#include "urdf/references.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace editor::urdf {

// Distance reported when B is not A or one of its ancestors.
inline constexpr std::uint64_t notAnAncestorDistance = 2147483647;

std::uint64_t depth(const tamsor::ProjectItem* item);
std::uint64_t distanceUp(const Element* a, const Element* b);
// True when ancestor is a strict ancestor of element.
bool isDescendantOf(const Element* element, const Element* ancestor);

// The nearest ancestor-or-self of every element of the list that is of kind R;
// null for an empty list or when there is none.
template <typename R, typename E>
R commonRoot(const std::vector<E>& elements)
{
    using Target = std::remove_pointer_t<R>;
    if (elements.empty())
        return nullptr;
    auto pair = [](const Element* x, const Element* y) -> const Element* {
        if (!x)
            return nullptr;
        std::uint64_t dx = depth(x);
        std::uint64_t dy = depth(y);
        while (dx != dy) {
            if (dx > dy) {
                x = x->parent();
                --dx;
            } else {
                y = y->parent();
                --dy;
            }
        }
        while (x && (x != y || !dynamic_cast<const Target*>(x))) {
            x = x->parent();
            y = y->parent();
        }
        return x;
    };
    const Element* result =
        elements.size() == 1 ? pair(elements[0], elements[0]) : pair(elements[0], elements[1]);
    for (std::size_t i = 2; i < elements.size() && result; ++i)
        result = pair(result, elements[i]);
    return const_cast<R>(dynamic_cast<const Target*>(result));
}

// The element of greatest depth, the earliest among equals; the list must not
// be empty.
Element* deepest(const std::vector<Element*>& elements);
Element* deepestInSubtree(Element* element);

// The entries that no other entry contains, each once, in order of first
// occurrence in the list.
std::vector<Element*> subtreeRoots(const std::vector<Element*>& elements);

class Joint;
// The shallowest joint below link without a child link, breadth first (the
// first among equals); null when there is none.
Joint* nearestFreeJoint(const Element* link);

template <typename T>
std::vector<T*> descendantsOfType(const Element* element)
{
    std::vector<T*> result;
    for (Element* descendant : descendantElements(element)) {
        if (auto* typed = dynamic_cast<T*>(descendant))
            result.push_back(typed);
    }
    return result;
}

template <typename T>
std::vector<T*> subtreeOfType(Element* element)
{
    std::vector<T*> result;
    if (auto* typed = dynamic_cast<T*>(element))
        result.push_back(typed);
    for (T* descendant : descendantsOfType<T>(element))
        result.push_back(descendant);
    return result;
}

Link* findLinkByName(const Element* element, const std::string& name);

// Sorted byte-wise, duplicates kept.
std::vector<std::string> sortedNames(const Element* element);
std::vector<tamsor::Uuid> sortedUuids(const Element* element);

// The name to give an element called name when names (sorted, holding name at
// least once) is the world's name list; the list is updated.
std::string uniqueName(const std::string& name, std::vector<std::string>& names);

// Fresh UUIDs for everything below element, with the references of its
// subtree carried along.
void rerollUuids(Element* element);

std::map<const Element*, Element*> matchByUuid(const Element* a, Element* b);

template <typename Range>
void elementNames(const Range& elements, std::vector<std::string>& names)
{
    for (const auto* element : elements)
        names.push_back(element->name());
}

} // namespace editor::urdf

#pragma once

#include "cell/element.h"
#include "cell/references.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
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
    const Element* result = elements.size() == 1 ? pair(elements[0], elements[0]) : pair(elements[0], elements[1]);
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

// The type bits of the element kinds that are of class T; 0 for the interfaces
// that cut across kinds (HasReferences), which need a dynamic cast.
template <typename T>
constexpr std::int32_t typeBitsOfClass()
{
    using U = std::remove_const_t<T>;
    if constexpr (std::is_same_v<U, Element>)
        return ElementType::All;
    else if constexpr (std::is_same_v<U, Joint>)
        return ElementType::Joint;
    else if constexpr (std::is_same_v<U, Link>)
        return ElementType::Link;
    // Preset groups are groups by class.
    else if constexpr (std::is_same_v<U, Group>)
        return ElementType::Group | ElementType::PresetGroup;
    else if constexpr (std::is_same_v<U, PresetGroup>)
        return ElementType::PresetGroup;
    else if constexpr (std::is_same_v<U, GroupState>)
        return ElementType::GroupState;
    else if constexpr (std::is_same_v<U, Body>)
        return ElementType::Body;
    else if constexpr (std::is_same_v<U, Mimic>)
        return ElementType::Mimic;
    else if constexpr (std::is_same_v<U, Measurement>)
        return ElementType::Measurement;
    else if constexpr (std::is_same_v<U, Calibration>)
        return ElementType::Calibration;
    else if constexpr (std::is_same_v<U, UniquelyNamed<Element>>)
        return ElementType::Joint | ElementType::Link | ElementType::Group | ElementType::PresetGroup
               | ElementType::Measurement | ElementType::Calibration;
    else
        return 0;
}

// The element as a T, or null; a type-bit test where the kind has one.
template <typename T>
T* elementAs(Element* element)
{
    constexpr std::int32_t bits = typeBitsOfClass<T>();
    if constexpr (bits != 0)
        return (element->type() & bits) != 0 ? static_cast<T*>(element) : nullptr;
    else
        return dynamic_cast<T*>(element);
}

// The shallowest joint below link without a child link, breadth first (the
// first among equals); null when there is none.
Joint* nearestFreeJoint(const Element* link);

// Below the element, level by level, each level in row order.
template <typename T>
std::vector<T*> descendantsOfType(const Element* element)
{
    std::vector<T*> result;
    // Every level is appended behind the last; the queue holds elements of
    // every kind, the result only those of kind T.
    std::vector<Element*> queue(element->children().begin(), element->children().end());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        Element* current = queue[i];
        if (T* typed = elementAs<T>(current))
            result.push_back(typed);
        for (Element* child : current->children())
            queue.push_back(child);
    }
    return result;
}

template <typename T>
std::vector<T*> subtreeOfType(Element* element)
{
    std::vector<T*> result;
    if (T* typed = elementAs<T>(element))
        result.push_back(typed);
    for (T* descendant : descendantsOfType<T>(element))
        result.push_back(descendant);
    return result;
}

Link* findLinkByName(const Element* element, const std::string& name);
Joint* findJointByName(const Element* element, const std::string& name);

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

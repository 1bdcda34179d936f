#pragma once

#include "cell/element.h"

#include <string>
#include <unordered_map>

namespace editor::urdf {

// The names below an element tree, looked up many times after one walk: for
// each name the first element below the root that carries it (breadth first,
// any kind) and whether a uniquely named element carries it.
class NameIndex
{
public:
    // The root itself is not indexed.
    explicit NameIndex(const Element* root);

    // Null when no uniquely named element below the root carries the name;
    // else the first element of any kind that does.
    Element* uniqueHolder(const std::string& name) const;

private:
    struct Entry
    {
        Element* first = nullptr;
        bool uniquelyNamed = false;
    };
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace editor::urdf

/*
 * Walks the tree once to index elements by name, so that later lookups need no further walk.
 */
#include "cell/name_index.h"

#include "cell/tree_queries.h"

namespace editor::urdf {

NameIndex::NameIndex(const Element* root)
{
    for (Element* element : descendantElements(root)) {
        Entry& entry = entries_[element->name()];
        // Later holders of a name can still set the flag below, but never replace the first.
        if (!entry.first)
            entry.first = element;
        if (elementAs<UniquelyNamed<Element>>(element))
            entry.uniquelyNamed = true;
    }
}

Element* NameIndex::uniqueHolder(const std::string& name) const
{
    const auto it = entries_.find(name);
    return it != entries_.end() && it->second.uniquelyNamed ? it->second.first : nullptr;
}

} // namespace editor::urdf

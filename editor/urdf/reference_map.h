#pragma once

#include "urdf/references.h"

#include <map>
#include <vector>

namespace editor::urdf {

// HasReferences over a map keyed by references: the data moves with its key,
// overwriting what an equal new key held.
template <typename Key, typename Value>
bool replaceReferenceInMap(std::map<Key, Value>& map, const ref::Base& old, const ref::Base& replacement)
{
    const auto it = map.find(Key(old));
    if (it == map.end())
        return false;
    Value value = std::move(it->second);
    map.erase(it);
    map.insert_or_assign(Key(replacement), std::move(value));
    return true;
}

template <typename Key, typename Value>
std::vector<ref::Base> referencesInMap(const std::map<Key, Value>& map)
{
    std::vector<ref::Base> result;
    result.reserve(map.size());
    for (const auto& entry : map)
        result.push_back(entry.first);
    return result;
}

template <typename Key, typename Value>
bool removeReferenceInMap(std::map<Key, Value>& map, const ref::Base& reference)
{
    return map.erase(Key(reference)) != 0;
}

} // namespace editor::urdf

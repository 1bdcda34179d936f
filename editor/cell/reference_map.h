#pragma once

#include "cell/references.h"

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

// The holders whose references are the keys of a map; what a key maps to
// moves with it.
template <typename Key, typename Value>
class HasReferenceMap : public HasReferences
{
public:
    using ReferenceMap = std::map<Key, Value>;

    bool replaceReference(const ref::Base& old, const ref::Base& replacement) override
    {
        return replaceReferenceInMap(referenceMap(), old, replacement);
    }
    std::vector<ref::Base> references() const override { return referencesInMap(referenceMap()); }
    bool removeReference(const ref::Base& reference) override
    {
        return removeReferenceInMap(referenceMap(), reference);
    }

protected:
    virtual ReferenceMap& referenceMap() = 0;
    virtual const ReferenceMap& referenceMap() const = 0;
};

// Joint values as a copy carries them: joints the holder reaches are named, so
// that the copy finds the joints of whatever world it is pasted into; the
// others keep their reference. A later entry wins where two keys coincide.
std::map<ref::Typed<const Joint*>, double> jointValuesForCopy(const Element* holder,
                                                              const std::map<ref::Typed<const Joint*>, double>& values);

} // namespace editor::urdf

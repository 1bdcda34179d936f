/*
 * Resolves references between elements, given as a UUID, a name or a path, and keeps their holders
 * up to date. Following a path walks it directly; the other two try the path cached in the
 * reference and fall back to a search that spreads outwards from the holder. The helpers that
 * normalise references, find referrers and copy joint values build on that one lookup.
 */
#include "cell/references.h"

#include "cell/reference_map.h"

#include "cell/element.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include <algorithm>
#include <unordered_set>

namespace editor::urdf {
namespace ref {

// The element must not be null; the reference keeps its UUID, not its address.
Base::Base(const Element* element) : target_(element->uuid()) {}

namespace {

// Pre-order below root; on a match the child rows from root are appended to path.
template <typename Predicate>
bool searchBelow(const Element* root, const Predicate& matches, Path& path)
{
    std::int32_t row = 0;
    for (const Element* child : root->children()) {
        // The row is pushed before the test, so a match leaves the complete path in place; a
        // failed branch pops its row again, handing the path back unchanged.
        path.push_back(row);
        if (matches(child) || searchBelow(child, matches, path))
            return true;
        path.pop_back();
        ++row;
    }
    return false;
}

// The nearest element that matches: the start's subtree first, then the
// parent's, and so on up to the root.
template <typename Predicate>
std::optional<Path> search(const Element* start, const Predicate& matches)
{
    // A step of -1 climbs to the parent, other steps are child rows. If start is its parent's row
    // 0 and the target is row 1, start's subtree fails, -1 is added, and the parent's search adds
    // 1, giving {-1, 1}. A match on start itself gives an empty path.
    Path path;
    std::unordered_set<const Element*> visited;
    for (const Element* current = start; current; current = current->parent()) {
        if (matches(current))
            return path;
        // Meeting an element twice means the parent links form a loop; giving up here keeps the
        // climb from running for ever.
        if (!visited.insert(current).second)
            return std::nullopt;
        const std::size_t climbed = path.size();
        if (searchBelow(current, matches, path))
            return path;
        path.resize(climbed);
        path.push_back(-1);
    }
    return std::nullopt;
}

bool matchesTarget(const Element* element, const Base::Target& target)
{
    if (const auto* uuid = std::get_if<tamsor::Uuid>(&target))
        return element->uuid() == *uuid;
    if (const auto* name = std::get_if<std::string>(&target))
        return element->name() == *name;
    // Path targets are resolved by walking, so they match no element here.
    return false;
}

} // namespace

// An empty path gives from itself. Climbing past the root or naming a row that does not exist
// gives null, so a path that no longer fits the tree is harmless to try.
Element* resolvePath(const Element* from, const Path& path)
{
    const Element* current = from;
    for (const std::int32_t step : path) {
        if (!current)
            return nullptr;
        if (step < 0) {
            current = current->parent();
        } else {
            if (current->childCount() <= static_cast<std::size_t>(step))
                return nullptr;
            current = current->child(static_cast<std::size_t>(step));
        }
    }
    return const_cast<Element*>(current);
}

Element* follow(const Element* from, const Base& reference)
{
    if (const auto* path = std::get_if<Path>(&reference.target()))
        return resolvePath(from, *path);
    Element* cached = resolvePath(from, reference.cachedPath());
    // The tree may have changed since the path was cached, or another holder may have cached it,
    // so the element found is checked against the target. An empty cache leads to from itself,
    // which is left to the search; that tests from first anyway.
    if (cached && cached != from && matchesTarget(cached, reference.target()))
        return cached;
    const auto found = search(from, [&](const Element* e) { return matchesTarget(e, reference.target()); });
    if (!found)
        return nullptr;
    // The reference is const to callers; only its cached path changes, not what it refers to.
    reference.setCachedPath(*found);
    return resolvePath(from, *found);
}

// The type is tested after the lookup, so an element of another kind gives null and the search
// does not go on.
Joint* followJoint(const Element* from, const Base& reference)
{
    Element* element = follow(from, reference);
    return element && element->type() == ElementType::Joint ? static_cast<Joint*>(element) : nullptr;
}

Link* followLink(const Element* from, const Base& reference)
{
    Element* element = follow(from, reference);
    return element && element->type() == ElementType::Link ? static_cast<Link*>(element) : nullptr;
}

std::optional<Path> pathBetween(const Element* start, const Element* goal)
{
    if (!goal)
        return std::nullopt;
    return search(start, [goal](const Element* e) { return e == goal; });
}

// Every step is followed by a space, the last one too: {-1, 1} gives "-1 1 ".
std::string pathText(const Path& path)
{
    std::string text;
    for (const std::int32_t step : path) {
        text += std::to_string(step);
        text += ' ';
    }
    return text;
}

} // namespace ref

const Element* holderElement(const HasReferences* holder)
{
    // Casts across from the reference interface to the element it is part of; null when the holder
    // is no element.
    return dynamic_cast<const Element*>(holder);
}

void appendDistinct(std::vector<ref::Base>& references, const ref::Base& reference)
{
    if (std::find(references.begin(), references.end(), reference) == references.end())
        references.push_back(reference);
}

bool replaceIfEqual(std::optional<ref::Base>& held, const ref::Base& old, const ref::Base& replacement)
{
    if (!held || !(*held == old))
        return false;
    held = replacement;
    return true;
}

void normaliseReferences(Element* root)
{
    for (HasReferences* holder : subtreeOfType<HasReferences>(root)) {
        const Element* element = holderElement(holder);
        // The loop runs over a returned copy of the list, so replacing or removing entries in the
        // holder does not disturb it. UUID references are left alone, even when their target is
        // absent.
        for (const ref::Base& reference : holder->references()) {
            if (reference.isUuid())
                continue;
            if (const Element* target = ref::follow(element, reference))
                holder->replaceReference(reference, ref::Base(target));
            else
                holder->removeReference(reference);
        }
    }
}

std::vector<HasReferences*> referrersOf(const Element* target, const std::vector<HasReferences*>& holders)
{
    std::vector<HasReferences*> result;
    for (HasReferences* holder : holders) {
        const Element* element = holderElement(holder);
        for (const ref::Base& reference : holder->references()) {
            // A holder is listed once for each reference that leads to the target, so two such
            // references list it twice. A null target would match references that resolve to
            // nothing, which is why referrersInWorld returns early for null.
            if (ref::follow(element, reference) == target)
                result.push_back(holder);
        }
    }
    return result;
}

std::vector<HasReferences*> referrersInWorld(const Element* target)
{
    if (!target || !target->world())
        return {};
    return referrersOf(target, subtreeOfType<HasReferences>(target->world()));
}

std::map<ref::Typed<const Joint*>, double> jointValuesForCopy(const Element* holder,
                                                              const std::map<ref::Typed<const Joint*>, double>& values)
{
    std::map<ref::Typed<const Joint*>, double> copy;
    for (const auto& [reference, value] : values) {
        // Two keys can meet here: a UUID key and a name key for the same joint both become its
        // name, and the one later in map order sets the value.
        if (const Joint* joint = ref::followJoint(holder, reference))
            copy.insert_or_assign(ref::Typed<const Joint*>(joint->name()), value);
        else
            copy.insert_or_assign(reference, value);
    }
    return copy;
}

} // namespace editor::urdf

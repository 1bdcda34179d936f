/*
 * Answers questions about the element tree by walking parents upwards or children level by level,
 * and gives elements fresh names and UUIDs. The name functions work together: sortedNames builds
 * the sorted list that uniqueName searches by bisection and keeps sorted as it hands out names, so
 * one list can serve a whole run of renames. rerollUuids changes identities and moves the
 * references inside the same subtree along with them. The searches return null when nothing
 * matches.
 */
#include "cell/tree_queries.h"

#include "cell/joint.h"
#include "cell/kept_names.h"
#include "cell/link.h"
#include "cell/world.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace editor::urdf {

std::uint64_t depth(const tamsor::ProjectItem* item)
{
    std::uint64_t result = 0;
    for (const tamsor::ProjectItem* parent = item->parent(); parent; parent = parent->parent())
        ++result;
    return result;
}

std::uint64_t distanceUp(const Element* a, const Element* b)
{
    std::uint64_t steps = 0;
    // Counts 0 when a is b itself and 1 for its parent. A null b matches nothing, so the climb
    // ends with notAnAncestorDistance.
    for (const Element* current = a; current; current = current->parent(), ++steps) {
        if (current == b)
            return steps;
    }
    return notAnAncestorDistance;
}

bool isDescendantOf(const Element* element, const Element* ancestor)
{
    return ancestor && ancestor->isAncestorOf(element);
}

Element* deepest(const std::vector<Element*>& elements)
{
    Element* result = elements.front();
    std::uint64_t greatest = depth(result);
    for (Element* element : elements) {
        const std::uint64_t d = depth(element);
        // Strictly greater, so that the earliest of several equally deep elements stays the
        // result.
        if (d > greatest) {
            greatest = d;
            result = element;
        }
    }
    return result;
}

Joint* nearestFreeJoint(const Element* link)
{
    std::deque<const Element*> queue{link};
    while (!queue.empty()) {
        const Element* element = queue.front();
        queue.pop_front();
        for (Element* child : element->children()) {
            if (child->type() == ElementType::Joint) {
                const auto children = child->children();
                const bool hasLink = std::any_of(children.begin(), children.end(), [](const Element* grandchild) {
                    return grandchild->type() == ElementType::Link;
                });
                // A joint that already has a link below it is not free, but it is queued like
                // other children, so the search goes on through it to the joints further down.
                if (!hasLink)
                    return static_cast<Joint*>(child);
            }
            queue.push_back(child);
        }
    }
    return nullptr;
}

Element* deepestInSubtree(Element* element)
{
    return deepest(subtree(element));
}

std::vector<Element*> subtreeRoots(const std::vector<Element*>& elements)
{
    const std::unordered_set<const Element*> selected(elements.begin(), elements.end());
    std::unordered_set<const Element*> kept;
    std::vector<Element*> result;
    for (Element* element : elements) {
        bool contained = false;
        // Starts at the parent, so an element does not count as contained in itself. Ancestors
        // that are not selected are climbed past: a selected grandparent is enough to drop the
        // element.
        for (const Element* ancestor = element->parent(); ancestor && !contained; ancestor = ancestor->parent())
            contained = selected.count(ancestor) != 0;
        // First occurrence order keeps removals and renames reproducible.
        if (!contained && kept.insert(element).second)
            result.push_back(element);
    }
    return result;
}

namespace {

// The first descendant of one kind with that name, breadth first.
Element* findByName(const Element* element, std::int32_t type, const std::string& name)
{
    // Unnamed elements are never found, even if several exist.
    if (name.empty())
        return nullptr;
    for (Element* descendant : descendantElements(element)) {
        if (descendant->type() == type && descendant->name() == name)
            return descendant;
    }
    return nullptr;
}

} // namespace

Link* findLinkByName(const Element* element, const std::string& name)
{
    return static_cast<Link*>(findByName(element, ElementType::Link, name));
}

Joint* findJointByName(const Element* element, const std::string& name)
{
    return static_cast<Joint*>(findByName(element, ElementType::Joint, name));
}

std::vector<std::string> sortedNames(const Element* element)
{
    std::vector<std::string> names;
    elementNames(descendantsOfType<UniquelyNamed<Element>>(element), names);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<tamsor::Uuid> sortedUuids(const Element* element)
{
    std::vector<tamsor::Uuid> uuids;
    for (const tamsor::ProjectItem* item : descendantItems(element))
        uuids.push_back(item->uuid());
    std::sort(uuids.begin(), uuids.end());
    return uuids;
}

namespace {

// The robot model's root link carries this name, so no element may take it.
const std::string reservedName = "world";

// name without a trailing "_<digits>"; the whole name when it has none or
// when nothing would be left, so the result is never empty.
std::string nameBase(const std::string& name)
{
    // "arm_12" gives "arm" and "arm_2_3" gives "arm_2", as only the last suffix goes. "arm_" and
    // "_3" come back whole.
    const std::size_t underscore = name.rfind('_');
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == name.size())
        return name;
    for (std::size_t i = underscore + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return name;
    }
    return name.substr(0, underscore);
}

} // namespace

std::string uniqueName(const std::string& name, std::vector<std::string>& names)
{
    // One occurrence is the element's own entry, so nobody else has the name and it can stay.
    const auto run = std::equal_range(names.begin(), names.end(), name);
    if (run.second - run.first == 1 && name != reservedName)
        return name;
    const std::string base = nameBase(name);
    auto taken = [&names](const std::string& candidate) {
        return candidate == reservedName || std::binary_search(names.begin(), names.end(), candidate);
    };
    std::string candidate = base;
    // With "arm", "arm_2", "arm_2" in the list, a call for "arm_2" tries "arm", then "arm_2", and
    // settles on "arm_3". The element's own entry is still in the list here, so its old name
    // counts as taken.
    for (std::uint64_t k = 2; taken(candidate); ++k)
        candidate = base + "_" + std::to_string(k);
    // Only one entry goes, since the other elements of that name keep theirs. Inserting at the
    // lower bound keeps the list sorted, which the next call's binary search relies on.
    if (run.first != run.second)
        names.erase(run.first);
    names.insert(std::lower_bound(names.begin(), names.end(), candidate), candidate);
    return candidate;
}

void rerollUuids(Element* element)
{
    const std::vector<HasReferences*> holders = subtreeOfType<HasReferences>(element);
    // A world's kept description names its elements too.
    auto* world = dynamic_cast<World*>(element);
    for (Element* descendant : descendantElements(element)) {
        // Must come before the UUID changes: afterwards a reference by the old UUID would no
        // longer resolve to this element, and its holder would be missed.
        const std::vector<HasReferences*> referrers = referrersOf(descendant, holders);
        const tamsor::Uuid old = descendant->uuid();
        descendant->regenerateUuid();
        // Only references equal to the old UUID are moved; one held by name is a different key and
        // stays as it is.
        for (HasReferences* referrer : referrers)
            referrer->replaceReference(ref::Base(old), ref::Base(descendant->uuid()));
        if (world)
            replaceKeptReference(*world, ref::Base(old), ref::Base(descendant->uuid()));
    }
}

std::map<const Element*, Element*> matchByUuid(const Element* a, Element* b)
{
    std::map<const Element*, Element*> result;
    std::vector<Element*> elements = descendantElements(a);
    elements.push_back(const_cast<Element*>(a));
    for (const Element* x : elements) {
        if (x->uuid() == b->uuid())
            result[x] = b;
        // Elements of a without a counterpart get no entry. An item found below b that is not an
        // Element is passed over as well.
        if (auto* found = dynamic_cast<Element*>(b->findItem(x->uuid())))
            result[x] = found;
    }
    return result;
}

} // namespace editor::urdf

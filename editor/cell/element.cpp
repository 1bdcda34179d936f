/*
 * Changes and searches the element tree while keeping the kinds' hooks informed. Insertion,
 * removal and moving first change the project-item list, then call parentChanged and setWorld on
 * the element concerned, and at the end report the change to this element and its ancestors.
 * setWorld carries the new world down the whole subtree. The searches at the end build on
 * descendantItems, which lists a tree level by level.
 */
#include "cell/element.h"

#include "cell/link.h"
#include "cell/world.h"

#include <algorithm>
#include <deque>

namespace editor::urdf {

Element* ElementChildren::iterator::operator*() const
{
    // The cast is unchecked and relies on every child in the list being an Element.
    return static_cast<Element*>(*item_);
}

Element* ElementChildren::operator[](std::size_t row) const
{
    return static_cast<Element*>((*items_)[row]);
}

Element::Element(std::string name) : ProjectItemProxy(std::move(name)) {}

Element::~Element() = default;

bool Element::canAdopt(const Element* candidate) const
{
    // The candidate's mask must contain this element's type bit: a body allows Link (2), so under
    // a calibration (512) the test gives 2 & 512 = 0 and it is refused.
    if (!candidate || (candidate->allowedParentTypes() & type()) == 0)
        return false;
    if (candidate == this)
        return false;
    // Adopting an ancestor would close a cycle.
    return !candidate->isAncestorOf(this);
}

bool Element::setName(const std::string& name)
{
    storeName(name);
    return true;
}

void Element::parentChanged(Element*, Element*) {}
void Element::worldChanged(World*) {}
void Element::worldAboutToChange(World*) {}
void Element::childrenAdded(const std::vector<Element*>&) {}
void Element::childrenRemoved(const std::vector<Element*>&) {}

Element* Element::parent() const
{
    return static_cast<Element*>(tamsor::ProjectItem::parent());
}

Element* Element::addChild(std::unique_ptr<Element> element)
{
    return insertChild(childCount(), std::move(element));
}

Element* Element::insertChild(std::size_t row, std::unique_ptr<Element> element)
{
    Element* adopted = element.get();
    std::vector<std::unique_ptr<Element>> elements;
    elements.push_back(std::move(element));
    return insertChildren(row, elements) ? adopted : nullptr;
}

bool Element::insertChildren(std::size_t row, std::vector<std::unique_ptr<Element>>& elements)
{
    // All candidates are tested before the first one is moved in, since nothing below undoes a
    // partial insertion.
    for (const auto& element : elements) {
        if (!element || element->parent() || !canAdopt(element.get()))
            return false;
    }
    std::vector<Element*> adopted;
    adopted.reserve(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        Element* element = elements[k].get();
        // Adding k keeps the list order: three elements inserted at row 2 land at rows 2, 3 and 4.
        tamsor::ProjectItem::insertChild(row + k, std::move(elements[k]));
        element->parentChanged(nullptr, this);
        element->setWorld(world_);
        adopted.push_back(element);
    }
    elements.clear();
    // Ancestors hear of the whole batch once, when each element already has its parent and world.
    for (Element* ancestor = this; ancestor; ancestor = ancestor->parent())
        ancestor->childrenAdded(adopted);
    return true;
}

bool Element::moveChild(std::size_t row, Element* element)
{
    Element* oldParent = element ? element->parent() : nullptr;
    if (!oldParent || !canAdopt(element))
        return false;
    // Moved inside its world, it stays the element it was.
    if (world_ && element->world() == world_)
        world_->keepNamesOf({element});
    // The element is taken out before it is inserted, so row counts in the list without it: in A,
    // B, C, moving A to row 2 gives B, C, A.
    tamsor::ProjectItem::insertChild(
        row, oldParent->tamsor::ProjectItem::takeChild(static_cast<std::size_t>(element->indexInParent())));
    // The old parent is passed along because parent() already answers the new one.
    element->parentChanged(oldParent, this);
    element->setWorld(world_);
    for (Element* ancestor = this; ancestor; ancestor = ancestor->parent())
        ancestor->childrenAdded({element});
    return true;
}

std::vector<std::unique_ptr<Element>> Element::takeChildren(std::size_t row, std::size_t count)
{
    std::vector<std::unique_ptr<Element>> taken;
    std::vector<Element*> list;
    taken.reserve(count);
    // The same row is taken each time because later children move up: row 1 with count 2 takes B,
    // then C, from A, B, C, D. The caller must ask only for rows that exist.
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<Element> element(static_cast<Element*>(tamsor::ProjectItem::takeChild(row).release()));
        element->parentChanged(this, nullptr);
        element->setWorld(nullptr);
        list.push_back(element.get());
        taken.push_back(std::move(element));
    }
    // The removed elements are already detached here, but taken still owns them, so the hooks get
    // valid pointers.
    for (Element* ancestor = this; ancestor; ancestor = ancestor->parent())
        ancestor->childrenRemoved(list);
    return taken;
}

std::unique_ptr<Element> Element::takeChild(std::size_t row)
{
    auto taken = takeChildren(row, 1);
    return std::move(taken.front());
}

void Element::setWorld(World* world)
{
    // The hooks run on a parent before its children, and also when the world stays the same, as
    // after a move within one world; overrides must cope with both.
    worldAboutToChange(world);
    world_ = world;
    worldChanged(world);
    for (Element* child : children())
        child->setWorld(world);
}

std::unique_ptr<Element> Element::cloneTree() const
{
    std::unique_ptr<Element> copy = clone();
    // The copy and each copied descendant keep the uuid of their source, so a caller that needs
    // distinct identities must assign new ones.
    copy->setUuid(uuid());
    std::vector<std::unique_ptr<Element>> copies;
    copies.reserve(childCount());
    for (const Element* child : children())
        copies.push_back(child->cloneTree());
    // Cannot be refused for a tree that satisfied the adoption rule; a refused
    // list would go with the vector.
    copy->insertChildren(0, copies);
    return copy;
}

void Element::setFirstFreeName(const std::string& name)
{
    if (setName(name))
        return;
    // Tries the plain name, then numbers from 0: with "arm" and "arm0" taken the result is "arm1".
    // The loop ends only when setName accepts a name.
    for (std::uint64_t n = 0;; ++n) {
        if (setName(name + std::to_string(n)))
            return;
    }
}

Link* Element::firstChildLink() const
{
    for (Element* child : children()) {
        if (child->type() == ElementType::Link)
            return static_cast<Link*>(child);
    }
    return nullptr;
}

std::int64_t Element::nestingLevel() const
{
    std::int64_t level = 0;
    for (const Element* ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        // Joints don't count: in a chain link, joint, link whose first link has no parent, the
        // levels are 0, 1, 1.
        if (ancestor->type() != ElementType::Joint)
            ++level;
    }
    return level;
}

bool Element::setUniqueName(const std::string& name)
{
    // The element itself is passed along with the name as the one asking for it. Without a world
    // nothing is checked, so a detached element takes any name.
    if (world_ && !world_->isNameAvailable(name, this))
        return false;
    storeName(name);
    return true;
}

std::vector<Link*> childLinks(const Element* element)
{
    return element->childrenOfType<Link>();
}

std::vector<tamsor::ProjectItem*> descendantItems(const tamsor::ProjectItem* item)
{
    std::vector<tamsor::ProjectItem*> result;
    if (!item)
        return result;
    for (tamsor::ProjectItem* child : item->children())
        result.push_back(child);
    // The result doubles as the queue: each level is appended behind the last.
    for (std::size_t i = 0; i < result.size(); ++i) {
        // Appending may reallocate result, so the outer loop uses an index and reads the size
        // anew. For an item with children A and B, where A holds C, the order is A, B, C.
        for (tamsor::ProjectItem* child : result[i]->children())
            result.push_back(child);
    }
    return result;
}

std::vector<Element*> descendantElements(const tamsor::ProjectItem* item)
{
    std::vector<Element*> result;
    for (tamsor::ProjectItem* descendant : descendantItems(item)) {
        // An item that is not an element is left out, but its descendants are still examined.
        if (auto* element = dynamic_cast<Element*>(descendant))
            result.push_back(element);
    }
    return result;
}

Element* findByName(const tamsor::ProjectItem* item, const std::string& name)
{
    if (name.empty())
        return nullptr;
    // Of two elements with the same name, the one on the higher level wins, then the one listed
    // earlier.
    for (Element* element : descendantElements(item)) {
        if (element->name() == name)
            return element;
    }
    return nullptr;
}

std::vector<std::string> sortedElementNames(const tamsor::ProjectItem* item)
{
    std::vector<std::string> names;
    for (const Element* element : descendantElements(item)) {
        // The cast serves as a filter: a measurement passes, while a body, which derives from
        // Element directly, does not.
        if (dynamic_cast<const UniquelyNamed<Element>*>(element))
            names.push_back(element->name());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Element*> subtree(tamsor::ProjectItem* item)
{
    std::vector<Element*> result;
    if (auto* element = dynamic_cast<Element*>(item))
        result.push_back(element);
    // For a null item both steps yield nothing and the list is empty.
    for (Element* descendant : descendantElements(item))
        result.push_back(descendant);
    return result;
}

} // namespace editor::urdf

#pragma once

#include "project/project_item.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace editor::urdf {

class Body;
class Calibration;
class Element;
class Group;
class GroupState;
class Joint;
class Link;
class Measurement;
class Mimic;
class PresetGroup;
class Visitor;
class World;

// One bit per element kind; masks of several kinds are formed by OR. Models,
// filters and icons of the editor use the same values.
struct ElementType
{
    enum : std::int32_t
    {
        Joint = 1,
        Link = 2,
        Group = 4,
        GroupState = 8,
        World = 16,
        Body = 32,
        Mimic = 64,
        PresetGroup = 128,
        Measurement = 256,
        Calibration = 512,
        All = 1023,
    };
};

// Elements are copied only through Element::cloneTree, never through the
// project-item interface.
class ProjectItemProxy : public tamsor::ProjectItem
{
public:
    using tamsor::ProjectItem::ProjectItem;
    std::unique_ptr<tamsor::ProjectItem> duplicate() const override { return nullptr; }
};

// The children of an element seen as elements, in row order; valid until the
// child list changes.
class ElementChildren
{
public:
    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Element*;
        using difference_type = std::ptrdiff_t;
        using pointer = Element* const*;
        using reference = Element*;

        iterator() = default;
        explicit iterator(tamsor::ProjectItem* const* item) : item_(item) {}
        Element* operator*() const;
        iterator& operator++()
        {
            ++item_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            ++item_;
            return old;
        }
        iterator& operator--()
        {
            --item_;
            return *this;
        }
        iterator& operator+=(difference_type n)
        {
            item_ += n;
            return *this;
        }
        iterator operator+(difference_type n) const { return iterator(item_ + n); }
        difference_type operator-(const iterator& other) const { return item_ - other.item_; }
        bool operator==(const iterator& other) const = default;

    private:
        tamsor::ProjectItem* const* item_ = nullptr;
    };

    explicit ElementChildren(const std::vector<tamsor::ProjectItem*>& items) : items_(&items) {}
    iterator begin() const { return iterator(items_->data()); }
    iterator end() const { return iterator(items_->data() + items_->size()); }
    std::size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    Element* operator[](std::size_t row) const;

private:
    const std::vector<tamsor::ProjectItem*>* items_;
};

// Base of every element kind of a cell's element tree. The tree mirrors the
// robot model: kinds keep their robot-model objects in step through the hooks,
// which insertChildren, takeChildren and setWorld call in a fixed order.
class Element : public ProjectItemProxy
{
public:
    explicit Element(std::string name);
    ~Element() override;

    virtual bool canAdopt(const Element* candidate) const;
    virtual std::int32_t type() const = 0;
    virtual std::int32_t allowedParentTypes() const = 0;
    // Answers whether the name was taken; the base takes any name.
    virtual bool setName(const std::string& name);
    virtual void accept(Visitor& visitor) const = 0;
    virtual void accept(Visitor& visitor) = 0;
    // This element's own data in a new element, without children, parent or world.
    virtual std::unique_ptr<Element> clone() const = 0;

    virtual void parentChanged(Element* oldParent, Element* newParent);
    virtual void worldChanged(World* world);
    // Called while the old world is still stored.
    virtual void worldAboutToChange(World* world);
    virtual void childrenAdded(const std::vector<Element*>& elements);
    virtual void childrenRemoved(const std::vector<Element*>& elements);

    Element* parent() const;
    ElementChildren children() const { return ElementChildren(tamsor::ProjectItem::children()); }
    Element* child(std::size_t row) const { return children()[row]; }
    std::size_t childCount() const { return tamsor::ProjectItem::children().size(); }
    World* world() const { return world_; }

    // Adopts a detached element (one without parent) at the end or at row and
    // answers it; a refused element is destroyed and the answer is null.
    Element* addChild(std::unique_ptr<Element> element);
    Element* insertChild(std::size_t row, std::unique_ptr<Element> element);
    template <typename T>
    T* addChild(std::unique_ptr<T> element)
    {
        return static_cast<T*>(addChild(std::unique_ptr<Element>(std::move(element))));
    }
    template <typename T>
    T* insertChild(std::size_t row, std::unique_ptr<T> element)
    {
        return static_cast<T*>(insertChild(row, std::unique_ptr<Element>(std::move(element))));
    }
    // Adopts detached elements at row, in list order, and empties the list.
    // When any of them is refused nothing changes and the list keeps them.
    bool insertChildren(std::size_t row, std::vector<std::unique_ptr<Element>>& elements);
    // Moves an element of a tree (this one or another) to row of this one.
    // False, with nothing changed, when this element refuses it or it has no
    // parent (a detached element is adopted, never moved).
    bool moveChild(std::size_t row, Element* element);
    std::vector<std::unique_ptr<Element>> takeChildren(std::size_t row, std::size_t count);
    std::unique_ptr<Element> takeChild(std::size_t row);

    void setWorld(World* world);
    std::unique_ptr<Element> cloneTree() const;
    void setFirstFreeName(const std::string& name);
    Link* firstChildLink() const;
    // Ancestors that are not joints.
    std::int64_t nestingLevel() const;

    template <typename T>
    std::vector<T*> childrenOfType() const
    {
        std::vector<T*> result;
        for (Element* child : children()) {
            if (auto* typed = dynamic_cast<T*>(child))
                result.push_back(typed);
        }
        return result;
    }

protected:
    // Stores the name unless the world holds it elsewhere (UniquelyNamed).
    bool setUniqueName(const std::string& name);
    void storeName(const std::string& name) { setItemName(name); }

private:
    friend class World;
    World* world_ = nullptr;
};

// Kinds whose names are unique within their world.
template <typename Base>
class UniquelyNamed : public Base
{
public:
    using Base::Base;
    bool setName(const std::string& name) override { return this->setUniqueName(name); }
};

// Double dispatch over element kinds; every default does nothing. Visitors are
// destroyed through their own class.
class Visitor
{
public:
    virtual void visit(Mimic&) {}
    virtual void visit(const Mimic&) {}
    virtual void visit(World&) {}
    virtual void visit(const World&) {}
    virtual void visit(GroupState&) {}
    virtual void visit(const GroupState&) {}
    virtual void visit(Calibration&) {}
    virtual void visit(const Calibration&) {}
    virtual void visit(Measurement&) {}
    virtual void visit(const Measurement&) {}
    virtual void visit(PresetGroup&) {}
    virtual void visit(const PresetGroup&) {}
    virtual void visit(Group&) {}
    virtual void visit(const Group&) {}
    virtual void visit(Body&) {}
    virtual void visit(const Body&) {}
    virtual void visit(Link&) {}
    virtual void visit(const Link&) {}
    virtual void visit(Joint&) {}
    virtual void visit(const Joint&) {}
    virtual void visit(Element&) {}
    virtual void visit(const Element&) {}

protected:
    ~Visitor() = default;
};

std::vector<Link*> childLinks(const Element* element);
std::vector<Group*> childGroups(const Element* element);
// Every item below the item, level by level, each level in row order.
std::vector<tamsor::ProjectItem*> descendantItems(const tamsor::ProjectItem* item);
std::vector<Element*> descendantElements(const tamsor::ProjectItem* item);
// The first of descendantElements(item) whose name is exactly name; null for
// an empty name or none.
Element* findByName(const tamsor::ProjectItem* item, const std::string& name);
// The names of the uniquely named elements below the item (not the item
// itself), in ascending byte order; a name held twice is listed twice.
std::vector<std::string> sortedElementNames(const tamsor::ProjectItem* item);
// The item itself when it is an element, then its descendant elements.
std::vector<Element*> subtree(tamsor::ProjectItem* item);

} // namespace editor::urdf

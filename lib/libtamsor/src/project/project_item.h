#pragma once

#include "ids/uuid.h"

#include <memory>
#include <string>
#include <vector>

namespace tamsor {

// An item of a project tree: identity by UUID, a name, the owning project and
// an ordered list of owned children. The base checks nothing; kinds that need
// rules (the cell's element tree) enforce them in their own operations.
class ProjectItem
{
public:
    explicit ProjectItem(std::string name);
    // Deletes the children in list order. Does not leave the parent's list:
    // an item is destroyed only after it was taken out, or by its parent.
    virtual ~ProjectItem();

    ProjectItem(const ProjectItem&) = delete;
    ProjectItem& operator=(const ProjectItem&) = delete;

    const Uuid& uuid() const { return uuid_; }
    const std::string& name() const { return name_; }
    ProjectItem* parent() const { return parent_; }
    ProjectItem* project() const { return project_; }
    const std::vector<ProjectItem*>& children() const { return children_; }

    void setParent(ProjectItem* item) { parent_ = item; }
    // Tells the old and the new project (when they differ) that the item leaves
    // and joins, then passes the project on to the children in order.
    virtual void setProject(ProjectItem* project);
    // An owned copy of the item, or null for kinds that are copied otherwise.
    virtual std::unique_ptr<ProjectItem> duplicate() const = 0;
    // A copy with the same UUID and copies of the children, for copying whole
    // trees. Kinds whose duplicate draws a new UUID override it; for the others
    // the duplicate is that copy.
    virtual std::unique_ptr<ProjectItem> cloneItem() const { return duplicate(); }

    void addChild(std::unique_ptr<ProjectItem> item);
    // Takes ownership; row from 0 to the child count.
    void insertChild(std::size_t row, std::unique_ptr<ProjectItem> item);
    // Row from 0 to count - 1; parent and project of the child are cleared.
    std::unique_ptr<ProjectItem> takeChild(std::size_t row);

    // -1 without parent.
    int indexInParent() const;
    // True when this item is on the other item's chain of parents.
    bool isAncestorOf(const ProjectItem* other) const;
    // First item below this one, breadth first, with the UUID; this item itself
    // is not compared.
    ProjectItem* findItem(const Uuid& uuid) const;
    // UUID, name, parent and project into `other`, then a clone of every child
    // (cloneItem)
    // appended to it.
    void copyTo(ProjectItem& other) const;

    void regenerateUuid();
    void setUuid(const Uuid& uuid);

protected:
    void setItemName(std::string name) { name_ = std::move(name); }

    // Called on a project when an item starts or stops pointing to it, so that
    // a project can keep an index of its items. Nothing by default.
    virtual void itemJoined(ProjectItem* item) { (void)item; }
    virtual void itemLeft(ProjectItem* item) { (void)item; }

private:
    Uuid uuid_;
    std::string name_;
    ProjectItem* parent_ = nullptr;
    ProjectItem* project_ = nullptr;
    std::vector<ProjectItem*> children_;
};

} // namespace tamsor

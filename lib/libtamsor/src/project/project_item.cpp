/*
 * Keeps a tree of items in which each parent owns its children through raw pointers, while parent_
 * and project_ only point back. Ownership passes in and out as unique_ptr through insertChild()
 * and takeChild(), which also set the back pointers. setProject() carries a project change down
 * the subtree and reports it through itemLeft() and itemJoined().
 */
#include "project/project_item.h"

#include <algorithm>
#include <deque>

namespace tamsor {

ProjectItem::ProjectItem(std::string name) : uuid_(newItemUuid()), name_(std::move(name)) {}

ProjectItem::~ProjectItem()
{
    // A project does not report its own end to itself. The derived part of this item is already
    // destroyed here, so itemLeft() may use its base members only.
    if (project_ && project_ != this)
        project_->itemLeft(this);
    for (ProjectItem* child : children_)
        delete child;
}

void ProjectItem::setProject(ProjectItem* project)
{
    if (project_ != project) {
        if (project_)
            project_->itemLeft(this);
        project_ = project;
        if (project_)
            project_->itemJoined(this);
    }
    for (ProjectItem* child : children_)
        child->setProject(project);
}

void ProjectItem::addChild(std::unique_ptr<ProjectItem> item)
{
    insertChild(children_.size(), std::move(item));
}

void ProjectItem::insertChild(std::size_t row, std::unique_ptr<ProjectItem> item)
{
    ProjectItem* raw = item.get();
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(row), raw);
    // Released only after the insert, so that the item is still owned if the list cannot grow.
    item.release();
    raw->parent_ = this;
    raw->setProject(project_);
}

std::unique_ptr<ProjectItem> ProjectItem::takeChild(std::size_t row)
{
    std::unique_ptr<ProjectItem> child(children_[row]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(row));
    child->parent_ = nullptr;
    child->setProject(nullptr);
    return child;
}

int ProjectItem::indexInParent() const
{
    if (!parent_)
        return -1;
    const auto& siblings = parent_->children_;
    const auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

bool ProjectItem::isAncestorOf(const ProjectItem* other) const
{
    if (!other)
        return false;
    for (const ProjectItem* item = other->parent_; item; item = item->parent_) {
        if (item == this)
            return true;
    }
    return false;
}

ProjectItem* ProjectItem::findItem(const Uuid& uuid) const
{
    std::deque<const ProjectItem*> queue{this};
    while (!queue.empty()) {
        const ProjectItem* item = queue.front();
        queue.pop_front();
        // Children are compared before their own children are queued: with A (holding A1) and B
        // below this item, the order is A, B, A1.
        for (ProjectItem* child : item->children_) {
            if (child->uuid_ == uuid)
                return child;
            if (!child->children_.empty())
                queue.push_back(child);
        }
    }
    return nullptr;
}

void ProjectItem::copyTo(ProjectItem& other) const
{
    // Reported while other still has its old UUID, so an index by UUID can find the entry.
    if (other.project_)
        other.project_->itemLeft(&other);
    other.uuid_ = uuid_;
    other.name_ = name_;
    other.parent_ = parent_;
    other.project_ = project_;
    for (const ProjectItem* child : children_) {
        std::unique_ptr<ProjectItem> copy = child->cloneItem();
        if (!copy)
            continue;
        copy->parent_ = &other;
        other.children_.push_back(copy.release());
    }
}

void ProjectItem::regenerateUuid()
{
    setUuid(newItemUuid());
}

void ProjectItem::setUuid(const Uuid& uuid)
{
    // Leaves under the old UUID and joins under the new one.
    if (project_)
        project_->itemLeft(this);
    uuid_ = uuid;
    if (project_)
        project_->itemJoined(this);
}

} // namespace tamsor

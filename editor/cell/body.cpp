/*
 * Resolves where a body's record lives and moves it when the element changes parent or kind. The
 * accessors go through record(), which looks the place up anew on each call: own_ first, then the
 * parent link's list. parentChanged and setKind move the record with takeRecord and putRecord,
 * which keep the indices of the sibling bodies in step with the lists.
 */
#include "cell/body.h"

#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/world.h"

#include "rm/geometry/shape.h"
#include "rm/model/body.h"
#include "rm/model/link.h"

namespace editor::urdf {

namespace {

std::vector<rm::Body>& bodyList(Element* link, std::int32_t kind)
{
    rm::Link* model = static_cast<Link*>(link)->modelLink();
    return kind == Body::Visual ? model->visuals : model->collisions;
}

} // namespace

Body::Body(std::int32_t kind, std::int32_t index) : Element(std::string()), kind_(kind), index_(index) {}

Body::Body(std::int32_t kind, std::unique_ptr<rm::Body> record)
    : Element(std::string()), kind_(kind), index_(-1), own_(std::move(record))
{}

Body::~Body() = default;

std::unique_ptr<Element> Body::clone() const
{
    // A loading body not yet attached has no record, so its copy starts with a null shape argument
    // and an identity origin. Either way the copy owns its record and has index -1.
    const rm::Body* source = record();
    auto copy = source ? std::make_unique<rm::Body>(*source)
                       : std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity());
    return std::make_unique<Body>(kind_, std::move(copy));
}

rm::Body* Body::record()
{
    if (own_)
        return own_.get();
    Element* link = parent();
    if (!link || link->type() != ElementType::Link || index_ < 0)
        return nullptr;
    // Bounds-tested: an index outside the list breaks the tree's invariants.
    return &bodyList(link, kind_).at(static_cast<std::size_t>(index_));
}

const rm::Body* Body::record() const
{
    return const_cast<Body*>(this)->record();
}

std::unique_ptr<rm::Body> Body::takeRecord(Element* link)
{
    auto& list = bodyList(link, kind_);
    // at() throws for a bad index before the list or any sibling has changed.
    auto taken = std::make_unique<rm::Body>(std::move(list.at(static_cast<std::size_t>(index_))));
    list.erase(list.begin() + index_);
    // The bodies behind it in the list move up by one.
    for (Element* sibling : link->children()) {
        if (sibling->type() != ElementType::Body || sibling == this)
            continue;
        auto* body = static_cast<Body*>(sibling);
        // Each kind counts separately: taking visual 1 of 0, 1, 2 turns visual 2 into 1 and leaves
        // collisions alone.
        if (body->kind_ == kind_ && body->index_ > index_)
            --body->index_;
    }
    index_ = -1;
    return taken;
}

void Body::putRecord(Element* link, std::unique_ptr<rm::Body> record)
{
    auto& list = bodyList(link, kind_);
    // Appending can reallocate the list, so pointers from record() into it don't outlive this
    // call.
    list.push_back(std::move(*record));
    index_ = static_cast<std::int32_t>(list.size()) - 1;
}

void Body::parentChanged(Element* oldParent, Element* newParent)
{
    std::unique_ptr<rm::Body> moving = std::move(own_);
    if (oldParent && oldParent->type() == ElementType::Link && index_ >= 0)
        moving = takeRecord(oldParent);
    if (newParent && newParent->type() == ElementType::Link) {
        // A loading body brings no record; it keeps the index it was built with, whose entry is
        // already in the list.
        if (moving)
            putRecord(newParent, std::move(moving));
    } else {
        own_ = std::move(moving);
        index_ = -1;
    }
}

const Eigen::Isometry3d& Body::origin() const
{
    return record()->origin;
}

void Body::setOrigin(const Eigen::Isometry3d& origin)
{
    record()->origin = origin;
}

const rm::Shape* Body::shape() const
{
    const rm::Body* body = record();
    return body ? body->shape.get() : nullptr;
}

void Body::setShape(std::unique_ptr<rm::Shape> shape)
{
    record()->shape = std::move(shape);
    if (World* w = world())
        w->meshShapeChanged();
}

bool Body::hasColor() const
{
    return record()->hasColor;
}

Eigen::Vector4d Body::color() const
{
    return record()->color;
}

void Body::setMaterial(bool hasColor, const Eigen::Vector4d& color)
{
    rm::Body* body = record();
    body->hasColor = hasColor;
    body->color = color;
}

void Body::setKind(std::int32_t kind)
{
    if (kind == kind_)
        return;
    Element* link = parent();
    if (link && link->type() == ElementType::Link && index_ >= 0) {
        // takeRecord picks the list by kind_, so it must run before the kind changes, and
        // putRecord after.
        std::unique_ptr<rm::Body> moving = takeRecord(link);
        kind_ = kind;
        putRecord(link, std::move(moving));
    } else {
        kind_ = kind;
    }
}

} // namespace editor::urdf

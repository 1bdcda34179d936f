/*
 * Implements the tree items that describe a job's workpieces and surroundings: how they are
 * copied, placed, bounded and searched. Placement is worked out by walking up through parents,
 * while parts are collected by walking down through children. A user frame keeps a station's UUID
 * as the lasting reference and looks the pointer up in its project's workcell. Each clone() lets
 * copyTo() carry the common item state and then copies its own members by hand, so a new member
 * has to be added there too.
 */
#include "welding/parts.h"

#include "welding/project.h"

#include "workcell/workcell.h"

#include "rm/geometry/shape.h"
#include "rm/model/joint_group.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>

#include <deque>

namespace tamsor {

namespace {

template <typename T>
T* nearestAncestor(const ProjectItem* item)
{
    // Starts at the parent, so an item is not its own ancestor even when it has the type sought.
    for (ProjectItem* up = item->parent(); up; up = up->parent()) {
        if (auto* found = dynamic_cast<T*>(up))
            return found;
    }
    return nullptr;
}

} // namespace

Part::Part(std::string name) : ProjectItem(std::move(name)) {}

// Defined here because unique_ptr needs the complete rm::Shape to delete it, and the header only
// declares that class.
Part::~Part() = default;

void Part::setGeometry(std::unique_ptr<rm::Shape> geometry)
{
    geometry_ = std::move(geometry);
}

std::unique_ptr<Part> Part::clone() const
{
    auto copy = std::make_unique<Part>();
    copyTo(*copy);
    copy->computedThickness_ = computedThickness_;
    copy->thickness_ = thickness_;
    copy->visible_ = visible_;
    copy->excluded_ = excluded_;
    copy->collidable_ = collidable_;
    copy->transform_ = transform_;
    copy->secondTransform_ = secondTransform_;
    copy->shape_ = shape_;
    copy->geometry_ = geometry_ ? geometry_->clone() : nullptr;
    return copy;
}

std::unique_ptr<ProjectItem> Part::duplicate() const
{
    std::unique_ptr<rm::Shape> geometry = geometry_ ? geometry_->clone() : nullptr;
    // copyTo() is not called, so just the name and the members listed below carry over;
    // computedThickness_ stays at its initial -1.
    auto copy = std::make_unique<Part>(name());
    copy->thickness_ = thickness_;
    copy->visible_ = visible_;
    copy->excluded_ = excluded_;
    copy->collidable_ = collidable_;
    copy->transform_ = transform_;
    copy->secondTransform_ = secondTransform_;
    copy->shape_ = shape_;
    copy->geometry_ = std::move(geometry);
    return copy;
}

Eigen::AlignedBox3d Part::extents() const
{
    // The CAD shape wins when both are present. Neither branch applies transform_, so the caller
    // must place the box.
    if (shape_.IsNull()) {
        if (geometry_)
            return geometry_->boundingBox();
        return {};
    }
    Bnd_Box box;
    BRepBndLib::Add(shape_, box, true);
    // Bnd_Box::Get throws on a void box, so this test has to come first.
    if (box.IsVoid())
        return {};
    double xmin = 0, ymin = 0, zmin = 0, xmax = 0, ymax = 0, zmax = 0;
    box.Get(xmin, ymin, zmin, xmax, ymax, zmax);
    return Eigen::AlignedBox3d(Eigen::Vector3d(xmin, ymin, zmin), Eigen::Vector3d(xmax, ymax, zmax));
}

Eigen::Isometry3d Part::worldTransform() const
{
    // Only an unbroken chain of assemblies counts: a parent of another type ends it, and a user
    // frame's transform is not included.
    if (const auto* assembly = dynamic_cast<const Assembly*>(parent()))
        return assembly->worldTransform() * transform_;
    return transform_;
}

double Part::thicknessValue() const
{
    return thickness_ >= 0.0 ? thickness_ : computedThickness_;
}

UserFrame* Part::userFrame() const
{
    return nearestAncestor<UserFrame>(this);
}

bool Part::inFlaggedAssembly() const
{
    // Goes on past items that are not assemblies, unlike worldTransform(), and one flagged
    // assembly at any height is enough.
    for (ProjectItem* up = parent(); up; up = up->parent()) {
        if (const auto* assembly = dynamic_cast<const Assembly*>(up); assembly && assembly->flag())
            return true;
    }
    return false;
}

Assembly::Assembly(std::string name) : ProjectItem(std::move(name)) {}

std::unique_ptr<Assembly> Assembly::clone() const
{
    auto copy = std::make_unique<Assembly>();
    copyTo(*copy);
    copy->transform_ = transform_;
    copy->secondTransform_ = secondTransform_;
    copy->flag_ = flag_;
    return copy;
}

Eigen::Isometry3d Assembly::worldTransform() const
{
    Eigen::Isometry3d result = transform_;
    // Outer placements multiply from the left. Without rotations, an assembly at x 200 inside one
    // at x 1000 ends at x 1200.
    for (const auto* up = dynamic_cast<const Assembly*>(parent()); up; up = dynamic_cast<const Assembly*>(up->parent()))
        result = up->transform_ * result;
    return result;
}

UserFrame* Assembly::userFrame() const
{
    return nearestAncestor<UserFrame>(this);
}

std::vector<Part*> Assembly::parts() const
{
    return findParts(this);
}

UserFrame::UserFrame(std::string name) : ProjectItem(std::move(name)) {}

void UserFrame::setProject(ProjectItem* project)
{
    // The base call comes first because the station lookup goes through the item's project.
    ProjectItem::setProject(project);
    setStationUuid(stationUuid_);
}

void UserFrame::setStation(const WorkcellStation* station)
{
    // The pointer passed in is not kept; its UUID is looked up again in this project's own
    // workcell.
    setStationUuid(station && station->record ? station->record->uuid : Uuid{});
}

void UserFrame::setStationUuid(const Uuid& uuid)
{
    // Cleared first so that a failed lookup leaves no station of an earlier workcell behind. The
    // argument may be stationUuid_ itself, as in setProject(), so that member must not be cleared
    // before the assignment.
    station_ = nullptr;
    stationUuid_ = uuid;
    if (const Project* owner = projectOf(this); owner && owner->workcell())
        station_ = owner->workcell()->stationByUuid(uuid);
}

std::optional<std::string> UserFrame::positionerGroupName() const
{
    if (station_ && station_->positionerGroup)
        return station_->positionerGroup->name;
    return std::nullopt;
}

std::unique_ptr<UserFrame> UserFrame::clone() const
{
    auto copy = std::make_unique<UserFrame>();
    copyTo(*copy);
    copy->points_ = points_;
    copy->text_ = text_;
    copy->station_ = station_;
    copy->stationUuid_ = stationUuid_;
    copy->transform_ = transform_;
    return copy;
}

WeldGroup::WeldGroup(std::string name) : ProjectItem(std::move(name)) {}

std::unique_ptr<WeldGroup> WeldGroup::clone() const
{
    auto copy = std::make_unique<WeldGroup>();
    copyTo(*copy);
    return copy;
}

WorkingZone::WorkingZone(std::string name) : ProjectItem(std::move(name)) {}

WorkingZone::~WorkingZone() = default;

std::unique_ptr<WorkingZone> WorkingZone::clone() const
{
    auto copy = std::make_unique<WorkingZone>();
    copyTo(*copy);
    copy->disabled = disabled;
    copy->box = box;
    copy->type = type;
    copy->firstShape_ = firstShape_ ? firstShape_->clone() : nullptr;
    copy->secondShape_ = secondShape_ ? secondShape_->clone() : nullptr;
    return copy;
}

void WorkingZone::setFirstShape(std::unique_ptr<rm::Shape> shape)
{
    firstShape_ = std::move(shape);
}

void WorkingZone::setSecondShape(std::unique_ptr<rm::Shape> shape)
{
    secondShape_ = std::move(shape);
}

WorkspacePointCloud::WorkspacePointCloud(std::string name) : ProjectItem(std::move(name)) {}

std::unique_ptr<WorkspacePointCloud> WorkspacePointCloud::clone() const
{
    auto copy = std::make_unique<WorkspacePointCloud>();
    copyTo(*copy);
    copy->transform = transform;
    copy->cloud = cloud;
    copy->collisionDisabled = collisionDisabled;
    copy->collisionResolution = collisionResolution;
    return copy;
}

std::vector<Part*> findParts(const ProjectItem* item)
{
    std::vector<Part*> parts;
    if (!item)
        return parts;
    std::deque<const ProjectItem*> queue{item};
    while (!queue.empty()) {
        const ProjectItem* next = queue.front();
        queue.pop_front();
        // The starting item is not reported even if it is a part. Parts are queued like other
        // items, so parts below parts are found. For a root with children S and A, where S holds
        // B, the result is A, B.
        for (ProjectItem* child : next->children()) {
            if (auto* part = dynamic_cast<Part*>(child))
                parts.push_back(part);
            queue.push_back(child);
        }
    }
    return parts;
}

} // namespace tamsor

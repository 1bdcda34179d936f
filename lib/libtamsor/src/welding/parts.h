#pragma once

#include "welding/has_extents.h"

#include "project/project_item.h"

#include "rm/geometry/point_cloud.h"

#include <TopoDS_Shape.hxx>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rm {
class Shape;
}

namespace tamsor {

class UserFrame;
struct WorkcellStation;

// A workpiece body: its CAD shape or robot-model geometry, its placement and
// its plate thickness.
class Part : public ProjectItem, public HasExtents
{
public:
    explicit Part(std::string name = {});
    ~Part() override;

    // Same UUID; the CAD shape is shared, the geometry copied.
    std::unique_ptr<Part> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    // New UUID, no place in a tree, and a thickness still to be computed.
    std::unique_ptr<ProjectItem> duplicate() const override;
    // The CAD shape's box (from its triangulation where there is one), else
    // the geometry's own box, else the empty box.
    Eigen::AlignedBox3d extents() const override;

    // The enclosing assemblies' placements times the part's own.
    Eigen::Isometry3d worldTransform() const;
    // The user's thickness when set (0 counts), else the computed one;
    // negative when neither is known.
    double thicknessValue() const;
    double thickness() const { return thickness_; }
    void setThickness(double value) { thickness_ = value; }
    double computedThickness() const { return computedThickness_; }
    // Negative means "not yet known".
    void setComputedThickness(double value) { computedThickness_ = value; }

    bool isVisible() const { return visible_; }
    void setVisible(bool value) { visible_ = value; }
    bool isExcluded() const { return excluded_; }
    void setExcluded(bool value) { excluded_ = value; }
    bool isCollidable() const { return collidable_; }
    void setCollidable(bool value) { collidable_ = value; }

    Eigen::Isometry3d& transform() { return transform_; }
    const Eigen::Isometry3d& transform() const { return transform_; }
    Eigen::Isometry3d& secondTransform() { return secondTransform_; }
    const Eigen::Isometry3d& secondTransform() const { return secondTransform_; }
    const TopoDS_Shape& shape() const { return shape_; }
    void setShape(const TopoDS_Shape& shape) { shape_ = shape; }
    const rm::Shape* geometry() const { return geometry_.get(); }
    void setGeometry(std::unique_ptr<rm::Shape> geometry);

    UserFrame* userFrame() const;
    bool inFlaggedAssembly() const;

private:
    double computedThickness_ = -1.0;
    double thickness_ = -1.0;
    bool visible_ = true;
    bool excluded_ = false;
    bool collidable_ = true;
    Eigen::Isometry3d transform_ = Eigen::Isometry3d::Identity();
    Eigen::Isometry3d secondTransform_ = Eigen::Isometry3d::Identity();
    TopoDS_Shape shape_;
    std::unique_ptr<rm::Shape> geometry_;
};

// A placed group of parts and sub-assemblies.
class Assembly : public ProjectItem
{
public:
    explicit Assembly(std::string name = {});

    std::unique_ptr<Assembly> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    // Assemblies are copied with their tree only.
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }

    // Own transform, then each enclosing assembly's on the left.
    Eigen::Isometry3d worldTransform() const;
    Eigen::Isometry3d& transform() { return transform_; }
    const Eigen::Isometry3d& transform() const { return transform_; }
    Eigen::Isometry3d& secondTransform() { return secondTransform_; }
    const Eigen::Isometry3d& secondTransform() const { return secondTransform_; }
    bool flag() const { return flag_; }
    void setFlag(bool value) { flag_ = value; }
    UserFrame* userFrame() const;
    // Every part below, breadth first.
    std::vector<Part*> parts() const;

private:
    Eigen::Isometry3d transform_ = Eigen::Isometry3d::Identity();
    Eigen::Isometry3d secondTransform_ = Eigen::Isometry3d::Identity();
    bool flag_ = false;
};

// A frame bound to a work station of the workcell; the job's items hang below.
class UserFrame : public ProjectItem
{
public:
    explicit UserFrame(std::string name = {});

    // Re-resolves the station in the new project's workcell.
    void setProject(ProjectItem* project) override;
    std::unique_ptr<UserFrame> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }

    const WorkcellStation* station() const { return station_; }
    const Uuid& stationUuid() const { return stationUuid_; }
    void setStation(const WorkcellStation* station);
    // The station stays null when the project has no workcell or it lacks the
    // station; the UUID is kept either way.
    void setStationUuid(const Uuid& uuid);
    std::optional<std::string> positionerGroupName() const;

    Eigen::Isometry3d& transform() { return transform_; }
    const Eigen::Isometry3d& transform() const { return transform_; }
    const std::optional<std::array<Eigen::Vector3d, 3>>& points() const { return points_; }
    void setPoints(std::optional<std::array<Eigen::Vector3d, 3>> points) { points_ = std::move(points); }
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }

private:
    std::optional<std::array<Eigen::Vector3d, 3>> points_;
    std::string text_;
    const WorkcellStation* station_ = nullptr;
    Uuid stationUuid_{};
    Eigen::Isometry3d transform_ = Eigen::Isometry3d::Identity();
};

// Groups welds; a weld in a group under a user frame uses that frame.
class WeldGroup : public ProjectItem
{
public:
    explicit WeldGroup(std::string name = {});
    std::unique_ptr<WeldGroup> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }
};

// A zone of the cell that the simulation recognises: a box (or, for type 2,
// up to two shapes) in the coordinates of its station's TCP link.
class WorkingZone : public ProjectItem
{
public:
    // Robots may move only inside the union of a station's allowed regions.
    static constexpr std::int32_t allowedRegion = 0;
    // The zone is given by its shapes; its box stands in when it has none.
    static constexpr std::int32_t shapeRegion = 2;

    explicit WorkingZone(std::string name = {});
    ~WorkingZone() override;
    // Same UUID, copies of the shapes.
    std::unique_ptr<WorkingZone> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }

    const rm::Shape* firstShape() const { return firstShape_.get(); }
    const rm::Shape* secondShape() const { return secondShape_.get(); }
    void setFirstShape(std::unique_ptr<rm::Shape> shape);
    void setSecondShape(std::unique_ptr<rm::Shape> shape);

    bool disabled = false;
    // Empty (minimum above maximum) until set.
    Eigen::AlignedBox3d box;
    // allowedRegion, shapeRegion, or any other value for a blocked box.
    std::int32_t type = 1;

private:
    std::unique_ptr<rm::Shape> firstShape_;
    std::unique_ptr<rm::Shape> secondShape_;
};

// Points measured in the cell, placed under a user frame; the simulation
// makes them one collision body.
class WorkspacePointCloud : public ProjectItem
{
public:
    explicit WorkspacePointCloud(std::string name = {});
    // Same UUID; the points are shared, they are never changed in place.
    std::unique_ptr<WorkspacePointCloud> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }

    // The points relative to the station TCP link.
    Eigen::Isometry3d transform = Eigen::Isometry3d::Identity();
    rm::PointCloud::ConstPtr cloud;
    bool collisionDisabled = false;
    // 0 the hull of all points; 1, 2 and others triangle soups of search
    // radius 50, 20 and 10.
    std::int32_t collisionResolution = 0;
};

// Every part below the item, breadth first, children in order.
std::vector<Part*> findParts(const ProjectItem* item);

} // namespace tamsor

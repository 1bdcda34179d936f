#pragma once

#include "rm/geometry/point_cloud.h"
#include "rm/geometry/shape.h"

#include <Eigen/Geometry>

#include <memory>

namespace rm {

// The OctoMap tree behind the shape (rm/geometry/octomap_tree.h): only code
// that works on OctoMap itself includes OctoMap's headers.
class OctomapTree;

// A cloud of points as a shape: an occupancy octree at a fixed resolution.
// The octree is shared, never copied, with whoever needs it (the FCL adapter
// hands the same tree to FCL, clones of the shape hold the same tree): it is
// never changed once built. It cannot be padded, so the collision checkers
// check octree bodies unpadded.
class OcTree final : public Shape
{
public:
    // Builds a new octree of the given resolution from every point of the cloud
    // that has no NaN coordinate, in cloud order.
    OcTree(const PointCloud& cloud, double resolution);
    // Wraps an existing tree (shared, not copied).
    explicit OcTree(std::shared_ptr<OctomapTree> tree);
    ~OcTree() override;

    int type() const override { return ShapeType::OcTree; }
    // Throws std::runtime_error: an occupancy grid has no surface to move out.
    void pad(double padding) override;
    // A new shape on the same tree.
    std::unique_ptr<Shape> clone() const override;
    // Always the empty box, whatever the tree holds.
    Eigen::AlignedBox3d boundingBox() const override;

    std::shared_ptr<OctomapTree> octree;
};

// Which cells octreeToSubMesh (rm/geometry/octomap_tree.h) turns into a surface.
struct OctreeCellSelection
{
    enum : int
    {
        OccupiedLeaves = 0,
        UnknownCells = 1,
    };
};

// Face mask bits of octreeToSubMesh: which axes get faces (both directions).
struct OctreeFaces
{
    enum : unsigned
    {
        AcrossX = 1u << 0,
        AcrossY = 1u << 1,
        AcrossZ = 1u << 2,
        All = AcrossX | AcrossY | AcrossZ,
    };
};

} // namespace rm

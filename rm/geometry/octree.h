#pragma once

#include "rm/geometry/point_cloud.h"
#include "rm/geometry/shape.h"

#include <Eigen/Geometry>

#include <memory>

namespace octomap {
class OcTree;
}

namespace rm {

struct SubMesh;

// A cloud of points as a shape: an occupancy octree at a fixed resolution.
// The octree is shared, never copied, with whoever needs it (the FCL adapter
// hands the same tree to FCL). It can be neither padded nor cloned, so the
// collision checkers, which pad and clone shapes, report an error for it
// rather than guessing.
class OcTree final : public Shape
{
public:
    // Builds a new octree of the given resolution from every point of the cloud
    // that has no NaN coordinate, in cloud order.
    OcTree(const PointCloud& cloud, double resolution);
    // Wraps an existing tree (shared, not copied).
    explicit OcTree(std::shared_ptr<octomap::OcTree> tree);
    ~OcTree() override;

    int type() const override { return ShapeType::OcTree; }
    // Throws std::runtime_error: an occupancy grid has no surface to move out.
    void pad(double padding) override;
    // Throws std::runtime_error: the tree is shared, not duplicated.
    std::unique_ptr<Shape> clone() const override;
    // Always the empty box, whatever the tree holds.
    Eigen::AlignedBox3d boundingBox() const override;

    std::shared_ptr<octomap::OcTree> octree;
};

// Which cells octreeToSubMesh turns into a surface.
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

// Surface of axis-aligned square faces around the selected cells of the grid
// of `octree`'s resolution laid over `region` (grown outwards to voxel
// boundaries): the occupied leaves (mode OccupiedLeaves) or the cells of the
// region in which the tree knows nothing (mode UnknownCells); any other mode
// selects nothing. Only faces across the axes in `faceMask` are made; unless
// `allFaces` is set, a face between two selected cells is left out. Corners are
// shared between faces, and each face's two triangles wind counter-clockwise
// seen from outside.
SubMesh octreeToSubMesh(const octomap::OcTree& octree, const Eigen::AlignedBox3d& region, int mode, unsigned faceMask,
                        bool allFaces);

} // namespace rm

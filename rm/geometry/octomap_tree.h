#pragma once

// The OctoMap side of the octree shape, for the code that works on OctoMap
// itself (collision adapters, presentations, tests); it brings OctoMap's
// headers, which rm/geometry/octree.h keeps out.

#include "rm/geometry/octree.h"

#include <octomap/OcTree.h>

#include <Eigen/Geometry>

namespace rm {

struct SubMesh;

// An OctoMap occupancy tree as an OcTree shape holds it; it is an
// octomap::OcTree in every respect.
class OctomapTree : public octomap::OcTree
{
public:
    using octomap::OcTree::OcTree;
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

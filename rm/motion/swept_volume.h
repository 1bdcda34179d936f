#pragma once

#include <Eigen/Geometry>

#include <vector>

namespace octomap {
class OcTree;
}

namespace rm {

class Link;
class Trajectory;

// The space the collision bodies of a set of links sweep through along a
// trajectory. Both functions sample every waypoint, then halve the time
// intervals between waypoints for as long as a midpoint still adds to the
// result or the links move more than 5 length units (or a revolute parent joint
// more than 5 degrees) across an interval, down to a fixed halving depth.
//
// Bodies without a shape, with an empty local box (octree bodies) or with a
// non-finite world box are skipped; their links' motion still counts.

// One axis-aligned box around every collision body of the links over the whole
// trajectory; the empty box for an empty trajectory or link list.
Eigen::AlignedBox3d sweptBoundingBox(const Trajectory& trajectory, const std::vector<const Link*>& links);

// Marks as occupied every voxel of the octree touched by the bodies' world
// boxes along the trajectory. Voxels already occupied are left as they are;
// cells outside the tree's addressable range are skipped.
void sweptOccupancy(octomap::OcTree* octree, const Trajectory& trajectory, const std::vector<const Link*>& links);

} // namespace rm

#pragma once

#include <Eigen/Core>

namespace rm {

// Whether two triangles share at least one point (touching counts), decided
// exactly from the plane and interval tests of the two triangles rather than
// by treating either as the face of a solid. Degenerate triangles (no area)
// never intersect.
bool trianglesIntersect(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                        const Eigen::Vector3d& q0, const Eigen::Vector3d& q1, const Eigen::Vector3d& q2);

} // namespace rm

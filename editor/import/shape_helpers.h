#pragma once

#include <Eigen/Geometry>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rm {
class Shape;
}

namespace editor {

namespace urdf {
class Body;
class Link;
} // namespace urdf

// Geometry of several bodies in the frame of one link.
struct SquashedBodies
{
    Eigen::Matrix3Xd vertices = Eigen::Matrix3Xd(3, 0);
    // Three column indices per triangle; empty for points only.
    std::vector<std::int32_t> indices;
    urdf::Link* link = nullptr;
};

// A shape of the type code sized to the extents: round shapes of length z and
// radius x/2, a plane at distance z along +z, a sphere of half the largest
// extent, a box of the extents for every other code.
std::unique_ptr<rm::Shape> defaultShape(int shapeType, double x, double y, double z);

// The body's pose in the ancestor's frame with every joint at zero. When the
// ancestor is not above the body (or null), the pose in the top link of the
// body's chain of joints.
Eigen::Isometry3d bodyTransformRelativeTo(const urdf::Body& body, const urdf::Link* ancestor);

// Points given in their body's frame, gathered in the frame of the bodies'
// common link or else the first body's link.
SquashedBodies gatherBodyPoints(const std::map<urdf::Body*, std::vector<Eigen::Vector3d>>& points);
// The tessellated shapes, in the frame of the bodies' common link or else the
// first body's link; bodies without shape add nothing.
SquashedBodies gatherBodyMeshes(const std::vector<urdf::Body*>& bodies);

} // namespace editor

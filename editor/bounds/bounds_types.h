#pragma once

#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

// The results of the collision-body kernels. Every point set and every result
// is given in the frame of the link whose geometry is processed; lengths stay in
// the model's unit.
namespace editor::bounds {

// The points whose coordinates q in the box frame satisfy |q_i| <= extents_i / 2.
struct OrientedBox3d
{
    // Translation: the centre; rotation columns: the box axes (right-handed).
    Eigen::Isometry3d transform = Eigen::Isometry3d::Identity();
    // Full edge lengths along the box axes.
    Eigen::Vector3d extents = Eigen::Vector3d::Zero();
};

// The points with local x^2 + y^2 <= radius^2 and |z| <= length / 2.
struct OrientedCylinder3d
{
    double length = 0.0;
    double radius = 0.0;
    // Translation: the middle of the axis; local z: the axis direction.
    Eigen::Isometry3d transform = Eigen::Isometry3d::Identity();

    double volume() const;
};

struct Mesh3d
{
    using Triangle = std::array<std::int64_t, 3>;

    Eigen::Matrix3Xd vertices = Eigen::Matrix3Xd(3, 0);
    // Corners in winding order, each below vertices.cols().
    std::vector<Triangle> triangles;
};

// One result of any kind, as it becomes a collision body.
using Bounds3d = std::variant<OrientedBox3d, OrientedCylinder3d, Mesh3d>;

} // namespace editor::bounds

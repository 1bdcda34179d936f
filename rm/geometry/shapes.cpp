/*
 * Sets up, pads, copies and bounds the primitive shapes. Padding edits the stored dimensions in
 * place, and bounds are worked out from the current dimensions on each call, so nothing needs
 * refreshing after a pad. A clone is a separate object that starts from the current state, earlier
 * padding included. The solids get boxes symmetric about the origin, while the endless plane is
 * cut to a fixed square in x and y.
 */
#include "rm/geometry/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rm {

namespace {

// A negative half extent puts min above max, which Eigen treats as an empty box: a radius of -1
// gives x from 1 to -1.
Eigen::AlignedBox3d symmetricBox(double halfX, double halfY, double halfZ)
{
    const Eigen::Vector3d half(halfX, halfY, halfZ);
    return Eigen::AlignedBox3d(-half, half);
}

} // namespace

Box::Box(const Eigen::Vector3d& size) : size(size) {}

void Box::pad(double padding)
{
    size.array() += padding;
}

std::unique_ptr<Shape> Box::clone() const
{
    return std::make_unique<Box>(*this);
}

Eigen::AlignedBox3d Box::boundingBox() const
{
    return Eigen::AlignedBox3d(-size / 2.0, size / 2.0);
}

Cylinder::Cylinder(double length, double radius) : length(length), radius(radius) {}

void Cylinder::pad(double padding)
{
    radius += padding;
    // Twice the padding because both ends move out: length 1 padded by 0.1 becomes 1.2, with the
    // ends at z = -0.6 and 0.6.
    length += 2.0 * padding;
}

std::unique_ptr<Shape> Cylinder::clone() const
{
    return std::make_unique<Cylinder>(*this);
}

Eigen::AlignedBox3d Cylinder::boundingBox() const
{
    return symmetricBox(radius, radius, length / 2.0);
}

Capsule::Capsule(double length, double radius) : length(length), radius(radius) {}

void Capsule::pad(double padding)
{
    radius += padding;
}

std::unique_ptr<Shape> Capsule::clone() const
{
    return std::make_unique<Capsule>(*this);
}

Eigen::AlignedBox3d Capsule::boundingBox() const
{
    return symmetricBox(radius, radius, length / 2.0 + radius);
}

Cone::Cone(double length, double radius) : length(length), radius(radius) {}

void Cone::pad(double padding)
{
    radius += padding;
    length += 2.0 * padding;
}

std::unique_ptr<Shape> Cone::clone() const
{
    return std::make_unique<Cone>(*this);
}

Eigen::AlignedBox3d Cone::boundingBox() const
{
    return symmetricBox(radius, radius, length / 2.0);
}

Sphere::Sphere(double radius) : radius(radius) {}

void Sphere::pad(double padding)
{
    radius += padding;
}

std::unique_ptr<Shape> Sphere::clone() const
{
    return std::make_unique<Sphere>(*this);
}

Eigen::AlignedBox3d Sphere::boundingBox() const
{
    return symmetricBox(radius, radius, radius);
}

Plane::Plane(const Eigen::Vector3d& normal, double offset) : normal(normal), offset(offset)
{
    // The parameter hides the member, hence this->normal below. A zero or NaN normal fails the
    // test and stays as the initialiser stored it, so there is no division by zero.
    const double squaredLength = normal.squaredNorm();
    if (squaredLength > 0.0)
        this->normal = normal / std::sqrt(squaredLength);
}

void Plane::pad(double padding)
{
    offset += padding;
}

std::unique_ptr<Shape> Plane::clone() const
{
    return std::make_unique<Plane>(*this);
}

Eigen::AlignedBox3d Plane::boundingBox() const
{
    constexpr double halfSide = 100.0;
    // The largest finite double rather than infinity: callers take centres and
    // unions of these boxes, and -inf + inf would turn them into NaN.
    constexpr double unbounded = std::numeric_limits<double>::max();

    double minZ = -unbounded;
    double maxZ = unbounded;
    if (normal.z() != 0.0 && std::isfinite(normal.z())) {
        // Over the square, z = (offset - nx x - ny y) / nz is linear in x and y,
        // so its extremes lie at the corners.
        minZ = unbounded;
        // Starting inverted lets the first corner set both limits.
        maxZ = -unbounded;
        for (const double x : {-halfSide, halfSide}) {
            for (const double y : {-halfSide, halfSide}) {
                // With normal (0.6, 0, 0.8) and offset 0, x = 100 gives z = -75 and x = -100 gives
                // z = 75.
                const double z = (offset - normal.x() * x - normal.y() * y) / normal.z();
                minZ = std::min(minZ, z);
                maxZ = std::max(maxZ, z);
            }
        }
        // A nearly vertical plane rises beyond any double; keep the box finite.
        minZ = std::clamp(minZ, -unbounded, unbounded);
        maxZ = std::clamp(maxZ, -unbounded, unbounded);
    }
    return Eigen::AlignedBox3d(Eigen::Vector3d(-halfSide, -halfSide, minZ), Eigen::Vector3d(halfSide, halfSide, maxZ));
}

} // namespace rm

#pragma once

// Internal to the collision checkers: whether two collision bodies come closer
// than a distance, decided in double precision on the bodies' own geometry,
// so that every checker follows the one touching rule (touchingDistance)
// whatever its collision library would say about bodies that nearly touch.

#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rm {

class Shape;

namespace detail {

// A convex body as its core (a point, segment, box, cylinder, cone or
// triangle) grown by a radius (spheres and capsules).
struct ConvexBody
{
    enum class Kind
    {
        Point,
        Segment, // along z, from -halfLength to +halfLength
        Box,
        Cylinder, // along z
        Cone,     // base disc at z = -halfLength, apex at +halfLength
        Triangle,
    };
    Kind kind = Kind::Point;
    Eigen::Vector3d halfExtents = Eigen::Vector3d::Zero();
    double radius = 0.0;     // of the disc of cylinders and cones
    double halfLength = 0.0; // segments, cylinders and cones
    double margin = 0.0;     // grows the core: sphere and capsule radius
    std::array<Eigen::Vector3d, 3> corners{};

    // The core's point farthest along the direction (in the body's frame).
    Eigen::Vector3d support(const Eigen::Vector3d& direction) const;
    // Bounding box of the grown body in its frame.
    Eigen::AlignedBox3d bounds() const;
};

// Whether the distance between two convex bodies at their poses is below
// `limit` (overlapping bodies are at distance 0); `distance`, when given,
// receives an estimate of it (an upper bound, 0 for overlapping bodies).
bool convexWithin(const ConvexBody& a, const Eigen::Isometry3d& poseA, const ConvexBody& b,
                  const Eigen::Isometry3d& poseB, double limit, double* distance = nullptr);

// Distance between two triangles; 0 when they share a point.
double triangleDistance(const std::array<Eigen::Vector3d, 3>& p, const std::array<Eigen::Vector3d, 3>& q);

// A collision body's geometry as the touching test sees it: a convex body, a
// plane or a triangle mesh with a tree of boxes over its triangles (built on
// first use). One instance is used by one thread at a time.
class ProximityShape
{
public:
    // Null for shapes the test does not know (octrees).
    static std::unique_ptr<ProximityShape> make(const Shape& shape);
    ~ProximityShape();

    // Calls `contact(distance)` once for every pair of features of the two
    // bodies (the bodies themselves for convex ones, triangles of meshes)
    // that come closer than `limit`, as long as it returns true. Returns the
    // number of such pairs reported.
    std::size_t within(const Eigen::Isometry3d& pose, const ProximityShape& other, const Eigen::Isometry3d& otherPose,
                       double limit, const std::function<bool(double)>& contact) const;

private:
    struct Mesh;
    enum class Kind
    {
        Convex,
        Plane,
        Mesh,
    };

    ProximityShape() = default;

    Kind kind_ = Kind::Convex;
    ConvexBody convex_;
    Eigen::Vector3d normal_ = Eigen::Vector3d::UnitZ();
    double offset_ = 0.0;
    std::unique_ptr<Mesh> mesh_;
};

} // namespace detail
} // namespace rm

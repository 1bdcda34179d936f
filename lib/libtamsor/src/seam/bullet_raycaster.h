#pragma once

// Rays against the geometry of parts: a Bullet collision world (single
// precision) of the parts' meshes and primitives, each tagged with the part it
// stands for. Callers work in double precision; points and normals are
// converted at the boundary and distances are computed from the converted
// points.

#include "seam/bullet_world_parts.h"

#include <Eigen/Geometry>

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rm {
class Shape;
} // namespace rm

namespace tamsor {

class Part;

// The nearest hit of a ray; every field but `hit` means something only when
// the ray struck.
struct RayHit
{
    bool hit = false;
    double distance = 0.0;
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    // Mesh triangles: the face normal by vertex order, whichever side the ray
    // came from. Primitives: the surface normal. Planes: the plane's normal.
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    // The classification flag of the struck mesh triangle; false otherwise.
    bool triangleFlag = false;
    // The tag the struck object was added with (may be null).
    const Part* part = nullptr;
};

// Every hit of a ray, in the order the broad phase reported them (not by
// distance). Entry i of each list describes the same hit.
struct RayHits
{
    std::size_t count = 0;
    std::vector<double> distances;
    std::vector<Eigen::Vector3d> points;
    std::vector<Eigen::Vector3d> normals;
    std::vector<bool> triangleFlags;
    std::vector<const Part*> parts;
};

// A fan of nearest hits across a seam and the straight runs found in it.
struct ProfileScan
{
    // One per ray, hit or not, in ray order.
    std::vector<RayHit> hits;
    // Indices into `hits` of the rays that struck.
    std::vector<int> hitIndices;
    // Indices into `hits` of the first and last member of each run.
    std::vector<std::pair<int, int>> runs;
};

// Distance from p to the line through a with unit direction d (a zero d gives
// the distance to a).
double pointLineDistance(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& d);

// Appends to scan.runs the straight runs among the hits of scan.hitIndices:
// at least three hits, each within 0.1 of the line through the run's first two
// and within 2.0 of the member before it.
void findStraightRuns(ProfileScan& scan);
// The runs whose end points lie strictly farther apart than `minimum`.
std::vector<std::pair<int, int>> runsLongerThan(const ProfileScan& scan, double minimum);

// A ray-query world of parts. Every operation takes the one mutex, so one
// raycaster may be filled and queried from several threads.
class BulletRaycaster
{
public:
    BulletRaycaster();
    ~BulletRaycaster();

    BulletRaycaster(const BulletRaycaster&) = delete;
    BulletRaycaster& operator=(const BulletRaycaster&) = delete;

    // A mesh becomes a BVH triangle-mesh shape, anything else a Bullet
    // primitive (a plane a static plane). Throws std::runtime_error for a shape
    // kind Bullet cannot take; nothing is added then.
    void addShape(const rm::Shape& shape, const Eigen::Isometry3d& pose, const Part* part);

    // A zero direction is left as it is, so the ray has length 0.
    RayHits raycastAll(const Eigen::Vector3d& from, const Eigen::Vector3d& direction, double length) const;
    RayHits raycastAll(const Eigen::Vector3d& from, const Eigen::Vector3d& to) const;
    RayHit raycastNearest(const Eigen::Vector3d& from, const Eigen::Vector3d& to) const;
    RayHit raycastNearest(const Eigen::Vector3d& from, const Eigen::Vector3d& direction, double length) const;

    std::size_t objectCount() const;

private:
    BulletWorldParts bullet_;
    mutable std::mutex mutex_;
};

} // namespace tamsor

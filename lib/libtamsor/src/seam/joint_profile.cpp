/*
 * Classifies a weld's joint by casting a row of parallel rays across the seam at mid path and
 * comparing the straight runs that their hits form. classifyJointProfile puts the part meshes into
 * a ray caster, fills a scan, has it broken into runs and reduces these to three candidates: the
 * longest on either side of the seam and one lying across it. The normals and directions that
 * profileRun derives for them then decide the returned code.
 */
#include "seam/joint_profile.h"

#include "seam/bullet_raycaster.h"
#include "welding/parts.h"
#include "welding/weld_operation.h"

#include "rm/geometry/mesh.h"
#include "rm/util/angles.h"

#include <numbers>
#include <optional>

namespace tamsor {

namespace {

// Indices refer to the scan's hits, and direction points from first to last, which is towards
// rising y of the frame.
struct ProfileRun
{
    int first = 0;
    int last = 0;
    double length = 0.0;
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
};

ProfileRun profileRun(const ProfileScan& scan, const std::pair<int, int>& run, const Eigen::Vector3d& x)
{
    ProfileRun result;
    result.first = run.first;
    result.last = run.second;
    const Eigen::Vector3d& a = scan.hits[static_cast<std::size_t>(run.first)].point;
    const Eigen::Vector3d& b = scan.hits[static_cast<std::size_t>(run.second)].point;
    result.length = (b - a).norm();
    // For a run along y, (a - b) cross x comes out as +z, the cast direction, so a surface square
    // to the rays makes an angle of 0 with z. Coinciding end points give a zero vector, which is
    // kept as it is.
    const Eigen::Vector3d normal = (a - b).cross(x);
    result.normal = normal.squaredNorm() > 0.0 ? normal.normalized() : normal;
    result.direction = (b - a).normalized();
    return result;
}

} // namespace

int classifyJointProfile(const WeldOperation& operation, const std::vector<Part*>& parts)
{
    BulletRaycaster caster;
    for (Part* part : parts) {
        if (part == nullptr || part->isExcluded() || part->geometry() == nullptr
            || part->geometry()->type() != rm::ShapeType::Mesh)
            continue;
        const auto& mesh = static_cast<const rm::Mesh&>(*part->geometry());
        if (mesh.triangleCount() > 0)
            caster.addShape(mesh, part->worldTransform(), part);
    }

    const Eigen::Isometry3d frame = operation.smoothedFrame(0.5, false);
    const Eigen::Vector3d x = frame.linear().col(0);
    const Eigen::Vector3d y = frame.linear().col(1);
    const Eigen::Vector3d z = frame.linear().col(2);
    const Eigen::Vector3d origin = frame.translation();
    ProfileScan scan;
    for (int a = -30; a <= 30; ++a) {
        const RayHit hit = caster.raycastNearest(origin - 30.0 * z + static_cast<double>(a) * y, z, 60.0);
        if (hit.hit)
            scan.hitIndices.push_back(static_cast<int>(scan.hits.size()));
        // Misses are stored too, so a hit's index is its offset along y plus 30.
        scan.hits.push_back(hit);
    }
    findStraightRuns(scan);
    const std::vector<std::pair<int, int>> runs = runsLongerThan(scan, 5.0);
    if (runs.empty())
        return unknownProfile;

    // With 61 rays this is 30, the ray through the seam itself.
    const int middle = static_cast<int>(scan.hits.size()) / 2;
    std::optional<ProfileRun> lower;
    std::optional<ProfileRun> upper;
    std::optional<ProfileRun> across;
    for (const auto& run : runs) {
        const ProfileRun current = profileRun(scan, run, x);
        // The run's middle index picks its side: 20 to 41 halves to 30 and is lower, 20 to 42
        // gives 31 and is upper.
        if ((run.first + run.second) / 2 > middle) {
            if (!upper || current.length > upper->length)
                upper = current;
        } else if (!lower || current.length > lower->length) {
            lower = current;
        }
        // This run may also be the lower or the upper one, and the last match wins.
        if (run.first < middle && run.second > middle)
            across = current;
    }

    const auto faces = [&](const std::optional<ProfileRun>& run, double limit) {
        return run && rm::angleBetween(run->normal, z) < limit;
    };
    if (lower && upper) {
        if (rm::angleBetween(lower->normal, upper->normal) < std::numbers::pi / 4) {
            const Eigen::Vector3d from = scan.hits[static_cast<std::size_t>(lower->last)].point;
            const Eigen::Vector3d to = scan.hits[static_cast<std::size_t>(upper->first)].point;
            const Eigen::Vector3d step = (to - from).normalized();
            // The line bridging both sides must leave the lower side's direction by over 5
            // degrees: a height of 1 over a gap of 10 gives 5.7 and is a step, over a gap of 20 it
            // gives 2.9 and is not.
            if (rm::angleBetween(lower->direction, step) > 5.0 * std::numbers::pi / 180.0)
                return stepProfile;
            // A side that itself reaches over the seam must not count as the third surface.
            const bool third = across && (across->first != lower->first || across->last != lower->last)
                               && (across->first != upper->first || across->last != upper->last);
            return third && faces(across, std::numbers::pi / 12) ? gapProfile : flatProfile;
        }
        return rm::angleBetween(lower->direction, z) < std::numbers::pi / 2 ? openCornerProfile : closedCornerProfile;
    }
    return faces(across, std::numbers::pi / 4) ? flatProfile : unknownProfile;
}

} // namespace tamsor

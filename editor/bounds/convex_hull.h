#pragma once

#include "bounds/bounds_types.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace VHACD {
class IVHACD;
}

namespace editor::bounds {

// What a convex decomposition may produce; lengths in the model's unit.
struct DecompositionParameters
{
    int maxHulls = 64;
    // Sets the voxel resolution: smaller is finer and slower.
    double detail = 5.0;
    // Hull vertices are pulled back onto the source mesh.
    bool shrinkWrap = true;
    // Volume error in percent at which splitting stops.
    double errorAllowed = 4.0;
    // 0: flood fill.
    int fillMode = 0;
    int maxVertices = 128;
};

// Stops decompositions from another thread. The units of one job share one;
// cancel() stops every decomposition running under it through the library's
// own cancel call, and one started after it returns at once.
class CancelToken
{
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // For decompose(): a running decomposition that cancel() stops. attach()
    // refuses (false) once cancelled.
    bool attach(VHACD::IVHACD* decomposition);
    void detach(VHACD::IVHACD* decomposition);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::vector<VHACD::IVHACD*> running_;
};

enum class HullFit
{
    // The hull holds every point: where the computer's grid left points just
    // outside, it grows about its centre by the least factor that takes them
    // in. Each point is tested against the faces near it only (a grid over
    // the points' box holds the faces by place).
    HoldEveryPoint,
    // The computer's hull as it is: points within about a ten-thousandth of
    // the part's size of its surface may lie outside. For fitting boxes and
    // cylinders that are then grown to hold the points themselves.
    GridAccuracy,
};

// The convex hull of the points, from Bullet's hull computer, its faces fanned
// into triangles; its vertices are input points, unless it had to grow.
// Fewer than four points, or points in one plane, may give no triangles.
Mesh3d convexHull(const Eigen::Matrix3Xd& points, HullFit fit = HullFit::HoldEveryPoint);

// Called with the fraction (0 to 1) of a decomposition done, from the library's
// own progress reports, on the thread that runs it.
using DecompositionProgress = std::function<void(double fraction)>;

// The convex pieces of the mesh (three vertex indices per triangle), in the
// library's order, that together hold every vertex: a vertex outside all of the
// library's pieces joins the nearest, which becomes the convex hull of its own
// vertices and those it takes in (and may so have more than maxVertices). No
// vertices give none. Where the parameters leave nothing to decompose with (no
// hulls allowed, or a detail that gives no voxel resolution) the single convex
// hull is the answer. A cancelled decomposition gives none.
std::vector<Mesh3d> decompose(const Eigen::Matrix3Xd& vertices, const std::vector<int>& triangles,
                              const DecompositionParameters& parameters, CancelToken* cancel = nullptr,
                              const DecompositionProgress& progress = {});

// One unit normal per vertex: the normalised mean of the unnormalised face
// normals of the triangles using it; (0, 0, 1) for a vertex no triangle uses.
Eigen::Matrix3Xd vertexNormals(const Eigen::Matrix3Xd& vertices, const std::vector<Mesh3d::Triangle>& triangles);

} // namespace editor::bounds

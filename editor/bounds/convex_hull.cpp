#include "bounds/convex_hull.h"

#include "bounds/vhacd_bridge.h"

#include "rm/util/profiler.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace editor::bounds {

namespace {

// Hears the library's own progress reports: hands them on as a fraction of the
// whole run, and stops the decomposition at the next report once the job is
// cancelled (a cancel that arrived while the library was still resetting its
// own flag at the start is not lost that way).
class DecompositionWatch : public VHACD::IVHACD::IUserCallback
{
public:
    DecompositionWatch(VHACD::IVHACD& decomposition, const CancelToken* token, const DecompositionProgress& progress)
        : decomposition(decomposition), token(token), progress(progress)
    {}

    void Update(const double overallProgress, const double stageProgress, const char* const, const char*) override
    {
        if (token && token->isCancelled())
            decomposition.Cancel();
        if (!progress)
            return;
        // The library's overall figure counts finished stages only; the stage's
        // own share fills the step to the next one.
        // The ten stages of this release of the library, from its own table.
        constexpr double stages = 10.0;
        const double fraction = overallProgress / 100.0 + std::clamp(stageProgress, 0.0, 100.0) / 100.0 / stages;
        progress(std::clamp(fraction, 0.0, 1.0));
    }

private:
    VHACD::IVHACD& decomposition;
    const CancelToken* token;
    const DecompositionProgress& progress;
};

// Releases the library's instance, and lets the token forget it first.
struct DecompositionGuard
{
    explicit DecompositionGuard(VHACD::IVHACD* decomposition) : decomposition(decomposition) {}
    DecompositionGuard(const DecompositionGuard&) = delete;
    DecompositionGuard& operator=(const DecompositionGuard&) = delete;
    ~DecompositionGuard() { release(); }

    void release()
    {
        if (!decomposition)
            return;
        if (cancel)
            cancel->detach(decomposition);
        decomposition->Release();
        decomposition = nullptr;
#if defined(__GLIBC__)
        // The library's gigabytes were spread over the arenas of its worker threads, and the
        // allocator keeps what was freed there: without a trim the next decomposition's peak sits
        // on top of this one's leftovers.
        malloc_trim(0);
#endif
    }

    VHACD::IVHACD* decomposition;
    CancelToken* cancel = nullptr;
};

// The hull computer finds the hull on an integer grid of about 10000 steps
// along each side of the points' box and hands back grid positions, which lie
// up to half a step off the points they stand for: a ten-thousandth of the
// part. Each vertex goes back to the nearest input point (the one it stands
// for).
void snapToInputPoints(Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xd& points)
{
    const Eigen::Vector3d lo = points.rowwise().minCoeff();
    const Eigen::Vector3d hi = points.rowwise().maxCoeff();
    const double reach =
        (hi - lo).maxCoeff() / 5000.0 + 1e-6 * std::max(lo.cwiseAbs().maxCoeff(), hi.cwiseAbs().maxCoeff());
    std::vector<Eigen::Index> byX(static_cast<std::size_t>(points.cols()));
    for (Eigen::Index i = 0; i < points.cols(); ++i)
        byX[static_cast<std::size_t>(i)] = i;
    std::sort(byX.begin(), byX.end(),
              [&points](Eigen::Index a, Eigen::Index b) { return points(0, a) < points(0, b); });
    for (Eigen::Index v = 0; v < vertices.cols(); ++v) {
        const Eigen::Vector3d vertex = vertices.col(v);
        auto it = std::lower_bound(byX.begin(), byX.end(), vertex.x() - reach,
                                   [&points](Eigen::Index i, double x) { return points(0, i) < x; });
        double best = reach * reach;
        Eigen::Index nearest = -1;
        for (; it != byX.end() && points(0, *it) <= vertex.x() + reach; ++it) {
            const double distance = (points.col(*it) - vertex).squaredNorm();
            if (distance <= best) {
                best = distance;
                nearest = *it;
            }
        }
        if (nearest >= 0)
            vertices.col(v) = points.col(nearest);
    }
}

// The grid also rounds points that lie just outside the hull onto it, so they
// can end up outside the hull of the snapped vertices by up to a grid step.
// Where that happened the hull grows about its centre by the least factor that
// takes them in again: a collision body must hold its part. Measured against
// the planes of the hull's own triangles, each at the hull's support in its
// direction, so that a sliver triangle cannot mislead the measure. A point can
// only be missed within a grid step of the surface, and the face it lies
// beyond then passes within that reach of it: each point is tested against the
// faces that pass near its cell of a spatial grid only.
void encloseInputPoints(Mesh3d& hull, const Eigen::Matrix3Xd& points)
{
    if (hull.triangles.empty() || points.cols() == 0)
        return;
    struct Face
    {
        Eigen::Vector3d normal;
        double support;
        double depth;
    };
    const Eigen::Vector3d centre = hull.vertices.rowwise().mean();
    const Eigen::Vector3d lo = points.rowwise().minCoeff();
    const Eigen::Vector3d hi = points.rowwise().maxCoeff();
    const double size = (hi - lo).maxCoeff();
    if (!(size > 0.0) || !std::isfinite(size))
        return;
    // Half a step of the computer's grid on every axis, twice over for safety.
    const double reach = (hi - lo).norm() / 10216.0 + 1e-9 * size;
    const double cellSize = std::max(reach, size / 32.0);
    const auto cellOf = [&](const Eigen::Vector3d& x) {
        const Eigen::Vector3d c = ((x - lo) / cellSize).array().floor();
        return Eigen::Vector3i(static_cast<int>(c.x()), static_cast<int>(c.y()), static_cast<int>(c.z()));
    };
    const auto key = [](const Eigen::Vector3i& c) {
        return (static_cast<std::int64_t>(c.x() + 1) << 42) | (static_cast<std::int64_t>(c.y() + 1) << 21)
               | static_cast<std::int64_t>(c.z() + 1);
    };
    std::vector<Face> faces;
    faces.reserve(hull.triangles.size());
    std::unordered_map<std::int64_t, std::vector<std::size_t>> cells;
    for (const Mesh3d::Triangle& t : hull.triangles) {
        const Eigen::Vector3d a = hull.vertices.col(t[0]);
        const Eigen::Vector3d b = hull.vertices.col(t[1]);
        const Eigen::Vector3d c = hull.vertices.col(t[2]);
        Eigen::Vector3d normal = (b - a).cross(c - a);
        const double length = normal.norm();
        if (!(length > 0.0) || !std::isfinite(length))
            continue;
        normal /= length;
        const double support = (normal.transpose() * hull.vertices).maxCoeff();
        faces.push_back(Face{normal, support, support - normal.dot(centre)});
        const Eigen::Vector3i first = cellOf(a.cwiseMin(b).cwiseMin(c) - Eigen::Vector3d::Constant(reach));
        const Eigen::Vector3i last = cellOf(a.cwiseMax(b).cwiseMax(c) + Eigen::Vector3d::Constant(reach));
        for (int x = first.x(); x <= last.x(); ++x)
            for (int y = first.y(); y <= last.y(); ++y)
                for (int z = first.z(); z <= last.z(); ++z)
                    cells[key(Eigen::Vector3i(x, y, z))].push_back(faces.size() - 1);
    }
    // Rounding noise of points on a face is no miss.
    const double noise = 1e-10 * size;
    double growth = 0.0;
    for (Eigen::Index p = 0; p < points.cols(); ++p) {
        const Eigen::Vector3d point = points.col(p);
        const auto found = cells.find(key(cellOf(point)));
        if (found == cells.end())
            continue;
        for (const std::size_t f : found->second) {
            const double beyond = faces[f].normal.dot(point) - faces[f].support;
            if (beyond > noise && faces[f].depth > 0.0)
                growth = std::max(growth, beyond / faces[f].depth);
        }
    }
    if (growth == 0.0)
        return;
    // A little more than the least factor, so that rounding in the scaling
    // cannot leave the farthest point just outside again.
    const double factor = 1.0 + growth * (1.0 + 1e-6) + 1e-12;
    hull.vertices = ((hull.vertices.colwise() - centre) * factor).colwise() + centre;
}

// A hull as planes for telling whether points lie within it: the planes of its
// triangles, each at the hull's support in its direction (as above, so that a
// sliver triangle cannot mislead), and the hull's box.
struct HullPlanes
{
    explicit HullPlanes(const Mesh3d& hull)
    {
        // A hull without points holds nothing.
        if (hull.vertices.cols() == 0)
            return;
        lo = hull.vertices.rowwise().minCoeff();
        hi = hull.vertices.rowwise().maxCoeff();
        normals.resize(3, static_cast<Eigen::Index>(hull.triangles.size()));
        Eigen::Index used = 0;
        for (const Mesh3d::Triangle& t : hull.triangles) {
            const Eigen::Vector3d a = hull.vertices.col(t[0]);
            const Eigen::Vector3d normal = (hull.vertices.col(t[1]) - a).cross(hull.vertices.col(t[2]) - a);
            const double length = normal.norm();
            if (length > 0.0 && std::isfinite(length))
                normals.col(used++) = normal / length;
        }
        normals.conservativeResize(3, used);
        supports = (normals.transpose() * hull.vertices).rowwise().maxCoeff();
    }

    bool usable() const { return normals.cols() > 0; }

    // How far the point lies beyond the farthest of the planes (negative inside).
    double beyond(const Eigen::Vector3d& point) const { return (normals.transpose() * point - supports).maxCoeff(); }

    // How far the point lies outside the box (0 inside), never more than its
    // distance to the hull.
    double boxDistance(const Eigen::Vector3d& point) const
    {
        return (lo - point).cwiseMax(point - hi).cwiseMax(0.0).norm();
    }

    Eigen::Vector3d lo = Eigen::Vector3d::Zero();
    Eigen::Vector3d hi = Eigen::Vector3d::Zero();
    Eigen::Matrix3Xd normals = Eigen::Matrix3Xd(3, 0);
    Eigen::VectorXd supports;
};

// The library builds its hulls from voxels, may pull their vertices onto the
// mesh (shrink wrap) and thins them to the vertex limit, so parts of the mesh
// between the hulls' vertices can lie outside every hull: a collision body
// must hold its part. Each vertex that no hull holds joins the hull nearest to
// it, which then becomes the hull of its own vertices and those it takes in;
// the other hulls stay as the library gave them.
void encloseVertices(std::vector<Mesh3d>& hulls, const Eigen::Matrix3Xd& vertices)
{
    if (hulls.empty() || vertices.cols() == 0)
        return;
    const Eigen::Vector3d lo = vertices.rowwise().minCoeff();
    const Eigen::Vector3d hi = vertices.rowwise().maxCoeff();
    const double size = (hi - lo).maxCoeff();
    if (!(size > 0.0) || !std::isfinite(size))
        return;
    std::vector<HullPlanes> planes;
    planes.reserve(hulls.size());
    bool any = false;
    for (const Mesh3d& hull : hulls) {
        planes.emplace_back(hull);
        any = any || planes.back().usable();
    }
    if (!any)
        return;
    // Rounding noise of a vertex on a face is no miss; anything more is.
    const double noise = 1e-10 * size;
    std::vector<std::vector<Eigen::Index>> taken(hulls.size());
    std::vector<std::pair<double, std::size_t>> byBox;
    byBox.reserve(hulls.size());
    for (Eigen::Index v = 0; v < vertices.cols(); ++v) {
        const Eigen::Vector3d point = vertices.col(v);
        byBox.clear();
        bool held = false;
        for (std::size_t h = 0; h < planes.size() && !held; ++h) {
            if (!planes[h].usable())
                continue;
            const double box = planes[h].boxDistance(point);
            byBox.emplace_back(box, h);
            held = box <= noise && planes[h].beyond(point) <= noise;
        }
        if (held)
            continue;
        // The nearest by the larger of the two lower bounds of the distance;
        // the box bound alone already rules out the hulls farther away.
        std::sort(byBox.begin(), byBox.end());
        double best = std::numeric_limits<double>::infinity();
        std::size_t nearest = byBox.front().second;
        for (const auto& [box, h] : byBox) {
            if (box >= best)
                break;
            const double distance = std::max(box, planes[h].beyond(point));
            if (distance < best) {
                best = distance;
                nearest = h;
            }
        }
        taken[nearest].push_back(v);
    }
    for (std::size_t h = 0; h < hulls.size(); ++h) {
        if (taken[h].empty())
            continue;
        Mesh3d& hull = hulls[h];
        Eigen::Matrix3Xd points(3, hull.vertices.cols() + static_cast<Eigen::Index>(taken[h].size()));
        points.leftCols(hull.vertices.cols()) = hull.vertices;
        for (std::size_t i = 0; i < taken[h].size(); ++i)
            points.col(hull.vertices.cols() + static_cast<Eigen::Index>(i)) = vertices.col(taken[h][i]);
        hull = convexHull(points);
    }
}

} // namespace

void CancelToken::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
    for (VHACD::IVHACD* decomposition : running_)
        decomposition->Cancel();
}

bool CancelToken::attach(VHACD::IVHACD* decomposition)
{
    std::lock_guard lock(mutex_);
    if (isCancelled())
        return false;
    running_.push_back(decomposition);
    return true;
}

void CancelToken::detach(VHACD::IVHACD* decomposition)
{
    std::lock_guard lock(mutex_);
    running_.erase(std::remove(running_.begin(), running_.end(), decomposition), running_.end());
}

Mesh3d convexHull(const Eigen::Matrix3Xd& points, HullFit fit)
{
    static const rm::ProfilerScope scope("bounds::convexHull");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    Mesh3d hull;
    if (points.cols() == 0)
        return hull;
    btConvexHullComputer computer;
    computer.compute(points.data(), static_cast<int>(3 * sizeof(double)), static_cast<int>(points.cols()), 0, 0);
    hull.vertices.resize(3, computer.vertices.size());
    for (int i = 0; i < computer.vertices.size(); ++i) {
        const btVector3& v = computer.vertices[i];
        hull.vertices.col(i) = Eigen::Vector3d(v.x(), v.y(), v.z());
    }
    snapToInputPoints(hull.vertices, points);
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const int source = first->getSourceVertex();
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        while (edge->getTargetVertex() != source) {
            hull.triangles.push_back({source, edge->getSourceVertex(), edge->getTargetVertex()});
            edge = edge->getNextEdgeOfFace();
        }
    }
    if (fit == HullFit::HoldEveryPoint)
        encloseInputPoints(hull, points);
    return hull;
}

std::uint32_t vhacdResolution(double detail, const Eigen::Matrix3Xd& vertices)
{
    if (vertices.cols() == 0)
        return 0;
    const double extent = (vertices.rowwise().maxCoeff() - vertices.rowwise().minCoeff()).maxCoeff();
    const double resolution = extent / detail * 100.0;
    // Infinite (detail 0), negative or not-a-number quotients give no resolution.
    if (!(resolution >= 1.0) || !std::isfinite(resolution))
        return 0;
    if (resolution >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(resolution);
}

VHACD::IVHACD::Parameters vhacdParameters(const DecompositionParameters& parameters, const Eigen::Matrix3Xd& vertices)
{
    VHACD::IVHACD::Parameters p;
    p.m_callback = nullptr;
    p.m_logger = nullptr;
    p.m_taskRunner = nullptr;
    p.m_maxConvexHulls = static_cast<std::uint32_t>(parameters.maxHulls);
    p.m_resolution = vhacdResolution(parameters.detail, vertices);
    p.m_minimumVolumePercentErrorAllowed = parameters.errorAllowed;
    p.m_maxRecursionDepth = 14;
    p.m_shrinkWrap = parameters.shrinkWrap;
    p.m_fillMode = static_cast<VHACD::FillMode>(parameters.fillMode);
    p.m_maxNumVerticesPerCH = static_cast<std::uint32_t>(parameters.maxVertices);
    p.m_asyncACD = true;
    p.m_minEdgeLength = 2;
    p.m_findBestPlane = false;
    return p;
}

std::vector<Mesh3d> collectHulls(const VHACD::IVHACD& decomposition)
{
    std::vector<Mesh3d> hulls;
    const std::uint32_t count = decomposition.GetNConvexHulls();
    hulls.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const VHACD::IVHACD::ConvexHull* hull = decomposition.GetConvexHull(i);
        if (!hull)
            continue;
        Mesh3d mesh;
        mesh.vertices.resize(3, static_cast<Eigen::Index>(hull->m_points.size()));
        for (std::size_t v = 0; v < hull->m_points.size(); ++v) {
            const VHACD::Vertex& p = hull->m_points[v];
            mesh.vertices.col(static_cast<Eigen::Index>(v)) = Eigen::Vector3d(p.mX, p.mY, p.mZ);
        }
        mesh.triangles.reserve(hull->m_triangles.size());
        for (const VHACD::Triangle& t : hull->m_triangles)
            mesh.triangles.push_back({t.mI0, t.mI1, t.mI2});
        hulls.push_back(std::move(mesh));
    }
    return hulls;
}

std::vector<Mesh3d> decompose(const Eigen::Matrix3Xd& vertices, const std::vector<int>& triangles,
                              const DecompositionParameters& parameters, CancelToken* cancel,
                              const DecompositionProgress& progress)
{
    static const rm::ProfilerScope scope("bounds::decompose");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    if (vertices.cols() == 0 || (cancel && cancel->isCancelled()))
        return {};
    VHACD::IVHACD::Parameters p = vhacdParameters(parameters, vertices);
    // The library is never asked for no hulls or a resolution of 0; the single
    // hull is what such parameters can still give.
    if (parameters.maxHulls <= 0 || p.m_resolution == 0)
        return {convexHull(vertices)};

    const std::vector<std::uint32_t> indices(triangles.begin(), triangles.end());
    DecompositionGuard guard{VHACD::CreateVHACD()};
    VHACD::IVHACD* decomposition = guard.decomposition;
    DecompositionWatch watch(*decomposition, cancel, progress);
    if (cancel) {
        if (!cancel->attach(decomposition))
            return {};
        guard.cancel = cancel;
    }
    if (cancel || progress)
        p.m_callback = &watch;
    decomposition->Compute(vertices.data(), static_cast<std::uint32_t>(vertices.cols()), indices.data(),
                           static_cast<std::uint32_t>(indices.size() / 3), p);
    if (cancel && cancel->isCancelled())
        return {};
    std::vector<Mesh3d> hulls = collectHulls(*decomposition);
    // The library's gigabytes go before the hulls grow.
    guard.release();
    encloseVertices(hulls, vertices);
    return hulls;
}

Eigen::Matrix3Xd vertexNormals(const Eigen::Matrix3Xd& vertices, const std::vector<Mesh3d::Triangle>& triangles)
{
    Eigen::Matrix3Xd sums = Eigen::Matrix3Xd::Zero(3, vertices.cols());
    std::vector<int> uses(static_cast<std::size_t>(vertices.cols()), 0);
    for (const Mesh3d::Triangle& t : triangles) {
        const Eigen::Vector3d face =
            (vertices.col(t[1]) - vertices.col(t[0])).cross(vertices.col(t[2]) - vertices.col(t[0]));
        for (const std::int64_t corner : t) {
            sums.col(corner) += face;
            ++uses[static_cast<std::size_t>(corner)];
        }
    }
    Eigen::Matrix3Xd normals(3, vertices.cols());
    for (Eigen::Index v = 0; v < vertices.cols(); ++v) {
        const int count = uses[static_cast<std::size_t>(v)];
        if (count == 0) {
            normals.col(v) = Eigen::Vector3d::UnitZ();
            continue;
        }
        Eigen::Vector3d n = sums.col(v) / count;
        if (n.squaredNorm() > 0.0)
            n.normalize();
        normals.col(v) = n;
    }
    return normals;
}

} // namespace editor::bounds

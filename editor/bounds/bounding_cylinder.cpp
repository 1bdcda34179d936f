#include "bounds/bounding_cylinder.h"

#include "rm/util/profiler.h"
#include "rm/util/rotation.h"

#include <Eigen/Geometry>

#include <math_Matrix.hxx>
#include <math_MultipleVarFunction.hxx>
#include <math_Powell.hxx>
#include <math_Vector.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>

namespace editor::bounds {

namespace {

constexpr double lowestAngle = 1e-6;
constexpr double highestAngle = 3.141591653589793;

// One engine per thread, seeded once from the system: the shuffles and pivots
// of concurrent searches never share state.
std::mt19937& circleEngine()
{
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

// One call of Welzl's recursion, kept on a stack of our own so that its depth
// (one level per point) never reaches the thread's stack. The boundary points
// of a call are those of its callers that are in their second step.
struct WelzlFrame
{
    Eigen::Index remaining = 0;
    Eigen::Vector2d pivot = Eigen::Vector2d::Zero();
    // 0: not started; 1: the circle without the pivot is known; 2: the circle
    // with the pivot on its boundary is known.
    int stage = 0;
};

// The circle through three points.
Circle2d circumcircle(const Eigen::Vector2d& r0, const Eigen::Vector2d& r1, const Eigen::Vector2d& r2)
{
    const std::array<std::pair<int, int>, 3> pairs{{{0, 1}, {0, 2}, {1, 2}}};
    const std::array<const Eigen::Vector2d*, 3> boundary{&r0, &r1, &r2};
    const Eigen::Vector2d b = r1 - r0;
    const Eigen::Vector2d c = r2 - r0;
    const double d = 2.0 * (b.x() * c.y() - b.y() * c.x());
    // Points on one line up to rounding have no usable circumcircle: the
    // division would blow the circle up. The circle on the farthest pair holds
    // all three but for rounding.
    if (!(std::abs(d) > 1e-12 * b.norm() * c.norm())) {
        const std::array<double, 3> lengths{(r1 - r0).squaredNorm(), (r2 - r0).squaredNorm(), (r2 - r1).squaredNorm()};
        const auto longest = std::max_element(lengths.begin(), lengths.end()) - lengths.begin();
        const auto [i, j] = pairs[static_cast<std::size_t>(longest)];
        return circleFromDiameter(*boundary[i], *boundary[j]);
    }
    const Eigen::Vector2d centre = r0
                                   + Eigen::Vector2d((c.y() * b.squaredNorm() - b.y() * c.squaredNorm()) / d,
                                                     (b.x() * c.squaredNorm() - c.x() * b.squaredNorm()) / d);
    return Circle2d{centre, (r0 - centre).norm()};
}

// The circle of a finished branch of the recursion: the smallest one with every boundary point on
// it. Three points fix it as their circumcircle, even where a pair's circle would hold the third
// point: that smaller circle leaves the points of the branch that only the circumcircle was
// proven to hold outside.
Circle2d boundaryCircle(const std::vector<Eigen::Vector2d>& boundary)
{
    if (boundary.size() < 3)
        return trivialCircle(boundary);
    return circumcircle(boundary[0], boundary[1], boundary[2]);
}

Circle2d welzl(Eigen::Matrix2Xd& points)
{
    std::mt19937& engine = circleEngine();
    std::vector<WelzlFrame> stack;
    stack.reserve(static_cast<std::size_t>(points.cols()) + 1);
    stack.push_back(WelzlFrame{points.cols()});
    std::vector<Eigen::Vector2d> boundary;
    boundary.reserve(3);
    Circle2d result;
    while (!stack.empty()) {
        WelzlFrame& frame = stack.back();
        if (frame.stage == 0) {
            if (frame.remaining == 0 || boundary.size() == 3) {
                result = boundaryCircle(boundary);
                stack.pop_back();
                continue;
            }
            std::uniform_int_distribution<Eigen::Index> pick(0, frame.remaining - 1);
            const Eigen::Index i = pick(engine);
            frame.pivot = points.col(i);
            points.col(i).swap(points.col(frame.remaining - 1));
            frame.stage = 1;
            stack.push_back(WelzlFrame{frame.remaining - 1});
        } else if (frame.stage == 1) {
            if (result.contains(frame.pivot)) {
                stack.pop_back();
                continue;
            }
            frame.stage = 2;
            boundary.push_back(frame.pivot);
            stack.push_back(WelzlFrame{frame.remaining - 1});
        } else {
            boundary.pop_back();
            stack.pop_back();
        }
    }
    return result;
}

Eigen::Vector2d clampAngles(const Eigen::Vector2d& angles)
{
    return Eigen::Vector2d(std::clamp(angles.x(), lowestAngle, highestAngle),
                           std::clamp(angles.y(), lowestAngle, highestAngle));
}

// The volume objective for OpenCASCADE's minimiser.
class SolverFunc : public math_MultipleVarFunction
{
public:
    explicit SolverFunc(std::function<double(const Eigen::Vector2d&)> function) : function(std::move(function)) {}

    Standard_Integer NbVariables() const override { return 2; }
    Standard_Boolean Value(const math_Vector& x, Standard_Real& f) override
    {
        f = function(Eigen::Vector2d(x(1), x(2)));
        return Standard_True;
    }

private:
    std::function<double(const Eigen::Vector2d&)> function;
};

} // namespace

bool Circle2d::contains(const Eigen::Vector2d& point) const
{
    return radius >= (point - centre).norm();
}

Circle2d circleFromDiameter(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return Circle2d{a + (b - a) / 2.0, (b - a).norm() / 2.0};
}

Circle2d trivialCircle(const std::vector<Eigen::Vector2d>& boundary)
{
    switch (boundary.size()) {
    case 0:
        return Circle2d{};
    case 1:
        return Circle2d{boundary[0], 0.0};
    case 2:
        return circleFromDiameter(boundary[0], boundary[1]);
    default:
        break;
    }
    const Eigen::Vector2d& r0 = boundary[0];
    const Eigen::Vector2d& r1 = boundary[1];
    const Eigen::Vector2d& r2 = boundary[2];
    const std::array<std::pair<int, int>, 3> pairs{{{0, 1}, {0, 2}, {1, 2}}};
    for (const auto& [i, j] : pairs) {
        const Circle2d circle = circleFromDiameter(boundary[i], boundary[j]);
        if (circle.contains(r0) && circle.contains(r1) && circle.contains(r2))
            return circle;
    }
    return circumcircle(r0, r1, r2);
}

Circle2d smallestCircle(const Eigen::Matrix2Xd& points)
{
    static const rm::ProfilerScope scope("bounds::smallestCircle");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    std::vector<Eigen::Index> order(static_cast<std::size_t>(points.cols()));
    std::iota(order.begin(), order.end(), Eigen::Index(0));
    std::shuffle(order.begin(), order.end(), circleEngine());
    Eigen::Matrix2Xd working(2, points.cols());
    for (Eigen::Index i = 0; i < points.cols(); ++i)
        working.col(i) = points.col(order[static_cast<std::size_t>(i)]);
    return welzl(working);
}

namespace {

// The least cylinder along the z axis of the frame that turn takes the points
// into, given back in the points' frame by back (turn's inverse).
OrientedCylinder3d cylinderAlongTurnedZ(const Eigen::Matrix3Xd& points, const Eigen::Matrix3d& turn,
                                        const Eigen::Matrix3d& back)
{
    OrientedCylinder3d cylinder;
    if (points.cols() == 0)
        return cylinder;
    const Eigen::Matrix3Xd turned = turn * points;
    const double low = turned.row(2).minCoeff();
    cylinder.length = turned.row(2).maxCoeff() - low;
    const Circle2d circle = smallestCircle(turned.topRows(2));
    cylinder.radius = circle.radius;
    cylinder.transform.linear() = back;
    cylinder.transform.translation() =
        back * Eigen::Vector3d(circle.centre.x(), circle.centre.y(), low + cylinder.length / 2.0);
    return cylinder;
}

} // namespace

OrientedCylinder3d calculateBoundingCylinder(const Eigen::Matrix3Xd& points, const Eigen::Vector2d& angles)
{
    static const rm::ProfilerScope scope("bounds::calculateBoundingCylinder");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const Eigen::Vector2d a = clampAngles(angles);
    const Eigen::Matrix3d r = rm::rotationFromEulerXyz(0.0, a.y(), a.x());
    return cylinderAlongTurnedZ(points, r, r.inverse());
}

OrientedCylinder3d calculateBoundingCylinderAlong(const Eigen::Matrix3Xd& points, const Eigen::Vector3d& axis)
{
    const Eigen::Matrix3d r = Eigen::Quaterniond::FromTwoVectors(axis, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    return cylinderAlongTurnedZ(points, r, r.transpose());
}

OrientedCylinder3d calculateMinimumCylinder(const Eigen::Matrix3Xd& points, int gridSize)
{
    static const rm::ProfilerScope scope("bounds::calculateMinimumCylinder");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const auto volumeAt = [&points](const Eigen::Vector2d& angles) {
        return calculateBoundingCylinder(points, angles).volume();
    };
    const int n = std::max(gridSize, 2);
    const double step = std::numbers::pi / (n - 1);
    Eigen::Vector2d best(0.0, 0.0);
    double bestVolume = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const Eigen::Vector2d candidate(i * step, j * step);
            const double volume = volumeAt(candidate);
            if (volume < bestVolume) {
                bestVolume = volume;
                best = candidate;
            }
        }
    }

    SolverFunc function(volumeAt);
    math_Powell powell(function, std::numbers::pi / 180.0, 200, 1e-12);
    math_Vector start(1, 2);
    start(1) = best.x();
    start(2) = best.y();
    math_Matrix directions(1, 2, 1, 2, 0.0);
    directions(1, 1) = 1.0;
    directions(2, 2) = 1.0;
    powell.Perform(function, start, directions);
    if (powell.IsDone()) {
        const math_Vector& location = powell.Location();
        return calculateBoundingCylinder(points, Eigen::Vector2d(location(1), location(2)));
    }
    return calculateBoundingCylinder(points, best);
}

OrientedCylinder3d growToHold(const OrientedCylinder3d& cylinder, const Eigen::Matrix3Xd& points)
{
    if (points.cols() == 0)
        return cylinder;
    const Eigen::Matrix3d axes = cylinder.transform.linear();
    const Eigen::Matrix3Xd local = axes.transpose() * (points.colwise() - cylinder.transform.translation());
    const double low = std::min(local.row(2).minCoeff(), -cylinder.length / 2.0);
    const double high = std::max(local.row(2).maxCoeff(), cylinder.length / 2.0);
    OrientedCylinder3d grown = cylinder;
    grown.radius = std::max(cylinder.radius, local.topRows(2).colwise().norm().maxCoeff());
    grown.length = high - low;
    grown.transform.translation() = cylinder.transform.translation() + axes.col(2) * ((low + high) / 2.0);
    return grown;
}

OrientedCylinder3d calculateAxisCylinder(const Mesh3d& mesh)
{
    OrientedCylinder3d cylinder;
    if (mesh.vertices.cols() == 0)
        return cylinder;
    cylinder.radius = mesh.vertices.topRows(2).colwise().norm().maxCoeff();
    const double low = mesh.vertices.row(2).minCoeff();
    cylinder.length = mesh.vertices.row(2).maxCoeff() - low;
    cylinder.transform.translation() = Eigen::Vector3d(0.0, 0.0, low + cylinder.length / 2.0);
    return cylinder;
}

} // namespace editor::bounds

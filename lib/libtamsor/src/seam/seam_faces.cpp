/*
 * Answers which CAD faces lie near a point or beside a weld, and what their normals are there. The
 * basic queries use the OpenCASCADE extrema and projection classes on a single point.
 * findWallVectorFace builds on them: it probes both sides of the seam at one place along the path
 * and picks a face by its normal. wallParts repeats that search along the whole path for each part
 * and ranks the parts by how often it succeeds.
 */
#include "seam/seam_faces.h"

#include "occ/face_normal.h"
#include "occ/geometry_conversion.h"
#include "welding/parts.h"
#include "welding/weld_operation.h"

#include "rm/util/profiler.h"

#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepExtrema_ExtPF.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamsor {

namespace {

// The extrema classes compare shapes, so a point has to be wrapped as a vertex first.
TopoDS_Vertex vertexAt(const Eigen::Vector3d& point)
{
    return BRepBuilderAPI_MakeVertex(toPnt(point)).Vertex();
}

} // namespace

bool faceNormalAt(const TopoDS_Face& face, const Eigen::Vector3d& point, Eigen::Vector3d& normal)
{
    // The projection uses the face's underlying surface, not its trimming edges, so a point beside
    // the face can still yield a normal.
    GeomAPI_ProjectPointOnSurf projection(toPnt(point), BRep_Tool::Surface(face));
    if (projection.NbPoints() < 1)
        return false;
    double u = 0.0;
    double v = 0.0;
    projection.Parameters(1, u, v);
    normal = fromVec(faceNormal(face, u, v));
    return true;
}

double distanceToFace(const Eigen::Vector3d& point, const TopoDS_Face& face, Eigen::Vector3d& normal)
{
    BRepExtrema_DistShapeShape distance(face, vertexAt(point));
    if (!distance.IsDone())
        return -1.0;
    // Surface parameters exist only for a solution inside the face; ParOnFaceS1 raises an error
    // for one on an edge or vertex.
    if (distance.NbSolution() >= 1 && distance.SupportTypeShape1(1) == BRepExtrema_IsInFace) {
        double u = 0.0;
        double v = 0.0;
        distance.ParOnFaceS1(1, u, v);
        normal = fromVec(faceNormal(face, u, v));
    }
    return distance.Value();
}

ClosestShape closestShape(const std::vector<TopoDS_Shape>& shapes, const Eigen::Vector3d& point)
{
    ClosestShape result;
    const TopoDS_Vertex vertex = vertexAt(point);
    for (const TopoDS_Shape& shape : shapes) {
        BRepExtrema_DistShapeShape distance(shape, vertex);
        if (!distance.IsDone() || distance.NbSolution() < 1)
            continue;
        // The strict comparison keeps the earlier shape when distances are equal. Shapes whose
        // distance could not be computed were skipped above, so the result stays null if that
        // happens to all of them.
        if (distance.Value() < result.distance) {
            result.distance = distance.Value();
            result.shape = shape;
            result.point = fromPnt(distance.PointOnShape1(1));
        }
    }
    return result;
}

bool nearestFaceNormal(const Eigen::Vector3d& point, const std::vector<TopoDS_Face>& faces, Eigen::Vector3d& normal)
{
    if (faces.empty())
        return false;
    const ClosestShape nearest = closestShape(std::vector<TopoDS_Shape>(faces.begin(), faces.end()), point);
    if (nearest.shape.IsNull() || nearest.distance > 50.0)
        return false;
    // The cast holds because the candidates were all faces. Passing the nearest point on the face,
    // not the query point, has the normal taken where the two are closest.
    return faceNormalAt(TopoDS::Face(nearest.shape), nearest.point, normal);
}

std::vector<TopoDS_Face> findClosestFace(const Eigen::Vector3d& point, const TopoDS_Shape& shape,
                                         const Eigen::Vector3d& direction, double boundSquared)
{
    static const rm::ProfilerScope scope("findClosestFace");
    const rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const TopoDS_Vertex vertex = vertexAt(point);
    // An exactly zero direction switches the normal test off.
    const bool directionTest = direction != Eigen::Vector3d::Zero();
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
        const TopoDS_Face& face = TopoDS::Face(explorer.Current());
        BRepExtrema_ExtPF extrema(vertex, face, Extrema_ExtFlag_MINMAX, Extrema_ExtAlgo_Grad);
        // An extremum needs a perpendicular foot within the face, so a face that is near only by
        // its edge can be left out.
        if (!extrema.IsDone() || extrema.NbExt() < 1 || !(extrema.SquareDistance(1) < boundSquared))
            continue;
        if (directionTest) {
            // If the projection fails the normal stays zero, its dot product is 0 and the face is
            // rejected.
            Eigen::Vector3d normal = Eigen::Vector3d::Zero();
            faceNormalAt(face, fromPnt(extrema.Point(1)), normal);
            // The direction must have unit length for this limit, which admits about 0.026 degrees
            // of deviation either way.
            if (std::abs(normal.dot(direction)) < 0.9999999)
                continue;
        }
        faces.push_back(face);
    }
    return faces;
}

WallVectorFace findWallVectorFace(const WeldOperation& operation, double fraction, const TopoDS_Shape& shape)
{
    static const rm::ProfilerScope scope("findWallVectorFace");
    const rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const Eigen::Isometry3d frame = operation.pathFrame(fraction);
    const Eigen::Vector3d x = frame.linear().col(0);
    const Eigen::Vector3d y = frame.linear().col(1);
    const Eigen::Vector3d origin = frame.translation();
    const double angle = operation.meanTargetAngle();
    // One unit from the seam on either side, in the plane normal to the travel.
    const Eigen::Vector3d a = Eigen::AngleAxisd(angle / 2.0, x) * y;
    const Eigen::Vector3d b = Eigen::AngleAxisd(-angle / 2.0, x) * y;
    // The bound is squared, so faces closer than about 1.41 to the probe point count. With a
    // target angle of 90 degrees the probes lie at (-0.71, -0.71) and (0.71, -0.71) in the frame's
    // y and z.
    const std::vector<TopoDS_Face> first = findClosestFace(origin - a, shape, Eigen::Vector3d::Zero(), 2.0);
    const std::vector<TopoDS_Face> second = findClosestFace(origin + b, shape, Eigen::Vector3d::Zero(), 2.0);
    if (first.empty() && second.empty())
        return {};
    // Only the side with more faces is searched, the first one on a tie.
    for (const TopoDS_Face& face : first.size() >= second.size() ? first : second) {
        Eigen::Vector3d normal = Eigen::Vector3d::Zero();
        faceNormalAt(face, origin, normal);
        // A dot product above 0.5 means within 60 degrees. The normal is taken at the seam point,
        // and the first face that passes either test ends the search.
        if (normal.dot(a) > 0.5)
            return {a, face};
        if (normal.dot(-b) > 0.5)
            return {-b, face};
    }
    return {};
}

std::vector<Part*> wallParts(const WeldOperation& operation, const std::vector<Part*>& parts, std::size_t limit)
{
    // One sample per 5 of path length, but at least two. A length of 23 gives 5 samples at
    // fractions 0, 0.2, 0.4, 0.6 and 0.8; the path's end is not sampled.
    const auto rounded = static_cast<long long>(std::llround(operation.pathLength() / 5.0));
    const long long samples = rounded < 2 ? 2 : rounded;
    // In order of first count, so that equal counts keep the parts' order.
    std::vector<std::pair<Part*, int>> counts;
    for (Part* part : parts) {
        if (part == nullptr)
            continue;
        for (long long i = 0; i < samples; ++i) {
            const double fraction = static_cast<double>(i) / static_cast<double>(samples);
            if (findWallVectorFace(operation, fraction, part->shape()).face.IsNull())
                continue;
            const auto entry =
                std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == part; });
            if (entry == counts.end())
                counts.emplace_back(part, 1);
            else
                ++entry->second;
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Part*> result;
    // The part with the lowest count is always dropped: three counted parts give at most two, a
    // single one gives none. The test for empty keeps the unsigned subtraction from wrapping.
    const std::size_t take = counts.empty() ? 0 : std::min(limit, counts.size() - 1);
    for (std::size_t i = 0; i < take; ++i)
        result.push_back(counts[i].first);
    return result;
}

} // namespace tamsor

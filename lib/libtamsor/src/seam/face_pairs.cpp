/*
 * Relates seams and welds to the geometry around them. seamFacePair scores pairs of nearby faces
 * at each seam point by how squarely their mean normal opposes the open direction, then picks one
 * pair from the groups of equal scores. partsAroundWeld sweeps fans of rays along the weld path
 * through a temporary BulletRaycaster and ranks the parts struck by their farthest hit. The two
 * entry points share no state; what they cache or build lasts for one seam point or one call.
 */
#include "seam/face_pairs.h"

#include "seam/bullet_raycaster.h"
#include "seam/seam_faces.h"
#include "welding/parts.h"
#include "welding/weld_operation.h"

#include "log/log.h"
#include "occ/geometry_conversion.h"

#include "rm/geometry/mesh.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <Bnd_Box.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Quaternion.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tamsor {

namespace {

// A failed lookup is stored too, with found false, so the distance computation is not repeated for
// that face.
struct FaceEntry
{
    bool found = false;
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
};

struct FaceHash
{
    std::size_t operator()(const TopoDS_Face& face) const
    {
        return static_cast<std::size_t>(face.HashCode(std::numeric_limits<int>::max()));
    }
};

// Looked up by face (same shape, placement and orientation).
using NormalCache = std::unordered_map<TopoDS_Face, FaceEntry, FaceHash>;

// The key holds the face but not the vertex, so a cache is valid for one seam point only;
// bestPairAt starts a fresh one each time.
const FaceEntry& cachedNormal(NormalCache& cache, const TopoDS_Face& face, const TopoDS_Shape& vertex)
{
    const auto known = cache.find(face);
    if (known != cache.end())
        return known->second;
    FaceEntry entry;
    BRepExtrema_DistShapeShape distance(face, vertex);
    // Open CASCADE numbers solutions from 1. The normal is taken at the first nearest point on the
    // face.
    if (distance.IsDone() && distance.NbSolution() >= 1)
        entry.found = faceNormalAt(face, fromPnt(distance.PointOnShape1(1)), entry.normal);
    return cache.emplace(face, entry).first->second;
}

// A cheap filter ahead of the exact distance computation. The box grows by 5.0 on every side, so a
// face spanning 0 to 10 in x admits points from about -5 to 15. It tests the box, not the face, so
// a large slanted face may pass while being farther away.
bool nearFace(const TopoDS_Face& face, const gp_Pnt& point)
{
    Bnd_Box box;
    BRepBndLib::Add(face, box, Standard_True);
    box.Enlarge(5.0);
    return !box.IsOut(point);
}

// The best pair of faces around one seam point; none when no two faces near
// it have normals.
std::optional<SeamFacePair> bestPairAt(const SeamPoint& seamPoint, const std::vector<TopoDS_Face>& faces)
{
    const Eigen::Vector3d open = seamPoint.openDirection();
    const gp_Pnt point = toPnt(seamPoint.point);
    const TopoDS_Shape vertex = BRepBuilderAPI_MakeVertex(point).Vertex();
    NormalCache cache;
    std::vector<char> near(faces.size(), 0);
    for (std::size_t i = 0; i < faces.size(); ++i)
        near[i] = nearFace(faces[i], point) ? 1 : 0;

    SeamFacePair best;
    bool found = false;
    for (std::size_t a = 0; a < faces.size(); ++a) {
        if (!near[a])
            continue;
        const FaceEntry first = cachedNormal(cache, faces[a], vertex);
        if (!first.found)
            continue;
        // Both orders of a pair come up with the same score. Only a strictly higher score replaces
        // the best, so the order met first is kept.
        for (std::size_t b = 0; b < faces.size(); ++b) {
            if (!near[b] || isSameFace(faces[a], faces[b]))
                continue;
            const FaceEntry second = cachedNormal(cache, faces[b], vertex);
            if (!second.found)
                continue;
            const double cosine = std::clamp(first.normal.dot(second.normal), -1.0, 1.0);
            // Opposite normals cancel out and leave no mean direction to score, so such a pair is
            // skipped.
            if (std::numbers::pi - std::acos(cosine) <= 1e-12)
                continue;
            // Normals (1,0,0) and (0,1,0) average to the direction (0.707,0.707,0); with an open
            // direction of (-0.707,-0.707,0) the score is 1, the best possible for unit vectors.
            const double score = -((first.normal + second.normal) / 2.0).normalized().dot(open);
            if (score > best.score) {
                best = {score, faces[a], faces[b]};
                found = true;
            }
            // The search ends at the first score above 0.95, even if a later pair would score
            // higher, so face order can decide the result.
            if (score > 0.95)
                return best;
        }
    }
    if (!found)
        return std::nullopt;
    return best;
}

} // namespace

// IsPartner compares the underlying shape and ignores placement and orientation. Placements are
// then compared within tolerances, so two occurrences with separately computed but equal locations
// count as one face.
bool isSameFace(const TopoDS_Face& first, const TopoDS_Face& second)
{
    if (!first.IsPartner(second))
        return false;
    const gp_Trsf a = first.Location().Transformation();
    const gp_Trsf b = second.Location().Transformation();
    const gp_XYZ ta = a.TranslationPart();
    const gp_XYZ tb = b.TranslationPart();
    for (int i = 1; i <= 3; ++i)
        if (std::abs(ta.Coord(i) - tb.Coord(i)) > 1e-7)
            return false;
    const gp_Quaternion qa = a.GetRotation();
    const gp_Quaternion qb = b.GetRotation();
    const double dot = qa.X() * qb.X() + qa.Y() * qb.Y() + qa.Z() * qb.Z() + qa.W() * qb.W();
    // q and -q describe the same rotation, hence the absolute value: a dot product of -1 gives 0
    // and passes. The dot is the cosine of half the angle between the rotations, so the limit
    // allows about 2.8e-6 radians.
    return 1.0 - std::abs(dot) < 1e-12;
}

SeamFacePair seamFacePair(const std::vector<SeamPoint>& seam, const TopoDS_Shape& shape)
{
    std::vector<TopoDS_Face> faces;
    for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next())
        faces.push_back(TopoDS::Face(explorer.Current()));

    // Pairs by exactly equal score: the first pair met and how many were met.
    std::map<double, std::pair<SeamFacePair, int>> groups;
    for (const SeamPoint& point : seam) {
        const std::optional<SeamFacePair> pair = bestPairAt(point, faces);
        if (!pair)
            continue;
        // An existing group keeps its first pair. The count starts at 0 and is raised for new and
        // old groups alike, so scores 0.9, 0.9 and 0.8 give counts 2 and 1.
        auto [group, added] = groups.try_emplace(pair->score, *pair, 0);
        ++group->second.second;
    }
    if (groups.empty())
        return {};
    // The group met least often; among equal counts the lower score (the map's order).
    auto fewest = groups.begin();
    for (auto group = groups.begin(); group != groups.end(); ++group)
        if (group->second.second < fewest->second.second)
            fewest = group;
    return fewest->second.first;
}

std::vector<Part*> partsAroundWeld(const WeldOperation& operation, const std::vector<Part*>& parts)
{
    if (parts.empty())
        return {};
    BulletRaycaster caster;
    for (Part* part : parts) {
        // The type check is what makes the cast to rm::Mesh below valid. Parts without triangles
        // are not added either.
        if (part == nullptr || part->geometry() == nullptr || part->geometry()->type() != rm::ShapeType::Mesh)
            continue;
        const auto& mesh = static_cast<const rm::Mesh&>(*part->geometry());
        if (mesh.triangleCount() > 0)
            caster.addShape(mesh, part->worldTransform(), part);
    }

    const double length = operation.pathLength();
    // One frame per full 5.0 of path, but at least two: length 42 gives 8 frames, length 3 gives
    // 2, at fractions 0 and 0.5. The fraction i / frames stays below 1, so the path's end is not
    // sampled.
    const auto whole = static_cast<long long>(length / 5.0);
    const long long frames = whole < 2 ? 2 : whole;
    // The farthest hit of each part, in order of first hit.
    std::vector<std::pair<Part*, double>> values;
    for (long long i = 0; i < frames; ++i) {
        const Eigen::Isometry3d frame = operation.pathFrame(static_cast<double>(i) / static_cast<double>(frames));
        const Eigen::Vector3d x = frame.linear().col(0);
        const Eigen::Vector3d z = frame.linear().col(2);
        const Eigen::Vector3d origin = frame.translation();
        // Rays start 2.0 behind the path point, so a surface passing through that point lies ahead
        // of the middle ray. The fan has 91 rays, one per degree about the frame's x axis.
        const Eigen::Vector3d from = origin - 2.0 * z;
        for (int degrees = -45; degrees <= 45; ++degrees) {
            const Eigen::Vector3d direction =
                Eigen::AngleAxisd(static_cast<double>(degrees) * std::numbers::pi / 180.0, x) * z;
            const RayHit hit = caster.raycastNearest(from, direction, 20.0);
            if (!hit.hit || hit.part == nullptr)
                continue;
            auto* part = const_cast<Part*>(hit.part);
            // Measured from the path point, not the ray start: a hit 2.0 along the middle ray
            // counts as 0.
            const double distance = (hit.point - origin).norm();
            // Matching by pointer gives each part one entry, even if it was listed twice or struck
            // by many rays.
            const auto entry =
                std::find_if(values.begin(), values.end(), [&](const auto& e) { return e.first == part; });
            if (entry == values.end())
                values.emplace_back(part, distance);
            else
                entry->second = std::max(entry->second, distance);
        }
    }
    if (values.empty()) {
        TAMSOR_LOG(debug) << "No parts found for weld " << operation.name();
        return {};
    }
    // Ranks by the farthest hit, so a part scores low only if its hits all stayed close to the
    // path. Ties keep the order of first hit.
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<Part*> result;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i < 2 || values[i].second < 1.0)
            result.push_back(values[i].first);
    return result;
}

} // namespace tamsor

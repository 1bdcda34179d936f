/*
 * Measures plate thickness by casting a ray from each mesh triangle through the material and
 * taking the thickness that covers the most area. dumpPartThickness produces the area and
 * thickness pairs, dominantThickness bins them, and ensureThickness stores the result on a part
 * that has none yet.
 */
#include "seam/part_thickness.h"

#include "seam/bullet_raycaster.h"
#include "welding/parts.h"

#include "rm/geometry/mesh.h"
#include "rm/util/profiler.h"

#include <cmath>
#include <map>

namespace tamsor {

double thicknessAlongNormal(const BulletRaycaster& caster, const Eigen::Vector3d& point, const Eigen::Vector3d& normal)
{
    constexpr double inside = 1.2;
    // Starting inside keeps the ray from hitting the surface it leaves. The offset is added back
    // afterwards: in a plate of 10 the hit lies at 8.8 and 10 is returned.
    const Eigen::Vector3d from = point - inside * normal;
    const RayHit hit = caster.raycastNearest(from, Eigen::Vector3d(-normal), 200.0);
    return hit.hit ? hit.distance + inside : -1.0;
}

std::vector<ThicknessSample> dumpPartThickness(const Part& part)
{
    static const rm::ProfilerScope scope("dumpPartThickness");
    const rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const rm::Shape* geometry = part.geometry();
    if (geometry == nullptr || geometry->type() != rm::ShapeType::Mesh)
        return {};
    const auto& mesh = static_cast<const rm::Mesh&>(*geometry);
    if (mesh.triangleCount() == 0)
        return {};

    const Eigen::Isometry3d pose = part.worldTransform();
    BulletRaycaster caster;
    caster.addShape(mesh, pose, nullptr);
    std::vector<ThicknessSample> samples;
    samples.reserve(mesh.triangleCount());
    for (const auto& sub : mesh.subMeshes) {
        for (const auto& triangle : sub->triangles) {
            const Eigen::Vector3d a = sub->vertices.col(static_cast<Eigen::Index>(triangle[0]));
            const Eigen::Vector3d b = sub->vertices.col(static_cast<Eigen::Index>(triangle[1]));
            const Eigen::Vector3d c = sub->vertices.col(static_cast<Eigen::Index>(triangle[2]));
            Eigen::Vector3d normal = (b - a).cross(c - a);
            const double area = normal.norm() / 2.0;
            // A degenerate triangle has no normal and would cause a division by zero below.
            if (area == 0.0)
                continue;
            // The cross product is twice the area long, so this makes the normal a unit vector.
            normal /= 2.0 * area;
            const Eigen::Vector3d centroid = pose * ((a + b + c) / 3.0);
            samples.emplace_back(area, thicknessAlongNormal(caster, centroid, pose.linear() * normal));
        }
    }
    return samples;
}

double dominantThickness(const std::vector<ThicknessSample>& samples, double resolution)
{
    if (samples.empty())
        return -1.0;
    // Resolution 0.5 gives 2 steps per unit, so a thickness of 9.8 falls into bin 20 and is
    // reported as 10.0. Missed rays are binned as well: at -1 they fill bin -2, and -1 is returned
    // when they hold the largest area.
    const auto steps = static_cast<long long>(1.0 / resolution);
    std::map<long long, double> bins;
    for (const auto& [area, thickness] : samples)
        bins[std::llround(static_cast<double>(steps) * thickness)] += area;
    auto best = bins.begin();
    for (auto bin = bins.begin(); bin != bins.end(); ++bin)
        if (bin->second > best->second)
            best = bin;
    return static_cast<double>(best->first) * resolution;
}

double dominantThickness(const Part& part, double resolution)
{
    return dominantThickness(dumpPartThickness(part), resolution);
}

void ensureThickness(Part& part)
{
    // A stored result of -1 still counts as unknown under this test.
    if (part.computedThickness() < 0.0)
        part.setComputedThickness(dominantThickness(part, 0.5));
}

} // namespace tamsor

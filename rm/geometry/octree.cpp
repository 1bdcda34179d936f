#include "rm/geometry/octree.h"

#include "rm/geometry/octomap_tree.h"
#include "rm/geometry/sub_mesh.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace rm {

OcTree::OcTree(const PointCloud& cloud, double resolution) : octree(std::make_shared<OctomapTree>(resolution))
{
    for (const PointXYZRGBNormal& p : cloud) {
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
            continue;
        // Not lazy: inner nodes are updated and pruned at once.
        octree->updateNode(static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), true, false);
    }
}

OcTree::OcTree(std::shared_ptr<OctomapTree> tree) : octree(std::move(tree)) {}

OcTree::~OcTree() = default;

void OcTree::pad(double)
{
    throw std::runtime_error("Octree shapes cannot be padded");
}

std::unique_ptr<Shape> OcTree::clone() const
{
    // The tree is never changed once built, so copies may share it.
    return std::make_unique<OcTree>(octree);
}

Eigen::AlignedBox3d OcTree::boundingBox() const
{
    // Default construction gives the empty box (min = +max double, max = -max double).
    return Eigen::AlignedBox3d();
}

namespace {

using Cell = std::array<int, 3>;

// Corners of each face as offsets from the cell centre, in cells, ordered
// -x, -y, -z, +x, +y, +z. Each quad is the +z face turned onto the face
// direction, so both triangles made from it face outwards.
constexpr double kFaceCorners[6][4][3] = {
    {{-0.5, -0.5, -0.5}, {-0.5, 0.5, -0.5}, {-0.5, 0.5, 0.5}, {-0.5, -0.5, 0.5}},
    {{-0.5, -0.5, -0.5}, {-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, -0.5, -0.5}},
    {{-0.5, 0.5, -0.5}, {-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}},
    {{0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, -0.5}, {0.5, -0.5, -0.5}},
    {{-0.5, 0.5, 0.5}, {-0.5, 0.5, -0.5}, {0.5, 0.5, -0.5}, {0.5, 0.5, 0.5}},
    {{-0.5, -0.5, 0.5}, {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}},
};

} // namespace

SubMesh octreeToSubMesh(const octomap::OcTree& octree, const Eigen::AlignedBox3d& region, int mode, unsigned faceMask,
                        bool allFaces)
{
    const double r = octree.getResolution();

    // Snap the region outwards to voxel boundaries.
    const Eigen::Vector3f bmin = region.min().cast<float>();
    const Eigen::Vector3f bmax = region.max().cast<float>();
    const octomap::point3d cmin = octree.keyToCoord(octree.coordToKey(octomap::point3d(bmin.x(), bmin.y(), bmin.z())));
    const octomap::point3d cmax = octree.keyToCoord(octree.coordToKey(octomap::point3d(bmax.x(), bmax.y(), bmax.z())));
    const Eigen::Vector3d lo(double(cmin.x()) - r / 2, double(cmin.y()) - r / 2, double(cmin.z()) - r / 2);
    const Eigen::Vector3d hi(double(cmax.x()) + r / 2, double(cmax.y()) + r / 2, double(cmax.z()) + r / 2);

    std::set<Cell> cells;
    if (mode == OctreeCellSelection::OccupiedLeaves) {
        const float rf = static_cast<float>(r);
        for (auto it = octree.begin_leafs(), end = octree.end_leafs(); it != end; ++it) {
            if (!octree.isNodeOccupied(*it))
                continue;
            const octomap::OcTreeKey key = it.getKey();
            const unsigned depth = it.getDepth();
            Cell cell;
            for (int a = 0; a < 3; ++a) {
                const double c = octree.keyToCoord(key[a], depth);
                cell[a] = static_cast<int>(std::floor((static_cast<float>(c) - static_cast<float>(lo[a])) / rf));
            }
            cells.insert(cell);
        }
    } else if (mode == OctreeCellSelection::UnknownCells) {
        // The snapped extent is a whole number of cells; the small allowance
        // keeps rounding noise (0.2 / 0.1 = 2.0000000000000004) from adding a
        // layer of cells outside the region.
        const auto cellsAlong = [r](double extent) { return static_cast<int>(std::ceil(extent / r - 1e-6)); };
        const int nx = cellsAlong(hi.x() - lo.x());
        const int ny = cellsAlong(hi.y() - lo.y());
        const int nz = cellsAlong(hi.z() - lo.z());
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nz; ++k) {
                    const double x = lo.x() + (i + 0.5) * r;
                    const double y = lo.y() + (j + 0.5) * r;
                    const double z = lo.z() + (k + 0.5) * r;
                    if (!octree.search(x, y, z, 0))
                        cells.insert({i, j, k});
                }
    }

    std::map<Cell, std::uint64_t> vertexIndex;
    std::vector<Eigen::Vector3d> vertices;
    std::vector<std::array<std::uint64_t, 3>> triangles;

    for (const Cell& cell : cells) {
        const Eigen::Vector3d centre = lo + r * Eigen::Vector3d(cell[0] + 0.5, cell[1] + 0.5, cell[2] + 0.5);
        for (int f = 0; f < 6; ++f) {
            const int axis = f % 3;
            const int step = f < 3 ? -1 : 1;
            if (!(faceMask & (1u << axis)))
                continue;
            if (!allFaces) {
                Cell neighbour = cell;
                neighbour[axis] += step;
                if (cells.count(neighbour))
                    continue;
            }
            std::uint64_t corner[4];
            for (int q = 0; q < 4; ++q) {
                const double* off = kFaceCorners[f][q];
                // Lattice corners are keyed by integers, so faces share corners
                // exactly whatever the rounding of their positions.
                const Cell key = {static_cast<int>(std::lround(cell[0] + 0.5 + off[0])),
                                  static_cast<int>(std::lround(cell[1] + 0.5 + off[1])),
                                  static_cast<int>(std::lround(cell[2] + 0.5 + off[2]))};
                auto [it, inserted] = vertexIndex.try_emplace(key, vertices.size());
                if (inserted)
                    vertices.push_back(centre + r * Eigen::Vector3d(off[0], off[1], off[2]));
                corner[q] = it->second;
            }
            triangles.push_back({corner[2], corner[1], corner[0]});
            triangles.push_back({corner[3], corner[2], corner[0]});
        }
    }

    SubMesh mesh;
    mesh.vertices.resize(3, static_cast<Eigen::Index>(vertices.size()));
    for (std::size_t i = 0; i < vertices.size(); ++i)
        mesh.vertices.col(static_cast<Eigen::Index>(i)) = vertices[i];
    mesh.triangles.reserve(triangles.size());
    for (const auto& t : triangles)
        mesh.triangles.push_back(t);
    return mesh;
}

} // namespace rm

/*
 * Splits meshes into connected pieces, merges sub-meshes and joins nearly coincident vertices.
 * Splitting groups triangles through shared vertex indices, sorts them into buckets and renumbers
 * the vertices of each bucket from zero. Merging goes the other way: vertex arrays are laid end to
 * end and each part's triangle corners are shifted by the number of vertices before it. The free
 * functions leave their input alone and return new geometry, while Mesh::mergedByMaterial builds
 * its replacement arrays first and then swaps them into the mesh.
 */
#include "rm/geometry/mesh_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rm {

namespace {

// Disjoint sets over vertex indices. Every root is the smallest index of its set,
// so a piece is known by its smallest vertex; path halving keeps finds short.
class VertexSets
{
public:
    // Each vertex starts as the root of its own set; a root is an entry that is its own parent.
    explicit VertexSets(std::size_t count) : parent_(count)
    {
        for (std::size_t v = 0; v < count; ++v)
            parent_[v] = v;
    }

    std::size_t find(std::size_t v)
    {
        while (parent_[v] != v) {
            // Points v at its grandparent and jumps there. With the chain 3, 2, 1, 0, find(3) sets
            // the parent of 3 to 1, moves to 1 and ends at 0, leaving a shorter path for the next
            // call.
            parent_[v] = parent_[parent_[v]];
            v = parent_[v];
        }
        return v;
    }

    void unite(std::size_t a, std::size_t b)
    {
        // Only roots may be linked, otherwise the rest of a set would be left behind. The smaller
        // root becomes the parent, so a parent is never larger than its child; equal roots are
        // already one set.
        a = find(a);
        b = find(b);
        if (a < b)
            parent_[b] = a;
        else if (b < a)
            parent_[a] = b;
    }

private:
    std::vector<std::size_t> parent_;
};

// Builds a sub-mesh from the triangles of a piece (ascending), numbering vertices in order of
// first use. newIndex must hold -1 for every vertex and is restored to that on return.
SubMesh subMeshFromTriangles(const SubMesh& source, const std::vector<std::size_t>& piece,
                             std::vector<std::int64_t>& newIndex)
{
    // The inverse of newIndex: order[i] is the source vertex that became vertex i, which the
    // attribute copy below reads from.
    std::vector<std::size_t> order;
    SubMesh result;
    result.triangles.reserve(piece.size());
    for (std::size_t t : piece) {
        Triangle triangle{};
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t corner = source.triangles[t][k];
            // A negative entry means this piece has not met the vertex yet. Triangles (7, 2, 5)
            // and (5, 2, 9) become (0, 1, 2) and (2, 1, 3), with order holding 7, 2, 5, 9.
            if (newIndex[corner] < 0) {
                newIndex[corner] = static_cast<std::int64_t>(order.size());
                order.push_back(corner);
            }
            triangle[k] = static_cast<std::uint64_t>(newIndex[corner]);
        }
        result.triangles.push_back(triangle);
    }

    const auto n = static_cast<Eigen::Index>(order.size());
    result.vertices.resize(3, n);
    if (source.hasNormals())
        result.normals.resize(3, n);
    if (source.hasVertexColors())
        result.vertexColors.resize(order.size());
    for (Eigen::Index i = 0; i < n; ++i) {
        const std::size_t from = order[static_cast<std::size_t>(i)];
        result.vertices.col(i) = source.vertices.col(static_cast<Eigen::Index>(from));
        if (source.hasNormals())
            result.normals.col(i) = source.normals.col(static_cast<Eigen::Index>(from));
        if (source.hasVertexColors())
            result.vertexColors[static_cast<std::size_t>(i)] = source.vertexColors.at(from);
    }
    // Only the entries this piece used are reset, so the work follows the size of the piece and
    // not the vertex count of the whole source, which matters with many small pieces.
    for (std::size_t from : order)
        newIndex[from] = -1;
    return result;
}

// Smooth normals from the triangles (area weighted); (0, 0, 1) where none can be computed.
Eigen::Matrix3Xd computeVertexNormals(const SubMesh& subMesh)
{
    Eigen::Matrix3Xd normals = Eigen::Matrix3Xd::Zero(3, subMesh.vertices.cols());
    for (const Triangle& triangle : subMesh.triangles) {
        const Eigen::Vector3d a = subMesh.vertices.col(static_cast<Eigen::Index>(triangle[0]));
        const Eigen::Vector3d b = subMesh.vertices.col(static_cast<Eigen::Index>(triangle[1]));
        const Eigen::Vector3d c = subMesh.vertices.col(static_cast<Eigen::Index>(triangle[2]));
        // The length of this product is twice the triangle's area, so adding it without
        // normalising gives large triangles more weight. Its direction follows the order of the
        // corners.
        const Eigen::Vector3d n = (b - a).cross(c - b);
        for (std::uint64_t corner : triangle)
            normals.col(static_cast<Eigen::Index>(corner)) += n;
    }
    for (Eigen::Index i = 0; i < normals.cols(); ++i) {
        const double length = normals.col(i).norm();
        // The sum is zero at a vertex that no triangle uses, or where opposite faces cancel out. A
        // NaN length fails the first test, an infinite one the second.
        if (length > 0.0 && std::isfinite(length))
            normals.col(i) /= length;
        else
            normals.col(i) = Eigen::Vector3d::UnitZ();
    }
    return normals;
}

} // namespace

// Triangles belong together when a chain of shared vertex indices links them; vertices at the same
// position with different indices do not connect. Vertices used by no triangle end up in no piece,
// and a sub-mesh without triangles gives an empty result.
std::vector<SubMesh> explodeSubMesh(const SubMesh& subMesh)
{
    const std::size_t vertexCount = subMesh.vertexCount();
    const std::size_t triangleCount = subMesh.triangles.size();
    // The triangles bucketed by piece: piece p holds byPiece[offsets[p] .. offsets[p + 1]), each
    // bucket in ascending triangle order.
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> byPiece(triangleCount);
    {
        // The enclosing block releases the sets and lookup tables before the pieces are copied;
        // just offsets and byPiece outlive it.
        VertexSets sets(vertexCount);
        for (const Triangle& triangle : subMesh.triangles) {
            for (std::uint64_t corner : triangle) {
                // Must come before unite(), which indexes its array without a range check. The
                // later steps rely on it too.
                if (corner >= vertexCount)
                    throw std::out_of_range("A triangle refers to a vertex the sub-mesh does not have");
            }
            // Two unions are enough to put all three corners in one set.
            sets.unite(triangle[0], triangle[1]);
            sets.unite(triangle[0], triangle[2]);
        }
        std::vector<std::size_t> pieceOfTriangle(triangleCount);
        // Any corner would do, since all three have the same root. This has to wait until every
        // triangle was united, as roots may still change before that.
        for (std::size_t t = 0; t < triangleCount; ++t)
            pieceOfTriangle[t] = sets.find(subMesh.triangles[t][0]);
        // Pieces numbered by their smallest vertex, the root of their set, which keeps their order
        // reproducible.
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::vector<std::size_t> pieceOfRoot(vertexCount, none);
        // Marks the roots that own a triangle. Other vertices keep none, so an unused vertex does
        // not produce an empty piece.
        for (std::size_t root : pieceOfTriangle)
            pieceOfRoot[root] = 0;
        std::size_t pieceCount = 0;
        // Walking the vertices upwards turns the marks into consecutive numbers: marked roots 0
        // and 4 become pieces 0 and 1.
        for (std::size_t& piece : pieceOfRoot) {
            if (piece != none)
                piece = pieceCount++;
        }
        // A counting sort. Counts are stored one place to the right, so that the running sum turns
        // them into start positions. For triangles in pieces 0, 1, 0 the counts are 0, 2, 1, the
        // offsets 0, 2, 3, and byPiece becomes 0, 2, 1.
        offsets.assign(pieceCount + 1, 0);
        for (std::size_t& piece : pieceOfTriangle) {
            piece = pieceOfRoot[piece];
            ++offsets[piece + 1];
        }
        for (std::size_t p = 1; p <= pieceCount; ++p)
            offsets[p] += offsets[p - 1];
        // The next free place of each bucket, kept apart because offsets is still needed to cut
        // the buckets out. Visiting the triangles upwards keeps each bucket ascending.
        std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
        for (std::size_t t = 0; t < triangleCount; ++t)
            byPiece[fill[pieceOfTriangle[t]]++] = t;
    }

    const std::size_t pieceCount = offsets.empty() ? 0 : offsets.size() - 1;
    // One table shared by all pieces; it works because subMeshFromTriangles sets the entries it
    // used back to -1.
    std::vector<std::int64_t> newIndex(vertexCount, -1);
    std::vector<SubMesh> pieces;
    pieces.reserve(pieceCount);
    std::vector<std::size_t> piece;
    for (std::size_t p = 0; p < pieceCount; ++p) {
        piece.assign(byPiece.begin() + static_cast<std::ptrdiff_t>(offsets[p]),
                     byPiece.begin() + static_cast<std::ptrdiff_t>(offsets[p + 1]));
        pieces.push_back(subMeshFromTriangles(subMesh, piece, newIndex));
    }
    return pieces;
}

// Makes one mesh per connected piece, in sub-mesh order, each with a single sub-mesh and at most
// one material. The new meshes start with a scale of (1, 1, 1) and no file name.
std::vector<Mesh> explodeMesh(const Mesh& mesh)
{
    std::vector<Mesh> result;
    for (const auto& subMesh : mesh.subMeshes) {
        const Material* material = mesh.material(*subMesh);
        for (SubMesh& piece : explodeSubMesh(*subMesh)) {
            Mesh& part = result.emplace_back();
            // The index has to be set before the piece is moved into the part. It refers to the
            // part's own list, where this material is the first entry, not to the source mesh's
            // list.
            if (material)
                piece.materialIndex = part.addMaterial(*material);
            part.addSubMesh(std::move(piece));
        }
    }
    return result;
}

// Works in three stages: assign every part to a target, assemble each target into a new sub-mesh,
// then replace the mesh's lists. Targets keep the order in which their materials first appear.
void Mesh::mergedByMaterial()
{
    sourceName_.clear();
    struct Target
    {
        // Stays -1 for the group without material, which material() answers with null.
        std::int32_t materialIndex = -1;
        bool hasColors = false;
        // Plain pointers into the sub-meshes that this mesh still holds; they must not be used
        // once subMeshes is replaced at the end.
        std::vector<const SubMesh*> parts;
    };

    std::vector<Target> targets;
    Materials newMaterials;
    Target withoutMaterial;

    for (const auto& part : subMeshes) {
        const Material* partMaterial = material(*part);
        Target* target = &withoutMaterial;
        if (partMaterial) {
            // Coloured and uncoloured parts of one material stay apart, so the uncoloured ones are
            // not filled up with white. The group without material is not split this way.
            const bool partHasColors = part->hasVertexColors();
            // Compares with the first material of each group, and that one is kept for the whole
            // group, name included.
            auto found = std::find_if(targets.begin(), targets.end(), [&](const Target& candidate) {
                return candidate.hasColors == partHasColors
                       && newMaterials[static_cast<std::size_t>(candidate.materialIndex)] == *partMaterial;
            });
            if (found == targets.end()) {
                Target created;
                created.materialIndex = static_cast<std::int32_t>(newMaterials.size());
                created.hasColors = partHasColors;
                newMaterials.push_back(*partMaterial);
                targets.push_back(std::move(created));
                // Points into a vector that may move when it grows, so it is good for this
                // iteration only.
                target = &targets.back();
            } else {
                target = &*found;
            }
        }
        target->parts.push_back(part.get());
    }

    // Every attribute that any part brings is given to all vertices of the target: parts without
    // it get computed normals, white colours and (0, 0) texture coordinates.
    auto assemble = [](const Target& target) {
        auto merged = std::make_unique<SubMesh>();
        merged->materialIndex = target.materialIndex;
        Eigen::Index vertexCount = 0;
        std::size_t triangleCount = 0;
        bool anyNormals = false;
        bool anyColors = false;
        for (const SubMesh* part : target.parts) {
            vertexCount += part->vertices.cols();
            triangleCount += part->triangles.size();
            anyNormals = anyNormals || part->hasNormals();
            anyColors = anyColors || part->hasVertexColors();
        }
        merged->vertices.resize(3, vertexCount);
        // Zeros for all vertices up front, so a part without coordinates needs no branch of its
        // own below.
        merged->textureCoordinates = Eigen::Matrix2Xd::Zero(2, vertexCount);
        if (anyNormals)
            merged->normals.resize(3, vertexCount);
        if (anyColors)
            merged->vertexColors.assign(static_cast<std::size_t>(vertexCount), Eigen::Vector4d::Ones());
        merged->triangles.reserve(triangleCount);

        Eigen::Index offset = 0;
        for (const SubMesh* part : target.parts) {
            const Eigen::Index count = part->vertices.cols();
            merged->vertices.middleCols(offset, count) = part->vertices;
            // Takes one column per vertex, even if the array holds more.
            if (part->hasTextureCoordinates())
                merged->textureCoordinates.middleCols(offset, count) = part->textureCoordinates.leftCols(count);
            if (anyNormals) {
                if (part->hasNormals())
                    merged->normals.middleCols(offset, count) = part->normals.leftCols(count);
                else
                    merged->normals.middleCols(offset, count) = computeVertexNormals(*part);
            }
            if (part->hasVertexColors())
                for (Eigen::Index i = 0; i < count; ++i)
                    merged->vertexColors[static_cast<std::size_t>(offset + i)] =
                        part->vertexColors.at(static_cast<std::size_t>(i));
            // Corners count from the part's own first vertex. With 100 vertices already placed,
            // corner 5 becomes 105.
            const auto shift = static_cast<std::uint64_t>(offset);
            for (const Triangle& triangle : part->triangles)
                merged->triangles.push_back({triangle[0] + shift, triangle[1] + shift, triangle[2] + shift});
            offset += count;
        }
        return merged;
    };

    std::vector<std::shared_ptr<const SubMesh>> newSubMeshes;
    newSubMeshes.reserve(targets.size() + 1);
    for (const Target& target : targets)
        newSubMeshes.push_back(assemble(target));
    // Loose vertices without material are dropped unless some part of the group has a triangle.
    // Targets with a material are kept even without triangles.
    const bool keepWithoutMaterial = std::any_of(withoutMaterial.parts.begin(), withoutMaterial.parts.end(),
                                                 [](const SubMesh* part) { return !part->triangles.empty(); });
    if (keepWithoutMaterial)
        newSubMeshes.push_back(assemble(withoutMaterial));

    // Nothing above touched the mesh, so a failure leaves it as it was.
    subMeshes = std::move(newSubMeshes);
    // Belongs with the line above: the new sub-meshes index the new list, so neither may be
    // replaced alone.
    materials = std::move(newMaterials);
    scale_ = Eigen::Vector3d::Ones();
}

// The tolerance is relative: two vertices join when their distance is at most tolerance times the
// smaller of their distances from the origin. With 0.01, (10, 0, 0) and (10.05, 0, 0) join, as
// 0.05 is below 0.1, while (1, 0, 0) and (1.05, 0, 0) stay apart. A vertex at the origin joins
// only exact duplicates. Compares pairs of vertices, so the time grows with the square of their
// number.
SubMesh mergeCloseVertices(const SubMesh& subMesh, double tolerance)
{
    const Eigen::Index n = subMesh.vertices.cols();
    const double toleranceSquared = tolerance * tolerance;
    std::vector<std::uint64_t> target(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> merged(static_cast<std::size_t>(n), 0);
    for (Eigen::Index i = 0; i < n; ++i)
        target[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);

    for (Eigen::Index i = 0; i < n; ++i) {
        // A merged vertex attracts no others, so every target is a survivor: i can no longer be
        // merged once its turn has come, because the inner loop only marks later vertices.
        if (merged[static_cast<std::size_t>(i)])
            continue;
        const Eigen::Vector3d p = subMesh.vertices.col(i);
        const double pSquared = p.squaredNorm();
        for (Eigen::Index j = i + 1; j < n; ++j) {
            const Eigen::Vector3d q = subMesh.vertices.col(j);
            if ((p - q).squaredNorm() <= toleranceSquared * std::min(pSquared, q.squaredNorm())) {
                merged[static_cast<std::size_t>(j)] = 1;
                // A vertex close to several survivors goes to the last of them, since a later
                // match overwrites an earlier one.
                target[static_cast<std::size_t>(j)] = static_cast<std::uint64_t>(i);
            }
        }
    }

    std::vector<Eigen::Index> survivors;
    std::vector<std::uint64_t> newIndex(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!merged[static_cast<std::size_t>(i)]) {
            newIndex[static_cast<std::size_t>(i)] = survivors.size();
            survivors.push_back(i);
        }
    }
    // Can be done in place because a survivor is its own target and keeps its number. With targets
    // 0, 0, 2 the survivors are 0 and 2, and newIndex becomes 0, 0, 1.
    for (Eigen::Index i = 0; i < n; ++i)
        newIndex[static_cast<std::size_t>(i)] = newIndex[target[static_cast<std::size_t>(i)]];

    SubMesh result;
    const auto survivorCount = static_cast<Eigen::Index>(survivors.size());
    result.vertices.resize(3, survivorCount);
    if (subMesh.hasNormals())
        result.normals.resize(3, survivorCount);
    if (subMesh.hasTextureCoordinates())
        result.textureCoordinates.resize(2, survivorCount);
    if (subMesh.hasVertexColors())
        result.vertexColors.resize(survivors.size());
    for (Eigen::Index s = 0; s < survivorCount; ++s) {
        // The survivor's attributes are taken unchanged; nothing is averaged with the vertices
        // merged into it.
        const Eigen::Index from = survivors[static_cast<std::size_t>(s)];
        result.vertices.col(s) = subMesh.vertices.col(from);
        if (subMesh.hasNormals())
            result.normals.col(s) = subMesh.normals.col(from);
        if (subMesh.hasTextureCoordinates())
            result.textureCoordinates.col(s) = subMesh.textureCoordinates.col(from);
        if (subMesh.hasVertexColors())
            result.vertexColors[static_cast<std::size_t>(s)] = subMesh.vertexColors.at(static_cast<std::size_t>(from));
    }
    // The number and order of triangles stay the same, also where two corners of a triangle now
    // name the same vertex.
    result.triangles.reserve(subMesh.triangles.size());
    for (const Triangle& triangle : subMesh.triangles)
        result.triangles.push_back({newIndex[triangle[0]], newIndex[triangle[1]], newIndex[triangle[2]]});
    return result;
}

// Lays all sub-meshes end to end in one, carrying positions and triangles, plus normals under the
// condition below.
SubMesh mergeSubMeshes(const Mesh& mesh)
{
    // Normals are kept only if every sub-mesh has them; unlike mergedByMaterial(), nothing is
    // computed for those without.
    const bool withNormals = mesh.hasNormals();
    Eigen::Index vertexCount = 0;
    std::size_t triangleCount = 0;
    for (const auto& subMesh : mesh.subMeshes) {
        vertexCount += subMesh->vertices.cols();
        triangleCount += subMesh->triangles.size();
    }

    SubMesh result;
    result.vertices.resize(3, vertexCount);
    if (withNormals)
        result.normals.resize(3, vertexCount);
    result.triangles.reserve(triangleCount);
    Eigen::Index offset = 0;
    for (const auto& subMesh : mesh.subMeshes) {
        const Eigen::Index count = subMesh->vertices.cols();
        result.vertices.middleCols(offset, count) = subMesh->vertices;
        if (withNormals)
            result.normals.middleCols(offset, count) = subMesh->normals.leftCols(count);
        // Must be taken before offset moves on, as it counts the vertices of the earlier
        // sub-meshes only.
        const auto shift = static_cast<std::uint64_t>(offset);
        for (const Triangle& triangle : subMesh->triangles)
            result.triangles.push_back({triangle[0] + shift, triangle[1] + shift, triangle[2] + shift});
        offset += count;
    }
    return result;
}

} // namespace rm

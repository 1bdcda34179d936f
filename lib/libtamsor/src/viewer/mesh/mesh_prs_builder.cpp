#include "viewer/mesh/mesh_prs_builder.h"

#include "viewer/mesh/mesh_data_source.h"

#include "log/log.h"

#include "rm/geometry/sub_mesh.h"
#include "rm/util/processors.h"

#include <AIS_InteractiveContext.hxx>
#include <Graphic3d_AspectFillArea3d.hxx>
#include <Graphic3d_AspectLine3d.hxx>
#include <Graphic3d_BSDF.hxx>
#include <Graphic3d_Group.hxx>
#include <MeshVS_Drawer.hxx>
#include <MeshVS_DrawerAttribute.hxx>
#include <OSD_Parallel.hxx>
#include <Prs3d_Presentation.hxx>
#include <Select3D_SensitiveBox.hxx>
#include <SelectMgr_SensitiveEntity.hxx>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

namespace tamsor {

namespace {

// Also draw the non-feature edges in the edges-only modes (a key of our own; nothing sets it).
constexpr auto kDrawOtherEdges = MeshVS_DrawerAttribute(80);
constexpr double kSmallestNormal = DBL_MIN;

bool sameColour(const std::array<double, 4>& a, const std::array<double, 4>& b)
{
    double distance = 0, lengthA = 0, lengthB = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        distance += (a[i] - b[i]) * (a[i] - b[i]);
        lengthA += a[i] * a[i];
        lengthB += b[i] * b[i];
    }
    return distance <= 1e-24 * std::min(lengthA, lengthB);
}

bool colourBefore(const std::array<double, 4>& a, const std::array<double, 4>& b)
{
    return !sameColour(a, b) && a < b;
}

// The group of that colour, made (in its place in the order) when there is none yet.
std::size_t groupOf(std::vector<MeshArrays::ColorGroup>& groups, const std::array<double, 4>& colour)
{
    const auto begin = std::lower_bound(
        groups.begin(), groups.end(), colour,
        [](const MeshArrays::ColorGroup& g, const std::array<double, 4>& c) { return colourBefore(g.colour, c); });
    auto it = begin;
    if (it == groups.end() || !sameColour(it->colour, colour))
        it = groups.insert(begin, MeshArrays::ColorGroup{colour, {}});
    return std::size_t(it - groups.begin());
}

float clampCoordinate(double value)
{
    return float(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}

// acos(cosine) > 60 degrees, with acos only where the answer is that close.
bool foldedOverSixty(double cosine)
{
    if (cosine < 0.5 - 1e-9)
        return true;
    if (cosine > 0.5 + 1e-9)
        return false;
    return std::acos(cosine) > M_PI / 3.0;
}

// The corners of one element of a data source's parts.
struct Corners
{
    const rm::SubMesh* subMesh = nullptr;
    std::int32_t nodeOffset = 0;
    const rm::Triangle* triangle = nullptr;
};

// The element identifiers of the parts, in order, as corners to read.
class ElementIndex
{
public:
    explicit ElementIndex(std::vector<AbstractDataSource::Part> parts) : m_parts(std::move(parts))
    {
        for (const AbstractDataSource::Part& part : m_parts) {
            m_nodes = std::max(m_nodes, std::size_t(part.nodeOffset) + part.subMesh->vertexCount());
            m_elements = std::max(m_elements, std::size_t(part.elementOffset) + part.subMesh->triangles.size());
        }
    }

    const std::vector<AbstractDataSource::Part>& parts() const { return m_parts; }
    std::size_t nodes() const { return m_nodes; }
    std::size_t elements() const { return m_elements; }

    // Faces given by index (element identifier - 1), in any order: their part by bisection.
    Corners corners(std::int32_t face) const
    {
        const auto it = std::upper_bound(
            m_parts.begin(), m_parts.end(), face,
            [](std::int32_t f, const AbstractDataSource::Part& part) { return f < part.elementOffset; });
        const AbstractDataSource::Part& part = *(it - 1);
        return {part.subMesh, part.nodeOffset, &part.subMesh->triangles[std::size_t(face - part.elementOffset)]};
    }

private:
    std::vector<AbstractDataSource::Part> m_parts;
    std::size_t m_nodes = 0;
    std::size_t m_elements = 0;
};

// Visits faces given by index in ascending order, as groups hold them, with their corners.
template <typename Visit>
void forEachFace(const ElementIndex& index, const std::vector<std::int32_t>& faces, Visit&& visit)
{
    const std::vector<AbstractDataSource::Part>& parts = index.parts();
    std::size_t p = 0;
    for (const std::int32_t face : faces) {
        // Parts without faces start where the next one does, and are passed.
        while (p + 1 < parts.size() && face >= parts[p + 1].elementOffset)
            ++p;
        const AbstractDataSource::Part& part = parts[p];
        visit(Corners{part.subMesh, part.nodeOffset, &part.subMesh->triangles[std::size_t(face - part.elementOffset)]});
    }
}

// Visits the faces from first up to (not including) last, with their index and corners.
template <typename Visit>
void forEachFaceIn(const ElementIndex& index, std::int32_t first, std::int32_t last, Visit&& visit)
{
    const std::vector<AbstractDataSource::Part>& parts = index.parts();
    for (std::size_t p = 0; p < parts.size() && first < last; ++p) {
        const AbstractDataSource::Part& part = parts[p];
        const auto end = part.elementOffset + std::int32_t(part.subMesh->triangles.size());
        for (; first < std::min(last, end); ++first)
            if (first >= part.elementOffset)
                visit(first, Corners{part.subMesh, part.nodeOffset,
                                     &part.subMesh->triangles[std::size_t(first - part.elementOffset)]});
    }
}

// Runs work(first, last) over consecutive ranges of [0, count) on the library's threads, in pieces
// big enough to be worth a thread.
template <typename Work>
void inPieces(std::size_t count, Work&& work)
{
    constexpr std::size_t kSmallest = 65536;
    const auto pieces =
        int(std::clamp<std::size_t>(count / kSmallest, 1, std::max<std::size_t>(1, rm::usableProcessors())));
    OSD_Parallel::For(
        0, pieces,
        [&](int piece) {
            work(count * std::size_t(piece) / std::size_t(pieces),
                 count * std::size_t(piece + 1) / std::size_t(pieces));
        },
        pieces == 1);
}

Eigen::Vector3d faceNormalOf(const Corners& corners)
{
    const Eigen::Matrix3Xd& v = corners.subMesh->vertices;
    const Eigen::Vector3d a = v.col(Eigen::Index((*corners.triangle)[0]));
    const Eigen::Vector3d b = v.col(Eigen::Index((*corners.triangle)[1]));
    const Eigen::Vector3d c = v.col(Eigen::Index((*corners.triangle)[2]));
    const Eigen::Vector3d n = (b - a).cross(c - a);
    const double length = n.squaredNorm();
    return length > kSmallestNormal ? Eigen::Vector3d(n / std::sqrt(length)) : Eigen::Vector3d::Zero();
}

// Corner normals this close to their face's normal light the face as the face's own normal does.
constexpr double kFacetCosine = 0.99999;

// Whether every corner normal of every face with an area points its face's way.
bool hasFlatNormals(const ElementIndex& index)
{
    for (const AbstractDataSource::Part& part : index.parts()) {
        for (const rm::Triangle& triangle : part.subMesh->triangles) {
            const Eigen::Vector3d face = faceNormalOf(Corners{part.subMesh, part.nodeOffset, &triangle});
            if (face.squaredNorm() <= kSmallestNormal)
                continue; // no area, nothing to light
            for (const std::uint64_t vertex : triangle) {
                const Eigen::Vector3d n = part.subMesh->normals.col(Eigen::Index(vertex));
                const double length = n.squaredNorm();
                if (length <= kSmallestNormal || face.dot(n) < kFacetCosine * std::sqrt(length))
                    return false;
            }
        }
    }
    return true;
}

// Writes the vertices of a triangle array in place: position, normalised normal (a zero one
// becomes +z), texture coordinates.
class VertexWriter
{
public:
    VertexWriter(Graphic3d_Buffer& buffer, bool normals, bool texels)
    {
        Standard_Integer at = 0;
        m_positions = buffer.ChangeAttributeData(Graphic3d_TOA_POS, at, m_positionStride);
        if (normals)
            m_normals = buffer.ChangeAttributeData(Graphic3d_TOA_NORM, at, m_normalStride);
        if (texels)
            m_texels = buffer.ChangeAttributeData(Graphic3d_TOA_UV, at, m_texelStride);
    }

    void position(Standard_Integer vertex, float x, float y, float z)
    {
        auto* p = reinterpret_cast<float*>(m_positions + m_positionStride * std::size_t(vertex));
        p[0] = x;
        p[1] = y;
        p[2] = z;
    }

    void normal(Standard_Integer vertex, const Eigen::Vector3d& normal)
    {
        const double length = normal.squaredNorm();
        const Eigen::Vector3d n =
            length <= kSmallestNormal ? Eigen::Vector3d(0, 0, 1) : Eigen::Vector3d(normal / std::sqrt(length));
        auto* p = reinterpret_cast<float*>(m_normals + m_normalStride * std::size_t(vertex));
        p[0] = float(n.x());
        p[1] = float(n.y());
        p[2] = float(n.z());
    }

    void texel(Standard_Integer vertex, float u, float v)
    {
        auto* p = reinterpret_cast<float*>(m_texels + m_texelStride * std::size_t(vertex));
        p[0] = u;
        p[1] = v;
    }

    // Adds the box of the vertices from first up to (not including) last.
    void addBounds(Graphic3d_BndBox4f& bounds, Standard_Integer first, Standard_Integer last) const
    {
        for (Standard_Integer vertex = first; vertex < last; ++vertex) {
            const auto* p = reinterpret_cast<const float*>(m_positions + m_positionStride * std::size_t(vertex));
            bounds.Add(Graphic3d_Vec4(p[0], p[1], p[2], 1.0f));
        }
    }

private:
    Standard_Byte* m_positions = nullptr;
    Standard_Byte* m_normals = nullptr;
    Standard_Byte* m_texels = nullptr;
    Standard_Size m_positionStride = 0;
    Standard_Size m_normalStride = 0;
    Standard_Size m_texelStride = 0;
};

// Writes a sub-mesh's vertex at a vertex of the array: its position, and its stored normal and
// texture coordinates where the array has them.
void writeVertex(VertexWriter& writer, const rm::SubMesh& subMesh, std::size_t vertex, Standard_Integer at,
                 bool normals, bool texels)
{
    const auto column = Eigen::Index(vertex);
    writer.position(at, clampCoordinate(subMesh.vertices(0, column)), clampCoordinate(subMesh.vertices(1, column)),
                    clampCoordinate(subMesh.vertices(2, column)));
    if (normals)
        writer.normal(at, column < subMesh.normals.cols() ? Eigen::Vector3d(subMesh.normals.col(column))
                                                          : Eigen::Vector3d::Zero());
    if (texels) {
        const bool has = column < subMesh.textureCoordinates.cols();
        writer.texel(at, has ? float(subMesh.textureCoordinates(0, column)) : 0.0f,
                     has ? float(subMesh.textureCoordinates(1, column)) : 0.0f);
    }
}

// Which edges of each element are feature edges (bit j: the edge from node j + 1 to the next),
// by element index.
struct EdgeFeatures
{
    int elements = 0;
    std::vector<std::uint8_t> flags;
};

// Arrays are built on any thread (the editor's view prepares large meshes on threads of their
// own): the caches below are only touched under this lock, and never while building.
std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Feature edges depend on the mesh alone, so builders of one mesh in any colour share them;
// entries expire with their last user.
std::map<const void*, std::weak_ptr<const EdgeFeatures>>& featureCache()
{
    static std::map<const void*, std::weak_ptr<const EdgeFeatures>> cache;
    return cache;
}

std::shared_ptr<const EdgeFeatures> edgeFeatures(const AbstractDataSource& source, const ElementIndex& index,
                                                 const void* cacheKey)
{
    const int elements = int(index.elements());
    if (cacheKey) {
        const std::lock_guard lock(cacheMutex());
        auto& cache = featureCache();
        if (auto it = cache.find(cacheKey); it != cache.end()) {
            if (auto shared = it->second.lock(); shared && shared->elements == elements)
                return shared;
        }
    }
    auto features = std::make_shared<EdgeFeatures>();
    features->elements = elements;
    features->flags.assign(std::size_t(elements), 0);
    // Face normals, each computed the first time an edge needs it.
    std::vector<Eigen::Vector3d> normals(std::size_t(elements), Eigen::Vector3d::Zero());
    std::vector<bool> computed(std::size_t(elements), false);
    auto faceNormal = [&](int face) -> const Eigen::Vector3d& {
        static const Eigen::Vector3d zero = Eigen::Vector3d::Zero();
        if (face < 1 || face > elements) {
            TAMSOR_LOG(warning) << "Element at face index " << face << " higher than max face index " << elements;
            return zero;
        }
        const auto at = std::size_t(face - 1);
        if (!computed[at]) {
            normals[at] = faceNormalOf(index.corners(face - 1));
            computed[at] = true;
        }
        return normals[at];
    };
    AbstractDataSource::ElementEdgeFaces edges;
    for (int face = 1; face <= elements; ++face) {
        if (!source.GetElementEdgeFaces(face, edges))
            continue;
        std::uint8_t flags = 0;
        for (int j = 0; j < 3; ++j) {
            const auto [first, second] = edges[std::size_t(j)];
            bool feature = true;
            if (first >= 1 && second >= 1) {
                const Eigen::Vector3d& a = faceNormal(first);
                const Eigen::Vector3d& b = faceNormal(second);
                if (a.squaredNorm() <= kSmallestNormal || b.squaredNorm() <= kSmallestNormal)
                    feature = false;
                else
                    feature = foldedOverSixty(std::clamp(a.dot(b), -1.0, 1.0));
            }
            if (feature)
                flags |= std::uint8_t(1u << j);
        }
        features->flags[std::size_t(face - 1)] = flags;
    }
    if (cacheKey) {
        const std::lock_guard lock(cacheMutex());
        auto& cache = featureCache();
        cache[cacheKey] = features;
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.expired() ? cache.erase(it) : std::next(it);
    }
    return features;
}

// Fills the segment arrays of the faces: with features, the feature edges and, for a mesh small
// enough to draw them, the others; without, every edge among the others.
void buildEdges(MeshArrays& arrays, const ElementIndex& index, const std::shared_ptr<const EdgeFeatures>& features)
{
    const bool keepOthers = !features || arrays.triangleCount < largeMeshTriangles;
    std::size_t featureCount = 0;
    std::size_t otherCount = 0;
    for (const MeshArrays::ColorGroup& group : arrays.groups) {
        for (const std::int32_t face : group.faces) {
            const int flagged = features ? std::popcount(features->flags[std::size_t(face)]) : 0;
            featureCount += std::size_t(flagged);
            otherCount += std::size_t(3 - flagged);
        }
    }
    arrays.featureEdges = new Graphic3d_ArrayOfSegments(Standard_Integer(2 * featureCount));
    arrays.otherEdges = new Graphic3d_ArrayOfSegments(Standard_Integer(keepOthers ? 2 * otherCount : 0));
    // In the faces' order of drawing: group by group.
    for (const MeshArrays::ColorGroup& group : arrays.groups) {
        std::size_t at = 0;
        forEachFace(index, group.faces, [&](const Corners& corners) {
            const std::int32_t face = group.faces[at++];
            const std::uint8_t flags = features ? features->flags[std::size_t(face)] : 0;
            for (int j = 0; j < 3; ++j) {
                const bool feature = (flags >> j & 1u) != 0;
                if (!feature && !keepOthers)
                    continue;
                const opencascade::handle<Graphic3d_ArrayOfSegments>& edges =
                    feature ? arrays.featureEdges : arrays.otherEdges;
                for (const int corner : {j, (j + 1) % 3}) {
                    const auto vertex = Eigen::Index((*corners.triangle)[std::size_t(corner)]);
                    edges->AddVertex(clampCoordinate(corners.subMesh->vertices(0, vertex)),
                                     clampCoordinate(corners.subMesh->vertices(1, vertex)),
                                     clampCoordinate(corners.subMesh->vertices(2, vertex)));
                }
            }
        });
    }
    arrays.edgeFeatures = features;
}

// Arrays shared between builders of the same mesh and colour; entries expire with their last user.
struct CacheKey
{
    const void* mesh;
    bool colourSet;
    std::array<double, 4> colour;
    bool shading;
    bool reflection;
    bool operator<(const CacheKey& other) const
    {
        return std::tie(mesh, colourSet, colour, shading, reflection)
               < std::tie(other.mesh, other.colourSet, other.colour, other.shading, other.reflection);
    }
};

std::map<CacheKey, std::weak_ptr<const MeshArrays>>& arrayCache()
{
    static std::map<CacheKey, std::weak_ptr<const MeshArrays>> cache;
    return cache;
}

} // namespace

MeshPrsBuilder::MeshPrsBuilder(const opencascade::handle<MeshVS_Mesh>& parent)
    : MeshVS_PrsBuilder(parent, MeshVS_DMF_OCCMask, parent->GetDataSource(), -1, MeshVS_BP_User)
{
    SetExcluding(true);
}

void MeshPrsBuilder::setOverrideColor(const ColourRecord& colour)
{
    m_colour = colour;
    m_built = false;
}

std::size_t MeshPrsBuilder::addFaceToGroup(std::vector<MeshArrays::ColorGroup>& groups, std::int32_t faceIndex,
                                           const std::array<double, 4>& colour)
{
    const std::size_t group = groupOf(groups, colour);
    groups[group].faces.push_back(faceIndex);
    return group;
}

std::shared_ptr<MeshArrays> MeshPrsBuilder::buildFaces(const AbstractDataSource& source, bool lit) const
{
    auto arrays = std::make_shared<MeshArrays>();
    const ElementIndex index(source.parts());

    // Faces by colour: the override colour, else each face's first vertex's colour, else the
    // builder's. A part without vertex colours has one colour for all its faces.
    for (const AbstractDataSource::Part& part : index.parts()) {
        const auto& triangles = part.subMesh->triangles;
        if (triangles.empty())
            continue;
        auto colourOf = [&](std::uint64_t vertex) {
            std::array<double, 4> colour = m_colour.rgba;
            if (!m_colour.set && !source.GetNodeColor(part.nodeOffset + int(vertex) + 1, colour))
                colour = m_colour.rgba;
            return colour;
        };
        if (m_colour.set || !part.subMesh->hasVertexColors()) {
            std::vector<std::int32_t>& faces = arrays->groups[groupOf(arrays->groups, colourOf(0))].faces;
            faces.reserve(faces.size() + triangles.size());
            for (std::size_t t = 0; t < triangles.size(); ++t)
                faces.push_back(part.elementOffset + std::int32_t(t));
        } else {
            for (std::size_t t = 0; t < triangles.size(); ++t)
                addFaceToGroup(arrays->groups, part.elementOffset + std::int32_t(t), colourOf(triangles[t][0]));
        }
    }
    for (const MeshArrays::ColorGroup& group : arrays->groups) {
        arrays->groupTransparency = std::max(arrays->groupTransparency, 1.0 - group.colour[3]);
        arrays->triangleCount += group.faces.size();
    }

    // A triangle array per group over the vertices its faces use, each with its stored normal
    // where the reflection is on. A mesh without normals to store (or without reflection) is lit
    // through the planes of its faces, and so is a flat one, whose every corner normal is its
    // face's own (as most exported CAD meshes are), when its faces have corners of their own:
    // their corners are then shared by position, a fraction of the vertices to draw.
    const bool storedNormals =
        lit && std::all_of(index.parts().begin(), index.parts().end(), [](const AbstractDataSource::Part& part) {
            return part.subMesh->vertexCount() == 0
                   || std::size_t(part.subMesh->normals.cols()) == part.subMesh->vertexCount();
        });
    const bool textured = !m_textureSet.IsNull();
    const bool sharePositions =
        storedNormals && !textured && index.nodes() >= arrays->triangleCount && hasFlatNormals(index);
    const bool reflection = storedNormals && !sharePositions;
    arrays->facetNormals = !reflection;
    int flags = Graphic3d_ArrayFlags_None;
    if (reflection)
        flags |= Graphic3d_ArrayFlags_VertexNormal;
    if (textured)
        flags |= Graphic3d_ArrayFlags_VertexTexel;
    if (arrays->groups.size() == 1 && !sharePositions) {
        // Every face in one group (the common case): its vertices are the mesh's, in their order,
        // written in pieces on several threads for a large mesh.
        const std::size_t faces = arrays->groups.front().faces.size();
        opencascade::handle<Graphic3d_ArrayOfTriangles> triangles = new Graphic3d_ArrayOfTriangles(
            Standard_Integer(index.nodes()), Standard_Integer(3 * faces), Graphic3d_ArrayFlags(flags));
        VertexWriter writer(*triangles->Attributes(), reflection, textured);
        const std::vector<AbstractDataSource::Part>& parts = index.parts();
        std::mutex boundsMutex;
        inPieces(index.nodes(), [&](std::size_t first, std::size_t last) {
            for (const AbstractDataSource::Part& part : parts) {
                const std::size_t begin = std::max(first, std::size_t(part.nodeOffset));
                const std::size_t end = std::min(last, std::size_t(part.nodeOffset) + part.subMesh->vertexCount());
                for (std::size_t node = begin; node < end; ++node)
                    writeVertex(writer, *part.subMesh, node - std::size_t(part.nodeOffset), Standard_Integer(node),
                                reflection, textured);
            }
            Graphic3d_BndBox4f box;
            writer.addBounds(box, Standard_Integer(first), Standard_Integer(last));
            const std::lock_guard lock(boundsMutex);
            if (box.IsValid())
                arrays->bounds.Combine(box);
        });
        Graphic3d_IndexBuffer& indices = *triangles->Indices();
        inPieces(faces, [&](std::size_t first, std::size_t last) {
            forEachFaceIn(index, std::int32_t(first), std::int32_t(last),
                          [&](std::int32_t face, const Corners& corners) {
                              for (std::size_t corner = 0; corner < 3; ++corner)
                                  indices.SetIndex(3 * face + Standard_Integer(corner),
                                                   corners.nodeOffset + Standard_Integer((*corners.triangle)[corner]));
                          });
        });
        triangles->Attributes()->NbElements = Standard_Integer(index.nodes());
        indices.NbElements = Standard_Integer(3 * faces);
        arrays->triangles.push_back(triangles);
        return arrays;
    }

    // Per group, its vertices in the order its faces first use them: whose group each vertex (a
    // mesh node, or the first node at its position) is in, and the group's vertex for it.
    struct UsedVertex
    {
        const rm::SubMesh* subMesh;
        std::int32_t nodeOffset;
        std::size_t vertex;
    };
    const std::vector<int> byPosition = sharePositions ? nodesByPosition(index.parts()) : std::vector<int>();
    auto keyOf = [&byPosition](std::size_t node) {
        return byPosition.empty() ? node : std::size_t(byPosition[node] - 1);
    };
    std::vector<std::uint32_t> owner(index.nodes(), 0);
    std::vector<Standard_Integer> slot(index.nodes(), 0);
    std::vector<UsedVertex> used;
    for (std::size_t g = 0; g < arrays->groups.size(); ++g) {
        const std::vector<std::int32_t>& faces = arrays->groups[g].faces;
        const auto mark = std::uint32_t(g + 1);
        used.clear();
        forEachFace(index, faces, [&](const Corners& corners) {
            for (const std::uint64_t vertex : *corners.triangle) {
                const std::size_t key = keyOf(std::size_t(corners.nodeOffset) + std::size_t(vertex));
                if (owner[key] != mark) {
                    owner[key] = mark;
                    slot[key] = Standard_Integer(used.size());
                    used.push_back({corners.subMesh, corners.nodeOffset, std::size_t(vertex)});
                }
            }
        });
        const auto vertexCount = Standard_Integer(used.size());
        opencascade::handle<Graphic3d_ArrayOfTriangles> triangles = new Graphic3d_ArrayOfTriangles(
            vertexCount, Standard_Integer(3 * faces.size()), Graphic3d_ArrayFlags(flags));
        VertexWriter writer(*triangles->Attributes(), reflection, textured);
        for (Standard_Integer at = 0; at < vertexCount; ++at) {
            const UsedVertex& v = used[std::size_t(at)];
            writeVertex(writer, *v.subMesh, v.vertex, at, reflection, textured);
        }
        Graphic3d_IndexBuffer& indices = *triangles->Indices();
        Standard_Integer edge = 0;
        forEachFace(index, faces, [&](const Corners& corners) {
            for (const std::uint64_t vertex : *corners.triangle)
                indices.SetIndex(edge++, slot[keyOf(std::size_t(corners.nodeOffset) + std::size_t(vertex))]);
        });
        triangles->Attributes()->NbElements = vertexCount;
        indices.NbElements = edge;
        writer.addBounds(arrays->bounds, 0, vertexCount);
        arrays->triangles.push_back(triangles);
    }
    return arrays;
}

std::shared_ptr<const MeshArrays> MeshPrsBuilder::buildArrays(bool shading) const
{
    const auto source = opencascade::handle<AbstractDataSource>::DownCast(GetDataSource());
    if (source.IsNull())
        return std::make_shared<MeshArrays>();
    Standard_Boolean reflection = false;
    if (!GetDrawer().IsNull())
        GetDrawer()->GetBoolean(MeshVS_DA_Reflection, reflection);
    std::shared_ptr<MeshArrays> arrays = buildFaces(*source, reflection);
    const ElementIndex index(source->parts());
    // Feature edges are only told apart in shading builds.
    buildEdges(*arrays, index, shading ? edgeFeatures(*source, index, m_cacheKey) : nullptr);
    return arrays;
}

std::shared_ptr<const MeshArrays> MeshPrsBuilder::withEdges(const std::shared_ptr<const MeshArrays>& faces) const
{
    auto arrays = std::make_shared<MeshArrays>(*faces);
    const auto source = opencascade::handle<AbstractDataSource>::DownCast(GetDataSource());
    if (source.IsNull())
        return arrays;
    const ElementIndex index(source->parts());
    buildEdges(*arrays, index, edgeFeatures(*source, index, m_cacheKey));
    return arrays;
}

void MeshPrsBuilder::setArrays(std::shared_ptr<const MeshArrays> arrays)
{
    m_arrays = std::move(arrays);
    m_built = true;
}

void MeshPrsBuilder::ensureArrays(bool shading) const
{
    if (m_built)
        return;
    const opencascade::handle<MeshVS_Drawer> drawer = GetDrawer();
    Standard_Boolean reflection = false;
    if (!drawer.IsNull())
        drawer->GetBoolean(MeshVS_DA_Reflection, reflection);
    const CacheKey key{m_cacheKey, m_colour.set, m_colour.rgba, shading, bool(reflection)};
    std::shared_ptr<const MeshArrays> shared;
    if (m_cacheKey) {
        {
            const std::lock_guard lock(cacheMutex());
            auto& cache = arrayCache();
            if (auto it = cache.find(key); it != cache.end())
                shared = it->second.lock();
        }
        if (!shared) {
            shared = buildArrays(shading);
            const std::lock_guard lock(cacheMutex());
            auto& cache = arrayCache();
            cache[key] = shared;
            // Forget expired entries now and then so the map does not grow with dead meshes.
            for (auto it = cache.begin(); it != cache.end();)
                it = it->second.expired() ? cache.erase(it) : std::next(it);
        }
    } else {
        shared = buildArrays(shading);
    }
    m_arrays = std::move(shared);
    m_built = true;
}

bool MeshPrsBuilder::laterBuilderDraws(Standard_Integer displayMode) const
{
    if (myParentMesh == nullptr)
        return false;
    bool later = false;
    for (Standard_Integer i = 1; i <= myParentMesh->GetBuildersCount(); ++i) {
        const opencascade::handle<MeshVS_PrsBuilder> builder = myParentMesh->GetBuilder(i);
        if (builder.get() == this)
            later = true;
        else if (later && !builder.IsNull() && builder->TestFlags(displayMode))
            return true;
    }
    return false;
}

void MeshPrsBuilder::prepareFaces()
{
    const auto source = opencascade::handle<AbstractDataSource>::DownCast(GetDataSource());
    Standard_Boolean reflection = false;
    if (!GetDrawer().IsNull())
        GetDrawer()->GetBoolean(MeshVS_DA_Reflection, reflection);
    m_arrays = source.IsNull() ? std::make_shared<MeshArrays>() : buildFaces(*source, reflection);
    m_built = true;
}

void MeshPrsBuilder::Build(const opencascade::handle<Prs3d_Presentation>& Prs, const TColStd_PackedMapOfInteger& IDs,
                           TColStd_PackedMapOfInteger& IDsToExclude, const Standard_Boolean IsElement,
                           const Standard_Integer DisplayMode) const
{
    const opencascade::handle<MeshVS_Drawer> drawer = GetDrawer();
    if (drawer.IsNull())
        return;
    // The whole mesh is drawn at once, so builders after this one leave every identifier handed in
    // out. When none of them draws the mode (the highlighter draws selections only) the sets are
    // left as they are: for a large mesh they hold millions of identifiers at each computation.
    // The mesh presentation asks each builder twice, for its nodes and then for its elements; only
    // the second call draws, or every triangle and edge would be drawn twice a frame (and a
    // transparent mesh blended over itself).
    if (laterBuilderDraws(DisplayMode))
        IDsToExclude.Unite(IDs);
    if (!IsElement)
        return;

    const int mode = DisplayMode & GetFlags() & 3;
    const bool shading = mode == 2;
    ensureArrays(shading);
    const MeshArrays& arrays = *m_arrays;

    Standard_Boolean reflection = false;
    drawer->GetBoolean(MeshVS_DA_Reflection, reflection);
    Graphic3d_MaterialAspect material;
    drawer->GetMaterial(MeshVS_DA_FrontMaterial, material);
    if (!reflection) {
        material.SetAmbientColor(Quantity_NOC_BLACK);
        material.SetDiffuseColor(Quantity_NOC_BLACK);
        material.SetSpecularColor(Quantity_NOC_BLACK);
        material.SetEmissiveColor(Quantity_NOC_BLACK);
    }

    Quantity_Color edgeColour(Quantity_NameOfColor(503));
    drawer->GetColor(MeshVS_DA_EdgeColor, edgeColour);
    Standard_Real edgeWidth = 1.0;
    drawer->GetDouble(MeshVS_DA_EdgeWidth, edgeWidth);
    Standard_Integer edgeType = Aspect_TOL_SOLID;
    drawer->GetInteger(MeshVS_DA_EdgeType, edgeType);
    Standard_Boolean showEdges = true;
    drawer->GetBoolean(MeshVS_DA_ShowEdges, showEdges);
    Standard_Boolean drawOtherEdges = true;
    drawer->GetBoolean(kDrawOtherEdges, drawOtherEdges);
    // Every edge of a large mesh, drawn as lines, costs more than its faces and hides them under
    // one colour: where its feature edges are known, they are its edges (and its highlight, which
    // is drawn in the edges mode or as the selection's lines).
    const bool outlineOnly = arrays.triangleCount >= largeMeshTriangles && arrays.edgeFeatures;
    const bool drawEdges = showEdges || mode == 1;

    opencascade::handle<Graphic3d_AspectLine3d> lineAspect =
        new Graphic3d_AspectLine3d(edgeColour, Aspect_TypeOfLine(edgeType), edgeWidth);

    // Every array lies within the box of all vertices, known since the arrays were built.
    auto addArray = [&arrays](const opencascade::handle<Graphic3d_Group>& group,
                              const opencascade::handle<Graphic3d_ArrayOfPrimitives>& array) {
        if (array.IsNull() || array->VertexNumber() == 0)
            return;
        group->AddPrimitiveArray(array, Standard_False);
        if (arrays.bounds.IsValid())
            group->ChangeBoundingBox().Combine(arrays.bounds);
    };

    if ((DisplayMode & (MeshVS_DMF_SelectionPrs | MeshVS_DMF_HilightPrs)) != 0) {
        const opencascade::handle<Graphic3d_Group> group = Prs->NewGroup();
        if ((DisplayMode & MeshVS_DMF_HilightPrs) != 0) {
            // Alice blue; the colour's alpha stays.
            lineAspect->SetColor(Quantity_Color(Quantity_NameOfColor(3)));
        }
        group->SetPrimitivesAspect(lineAspect);
        addArray(group, arrays.featureEdges);
        if (!outlineOnly)
            addArray(group, arrays.otherEdges);
        return;
    }

    if (shading) {
        opencascade::handle<Graphic3d_AspectFillArea3d> fill = new Graphic3d_AspectFillArea3d(
            Aspect_IS_SOLID, Quantity_Color(m_colour.rgba[0], m_colour.rgba[1], m_colour.rgba[2], Quantity_TOC_RGB),
            edgeColour, Aspect_TypeOfLine(edgeType), edgeWidth, material, material);
        if (!m_textureSet.IsNull()) {
            fill->SetTextureSet(m_textureSet);
            fill->SetTextureMapOn();
        }
        fill->SetEdgeOff();
        fill->SetDistinguishOff();

        const opencascade::handle<Graphic3d_Group> group = Prs->CurrentGroup();
        Standard_Boolean closed = false;
        drawer->GetBoolean(MeshVS_DA_SupressBackFaces, closed);
        group->SetClosed(closed);
        group->SetGroupPrimitivesAspect(fill);
        for (std::size_t g = 0; g < arrays.groups.size(); ++g) {
            const std::array<double, 4>& c = arrays.groups[g].colour;
            const double alpha = std::min(1.0 - double(material.Transparency()), c[3]);
            opencascade::handle<Graphic3d_AspectFillArea3d> aspect = new Graphic3d_AspectFillArea3d(*fill);
            const Quantity_ColorRGBA rgba{float(c[0]), float(c[1]), float(c[2]), float(alpha)};
            aspect->SetInteriorColor(rgba);
            aspect->SetBackInteriorColor(rgba);
            Graphic3d_MaterialAspect groupMaterial = material;
            const Quantity_Color rgb(c[0], c[1], c[2], Quantity_TOC_RGB);
            groupMaterial.SetDiffuseColor(rgb);
            groupMaterial.SetBSDF(Graphic3d_BSDF::CreateDiffuse(Graphic3d_Vec3(float(c[0]), float(c[1]), float(c[2]))));
            groupMaterial.SetTransparency(float(1.0 - alpha));
            aspect->SetFrontMaterial(groupMaterial);
            if (arrays.facetNormals)
                aspect->SetShadingModel(Graphic3d_TypeOfShadingModel_PhongFacet);
            group->SetPrimitivesAspect(aspect);
            addArray(group, arrays.triangles[g]);
        }
    }

    if (drawEdges) {
        const opencascade::handle<Graphic3d_Group> group = Prs->NewGroup();
        group->SetPrimitivesAspect(lineAspect);
        addArray(group, arrays.featureEdges);
        if (!shading && drawOtherEdges && !outlineOnly)
            addArray(group, arrays.otherEdges);
    }
}

} // namespace tamsor

void MeshVS_RmMesh::SetColor(const Quantity_Color& colour)
{
    AIS_InteractiveObject::SetColor(colour);
    if (const opencascade::handle<tamsor::MeshPrsBuilder> builder = drawingBuilder()) {
        tamsor::ColourRecord record;
        record.set = true;
        record.rgba = {colour.Red(), colour.Green(), colour.Blue(), 1.0};
        builder->setOverrideColor(record);
    }
    if (HasInteractiveContext())
        GetContext()->RecomputePrsOnly(this, false, false);
}

void MeshVS_RmMesh::SetTransparency(const Standard_Real value)
{
    Graphic3d_MaterialAspect material;
    GetDrawer()->GetMaterial(MeshVS_DA_FrontMaterial, material);
    m_savedTransparency = material.Transparency();
    material.SetTransparency(float(value));
    GetDrawer()->SetMaterial(MeshVS_DA_FrontMaterial, material);
}

Standard_Real MeshVS_RmMesh::Transparency() const
{
    Graphic3d_MaterialAspect material;
    if (!GetDrawer().IsNull())
        GetDrawer()->GetMaterial(MeshVS_DA_FrontMaterial, material);
    double transparency = material.Transparency();
    for (int i = 1; i <= GetBuildersCount(); ++i) {
        const auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(GetBuilder(i));
        if (!builder.IsNull() && builder->arrays())
            transparency = std::max(transparency, builder->arrays()->groupTransparency);
    }
    return transparency <= 0.005 ? 0.0 : transparency;
}

void MeshVS_RmMesh::UnsetTransparency()
{
    Graphic3d_MaterialAspect material;
    GetDrawer()->GetMaterial(MeshVS_DA_FrontMaterial, material);
    material.SetTransparency(float(m_savedTransparency));
    GetDrawer()->SetMaterial(MeshVS_DA_FrontMaterial, material);
}

opencascade::handle<tamsor::MeshPrsBuilder> MeshVS_RmMesh::drawingBuilder() const
{
    for (Standard_Integer i = 1; i <= GetBuildersCount(); ++i)
        if (auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(GetBuilder(i)))
            return builder;
    return {};
}

const opencascade::handle<SelectMgr_EntityOwner>& MeshVS_RmMesh::wholeMeshOwner()
{
    // The owner the mesh presentation highlights the whole mesh through.
    if (myWholeMeshOwner.IsNull())
        myWholeMeshOwner = new SelectMgr_EntityOwner(this);
    return myWholeMeshOwner;
}

void MeshVS_RmMesh::prepareFaces()
{
    const opencascade::handle<tamsor::MeshPrsBuilder> builder = drawingBuilder();
    if (builder.IsNull())
        return;
    builder->prepareFaces();
    m_preparedFaces = builder->arrays();
    wholeMeshOwner();
    m_waitsForRemainder = true;
}

MeshVS_RmMesh::Remainder MeshVS_RmMesh::prepareRemainder()
{
    Remainder remainder;
    const opencascade::handle<tamsor::MeshPrsBuilder> builder = drawingBuilder();
    if (builder.IsNull() || !m_preparedFaces)
        return remainder;
    remainder.arrays = builder->withEdges(m_preparedFaces);
    if (const auto source = opencascade::handle<tamsor::AbstractDataSource>::DownCast(GetDataSource()))
        remainder.selectableNodes = source->usedNodes();
    // The mesh presentation's own picking of the whole mesh, which only reads the mesh (its owner
    // was made with the faces), and the tree of its triangles, or the first pick would build it.
    remainder.selection = new SelectMgr_Selection(0);
    MeshVS_Mesh::ComputeSelection(remainder.selection, 0);
    for (const opencascade::handle<SelectMgr_SensitiveEntity>& entity : remainder.selection->Entities())
        if (!entity.IsNull() && !entity->BaseSensitive().IsNull())
            entity->BaseSensitive()->BVH();
    return remainder;
}

void MeshVS_RmMesh::takeRemainder(const Remainder& remainder)
{
    if (!m_waitsForRemainder || !remainder.arrays)
        return;
    m_waitsForRemainder = false;
    m_preparedSelection = remainder.selection;
    SetSelectableNodes(remainder.selectableNodes);
    if (const opencascade::handle<tamsor::MeshPrsBuilder> builder = drawingBuilder())
        builder->setArrays(remainder.arrays);
    if (HasInteractiveContext()) {
        GetContext()->RecomputePrsOnly(this, false, true);
        GetContext()->RecomputeSelectionOnly(this);
    }
}

void MeshVS_RmMesh::ComputeSelection(const opencascade::handle<SelectMgr_Selection>& selection,
                                     const Standard_Integer mode)
{
    if (mode != 0) {
        MeshVS_Mesh::ComputeSelection(selection, mode);
        return;
    }
    if (!m_preparedSelection.IsNull()) {
        // The mesh does not change: its prepared entities serve every computation of the mode.
        for (const opencascade::handle<SelectMgr_SensitiveEntity>& entity : m_preparedSelection->Entities())
            if (!entity.IsNull())
                selection->Add(entity->BaseSensitive());
        return;
    }
    if (m_waitsForRemainder) {
        // Until the triangles' tree comes, the box around them picks the mesh.
        if (m_preparedFaces && m_preparedFaces->bounds.IsValid()) {
            const Graphic3d_Vec4& lo = m_preparedFaces->bounds.CornerMin();
            const Graphic3d_Vec4& hi = m_preparedFaces->bounds.CornerMax();
            Bnd_Box box;
            box.Update(lo.x(), lo.y(), lo.z(), hi.x(), hi.y(), hi.z());
            selection->Add(new Select3D_SensitiveBox(wholeMeshOwner(), box));
        }
        return;
    }
    MeshVS_Mesh::ComputeSelection(selection, mode);
}

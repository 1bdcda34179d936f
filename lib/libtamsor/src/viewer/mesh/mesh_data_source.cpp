#include "viewer/mesh/mesh_data_source.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/util/processors.h"

#include <OSD_Parallel.hxx>
#include <Standard_OutOfRange.hxx>
#include <TColStd_HPackedMapOfInteger.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>

#include <algorithm>
#include <bit>
#include <memory>
#include <cstdint>

namespace tamsor {

namespace {

float clampToFloat(double value)
{
    return float(std::clamp(value, 0.0, 1.0));
}

// 1 to count. Millions of them for a large mesh: in pieces on the library's threads, whose sets
// are then joined block by block (a block holds 32 identifiers).
void fillIdentifiers(TColStd_PackedMapOfInteger& map, int count)
{
    constexpr int kPiece = 1 << 18;
    const int pieces = std::max(1, std::min(count / kPiece, int(rm::usableProcessors())));
    if (pieces == 1) {
        for (int i = 1; i <= count; ++i)
            map.Add(i);
        return;
    }
    std::vector<TColStd_PackedMapOfInteger> parts(static_cast<std::size_t>(pieces));
    const auto boundary = [&](int piece) { return int(std::int64_t(count) * piece / pieces) & ~31; };
    OSD_Parallel::For(0, pieces, [&](int piece) {
        const int last = piece + 1 == pieces ? count : boundary(piece + 1);
        for (int i = boundary(piece) + 1; i <= last; ++i)
            parts[std::size_t(piece)].Add(i);
    });
    for (const TColStd_PackedMapOfInteger& part : parts)
        map.Unite(part);
}

std::shared_ptr<const TColStd_PackedMapOfInteger> identifiers(int count)
{
    auto map = std::make_shared<TColStd_PackedMapOfInteger>();
    fillIdentifiers(*map, count);
    return map;
}

} // namespace

std::vector<int> nodesByPosition(const std::vector<AbstractDataSource::Part>& parts)
{
    std::size_t vertexCount = 0;
    for (const AbstractDataSource::Part& part : parts)
        vertexCount = std::max(vertexCount, std::size_t(part.nodeOffset) + part.subMesh->vertexCount());
    // Vertices by position in an open-addressing table: the first vertex at a position stands for
    // every later one there.
    std::vector<int> canonical(vertexCount);
    std::size_t tableSize = 16;
    while (tableSize < 2 * vertexCount)
        tableSize *= 2;
    std::vector<std::int32_t> table(tableSize, -1);
    std::vector<const double*> positions(vertexCount);
    for (const AbstractDataSource::Part& part : parts)
        for (std::size_t i = 0; i < part.subMesh->vertexCount(); ++i)
            positions[std::size_t(part.nodeOffset) + i] = part.subMesh->vertices.col(Eigen::Index(i)).data();
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const double* p = positions[i];
        // Equal doubles hash alike: 0 and -0 both as 0.
        std::uint64_t seed = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const double c = p[axis];
            const std::uint64_t bits = c == 0.0 ? 0 : std::bit_cast<std::uint64_t>(c);
            seed = (seed ^ bits) * 0x9e3779b97f4a7c15ull;
            seed ^= seed >> 29;
        }
        for (std::size_t slot = seed & (tableSize - 1);; slot = (slot + 1) & (tableSize - 1)) {
            const std::int32_t k = table[slot];
            if (k < 0) {
                table[slot] = std::int32_t(i);
                canonical[i] = int(i) + 1;
                break;
            }
            const double* q = positions[std::size_t(k)];
            if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
                canonical[i] = canonical[std::size_t(k)];
                break;
            }
        }
    }
    return canonical;
}

// The edges of some sub-meshes numbered one after another, as a data source numbers them (nodes
// and elements from 1), and the faces on either side of each edge.
class EdgeMap
{
public:
    explicit EdgeMap(const std::vector<AbstractDataSource::Part>& parts);

    // Throws Standard_OutOfRange for a node pair that is no edge.
    std::pair<std::int32_t, std::int32_t> faces(int node1, int node2) const;
    // False for an element out of range.
    bool elementFaces(int element, AbstractDataSource::ElementEdgeFaces& faces) const;

private:
    int canonicalNode(int node) const;

    // Per vertex, the first node at the same position: imported meshes often give every triangle
    // its own copies of shared corners, and edges must still find the faces on both sides.
    std::vector<int> m_canonical;
    // Every edge once, as (smaller << 32 | larger) of its two canonical nodes, sorted; the faces on
    // either side of each; and per triangle corner the edge that starts there. Flat arrays: a mesh
    // of many triangles costs no allocation per edge.
    std::vector<std::uint64_t> m_keys;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_faces;
    std::vector<std::int32_t> m_cornerEdges;
};

EdgeMap::EdgeMap(const std::vector<AbstractDataSource::Part>& parts)
{
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    for (const AbstractDataSource::Part& part : parts) {
        vertexCount = std::max(vertexCount, std::size_t(part.nodeOffset) + part.subMesh->vertexCount());
        triangleCount = std::max(triangleCount, std::size_t(part.elementOffset) + part.subMesh->triangles.size());
    }

    m_canonical = nodesByPosition(parts);

    // Corners bucketed by the smaller canonical node of the edge they start, in corner order, then
    // ordered by the larger node within each bucket: the runs are the edges, in key order.
    const std::size_t cornerCount = 3 * triangleCount;
    // Every entry is written before it is read.
    const std::unique_ptr<std::uint64_t[]> cornerKeys(new std::uint64_t[cornerCount]);
    std::vector<std::uint32_t> bucketStart(vertexCount + 2, 0);
    for (const AbstractDataSource::Part& part : parts) {
        const auto& triangles = part.subMesh->triangles;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const std::size_t corners = 3 * (std::size_t(part.elementOffset) + t);
            for (int corner = 0; corner < 3; ++corner) {
                const int a = canonicalNode(part.nodeOffset + int(triangles[t][std::size_t(corner)]) + 1);
                const int b = canonicalNode(part.nodeOffset + int(triangles[t][std::size_t((corner + 1) % 3)]) + 1);
                const auto key = std::minmax(a, b);
                cornerKeys[corners + std::size_t(corner)] =
                    (std::uint64_t(key.first) << 32) | std::uint32_t(key.second);
                ++bucketStart[std::size_t(key.first) + 1];
            }
        }
    }
    for (std::size_t i = 1; i < bucketStart.size(); ++i)
        bucketStart[i] += bucketStart[i - 1];
    const std::unique_ptr<std::uint32_t[]> order(new std::uint32_t[cornerCount]);
    {
        std::vector<std::uint32_t> next(bucketStart.begin(), bucketStart.end() - 1);
        for (std::size_t c = 0; c < cornerCount; ++c)
            order[next[cornerKeys[c] >> 32]++] = std::uint32_t(c);
    }
    for (std::size_t a = 1; a <= vertexCount; ++a) {
        // Buckets hold the few edges around one vertex; corners stay in their order per key.
        auto* begin = order.get() + bucketStart[a];
        auto* end = order.get() + bucketStart[a + 1];
        for (auto* it = begin + 1; it < end; ++it) {
            const std::uint32_t corner = *it;
            auto* hole = it;
            while (hole > begin && cornerKeys[*(hole - 1)] > cornerKeys[corner]) {
                *hole = *(hole - 1);
                --hole;
            }
            *hole = corner;
        }
    }

    m_cornerEdges.assign(cornerCount, -1);
    for (std::size_t i = 0; i < cornerCount;) {
        const std::uint64_t key = cornerKeys[order[i]];
        std::size_t j = i;
        const auto edge = std::int32_t(m_keys.size());
        while (j < cornerCount && cornerKeys[order[j]] == key)
            m_cornerEdges[order[j++]] = edge;
        // A third triangle on the same edge replaces the second and keeps the first.
        const auto face = [&](std::size_t k) { return std::int32_t(order[k] / 3) + 1; };
        m_keys.push_back(key);
        m_faces.emplace_back(face(i), j - i > 1 ? face(j - 1) : -1);
        i = j;
    }
}

int EdgeMap::canonicalNode(int node) const
{
    if (node < 1 || std::size_t(node) > m_canonical.size())
        throw Standard_OutOfRange("EdgeMap: node out of range");
    return m_canonical[std::size_t(node - 1)];
}

std::pair<std::int32_t, std::int32_t> EdgeMap::faces(int node1, int node2) const
{
    const int a = canonicalNode(node1);
    const int b = canonicalNode(node2);
    const auto key = std::minmax(a, b);
    const std::uint64_t wanted = (std::uint64_t(key.first) << 32) | std::uint32_t(key.second);
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), wanted);
    if (it == m_keys.end() || *it != wanted)
        throw Standard_OutOfRange("EdgeMap: no such edge");
    return m_faces[std::size_t(it - m_keys.begin())];
}

bool EdgeMap::elementFaces(int element, AbstractDataSource::ElementEdgeFaces& faces) const
{
    if (element < 1 || 3 * std::size_t(element) > m_cornerEdges.size())
        return false;
    for (std::size_t corner = 0; corner < 3; ++corner) {
        const std::int32_t edge = m_cornerEdges[3 * std::size_t(element - 1) + corner];
        if (edge < 0)
            return false;
        faces[corner] = m_faces[std::size_t(edge)];
    }
    return true;
}

SubmeshDataSource::SubmeshDataSource(const rm::Mesh& mesh, const rm::SubMesh& subMesh)
    : m_mesh(&mesh), m_subMesh(&subMesh)
{}

const TColStd_PackedMapOfInteger& SubmeshDataSource::GetAllNodes() const
{
    return m_nodes.get([this] { return identifiers(int(m_subMesh->vertexCount())); });
}

const TColStd_PackedMapOfInteger& SubmeshDataSource::GetAllElements() const
{
    return m_elements.get([this] { return identifiers(int(m_subMesh->triangles.size())); });
}

const EdgeMap& SubmeshDataSource::edges() const
{
    return m_edges.get([this] { return std::make_shared<const EdgeMap>(parts()); });
}

Standard_Boolean SubmeshDataSource::GetGeom(const Standard_Integer ID, const Standard_Boolean IsElement,
                                            TColStd_Array1OfReal& Coords, Standard_Integer& NbNodes,
                                            MeshVS_EntityType& Type) const
{
    if (ID < 1)
        return false;
    if (IsElement) {
        if (std::size_t(ID) > m_subMesh->triangles.size())
            return false;
        if (Coords.Length() < 9)
            throw Standard_OutOfRange("SubmeshDataSource::GetGeom: coordinate array too short");
        NbNodes = 3;
        Type = MeshVS_ET_Face;
        const rm::Triangle& triangle = m_subMesh->triangles[std::size_t(ID - 1)];
        Standard_Integer k = Coords.Lower();
        for (int corner = 0; corner < 3; ++corner)
            for (int axis = 0; axis < 3; ++axis)
                Coords(k++) = m_subMesh->vertices(axis, Eigen::Index(triangle[corner]));
        return true;
    }
    if (std::size_t(ID) > m_subMesh->vertexCount())
        return false;
    if (Coords.Length() < 3)
        throw Standard_OutOfRange("SubmeshDataSource::GetGeom: coordinate array too short");
    NbNodes = 1;
    Type = MeshVS_ET_Node;
    for (int axis = 0; axis < 3; ++axis)
        Coords(Coords.Lower() + axis) = m_subMesh->vertices(axis, ID - 1);
    return true;
}

Standard_Boolean SubmeshDataSource::GetGeomType(const Standard_Integer, const Standard_Boolean IsElement,
                                                MeshVS_EntityType& Type) const
{
    Type = IsElement ? MeshVS_ET_Face : MeshVS_ET_Node;
    return true;
}

Standard_Address SubmeshDataSource::GetAddr(const Standard_Integer ID, const Standard_Boolean IsElement) const
{
    if (IsElement) {
        if (ID < 1 || std::size_t(ID) > m_subMesh->triangles.size())
            return nullptr;
        return const_cast<std::uint64_t*>(m_subMesh->triangles[std::size_t(ID - 1)].data());
    }
    if (ID < 1 || std::size_t(ID) > m_subMesh->vertexCount())
        return nullptr;
    return const_cast<double*>(m_subMesh->vertices.col(ID - 1).data());
}

Standard_Boolean SubmeshDataSource::GetNodesByElement(const Standard_Integer ID, TColStd_Array1OfInteger& NodeIDs,
                                                      Standard_Integer& NbNodes) const
{
    NbNodes = 3;
    if (ID < 1 || std::size_t(ID) > m_subMesh->triangles.size())
        return false;
    if (NodeIDs.Length() < 3)
        throw Standard_OutOfRange("SubmeshDataSource::GetNodesByElement: node array too short");
    const rm::Triangle& triangle = m_subMesh->triangles[std::size_t(ID - 1)];
    for (int corner = 0; corner < 3; ++corner)
        NodeIDs(NodeIDs.Lower() + corner) = Standard_Integer(triangle[corner]) + 1;
    return true;
}

Standard_Boolean SubmeshDataSource::GetNodeNormal(const Standard_Integer RankNode, const Standard_Integer ElementId,
                                                  Standard_Real& nx, Standard_Real& ny, Standard_Real& nz) const
{
    if (ElementId < 1 || std::size_t(ElementId) > m_subMesh->triangles.size() || RankNode < 1 || RankNode > 3)
        return false;
    const auto vertex = Eigen::Index(m_subMesh->triangles[std::size_t(ElementId - 1)][std::size_t(RankNode - 1)]);
    if (vertex >= m_subMesh->normals.cols())
        return false;
    nx = m_subMesh->normals(0, vertex);
    ny = m_subMesh->normals(1, vertex);
    nz = m_subMesh->normals(2, vertex);
    return true;
}

bool SubmeshDataSource::GetNodeTexCoord(int ID, double& u, double& v) const
{
    if (ID < 1 || ID > m_subMesh->textureCoordinates.cols())
        return false;
    u = m_subMesh->textureCoordinates(0, ID - 1);
    v = m_subMesh->textureCoordinates(1, ID - 1);
    return true;
}

bool SubmeshDataSource::GetNodeColor(int ID, std::array<double, 4>& colour) const
{
    Eigen::Vector4d value;
    if (ID >= 1 && std::size_t(ID) <= m_subMesh->vertexColors.size()) {
        value = m_subMesh->vertexColors[std::size_t(ID - 1)];
    } else {
        const rm::Material* material = m_mesh->material(*m_subMesh);
        if (!material || !material->channels[rm::Material::Diffuse].color)
            return false;
        value = material->channels[rm::Material::Diffuse].color->cast<double>();
    }
    for (int i = 0; i < 4; ++i)
        colour[std::size_t(i)] = clampToFloat(value[i]);
    return true;
}

std::pair<std::int32_t, std::int32_t> SubmeshDataSource::GetEdgeFaces(int node1, int node2) const
{
    return edges().faces(node1, node2);
}

bool SubmeshDataSource::GetElementEdgeFaces(int ID, ElementEdgeFaces& faces) const
{
    return edges().elementFaces(ID, faces);
}

opencascade::handle<TColStd_HPackedMapOfInteger> AbstractDataSource::usedNodes() const
{
    std::vector<int> unused;
    std::vector<bool> used;
    for (const Part& part : parts()) {
        used.assign(part.subMesh->vertexCount(), false);
        for (const rm::Triangle& triangle : part.subMesh->triangles)
            for (const std::uint64_t vertex : triangle)
                if (vertex < used.size())
                    used[std::size_t(vertex)] = true;
        for (std::size_t i = 0; i < used.size(); ++i)
            if (!used[i])
                unused.push_back(part.nodeOffset + int(i) + 1);
    }
    // Usually every one: a copy of all nodes, which copies blocks of them at a time.
    opencascade::handle<TColStd_HPackedMapOfInteger> nodes = new TColStd_HPackedMapOfInteger(GetAllNodes());
    for (const int node : unused)
        nodes->ChangeMap().Remove(node);
    return nodes;
}

bool AbstractDataSource::GetElementEdgeFaces(int ID, ElementEdgeFaces& faces) const
{
    TColStd_Array1OfInteger nodes(1, 3);
    Standard_Integer count = 0;
    if (!GetNodesByElement(ID, nodes, count))
        return false;
    for (int corner = 0; corner < 3; ++corner)
        faces[std::size_t(corner)] = GetEdgeFaces(nodes(1 + corner), nodes(1 + (corner + 1) % 3));
    return true;
}

MeshDataSource::MeshDataSource(const rm::Mesh& mesh, Identifiers identifiers)
{
    std::int32_t nodeOffset = 0;
    std::int32_t elementOffset = 0;
    m_subMeshes.reserve(mesh.subMeshes.size());
    for (const auto& subMesh : mesh.subMeshes) {
        m_subMeshes.emplace_back(mesh, *subMesh);
        m_nodeOffsets.push_back(nodeOffset);
        m_elementOffsets.push_back(elementOffset);
        nodeOffset += std::int32_t(subMesh->vertexCount());
        elementOffset += std::int32_t(subMesh->triangles.size());
    }
    m_nodeCount = nodeOffset;
    m_elementCount = elementOffset;
    if (identifiers == Identifiers::Now)
        makeIdentifiers();
}

void MeshDataSource::makeIdentifiers()
{
    fillIdentifiers(m_nodes, m_nodeCount);
    fillIdentifiers(m_elements, m_elementCount);
}

std::pair<std::size_t, int> MeshDataSource::locate(int ID, bool IsElement) const
{
    const std::vector<std::int32_t>& offsets = IsElement ? m_elementOffsets : m_nodeOffsets;
    // The first offset not smaller than ID; the owner is the sub-mesh before it, which also skips
    // sub-meshes that take no identifiers.
    const auto it = std::lower_bound(offsets.begin(), offsets.end(), ID);
    if (it == offsets.begin())
        throw Standard_OutOfRange("MeshDataSource: identifier below 1");
    const auto index = std::size_t(it - offsets.begin()) - 1;
    return {index, ID - offsets[index]};
}

int MeshDataSource::globalId(int localID, bool IsElement, std::size_t subMesh) const
{
    return localID + (IsElement ? m_elementOffsets : m_nodeOffsets)[subMesh];
}

Standard_Boolean MeshDataSource::GetGeom(const Standard_Integer ID, const Standard_Boolean IsElement,
                                         TColStd_Array1OfReal& Coords, Standard_Integer& NbNodes,
                                         MeshVS_EntityType& Type) const
{
    const auto [index, local] = locate(ID, IsElement);
    return m_subMeshes[index].GetGeom(local, IsElement, Coords, NbNodes, Type);
}

Standard_Boolean MeshDataSource::GetGeomType(const Standard_Integer ID, const Standard_Boolean IsElement,
                                             MeshVS_EntityType& Type) const
{
    Type = IsElement ? MeshVS_ET_Face : MeshVS_ET_Node;
    (void)ID;
    return true;
}

Standard_Address MeshDataSource::GetAddr(const Standard_Integer ID, const Standard_Boolean IsElement) const
{
    const auto [index, local] = locate(ID, IsElement);
    return m_subMeshes[index].GetAddr(local, IsElement);
}

Standard_Boolean MeshDataSource::GetNodesByElement(const Standard_Integer ID, TColStd_Array1OfInteger& NodeIDs,
                                                   Standard_Integer& NbNodes) const
{
    const auto [index, local] = locate(ID, true);
    const Standard_Boolean found = m_subMeshes[index].GetNodesByElement(local, NodeIDs, NbNodes);
    if (found) {
        for (Standard_Integer i = NodeIDs.Lower(); i < NodeIDs.Lower() + 3; ++i)
            NodeIDs(i) = globalId(NodeIDs(i), false, index);
    }
    return found;
}

Standard_Boolean MeshDataSource::GetNodeNormal(const Standard_Integer RankNode, const Standard_Integer ElementId,
                                               Standard_Real& nx, Standard_Real& ny, Standard_Real& nz) const
{
    const auto [index, local] = locate(ElementId, true);
    return m_subMeshes[index].GetNodeNormal(RankNode, local, nx, ny, nz);
}

bool MeshDataSource::GetNodeTexCoord(int ID, double& u, double& v) const
{
    const auto [index, local] = locate(ID, false);
    return m_subMeshes[index].GetNodeTexCoord(local, u, v);
}

bool MeshDataSource::GetNodeColor(int ID, std::array<double, 4>& colour) const
{
    const auto [index, local] = locate(ID, false);
    return m_subMeshes[index].GetNodeColor(local, colour);
}

std::vector<AbstractDataSource::Part> MeshDataSource::parts() const
{
    std::vector<Part> result;
    result.reserve(m_subMeshes.size());
    for (std::size_t i = 0; i < m_subMeshes.size(); ++i)
        result.push_back({m_subMeshes[i].parts().front().subMesh, m_nodeOffsets[i], m_elementOffsets[i]});
    return result;
}

const EdgeMap& MeshDataSource::edges() const
{
    return m_edges.get([this] { return std::make_shared<const EdgeMap>(parts()); });
}

bool MeshDataSource::GetElementEdgeFaces(int ID, ElementEdgeFaces& faces) const
{
    return edges().elementFaces(ID, faces);
}

std::pair<std::int32_t, std::int32_t> MeshDataSource::GetEdgeFaces(int node1, int node2) const
{
    return edges().faces(node1, node2);
}

} // namespace tamsor

#pragma once

#include <MeshVS_DataSource.hxx>
#include <TColStd_HPackedMapOfInteger.hxx>
#include <TColStd_PackedMapOfInteger.hxx>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rm {
class Mesh;
struct SubMesh;
} // namespace rm

namespace tamsor {

class EdgeMap;

// A value built the first time anyone asks for it, once, on that thread; copies share what is
// built.
template <typename T>
class Lazy
{
public:
    Lazy() = default;
    Lazy(const Lazy& other) { set(other.built()); }
    Lazy& operator=(const Lazy& other)
    {
        if (this != &other)
            set(other.built());
        return *this;
    }

    // build() gives a std::shared_ptr<const T>. Queries come by the million: once built, the value
    // is read without taking the lock.
    template <typename Build>
    const T& get(Build&& build) const
    {
        if (const T* ready = m_ready.load(std::memory_order_acquire))
            return *ready;
        const std::lock_guard lock(m_mutex);
        if (!m_value) {
            m_value = build();
            m_ready.store(m_value.get(), std::memory_order_release);
        }
        return *m_value;
    }

private:
    std::shared_ptr<const T> built() const
    {
        const std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(std::shared_ptr<const T> value)
    {
        const std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        m_ready.store(m_value.get(), std::memory_order_release);
    }

    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const T> m_value;
    mutable std::atomic<const T*> m_ready{nullptr};
};

// A mesh data source that also answers what the mesh presentation builder needs beyond the
// viewer library's interface. Identifiers are 1-based as the library expects.
class AbstractDataSource : public MeshVS_DataSource
{
    DEFINE_STANDARD_RTTI_INLINE(AbstractDataSource, MeshVS_DataSource)
public:
    virtual bool GetNodeTexCoord(int ID, double& u, double& v) const = 0;
    // Red, green, blue, alpha, each clamped to 0..1.
    virtual bool GetNodeColor(int ID, std::array<double, 4>& colour) const = 0;
    // The faces on either side of the edge between two nodes; the second is -1 for a boundary edge.
    // Throws Standard_OutOfRange for a node pair that is no edge.
    virtual std::pair<std::int32_t, std::int32_t> GetEdgeFaces(int node1, int node2) const = 0;
    // The same for the three edges of an element (edge j from its node j + 1 to the next), without
    // looking their nodes up; false, and nothing set, when the element has no nodes.
    using ElementEdgeFaces = std::array<std::pair<std::int32_t, std::int32_t>, 3>;
    virtual bool GetElementEdgeFaces(int ID, ElementEdgeFaces& faces) const;

    // The sub-meshes presented, in identifier order, each with the number of nodes and elements
    // before it: for reading them whole rather than one identifier at a time.
    struct Part
    {
        const rm::SubMesh* subMesh = nullptr;
        std::int32_t nodeOffset = 0;
        std::int32_t elementOffset = 0;
    };
    virtual std::vector<Part> parts() const = 0;

    // The nodes that the elements use: what the mesh presentation's own update of its selectable
    // nodes finds, read from the parts whole rather than one element at a time.
    opencascade::handle<TColStd_HPackedMapOfInteger> usedNodes() const;
};

// Per node of the parts, numbered as a data source numbers them (from 1), the first node at the
// same position (positions equal as doubles: 0 and -0 meet, NaN meets nothing).
std::vector<int> nodesByPosition(const std::vector<AbstractDataSource::Part>& parts);

// One sub-mesh: its vertices are the nodes, its triangles the elements. Reads the mesh in place:
// the mesh must outlive the source and stay unchanged.
class SubmeshDataSource : public AbstractDataSource
{
    DEFINE_STANDARD_RTTI_INLINE(SubmeshDataSource, AbstractDataSource)
public:
    SubmeshDataSource(const rm::Mesh& mesh, const rm::SubMesh& subMesh);

    Standard_Boolean GetGeom(const Standard_Integer ID, const Standard_Boolean IsElement, TColStd_Array1OfReal& Coords,
                             Standard_Integer& NbNodes, MeshVS_EntityType& Type) const override;
    Standard_Boolean GetGeomType(const Standard_Integer ID, const Standard_Boolean IsElement,
                                 MeshVS_EntityType& Type) const override;
    Standard_Address GetAddr(const Standard_Integer ID, const Standard_Boolean IsElement) const override;
    Standard_Boolean GetNodesByElement(const Standard_Integer ID, TColStd_Array1OfInteger& NodeIDs,
                                       Standard_Integer& NbNodes) const override;
    // Built when first asked for: the whole-mesh source that keeps sub-mesh sources never does.
    const TColStd_PackedMapOfInteger& GetAllNodes() const override;
    const TColStd_PackedMapOfInteger& GetAllElements() const override;
    Standard_Boolean GetNodeNormal(const Standard_Integer RankNode, const Standard_Integer ElementId, Standard_Real& nx,
                                   Standard_Real& ny, Standard_Real& nz) const override;

    bool GetNodeTexCoord(int ID, double& u, double& v) const override;
    bool GetNodeColor(int ID, std::array<double, 4>& colour) const override;
    std::pair<std::int32_t, std::int32_t> GetEdgeFaces(int node1, int node2) const override;
    bool GetElementEdgeFaces(int ID, ElementEdgeFaces& faces) const override;
    std::vector<Part> parts() const override { return {{m_subMesh, 0, 0}}; }

private:
    const EdgeMap& edges() const;

    const rm::Mesh* m_mesh;
    const rm::SubMesh* m_subMesh;
    Lazy<EdgeMap> m_edges;
    Lazy<TColStd_PackedMapOfInteger> m_nodes;
    Lazy<TColStd_PackedMapOfInteger> m_elements;
};

// A whole mesh: the nodes and triangles of its sub-meshes numbered consecutively in sub-mesh
// order, every request forwarded to the sub-mesh that owns the identifier.
class MeshDataSource : public AbstractDataSource
{
    DEFINE_STANDARD_RTTI_INLINE(MeshDataSource, AbstractDataSource)
public:
    // Identifiers later: the sets of all nodes and elements are made by makeIdentifiers, which
    // must run before anyone asks for them (while the arrays are built, for a large mesh).
    enum class Identifiers
    {
        Now,
        Later
    };
    explicit MeshDataSource(const rm::Mesh& mesh, Identifiers identifiers = Identifiers::Now);
    void makeIdentifiers();

    // Keeps what holds the mesh alive as long as the source.
    void keepAlive(std::shared_ptr<const void> owner) { m_owner = std::move(owner); }

    Standard_Boolean GetGeom(const Standard_Integer ID, const Standard_Boolean IsElement, TColStd_Array1OfReal& Coords,
                             Standard_Integer& NbNodes, MeshVS_EntityType& Type) const override;
    Standard_Boolean GetGeomType(const Standard_Integer ID, const Standard_Boolean IsElement,
                                 MeshVS_EntityType& Type) const override;
    Standard_Address GetAddr(const Standard_Integer ID, const Standard_Boolean IsElement) const override;
    Standard_Boolean GetNodesByElement(const Standard_Integer ID, TColStd_Array1OfInteger& NodeIDs,
                                       Standard_Integer& NbNodes) const override;
    const TColStd_PackedMapOfInteger& GetAllNodes() const override { return m_nodes; }
    const TColStd_PackedMapOfInteger& GetAllElements() const override { return m_elements; }
    Standard_Boolean GetNodeNormal(const Standard_Integer RankNode, const Standard_Integer ElementId, Standard_Real& nx,
                                   Standard_Real& ny, Standard_Real& nz) const override;

    bool GetNodeTexCoord(int ID, double& u, double& v) const override;
    bool GetNodeColor(int ID, std::array<double, 4>& colour) const override;
    // The edges of the whole mesh: sub-meshes that meet along an edge (a reader splits large
    // meshes into parts) have their faces on its two sides, as faces of one sub-mesh have.
    std::pair<std::int32_t, std::int32_t> GetEdgeFaces(int node1, int node2) const override;
    bool GetElementEdgeFaces(int ID, ElementEdgeFaces& faces) const override;
    std::vector<Part> parts() const override;

private:
    // The owning sub-mesh's index and the local identifier; throws Standard_OutOfRange below 1.
    std::pair<std::size_t, int> locate(int ID, bool IsElement) const;
    int globalId(int localID, bool IsElement, std::size_t subMesh) const;
    const EdgeMap& edges() const;

    std::shared_ptr<const void> m_owner;
    std::vector<SubmeshDataSource> m_subMeshes;
    std::vector<std::int32_t> m_elementOffsets;
    std::vector<std::int32_t> m_nodeOffsets;
    std::int32_t m_nodeCount = 0;
    std::int32_t m_elementCount = 0;
    Lazy<EdgeMap> m_edges;
    TColStd_PackedMapOfInteger m_nodes;
    TColStd_PackedMapOfInteger m_elements;
};

} // namespace tamsor

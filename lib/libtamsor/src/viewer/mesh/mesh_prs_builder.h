#pragma once

#include "viewer/mesh/colour_record.h"

#include <Graphic3d_ArrayOfSegments.hxx>
#include <Graphic3d_ArrayOfTriangles.hxx>
#include <Graphic3d_BndBox4f.hxx>
#include <Graphic3d_TextureSet.hxx>
#include <MeshVS_Mesh.hxx>
#include <MeshVS_PrsBuilder.hxx>
#include <SelectMgr_Selection.hxx>
#include <TColStd_HPackedMapOfInteger.hxx>

#include <Eigen/Core>

#include <array>
#include <memory>
#include <vector>

namespace tamsor {

class AbstractDataSource;

// Meshes of at least this many triangles take the thread that builds their presentation more
// than a tenth of a second: the editor's view builds them on a thread of their own, and their
// highlight is their outline (the feature edges) rather than every edge.
inline constexpr std::size_t largeMeshTriangles = 50000;

// The graphic arrays of one mesh: a triangle array per face colour, and its triangle edges split
// into feature edges (boundaries, folds over 60 degrees) and the others.
struct MeshArrays
{
    struct ColorGroup
    {
        std::array<double, 4> colour{};
        std::vector<std::int32_t> faces; // element identifier - 1
    };
    std::vector<ColorGroup> groups;
    // The strongest transparency (1 - alpha) of the groups, 0 without groups: read on every
    // frame, so kept rather than walked.
    double groupTransparency = 0.0;
    // Indexed over the mesh's own vertices, each with its stored normal and texture coordinates,
    // as the mesh gives them to every face around the vertex (or over its positions, see
    // facetNormals).
    std::vector<opencascade::handle<Graphic3d_ArrayOfTriangles>> triangles;
    // Null until the edges are built (a large mesh is shown before them, see
    // MeshVS_RmMesh::prepareRemainder).
    opencascade::handle<Graphic3d_ArrayOfSegments> featureEdges;
    // Empty for a large mesh: its other edges are never drawn.
    opencascade::handle<Graphic3d_ArrayOfSegments> otherEdges;
    // Which edges are feature edges, kept alive with the arrays so that builders of the same mesh
    // in another colour find them.
    std::shared_ptr<const void> edgeFeatures;
    // Whether the triangles carry no normals and are lit through the normals of their planes: a
    // mesh without stored normals, whose faces' own normals light it, or a flat one whose faces
    // have corners of their own, shared by position in the arrays.
    bool facetNormals = false;
    // The faces drawn, of all groups.
    std::size_t triangleCount = 0;
    // The box of every vertex of the arrays, handed to the presentation's groups as their bounds:
    // a group that measured the arrays of a large mesh itself would walk every vertex at each
    // build of the presentation.
    Graphic3d_BndBox4f bounds;
};

// Draws a whole mesh from arrays built once. Arrays are shared between builders of the same mesh
// with the same colour (a mesh body shown twice is built once) through a cache key that the
// creator sets; the arrays live as long as a builder holds them.
class MeshPrsBuilder : public MeshVS_PrsBuilder
{
    DEFINE_STANDARD_RTTI_INLINE(MeshPrsBuilder, MeshVS_PrsBuilder)
public:
    // The parent's data source must already be set and be an AbstractDataSource.
    explicit MeshPrsBuilder(const opencascade::handle<MeshVS_Mesh>& parent);

    void setOverrideColor(const ColourRecord& colour);
    const ColourRecord& overrideColor() const { return m_colour; }
    void setTextureSet(const opencascade::handle<Graphic3d_TextureSet>& textureSet) { m_textureSet = textureSet; }
    const opencascade::handle<Graphic3d_TextureSet>& textureSet() const { return m_textureSet; }
    // Identifies the mesh for sharing arrays; null (the default) shares nothing.
    void setCacheKey(const void* key) { m_cacheKey = key; }

    void Build(const opencascade::handle<Prs3d_Presentation>& Prs, const TColStd_PackedMapOfInteger& IDs,
               TColStd_PackedMapOfInteger& IDsToExclude, const Standard_Boolean IsElement,
               const Standard_Integer DisplayMode) const override;

    // The arrays of the last build (null before the first).
    const std::shared_ptr<const MeshArrays>& arrays() const { return m_arrays; }
    // Builds the faces of the shading mode now, without their edges, so that the first Build only
    // hands them to the presentation. For a builder whose parent is not displayed yet; any thread.
    void prepareFaces();
    // The faces given with their edges, built through this builder's data source; any thread,
    // the parent may be displayed meanwhile.
    std::shared_ptr<const MeshArrays> withEdges(const std::shared_ptr<const MeshArrays>& faces) const;
    // Draws these arrays from the next Build on.
    void setArrays(std::shared_ptr<const MeshArrays> arrays);

    // Inserts into the groups kept sorted by colour; returns the group's index.
    static std::size_t addFaceToGroup(std::vector<MeshArrays::ColorGroup>& groups, std::int32_t faceIndex,
                                      const std::array<double, 4>& colour);

private:
    std::shared_ptr<const MeshArrays> buildArrays(bool shading) const;
    std::shared_ptr<MeshArrays> buildFaces(const AbstractDataSource& source, bool lit) const;
    void ensureArrays(bool shading) const;
    // Whether a builder after this one in the parent's list draws in the mode.
    bool laterBuilderDraws(Standard_Integer displayMode) const;

    ColourRecord m_colour;
    opencascade::handle<Graphic3d_TextureSet> m_textureSet;
    const void* m_cacheKey = nullptr;
    mutable bool m_built = false;
    mutable std::shared_ptr<const MeshArrays> m_arrays;
};

} // namespace tamsor

// The mesh presentation of a robot-model mesh: its colour overrides the per-face colours, and its
// transparency acts on the drawer's front material, picked up at the next build.
class MeshVS_RmMesh : public MeshVS_Mesh
{
    DEFINE_STANDARD_RTTI_INLINE(MeshVS_RmMesh, MeshVS_Mesh)
public:
    MeshVS_RmMesh() : MeshVS_Mesh(false) {}
    ~MeshVS_RmMesh() override = default;

    void SetColor(const Quantity_Color& colour) override;
    void SetTransparency(const Standard_Real value) override;
    void UnsetTransparency() override;
    // The front material's transparency, or more where a face colour of the last build has alpha
    // below 1: what the view sees of this mesh.
    Standard_Real Transparency() const override;

    // A large mesh is shown in two steps, neither on the thread that shows it: first its faces,
    // drawn as soon as they are built and picked as the box around them, then what it lacks, its
    // edges, the picking structure of its triangles and its selectable nodes, built meanwhile.
    //
    // Builds the faces now, for a mesh that is not displayed yet (any thread).
    void prepareFaces();
    struct Remainder
    {
        std::shared_ptr<const tamsor::MeshArrays> arrays;
        opencascade::handle<SelectMgr_Selection> selection;
        opencascade::handle<TColStd_HPackedMapOfInteger> selectableNodes;
    };
    // Builds what a mesh whose faces were prepared lacks (any thread; the mesh may be displayed
    // meanwhile: this only reads it).
    Remainder prepareRemainder();
    // Takes it on the mesh's own thread: draws the edges and picks the triangles from then on.
    void takeRemainder(const Remainder& remainder);
    // Whether the mesh waits for its remainder (its box stands in for its triangles' picking).
    bool waitsForRemainder() const { return m_waitsForRemainder; }
    bool hasPreparedSelection() const { return !m_preparedSelection.IsNull(); }

    void ComputeSelection(const opencascade::handle<SelectMgr_Selection>& selection,
                          const Standard_Integer mode) override;

private:
    opencascade::handle<tamsor::MeshPrsBuilder> drawingBuilder() const;
    const opencascade::handle<SelectMgr_EntityOwner>& wholeMeshOwner();

    double m_savedTransparency = 0.0;
    bool m_waitsForRemainder = false;
    // The faces prepared for the remainder, which never changes them.
    std::shared_ptr<const tamsor::MeshArrays> m_preparedFaces;
    opencascade::handle<SelectMgr_Selection> m_preparedSelection;
};

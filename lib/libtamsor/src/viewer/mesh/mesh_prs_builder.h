#pragma once

#include "viewer/mesh/colour_record.h"

#include <Graphic3d_ArrayOfSegments.hxx>
#include <Graphic3d_ArrayOfTriangles.hxx>
#include <Graphic3d_BndBox4f.hxx>
#include <Graphic3d_TextureSet.hxx>
#include <MeshVS_Mesh.hxx>
#include <MeshVS_PrsBuilder.hxx>
#include <SelectMgr_Selection.hxx>

#include <Eigen/Core>

#include <array>
#include <memory>
#include <vector>

namespace tamsor {

// Meshes of at least this many triangles take the thread that builds their presentation more
// than a tenth of a second: the editor's view builds them on a thread of their own, and their
// highlight is their outline (the feature edges) rather than every edge.
inline constexpr std::size_t largeMeshTriangles = 50000;

// The graphic arrays of one mesh: a triangle array per face colour, and every triangle edge split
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
    std::vector<opencascade::handle<Graphic3d_ArrayOfTriangles>> triangles;
    opencascade::handle<Graphic3d_ArrayOfSegments> featureEdges;
    opencascade::handle<Graphic3d_ArrayOfSegments> otherEdges;
    // Which edges are feature edges, kept alive with the arrays so that builders of the same mesh
    // in another colour find them.
    std::shared_ptr<const void> edgeFeatures;
    // Whether the triangle arrays are indexed over shared corners and carry no normals. A mesh
    // whose every corner normal is its face's own normal (flat shading, as most exported CAD
    // meshes are) is lit with the normal of each triangle's plane, which is the same light, and
    // its corners are then shared between the triangles around them: a fraction of the vertices
    // to transform on every frame.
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
    // Builds the arrays of the shading mode now, so that the first Build only hands them to the
    // presentation. For a builder whose parent is not displayed yet; any thread.
    void prepare();

    // Inserts into the groups kept sorted by colour; returns the group's index.
    static std::size_t addFaceToGroup(std::vector<MeshArrays::ColorGroup>& groups, std::int32_t faceIndex,
                                      const std::array<double, 4>& colour);

private:
    std::shared_ptr<const MeshArrays> buildArrays(bool shading) const;
    void ensureArrays(bool shading) const;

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

    // Builds the picking structure of selection mode 0 (the whole mesh) now, for a mesh that is
    // not displayed yet (any thread); the context's computation of that mode then takes it as it
    // is, and registers it as its own.
    void prepareSelection();
    bool hasPreparedSelection() const { return !m_preparedSelection.IsNull(); }
    void ComputeSelection(const opencascade::handle<SelectMgr_Selection>& selection,
                          const Standard_Integer mode) override;

private:
    double m_savedTransparency = 0.0;
    opencascade::handle<SelectMgr_Selection> m_preparedSelection;
};

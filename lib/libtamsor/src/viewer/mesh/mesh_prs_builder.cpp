#include "viewer/mesh/mesh_prs_builder.h"

#include "viewer/mesh/mesh_data_source.h"

#include "log/log.h"

#include <AIS_InteractiveContext.hxx>
#include <Graphic3d_AspectFillArea3d.hxx>
#include <Graphic3d_AspectLine3d.hxx>
#include <Graphic3d_BSDF.hxx>
#include <Graphic3d_Group.hxx>
#include <MeshVS_Drawer.hxx>
#include <MeshVS_DrawerAttribute.hxx>
#include <Prs3d_Presentation.hxx>
#include <SelectMgr_SensitiveEntity.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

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

float clampCoordinate(double value)
{
    return float(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}

struct Normal
{
    bool computed = false;
    double x = 0, y = 0, z = 0;
};

// acos(cosine) > 60 degrees, with acos only where the answer is that close.
bool foldedOverSixty(double cosine)
{
    if (cosine < 0.5 - 1e-9)
        return true;
    if (cosine > 0.5 + 1e-9)
        return false;
    return std::acos(cosine) > M_PI / 3.0;
}

// Which edges of each element are feature edges (bit j: the edge from node j + 1 to the next),
// by the position of the element in the source's element map.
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

template <typename FaceNormal>
std::shared_ptr<const EdgeFeatures> edgeFeatures(const AbstractDataSource& source, const void* cacheKey,
                                                 FaceNormal&& faceNormal)
{
    const TColStd_PackedMapOfInteger& elements = source.GetAllElements();
    if (cacheKey) {
        const std::lock_guard lock(cacheMutex());
        auto& cache = featureCache();
        if (auto it = cache.find(cacheKey); it != cache.end()) {
            if (auto shared = it->second.lock(); shared && shared->elements == elements.Extent())
                return shared;
        }
    }
    auto features = std::make_shared<EdgeFeatures>();
    features->elements = elements.Extent();
    features->flags.assign(std::size_t(elements.Extent()), 0);
    AbstractDataSource::ElementEdgeFaces edges;
    std::size_t index = 0;
    for (TColStd_PackedMapOfInteger::Iterator it(elements); it.More(); it.Next(), ++index) {
        if (!source.GetElementEdgeFaces(it.Key(), edges))
            continue;
        std::uint8_t flags = 0;
        for (int j = 0; j < 3; ++j) {
            const auto [first, second] = edges[std::size_t(j)];
            bool feature = true;
            if (first >= 1 && second >= 1) {
                const Normal& a = faceNormal(first);
                const Normal& b = faceNormal(second);
                const double la = a.x * a.x + a.y * a.y + a.z * a.z;
                const double lb = b.x * b.x + b.y * b.y + b.z * b.z;
                if (la <= kSmallestNormal || lb <= kSmallestNormal) {
                    feature = false;
                } else {
                    const double cosine =
                        std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / std::sqrt(la * lb), -1.0, 1.0);
                    feature = foldedOverSixty(cosine);
                }
            }
            if (feature)
                flags |= std::uint8_t(1u << j);
        }
        features->flags[index] = flags;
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

// A corner of a faceted triangle array: position and texture coordinates as drawn.
struct Corner
{
    float x, y, z, u, v;
    bool operator==(const Corner& other) const { return std::memcmp(this, &other, sizeof(Corner)) == 0; }
};

struct CornerHash
{
    std::size_t operator()(const Corner& corner) const
    {
        std::uint32_t bits[5];
        std::memcpy(bits, &corner, sizeof(bits));
        std::uint64_t h = 1469598103934665603ull;
        for (const std::uint32_t b : bits)
            h = (h ^ b) * 1099511628211ull;
        return std::size_t(h ^ (h >> 32));
    }
};

using CornerMap = std::unordered_map<Corner, Standard_Integer, CornerHash>;

// Corner normals this close to their face's normal light the face as the face's own normal does.
constexpr double kFacetCosine = 0.99999;

// Whether every corner of every face would be drawn with its face's normal: true without stored
// normals (the faces' normals are used), else when each stored normal points the face's way.
template <typename FaceNormal>
bool hasFacetNormals(const AbstractDataSource& source, const TColStd_PackedMapOfInteger& elements, bool reflection,
                     FaceNormal&& faceNormal)
{
    if (!reflection)
        return true;
    for (TColStd_PackedMapOfInteger::Iterator it(elements); it.More(); it.Next()) {
        const Normal& face = faceNormal(it.Key());
        const double faceLength = face.x * face.x + face.y * face.y + face.z * face.z;
        if (faceLength <= kSmallestNormal)
            continue; // no area, nothing to light
        for (int rank = 1; rank <= 3; ++rank) {
            double nx = 0, ny = 0, nz = 0;
            if (!source.GetNodeNormal(rank, it.Key(), nx, ny, nz))
                return false;
            const double length = nx * nx + ny * ny + nz * nz;
            if (length <= kSmallestNormal
                || face.x * nx + face.y * ny + face.z * nz < kFacetCosine * std::sqrt(length * faceLength))
                return false;
        }
    }
    return true;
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
    const auto begin = std::lower_bound(
        groups.begin(), groups.end(), colour,
        [](const MeshArrays::ColorGroup& g, const std::array<double, 4>& c) { return colourBefore(g.colour, c); });
    auto it = begin;
    if (it == groups.end() || !sameColour(it->colour, colour))
        it = groups.insert(begin, MeshArrays::ColorGroup{colour, {}});
    it->faces.push_back(faceIndex);
    return std::size_t(it - groups.begin());
}

std::shared_ptr<const MeshArrays> MeshPrsBuilder::buildArrays(bool shading) const
{
    auto arrays = std::make_shared<MeshArrays>();
    const auto source = opencascade::handle<AbstractDataSource>::DownCast(GetDataSource());
    const opencascade::handle<MeshVS_Drawer> drawer = GetDrawer();
    if (source.IsNull())
        return arrays;
    Standard_Boolean reflection = false;
    if (!drawer.IsNull())
        drawer->GetBoolean(MeshVS_DA_Reflection, reflection);

    const TColStd_PackedMapOfInteger& elements = source->GetAllElements();
    std::vector<Normal> normals(std::size_t(elements.Extent()) + 1);
    auto faceNormal = [&](int face) -> const Normal& {
        if (face < 0 || std::size_t(face) >= normals.size()) {
            TAMSOR_LOG(warning) << "Element at face index " << face << " higher than max face index "
                                << normals.size() - 1;
            static const Normal zero{true, 0, 0, 0};
            return zero;
        }
        Normal& n = normals[std::size_t(face)];
        if (!n.computed) {
            source->GetNormal(face, 3, n.x, n.y, n.z);
            n.computed = true;
        }
        return n;
    };
    std::shared_ptr<const EdgeFeatures> features;
    if (shading)
        features = edgeFeatures(*source, m_cacheKey, faceNormal);
    arrays->edgeFeatures = features;

    TColStd_Array1OfInteger nodes(1, 3);
    Standard_Integer nodeCount = 0;
    std::size_t edgeCount = 0;
    std::size_t featureCount = 0;
    std::size_t index = 0;
    for (TColStd_PackedMapOfInteger::Iterator it(elements); it.More(); it.Next(), ++index) {
        const int face = it.Key();
        if (!source->GetNodesByElement(face, nodes, nodeCount))
            continue;
        edgeCount += 3;
        if (features)
            featureCount += std::size_t(std::popcount(features->flags[index]));
        std::array<double, 4> colour = m_colour.rgba;
        if (!m_colour.set && !source->GetNodeColor(nodes(1), colour))
            colour = m_colour.rgba;
        addFaceToGroup(arrays->groups, face - 1, colour);
    }
    for (const MeshArrays::ColorGroup& group : arrays->groups) {
        arrays->groupTransparency = std::max(arrays->groupTransparency, 1.0 - group.colour[3]);
        arrays->triangleCount += group.faces.size();
    }

    std::vector<std::size_t> faceGroup(normals.size(), 0);
    for (std::size_t g = 0; g < arrays->groups.size(); ++g)
        for (std::int32_t faceIndex : arrays->groups[g].faces)
            faceGroup[std::size_t(faceIndex) + 1] = g;

    TColStd_Array1OfReal coords(1, 9);
    MeshVS_EntityType type = MeshVS_ET_NONE;
    arrays->facetNormals = shading && hasFacetNormals(*source, elements, reflection, faceNormal);
    const bool textured = !m_textureSet.IsNull();
    // Shared corners of the faceted arrays, per colour group: (x, y, z, u, v) and the index list.
    std::vector<std::vector<Corner>> corners(arrays->facetNormals ? arrays->groups.size() : 0);
    std::vector<std::vector<Standard_Integer>> cornerIndices(corners.size());
    std::vector<CornerMap> cornerMaps(corners.size());

    if (!arrays->facetNormals) {
        for (const MeshArrays::ColorGroup& group : arrays->groups)
            arrays->triangles.push_back(
                new Graphic3d_ArrayOfTriangles(Standard_Integer(3 * group.faces.size()), 0,
                                               Graphic3d_ArrayFlags_VertexNormal | Graphic3d_ArrayFlags_VertexTexel));
    }
    arrays->featureEdges = new Graphic3d_ArrayOfSegments(Standard_Integer(2 * featureCount));
    arrays->otherEdges = new Graphic3d_ArrayOfSegments(Standard_Integer(2 * (edgeCount - featureCount)));

    index = 0;
    for (TColStd_PackedMapOfInteger::Iterator it(elements); it.More(); it.Next(), ++index) {
        const int face = it.Key();
        Standard_Integer n = 0;
        if (!source->GetGeom(face, true, coords, n, type) || !source->GetNodesByElement(face, nodes, nodeCount))
            continue;
        const Normal& normal = faceNormal(face);
        const std::size_t groupCount = arrays->facetNormals ? corners.size() : arrays->triangles.size();
        const std::size_t group = std::min(faceGroup[std::size_t(face)], groupCount - 1);
        for (int j = 0; j < n; ++j) {
            const int k = (j + 1) % n;
            const bool feature = features && (features->flags[index] >> j & 1u) != 0;
            double u = 0, v = 0;
            if (!source->GetNodeTexCoord(nodes(1 + j), u, v)) {
                u = 0;
                v = 0;
            }
            const float x = clampCoordinate(coords(1 + 3 * j));
            const float y = clampCoordinate(coords(2 + 3 * j));
            const float z = clampCoordinate(coords(3 + 3 * j));
            arrays->bounds.Add(Graphic3d_Vec4(x, y, z, 1.0f));
            if (arrays->facetNormals) {
                const Corner corner{x, y, z, textured ? float(u) : 0.0f, textured ? float(v) : 0.0f};
                const auto [found, added] =
                    cornerMaps[group].try_emplace(corner, Standard_Integer(corners[group].size()) + 1);
                if (added)
                    corners[group].push_back(corner);
                cornerIndices[group].push_back(found->second);
            } else {
                double nx = normal.x, ny = normal.y, nz = normal.z;
                if (reflection)
                    source->GetNodeNormal(j + 1, face, nx, ny, nz);
                const double length = nx * nx + ny * ny + nz * nz;
                if (length <= kSmallestNormal) {
                    nx = 0;
                    ny = 0;
                    nz = 1;
                } else {
                    const double scale = 1.0 / std::sqrt(length);
                    nx *= scale;
                    ny *= scale;
                    nz *= scale;
                }
                arrays->triangles[group]->AddVertex(x, y, z, float(nx), float(ny), float(nz), float(u), float(v));
            }
            const opencascade::handle<Graphic3d_ArrayOfSegments>& edges =
                feature ? arrays->featureEdges : arrays->otherEdges;
            edges->AddVertex(x, y, z);
            edges->AddVertex(clampCoordinate(coords(1 + 3 * k)), clampCoordinate(coords(2 + 3 * k)),
                             clampCoordinate(coords(3 + 3 * k)));
        }
    }
    for (std::size_t g = 0; g < corners.size(); ++g) {
        opencascade::handle<Graphic3d_ArrayOfTriangles> triangles = new Graphic3d_ArrayOfTriangles(
            Standard_Integer(corners[g].size()), Standard_Integer(cornerIndices[g].size()),
            textured ? Graphic3d_ArrayFlags_VertexTexel : Graphic3d_ArrayFlags_None);
        for (const Corner& corner : corners[g]) {
            if (textured)
                triangles->AddVertex(corner.x, corner.y, corner.z, corner.u, corner.v);
            else
                triangles->AddVertex(corner.x, corner.y, corner.z);
        }
        for (const Standard_Integer cornerIndex : cornerIndices[g])
            triangles->AddEdge(cornerIndex);
        arrays->triangles.push_back(triangles);
    }
    return arrays;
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

void MeshPrsBuilder::prepare()
{
    ensureArrays(true);
}

void MeshPrsBuilder::Build(const opencascade::handle<Prs3d_Presentation>& Prs, const TColStd_PackedMapOfInteger& IDs,
                           TColStd_PackedMapOfInteger& IDsToExclude, const Standard_Boolean IsElement,
                           const Standard_Integer DisplayMode) const
{
    const opencascade::handle<MeshVS_Drawer> drawer = GetDrawer();
    if (drawer.IsNull())
        return;
    // The whole mesh is drawn at once. The mesh presentation asks each builder twice, for its
    // nodes and then for its elements; only the second call draws, or every triangle and edge
    // would be drawn twice a frame (and a transparent mesh blended over itself).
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
    for (Standard_Integer i = 1; i <= GetBuildersCount(); ++i) {
        if (auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(GetBuilder(i))) {
            tamsor::ColourRecord record;
            record.set = true;
            record.rgba = {colour.Red(), colour.Green(), colour.Blue(), 1.0};
            builder->setOverrideColor(record);
            break;
        }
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

void MeshVS_RmMesh::prepareSelection()
{
    const opencascade::handle<SelectMgr_Selection> selection = new SelectMgr_Selection(0);
    MeshVS_Mesh::ComputeSelection(selection, 0);
    for (const opencascade::handle<SelectMgr_SensitiveEntity>& entity : selection->Entities())
        if (!entity.IsNull() && !entity->BaseSensitive().IsNull())
            entity->BaseSensitive()->BVH();
    m_preparedSelection = selection;
}

void MeshVS_RmMesh::ComputeSelection(const opencascade::handle<SelectMgr_Selection>& selection,
                                     const Standard_Integer mode)
{
    if (mode != 0 || m_preparedSelection.IsNull()) {
        MeshVS_Mesh::ComputeSelection(selection, mode);
        return;
    }
    // The mesh does not change: its prepared entities serve every computation of the mode.
    for (const opencascade::handle<SelectMgr_SensitiveEntity>& entity : m_preparedSelection->Entities())
        if (!entity.IsNull())
            selection->Add(entity->BaseSensitive());
}

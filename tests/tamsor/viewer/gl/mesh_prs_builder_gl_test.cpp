#include "view_fixture.h"

#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/body_presentation.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_test_helpers.h"
#include "rm/model/body.h"

#include <Graphic3d_Group.hxx>
#include <OpenGl_Group.hxx>
#include <OpenGl_PrimitiveArray.hxx>
#include <PrsMgr_PresentationManager.hxx>
#include <PrsMgr_Presentation.hxx>
#include <MeshVS_DataSource.hxx>
#include <MeshVS_Drawer.hxx>
#include <MeshVS_DrawerAttribute.hxx>
#include <Prs3d_Presentation.hxx>

#include <cmath>
#include <memory>
#include <thread>

namespace tamsor::test {
namespace {

// Two triangles sharing the edge (0,0,0)-(1,0,0), folded by the given angle.
rm::Mesh foldedPair(double degrees, std::vector<Eigen::Vector4d> colours = {})
{
    const double a = degrees * M_PI / 180.0;
    rm::SubMesh pair;
    pair.vertices.resize(3, 4);
    pair.vertices.col(0) = Eigen::Vector3d(0, 0, 0);
    pair.vertices.col(1) = Eigen::Vector3d(1, 0, 0);
    pair.vertices.col(2) = Eigen::Vector3d(0, 1, 0);
    pair.vertices.col(3) = Eigen::Vector3d(0, -std::cos(a), std::sin(a));
    pair.triangles = {{0, 1, 2}, {1, 0, 3}};
    pair.vertexColors.assign(colours.begin(), colours.end());
    rm::Mesh mesh;
    mesh.addSubMesh(pair);
    return mesh;
}

// Separate triangles (no shared corners) facing the directions given, each centred on its own
// point of the plane x = 0 and wound to face its direction; every corner keeps its face's normal,
// or that normal bent by the given angle.
struct Facet
{
    Eigen::Vector3d centre, direction;
};

rm::Mesh facets(const std::vector<Facet>& faces, double bentDegrees = 0.0)
{
    rm::SubMesh soup;
    soup.vertices.resize(3, Eigen::Index(3 * faces.size()));
    soup.normals.resize(3, Eigen::Index(3 * faces.size()));
    Eigen::Index v = 0;
    for (const Facet& face : faces) {
        const Eigen::Vector3d n = face.direction.normalized();
        const Eigen::Vector3d u = n.unitOrthogonal();
        const Eigen::Vector3d w = n.cross(u);
        const Eigen::Vector3d bent =
            Eigen::AngleAxisd(bentDegrees * M_PI / 180.0, u) * n; // rotated away from the face normal
        soup.triangles.push_back({std::uint64_t(v), std::uint64_t(v + 1), std::uint64_t(v + 2)});
        for (const Eigen::Vector3d& corner :
             {Eigen::Vector3d(-20 * u - 12 * w), Eigen::Vector3d(20 * u - 12 * w), Eigen::Vector3d(24 * w)}) {
            soup.vertices.col(v) = face.centre + corner;
            soup.normals.col(v++) = bent;
        }
    }
    rm::Mesh mesh;
    mesh.addSubMesh(soup);
    return mesh;
}

class MeshPrsBuilderGl : public ViewFixture
{
protected:
    // Builds the mesh's presentation in the display mode and returns its drawing builder.
    opencascade::handle<MeshPrsBuilder> build(const opencascade::handle<MeshVS_Mesh>& object, int mode)
    {
        opencascade::handle<MeshPrsBuilder> builder;
        for (int i = 1; i <= object->GetBuildersCount(); ++i)
            if (!(builder = opencascade::handle<MeshPrsBuilder>::DownCast(object->GetBuilder(i))).IsNull())
                break;
        presentation = new Prs3d_Presentation(view->viewer()->StructureManager());
        TColStd_PackedMapOfInteger exclude;
        builder->Build(presentation, object->GetDataSource()->GetAllElements(), exclude, true, mode);
        return builder;
    }

    static int vertices(const opencascade::handle<Graphic3d_ArrayOfPrimitives>& array)
    {
        return array.IsNull() ? 0 : array->VertexNumber();
    }

    opencascade::handle<Prs3d_Presentation> presentation;
};

// Vertices of the triangle and segment arrays that a displayed object's presentation in the mode
// draws, over all its groups.
struct DrawnVertices
{
    int triangles = 0, segments = 0;
};

DrawnVertices drawnVertices(const opencascade::handle<AIS_InteractiveContext>& context,
                            const opencascade::handle<AIS_InteractiveObject>& object, int mode)
{
    DrawnVertices drawn;
    const opencascade::handle<PrsMgr_Presentation> presentation = context->MainPrsMgr()->Presentation(object, mode);
    if (presentation.IsNull())
        return drawn;
    for (const opencascade::handle<Graphic3d_Group>& group : presentation->Groups()) {
        const auto* glGroup = dynamic_cast<const OpenGl_Group*>(group.get());
        for (const OpenGl_ElementNode* node = glGroup ? glGroup->FirstNode() : nullptr; node; node = node->next) {
            const auto* array = dynamic_cast<const OpenGl_PrimitiveArray*>(node->elem);
            if (!array || array->Attributes().IsNull())
                continue;
            (array->DrawMode() == GL_TRIANGLES ? drawn.triangles : drawn.segments) += array->Attributes()->NbElements;
        }
    }
    return drawn;
}

TEST_F(MeshPrsBuilderGl, foldsSteeperThanSixtyDegreesAreFeatureEdges)
{
    struct Case
    {
        double fold;
        int featureVertices, otherVertices;
    };
    // Four boundary edges are features either way; the shared edge is added once per face.
    for (const Case c : {Case{90, 12, 0}, Case{30, 8, 4}}) {
        const rm::Mesh mesh = foldedPair(c.fold);
        const auto builder = build(meshVSPresentation(mesh, {}), MeshVS_DMF_Shading);
        const auto arrays = builder->arrays();
        EXPECT_EQ(vertices(arrays->featureEdges), c.featureVertices) << c.fold;
        EXPECT_EQ(vertices(arrays->otherEdges), c.otherVertices) << c.fold;
        ASSERT_EQ(arrays->groups.size(), 1u);
        EXPECT_EQ(arrays->groups[0].colour, (std::array<double, 4>{0.5, 0.5, 0.5, 1.0}));
        // Flat faces: the four corners are shared, each face draws its three.
        EXPECT_EQ(vertices(arrays->triangles[0]), 4);
        EXPECT_EQ(arrays->triangles[0]->EdgeNumber(), 6);
    }
}

TEST_F(MeshPrsBuilderGl, presentationsOfOneMeshInTwoColoursShareItsFeatureEdges)
{
    const rm::Mesh mesh = foldedPair(90);
    const auto plain = build(meshVSPresentation(mesh, {}), MeshVS_DMF_Shading);
    const auto red = build(meshVSPresentation(mesh, ColourRecord{true, {1, 0, 0, 1}}), MeshVS_DMF_Shading);
    ASSERT_NE(plain->arrays(), red->arrays());
    ASSERT_NE(plain->arrays()->edgeFeatures, nullptr);
    EXPECT_EQ(plain->arrays()->edgeFeatures, red->arrays()->edgeFeatures);
    EXPECT_EQ(vertices(red->arrays()->featureEdges), 12);

    // Another mesh of the same size folded less has features of its own.
    const rm::Mesh gentle = foldedPair(30);
    const auto other = build(meshVSPresentation(gentle, {}), MeshVS_DMF_Shading);
    EXPECT_NE(other->arrays()->edgeFeatures, plain->arrays()->edgeFeatures);
    EXPECT_EQ(vertices(other->arrays()->featureEdges), 8);
}

TEST_F(MeshPrsBuilderGl, aDisplayedMeshDrawsEachTriangleAndEdgeOnce)
{
    // The mesh presentation asks its builders for the nodes and for the elements; a mesh drawn
    // for both would be drawn twice each frame, and a transparent one blended over itself.
    const rm::Mesh mesh = foldedPair(90, {Eigen::Vector4d(1, 0, 0, 1), Eigen::Vector4d(0, 0, 1, 1),
                                          Eigen::Vector4d(0, 0, 1, 1), Eigen::Vector4d(0, 0, 1, 1)});
    for (const double transparency : {0.0, 0.5}) {
        const auto object = meshVSPresentation(mesh, {});
        object->SetTransparency(transparency);
        view->context()->Display(object, MeshVS_DMF_Shading, -1, false);
        const DrawnVertices drawn = drawnVertices(view->context(), object, MeshVS_DMF_Shading);
        EXPECT_EQ(drawn.triangles, 6) << transparency; // two faces in two colour groups
        EXPECT_EQ(drawn.segments, 12) << transparency; // the feature edges
        view->context()->Remove(object, false);
    }
}

// A plane of side x side vertices, each with the plane's normal: flat, its corners shared.
rm::Mesh flatGrid(int side)
{
    rm::SubMesh grid = rm::test::makeGrid(side - 1, 10.0);
    grid.normals = Eigen::Matrix3Xd::Zero(3, grid.vertices.cols());
    grid.normals.row(2).setOnes();
    rm::Mesh mesh;
    mesh.addSubMesh(grid);
    return mesh;
}

// Split corners: every face with its own copies of its corners.
rm::Mesh splitCorners(const rm::Mesh& mesh)
{
    const rm::SubMesh& joined = *mesh.subMeshes.front();
    rm::SubMesh split;
    split.vertices.resize(3, Eigen::Index(3 * joined.triangles.size()));
    if (joined.hasNormals())
        split.normals.resize(3, split.vertices.cols());
    Eigen::Index v = 0;
    for (const rm::Triangle& triangle : joined.triangles) {
        split.triangles.push_back({std::uint64_t(v), std::uint64_t(v + 1), std::uint64_t(v + 2)});
        for (const std::uint64_t corner : triangle) {
            split.vertices.col(v) = joined.vertices.col(Eigen::Index(corner));
            if (joined.hasNormals())
                split.normals.col(v) = joined.normals.col(Eigen::Index(corner));
            ++v;
        }
    }
    rm::Mesh result;
    result.addSubMesh(split);
    return result;
}

TEST_F(MeshPrsBuilderGl, trianglesAreDrawnOverTheMeshsVerticesWithTheirNormalsOrOverFlatFacesPositions)
{
    const Facet front{{0, 0, 0}, {1, 0, 0}};
    const Facet tilted{{0, 60, 0}, {1, 1, 0}};
    struct Case
    {
        const char* what;
        rm::Mesh mesh;
        bool facetNormals;
        int vertices;
    };
    // Without stored normals the faces' own normals light the triangles over the mesh's vertices;
    // with them, the stored normals do, unless the mesh is flat and its faces have corners of their
    // own, which are then shared by position. A flat mesh whose corners are shared already is
    // drawn over them with its normals, as any smooth mesh.
    const Case cases[] = {
        {"folded pair without normals", foldedPair(30), true, 4},
        {"flat separate triangles", facets({front, tilted}), true, 6},
        {"flat plane with copied corners", splitCorners(flatGrid(10)), true, 100},
        {"flat plane with shared corners", flatGrid(10), false, 100},
        {"normals bent by a degree", facets({front, tilted}, 1.0), false, 6},
        {"normals against the winding", facets({front, tilted}, 180.0), false, 6},
    };
    for (const Case& c : cases) {
        const auto arrays = build(meshVSPresentation(c.mesh, {}), MeshVS_DMF_Shading)->arrays();
        ASSERT_EQ(arrays->triangles.size(), 1u) << c.what;
        const opencascade::handle<Graphic3d_ArrayOfTriangles>& triangles = arrays->triangles[0];
        EXPECT_EQ(arrays->facetNormals, c.facetNormals) << c.what;
        EXPECT_EQ(triangles->HasVertexNormals(), !c.facetNormals) << c.what;
        EXPECT_EQ(triangles->EdgeNumber(), 3 * int(c.mesh.triangleCount())) << c.what;
        EXPECT_EQ(vertices(triangles), c.vertices) << c.what;
        if (c.facetNormals)
            continue;
        // The mesh's own vertices, in its order, with their stored normals made unit.
        const rm::SubMesh& subMesh = *c.mesh.subMeshes.front();
        for (int v = 0; v < vertices(triangles); ++v) {
            const gp_Pnt p = triangles->Vertice(v + 1);
            EXPECT_NEAR(p.X(), subMesh.vertices(0, v), 1e-4) << c.what << " " << v;
            EXPECT_NEAR(p.Y(), subMesh.vertices(1, v), 1e-4) << c.what << " " << v;
            const gp_Dir n = triangles->VertexNormal(v + 1);
            const Eigen::Vector3d stored = subMesh.normals.col(v).normalized();
            EXPECT_NEAR(n.X(), stored.x(), 1e-6) << c.what << " " << v;
            EXPECT_NEAR(n.Z(), stored.z(), 1e-6) << c.what << " " << v;
        }
    }
}

TEST_F(MeshPrsBuilderGl, facetLightingDrawsTheSamePictureAsTheFacesNormals)
{
    // Faces turned towards the camera and away from it, at several angles; the camera looks along
    // -x. The same faces are drawn once lit through their planes' normals and once through stored
    // corner normals: a hidden face with bent normals behind the first keeps the second mesh off
    // the faceted path without showing.
    std::vector<Facet> faces = {{{0, 0, 0}, {1, 0, 0}},     {{0, 60, 0}, {1, 1, 0}},    {{0, -60, 0}, {1, -0.4, 0.8}},
                                {{0, 0, 60}, {-1, 0.3, 0}}, {{0, 60, 60}, {0.2, 0, 1}}, {{0, -60, 60}, {-1, -1, -1}}};
    const rm::Mesh faceted = facets(faces);
    rm::Mesh stored = facets(faces);
    rm::SubMesh hidden = *facets({{{-30, 0, 0}, {1, 0, 0}}}, 10.0).subMeshes.front();
    hidden.vertices *= 0.3;
    hidden.vertices.colwise() += Eigen::Vector3d(-30, 0, 0);
    stored.addSubMesh(hidden);

    view->view()->SetProj(V3d_Xpos);
    QImage pictures[2];
    const rm::Mesh* meshes[2] = {&faceted, &stored};
    for (int i = 0; i < 2; ++i) {
        const auto object = meshVSPresentation(*meshes[i], {});
        view->context()->Display(object, MeshVS_DMF_Shading, -1, false);
        opencascade::handle<MeshPrsBuilder> builder;
        for (int b = 1; b <= object->GetBuildersCount() && builder.IsNull(); ++b)
            builder = opencascade::handle<MeshPrsBuilder>::DownCast(object->GetBuilder(b));
        ASSERT_EQ(builder->arrays()->facetNormals, i == 0);
        if (i == 0)
            view->fitAll();
        pictures[i] = render();
        view->context()->Remove(object, false);
    }
    int lit = 0, differing = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const QColor a = pictures[0].pixelColor(x, y), b = pictures[1].pixelColor(x, y);
            lit += a.value() > 16;
            differing += std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2
                         || std::abs(a.blue() - b.blue()) > 2;
        }
    }
    EXPECT_GT(lit, kWidth * kHeight / 10);
    EXPECT_EQ(differing, 0);
}

TEST_F(MeshPrsBuilderGl, aFirstWireframeBuildKeepsEveryEdgeAmongTheOthers)
{
    const rm::Mesh mesh = foldedPair(90);
    const auto builder = build(meshVSPresentation(mesh, {}), MeshVS_DMF_WireFrame);
    EXPECT_EQ(vertices(builder->arrays()->featureEdges), 0);
    EXPECT_EQ(vertices(builder->arrays()->otherEdges), 12);
}

TEST_F(MeshPrsBuilderGl, facesAreGroupedByTheColourOfTheirFirstVertex)
{
    const Eigen::Vector4d red(1, 0, 0, 1), blue(0, 0, 1, 1);
    // Face 1 starts at vertex 0 (blue), face 2 at vertex 1 (red).
    const rm::Mesh mesh = foldedPair(30, {blue, red, red, red});
    const auto arrays = build(meshVSPresentation(mesh, {}), MeshVS_DMF_Shading)->arrays();
    ASSERT_EQ(arrays->groups.size(), 2u);
    EXPECT_EQ(arrays->groups[0].colour[2], 1.0); // (0,0,1) sorts before (1,0,0)
    EXPECT_EQ(arrays->groups[0].faces, std::vector<std::int32_t>{0});
    EXPECT_EQ(arrays->groups[1].faces, std::vector<std::int32_t>{1});

    // An override colour makes one group; so does SetColor on the presentation.
    const auto overridden =
        build(meshVSPresentation(mesh, ColourRecord{true, {0.2, 0.3, 0.4, 1.0}}), MeshVS_DMF_Shading);
    ASSERT_EQ(overridden->arrays()->groups.size(), 1u);
    EXPECT_EQ(overridden->arrays()->groups[0].faces.size(), 2u);
}

TEST_F(MeshPrsBuilderGl, setColorOnADisplayedMeshRegroupsItsFaces)
{
    const rm::Mesh mesh = foldedPair(30, {Eigen::Vector4d(1, 0, 0, 1), Eigen::Vector4d(0, 1, 0, 1),
                                          Eigen::Vector4d(0, 1, 0, 1), Eigen::Vector4d(0, 1, 0, 1)});
    const auto object = meshVSPresentation(mesh, {});
    view->context()->Display(object, false);
    opencascade::handle<MeshPrsBuilder> builder;
    for (int i = 1; i <= object->GetBuildersCount() && builder.IsNull(); ++i)
        builder = opencascade::handle<MeshPrsBuilder>::DownCast(object->GetBuilder(i));
    ASSERT_EQ(builder->arrays()->groups.size(), 2u);
    object->SetColor(Quantity_NOC_YELLOW);
    ASSERT_EQ(builder->arrays()->groups.size(), 1u);
    EXPECT_NEAR(builder->arrays()->groups[0].colour[1], Quantity_Color(Quantity_NOC_YELLOW).Green(), 1e-12);
}

TEST_F(MeshPrsBuilderGl, transparencyIsSavedAndRestored)
{
    const rm::Mesh mesh = foldedPair(30);
    const auto object = meshVSPresentation(mesh, {});
    auto transparency = [&] {
        Graphic3d_MaterialAspect material;
        object->GetDrawer()->GetMaterial(MeshVS_DA_FrontMaterial, material);
        return double(material.Transparency());
    };
    object->UnsetTransparency();
    EXPECT_NEAR(transparency(), 0.0, 1e-7);
    object->SetTransparency(0.3);
    object->SetTransparency(0.6);
    EXPECT_NEAR(transparency(), 0.6, 1e-7);
    object->UnsetTransparency();
    EXPECT_NEAR(transparency(), 0.3, 1e-7);
}

TEST_F(MeshPrsBuilderGl, transparencyIsTheStrongestOfTheMaterialAndTheFaceColours)
{
    // The view blends order-independently on what Transparency() answers, so a face colour with
    // alpha counts as much as the material, and faint alpha as none.
    struct Case
    {
        double material, firstAlpha, secondAlpha, expected;
    };
    for (const Case c :
         {Case{0.0, 1.0, 1.0, 0.0}, Case{0.0, 0.4, 1.0, 0.6}, Case{0.0, 1.0, 0.7, 0.3}, Case{0.0, 0.8, 0.4, 0.6},
          Case{0.3, 0.8, 1.0, 0.3}, Case{0.3, 0.5, 1.0, 0.5}, Case{0.0, 0.998, 1.0, 0.0}}) {
        // The faces take the colours of their first corners, 0 and 1.
        const rm::Mesh mesh =
            foldedPair(90, {Eigen::Vector4d(1, 0, 0, c.firstAlpha), Eigen::Vector4d(0, 0, 1, c.secondAlpha),
                            Eigen::Vector4d(0, 0, 1, 1), Eigen::Vector4d(0, 0, 1, 1)});
        const auto object = meshVSPresentation(mesh, {});
        object->SetTransparency(c.material);
        EXPECT_NEAR(object->Transparency(), c.material, 1e-6) << "before the first build";
        build(object, MeshVS_DMF_Shading);
        EXPECT_NEAR(object->Transparency(), c.expected, 1e-6)
            << c.material << " " << c.firstAlpha << " " << c.secondAlpha;
    }
}

TEST_F(MeshPrsBuilderGl, selectionAndHighlightPresentationsHoldEdgesOnly)
{
    const rm::Mesh mesh = foldedPair(90);
    const auto object = meshVSPresentation(mesh, {});
    build(object, MeshVS_DMF_Shading); // builds the arrays with features
    for (const int flag : {int(MeshVS_DMF_SelectionPrs), int(MeshVS_DMF_HilightPrs)}) {
        build(object, MeshVS_DMF_Shading | flag);
        ASSERT_EQ(presentation->Groups().Size(), 1);
        const auto& group = presentation->Groups().First();
        EXPECT_FALSE(group->ContainsFacet());
    }
}

// A grid of side x side vertices in the plane z = 0 whose last column of squares is folded up
// by 90 degrees along x = side - 2: 2 (side - 1)^2 triangles, their feature edges the boundary
// and the fold.
rm::Mesh foldedGrid(int side)
{
    rm::SubMesh grid;
    grid.vertices.resize(3, Eigen::Index(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            grid.vertices.col(Eigen::Index(y) * side + x) =
                x + 1 < side ? Eigen::Vector3d(x, y, 0) : Eigen::Vector3d(side - 2, y, 1);
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const std::uint64_t a = std::uint64_t(y) * side + x, b = a + 1, c = a + side, d = c + 1;
            grid.triangles.push_back({a, b, d});
            grid.triangles.push_back({a, d, c});
        }
    rm::Mesh mesh;
    mesh.addSubMesh(grid);
    return mesh;
}

// The vertices of the segment arrays a built presentation holds, over all its groups.
int segmentVertices(const opencascade::handle<Prs3d_Presentation>& presentation)
{
    int count = 0;
    for (const opencascade::handle<Graphic3d_Group>& group : presentation->Groups()) {
        const auto* glGroup = dynamic_cast<const OpenGl_Group*>(group.get());
        for (const OpenGl_ElementNode* node = glGroup ? glGroup->FirstNode() : nullptr; node; node = node->next) {
            const auto* array = dynamic_cast<const OpenGl_PrimitiveArray*>(node->elem);
            if (array && !array->Attributes().IsNull() && array->DrawMode() == GL_LINES)
                count += array->Attributes()->NbElements;
        }
    }
    return count;
}

// A large mesh (tamsor::largeMeshTriangles and more) draws its feature edges alone as its edges
// and its highlight: every edge in lines would cost more than its faces and cover them in one
// colour, so it keeps no array of the others. A smaller one keeps and draws every edge.
TEST_F(MeshPrsBuilderGl, aLargeMeshIsOutlinedByItsFeatureEdges)
{
    for (const int side : {50, 200}) {
        SCOPED_TRACE(side);
        const rm::Mesh mesh = foldedGrid(side);
        const bool large = mesh.triangleCount() >= largeMeshTriangles;
        ASSERT_EQ(large, side == 200);
        const auto object = meshVSPresentation(mesh, {});
        const auto builder = build(object, MeshVS_DMF_Shading);
        const int features = vertices(builder->arrays()->featureEdges);
        const int others = vertices(builder->arrays()->otherEdges);
        ASSERT_GT(features, 0);
        if (large)
            EXPECT_EQ(others, 0);
        else
            ASSERT_GT(others, features);
        for (const int mode : {int(MeshVS_DMF_WireFrame), int(MeshVS_DMF_Shading | MeshVS_DMF_HilightPrs),
                               int(MeshVS_DMF_Shading | MeshVS_DMF_SelectionPrs)}) {
            SCOPED_TRACE(mode);
            build(object, mode);
            EXPECT_EQ(segmentVertices(presentation), large ? features : features + others);
        }
    }
}

// A presentation prepared on another thread holds its faces before it is displayed, keeps the
// body it was made from (the caller's may go), draws the faces one built where it is shown draws
// and is picked as the whole body by its box; its remainder, built on another thread while it is
// displayed, brings the edges and the picking of its triangles.
TEST_F(MeshPrsBuilderGl, aPreparedPresentationIsShownAsBuiltAndPickedWhole)
{
    const rm::Mesh mesh = foldedGrid(120);
    auto body = std::make_shared<rm::Body>(mesh.clone(), Eigen::Isometry3d::Identity());
    opencascade::handle<AIS_InteractiveObject> prepared;
    std::thread([&prepared, body] { prepared = preparedMeshPresentation(body); }).join();
    const std::weak_ptr<rm::Body> kept = body;
    body.reset();
    EXPECT_FALSE(kept.expired()) << "the presentation holds its body";
    auto object = opencascade::handle<MeshVS_RmMesh>::DownCast(prepared);
    ASSERT_FALSE(object.IsNull());
    opencascade::handle<MeshPrsBuilder> builder;
    for (int i = 1; i <= object->GetBuildersCount() && builder.IsNull(); ++i)
        builder = opencascade::handle<MeshPrsBuilder>::DownCast(object->GetBuilder(i));
    ASSERT_FALSE(builder.IsNull());
    ASSERT_NE(builder->arrays(), nullptr) << "built before it is shown";
    EXPECT_TRUE(builder->arrays()->featureEdges.IsNull()) << "its edges come with the remainder";
    EXPECT_TRUE(object->waitsForRemainder());
    EXPECT_FALSE(object->hasPreparedSelection());

    // The same as one built where it is shown.
    const auto here = meshVSPresentation(mesh, {});
    view->context()->Display(here, MeshVS_DMF_Shading, -1, false);
    const DrawnVertices expected = drawnVertices(view->context(), here, MeshVS_DMF_Shading);
    view->context()->Remove(here, false);
    // Shown as the editor's view shows bodies: displayed without picking, then picked whole.
    view->context()->Display(prepared, MeshVS_DMF_Shading, -1, false, PrsMgr_DisplayStatus_None);
    view->context()->Load(prepared, 0);
    view->context()->SetSelectionModeActive(prepared, 0, true, AIS_SelectionModesConcurrency_GlobalOrLocal, false);
    DrawnVertices drawn = drawnVertices(view->context(), prepared, MeshVS_DMF_Shading);
    EXPECT_EQ(drawn.triangles, expected.triangles);
    EXPECT_EQ(drawn.segments, 0);
    EXPECT_GT(drawn.triangles, 0);

    view->view()->SetProj(V3d_Zpos);
    view->fitAll();
    settle();
    auto pickedAt = [&](int x, int y) {
        view->context()->ClearSelected(false);
        view->context()->MoveTo(x, y, view->view(), true);
        view->context()->SelectDetected();
        return view->context()->IsSelected(prepared);
    };
    EXPECT_TRUE(pickedAt(kWidth / 2, kHeight / 2));

    MeshVS_RmMesh::Remainder remainder;
    std::thread([&remainder, object] { remainder = object->prepareRemainder(); }).join();
    object->takeRemainder(remainder);
    EXPECT_FALSE(object->waitsForRemainder());
    EXPECT_TRUE(object->hasPreparedSelection());
    // Every vertex is a corner of the grid's triangles: all of them can be picked as nodes.
    ASSERT_FALSE(object->GetSelectableNodes().IsNull());
    EXPECT_EQ(object->GetSelectableNodes()->Map().Extent(), int(mesh.vertexCount()));
    drawn = drawnVertices(view->context(), prepared, MeshVS_DMF_Shading);
    EXPECT_EQ(drawn.triangles, expected.triangles);
    EXPECT_EQ(drawn.segments, expected.segments);
    EXPECT_GT(drawn.segments, 0);
    settle();
    EXPECT_TRUE(pickedAt(kWidth / 2, kHeight / 2));

    view->context()->Remove(prepared, false);
    prepared.Nullify();
    object.Nullify();
    builder.Nullify();
    remainder = {};
    EXPECT_TRUE(kept.expired()) << "and lets it go with it";
}

} // namespace
} // namespace tamsor::test

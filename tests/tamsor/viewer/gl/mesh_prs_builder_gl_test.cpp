#include "view_fixture.h"

#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/body_presentation.h"

#include "rm/geometry/mesh.h"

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
        EXPECT_EQ(vertices(arrays->triangles[0]), 6);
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

} // namespace
} // namespace tamsor::test

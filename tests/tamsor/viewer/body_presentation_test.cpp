/*
 * Builds OpenCASCADE presentations from shapes, bodies and meshes and inspects the resulting
 * objects without opening a view. Primitive shapes are judged by their exact bounds and by counted
 * sub-shapes. Meshes are judged by colour, placement, data source and the texture set of their
 * builder, and the plain triangle array by its indices. Malformed meshes must still give a valid
 * object, but an empty one.
 */
#include "viewer/presentation/body_presentation.h"

#include "viewer/mesh/mesh_data_source.h"
#include "viewer/mesh/mesh_prs_builder.h"

#include "../../rm/geometry/mesh_test_helpers.h"

#include "rm/geometry/octomap_tree.h"
#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

#include <AIS_Shape.hxx>
#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <Graphic3d_ArrayOfTriangles.hxx>
#include <MeshVS_Mesh.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <BRep_Tool.hxx>

#include <octomap/OcTree.h>

#include <gtest/gtest.h>

namespace {

// The object has to be an AIS_Shape. The two false arguments take the bounds from the exact
// geometry, without triangulation and without enlarging them by the shape's tolerance, which is
// what makes comparisons to 1e-6 possible.
Bnd_Box boundsOf(const opencascade::handle<AIS_InteractiveObject>& object)
{
    Bnd_Box box;
    BRepBndLib::AddOptimal(opencascade::handle<AIS_Shape>::DownCast(object)->Shape(), box, false, false);
    return box;
}

// The explorer visits a sub-shape once for each parent it is reached through, so an edge shared by
// two faces counts twice.
int countOf(const TopoDS_Shape& shape, TopAbs_ShapeEnum type)
{
    int count = 0;
    for (TopExp_Explorer it(shape, type); it.More(); it.Next())
        ++count;
    return count;
}

TEST(ShapePresentation, primitivesGetTheirGeometry)
{
    // The 0.5 side comes out 2 thick, from -1 to 1, whereas the sides of 10 and 4 keep their size.
    // The box is centred on the origin.
    const Bnd_Box box = boundsOf(tamsor::shapePresentation(rm::Box(Eigen::Vector3d(0.5, 10, 4))));
    EXPECT_NEAR(box.CornerMin().Distance(gp_Pnt(-1, -5, -2)), 0.0, 1e-6);
    EXPECT_NEAR(box.CornerMax().Distance(gp_Pnt(1, 5, 2)), 0.0, 1e-6);

    const auto capsule =
        opencascade::handle<AIS_Shape>::DownCast(tamsor::shapePresentation(rm::Capsule(10, 2)))->Shape();
    EXPECT_EQ(countOf(capsule, TopAbs_SOLID), 2);
    const Bnd_Box capsuleBox = boundsOf(tamsor::shapePresentation(rm::Capsule(10, 2)));
    // The length of 10 leaves out the round ends: half of it plus the radius puts the top at 5 + 2
    // = 7.
    EXPECT_NEAR(capsuleBox.CornerMax().Z(), 7.0, 1e-6);

    // An endless plane is drawn as a finite patch, 1000 wide and centred in x, moved by its offset
    // of 2 along the normal.
    const Bnd_Box plane = boundsOf(tamsor::shapePresentation(rm::Plane(Eigen::Vector3d::UnitZ(), 2.0)));
    EXPECT_NEAR(plane.CornerMin().Z(), 2.0, 1e-6);
    EXPECT_NEAR(plane.CornerMax().X() - plane.CornerMin().X(), 1000.0, 1e-6);
    EXPECT_NEAR(plane.CornerMin().X(), -500.0, 1e-6);

    const Bnd_Box cone = boundsOf(tamsor::shapePresentation(rm::Cone(10, 3)));
    EXPECT_NEAR(cone.CornerMin().Z(), -5.0, 1e-6);
    EXPECT_NEAR(cone.CornerMax().Z(), 5.0, 1e-6);
}

TEST(ShapePresentation, octreeLeavesBecomeThirteenEdgesEach)
{
    // Cells are 0.1 wide, so the point at 0.05 lies in the middle of the first cell and marks
    // exactly one leaf. Before that the empty tree must still give a shape, just one without
    // edges.
    auto tree = std::make_shared<rm::OctomapTree>(0.1);
    const auto empty = opencascade::handle<AIS_Shape>::DownCast(tamsor::shapePresentation(rm::OcTree(tree)))->Shape();
    EXPECT_EQ(countOf(empty, TopAbs_EDGE), 0);
    tree->updateNode(octomap::point3d(0.05f, 0.05f, 0.05f), true);
    const auto one = opencascade::handle<AIS_Shape>::DownCast(tamsor::shapePresentation(rm::OcTree(tree)))->Shape();
    EXPECT_EQ(countOf(one, TopAbs_EDGE), 13);
}

TEST(MeshPresentation, bodyColourBecomesMaterialWithTransparency)
{
    rm::Body plain(std::make_unique<rm::Box>(Eigen::Vector3d(10, 10, 10)), Eigen::Isometry3d::Identity());
    const auto grey = tamsor::meshPresentation(plain);
    Quantity_Color colour;
    grey->Color(colour);
    EXPECT_TRUE(colour.IsEqual(Quantity_NOC_GRAY50));

    rm::Body tinted(std::make_unique<rm::Box>(Eigen::Vector3d(10, 10, 10)),
                    Eigen::Isometry3d(Eigen::Translation3d(0, 0, 50)));
    tinted.hasColor = true;
    // The fourth component is opacity while OpenCASCADE stores transparency, so 0.25 becomes 1 -
    // 0.25 = 0.75.
    tinted.color = Eigen::Vector4d(0.2, 0.4, 0.6, 0.25);
    const auto object = tamsor::meshPresentation(tinted);
    EXPECT_NEAR(object->Transparency(), 0.75, 1e-6);
    object->Color(colour);
    // Quantity_Color holds linear values. A conversion from sRGB on the way would move the 0.4 far
    // outside this tolerance.
    EXPECT_NEAR(colour.Green(), 0.4, 1e-6);
    EXPECT_NEAR(object->LocalTransformation().TranslationPart().Z(), 50.0, 1e-12);
}

// Finds the builder by type, as its position in the mesh's list, which counts from 1, is not fixed
// here. The reference is valid only while the mesh keeps the builder, so callers must hold the
// mesh for as long as they use it.
const tamsor::MeshPrsBuilder& builderOf(const opencascade::handle<MeshVS_Mesh>& mesh)
{
    for (int i = 1; i <= mesh->GetBuildersCount(); ++i)
        if (auto builder = opencascade::handle<tamsor::MeshPrsBuilder>::DownCast(mesh->GetBuilder(i)))
            return *builder;
    throw std::runtime_error("no mesh builder");
}

TEST(MeshPresentation, texturesComeFromTheFirstSubMeshsMaterial)
{
    rm::Mesh mesh;
    rm::SubMesh subMesh = rm::test::makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    rm::Material material;
    rm::TextureImage texels;
    texels.texels = Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic>::Constant(2, 2, 0xff0000ffu);
    material.channels[rm::Material::Ambient].texture = texels;
    // The sub-mesh refers to its material by the index that addMaterial returns, so the material
    // is registered first and the index stored before the sub-mesh is added.
    subMesh.materialIndex = mesh.addMaterial(material);
    mesh.addSubMesh(subMesh);

    const auto presentation = tamsor::meshVSPresentation(mesh, tamsor::ColourRecord{});
    const auto& set = builderOf(presentation).textureSet();
    ASSERT_FALSE(set.IsNull());
    ASSERT_EQ(set->Size(), 1);
    ASSERT_FALSE(set->First().IsNull());
    // The texture was put in the ambient channel, and that channel is bound to the occlusion unit.
    EXPECT_EQ(set->First()->GetParams()->TextureUnit(), Graphic3d_TextureUnit_Occlusion);

    rm::Mesh untextured;
    untextured.addSubMesh(rm::test::makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    EXPECT_TRUE(builderOf(tamsor::meshVSPresentation(untextured, {})).textureSet().IsNull());
}

TEST(TriangleArray, indicesRunOnAcrossSubMeshes)
{
    rm::Mesh mesh;
    for (int i = 0; i < 2; ++i)
        mesh.addSubMesh(rm::test::makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    // Both sub-meshes use the local indices 0, 1, 2. The second is shifted by the 3 vertices
    // before it, and OpenCASCADE counts from 1, so its indices become 4, 5, 6. EdgeNumber counts
    // these indices, not geometric edges.
    const auto array = tamsor::toTriangleArray(mesh);
    ASSERT_EQ(array->VertexNumber(), 6);
    ASSERT_EQ(array->EdgeNumber(), 6);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(array->Edge(i), i);
}

// Bad meshes are shown as nothing, never dereferenced.
TEST(MeshPresentation, brokenMeshesAreShownAsNothing)
{
    // Three ways to be malformed: index 7 with three vertices, no vertices at all, and a
    // coordinate that is not a number.
    rm::Mesh outOfRange;
    outOfRange.addSubMesh(rm::test::makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 7}}));
    rm::Mesh noVertices;
    noVertices.addSubMesh(rm::SubMesh());
    rm::Mesh notFinite;
    notFinite.addSubMesh(rm::test::makeSubMesh({{0, 0, 0}, {std::nan(""), 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));

    for (const rm::Mesh* mesh : {&outOfRange, &noVertices, &notFinite}) {
        const auto presentation = tamsor::meshVSPresentation(*mesh, {});
        ASSERT_FALSE(presentation.IsNull());
        EXPECT_TRUE(presentation->GetDataSource()->GetAllElements().IsEmpty());
        EXPECT_EQ(tamsor::toTriangleArray(*mesh)->VertexNumber(), 0);
    }
}

} // namespace

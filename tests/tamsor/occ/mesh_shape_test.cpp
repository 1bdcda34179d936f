/*
 * Checks how a shape is turned into a mesh whose sub-meshes are split by colour, and how the map
 * behind the colour lookup matches shapes. Colours are inserted for a shape or its faces,
 * meshShape fills a mesh, and the tests count triangles per sub-mesh or compare windings and
 * normals. Boxes serve as input because each flat face gives two triangles. The first sub-mesh
 * belongs to the colour of the whole shape, even when no triangle lands in it.
 */
#include "occ/mesh_shape.h"

#include "rm/geometry/material.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <gp_Pln.hxx>
#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Face.hxx>

#include <gtest/gtest.h>

namespace {

// Dereferences both the material and its diffuse colour, so it can only be used on sub-meshes that
// have them.
Eigen::Vector4f meshShapeTestColour(const rm::Mesh& mesh, const rm::SubMesh& sub)
{
    return *mesh.material(sub)->channels[rm::Material::Diffuse].color;
}

TEST(MeshShape, ShapeWithoutFacesGivesOneEmptySubMeshInTheShapesColour)
{
    TopoDS_Compound empty;
    // MakeCompound gives a valid shape with nothing in it, as opposed to a null shape.
    BRep_Builder().MakeCompound(empty);
    for (const bool coloured : {false, true}) {
        tamsor::ShapeColours colours;
        if (coloured)
            colours.insert(empty, Eigen::Vector4d(0, 0, 1, 1));
        rm::Mesh mesh;
        tamsor::meshShape(mesh, empty, colours, 1.0, 5.0);
        ASSERT_EQ(mesh.subMeshes.size(), 1u);
        EXPECT_TRUE(mesh.subMeshes.front()->triangles.empty());
        // Without a colour for the shape the mesh falls back to an opaque mid grey.
        const Eigen::Vector4f expected = coloured ? Eigen::Vector4f(0, 0, 1, 1) : Eigen::Vector4f(0.5f, 0.5f, 0.5f, 1);
        EXPECT_TRUE(meshShapeTestColour(mesh, *mesh.subMeshes.front()).isApprox(expected));
    }
}

TEST(MeshShape, FacesGoToTheSubMeshOfTheirColour)
{
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 20, 30).Shape();
    std::vector<TopoDS_Face> faces;
    // The position in this list is the face index that the cases below use.
    for (TopExp_Explorer it(box, TopAbs_FACE); it.More(); it.Next())
        faces.push_back(TopoDS::Face(it.Current()));
    ASSERT_EQ(faces.size(), 6u);

    struct Case
    {
        const char* label;
        std::vector<std::pair<int, Eigen::Vector4d>> faceColours;
        std::optional<Eigen::Vector4d> shapeColour;
        std::vector<std::size_t> trianglesPerSubMesh;
    };
    const Eigen::Vector4d red(1, 0, 0, 1);
    const Eigen::Vector4d green(0, 1, 0, 1);
    const Eigen::Vector4d grey(0.5, 0.5, 0.5, 1);
    // The counts add up to 12, two for each of six faces. One red face moves its 2 triangles out
    // of the first sub-mesh and leaves 10. With all faces green the first stays, empty. A face in
    // the default grey is treated as uncoloured and joins the red shape. Greens that differ by
    // 1e-7 share a sub-mesh, giving 8 and 4.
    const std::vector<Case> cases{
        {"red shape", {}, red, {12}},
        {"all faces green, shape grey",
         {{0, green}, {1, green}, {2, green}, {3, green}, {4, green}, {5, green}},
         std::nullopt,
         {0, 12}},
        {"one red face", {{0, red}}, std::nullopt, {10, 2}},
        {"grey face in a red shape", {{0, grey}}, red, {12}},
        {"nearly equal colours share", {{0, green}, {1, Eigen::Vector4d(0, 1 + 1e-7, 0, 1)}}, std::nullopt, {8, 4}},
    };
    for (const Case& c : cases) {
        tamsor::ShapeColours colours;
        if (c.shapeColour)
            colours.insert(box, *c.shapeColour);
        for (const auto& [index, colour] : c.faceColours)
            colours.insert(faces[static_cast<std::size_t>(index)], colour);
        rm::Mesh mesh;
        tamsor::meshShape(mesh, box, colours, 1.0, 5.0);
        std::vector<std::size_t> triangles;
        for (const auto& sub : mesh.subMeshes)
            triangles.push_back(sub->triangles.size());
        EXPECT_EQ(triangles, c.trianglesPerSubMesh) << c.label;
    }
}

// The colour is stored for a face of the unmoved box, while the mesh is made from the moved one.
// Its faces carry another location, so the colour is found only through the underlying shape they
// share.
TEST(MeshShape, FaceColourFoundUnderAnotherPlacement)
{
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10, 10, 10).Shape();
    gp_Trsf shift;
    shift.SetTranslation(gp_Vec(100, 0, 0));
    const TopoDS_Shape moved = box.Moved(TopLoc_Location(shift));
    TopExp_Explorer first(box, TopAbs_FACE);
    tamsor::ShapeColours colours;
    colours.insert(first.Current(), Eigen::Vector4d(0, 0, 1, 1));
    rm::Mesh mesh;
    tamsor::meshShape(mesh, moved, colours, 1.0, 5.0);
    ASSERT_EQ(mesh.subMeshes.size(), 2u);
    EXPECT_EQ(mesh.subMeshes[1]->triangles.size(), 2u);
    // A located shape gives located vertices.
    EXPECT_NEAR(mesh.boundingBox().min().x(), 100.0, 1e-9);
}

// Every triangle's winding agrees with its vertices' normals, which point out of the box, and
// reversed faces have exchanged first and third indices.
TEST(MeshShape, NormalsAndWindingPointOutwardsAlsoOnReversedFaces)
{
    // Centred on the origin, so that the outward direction can be worked out from a triangle's
    // position alone.
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -5), 10, 10, 10).Shape();
    int reversedFaces = 0;
    for (TopExp_Explorer it(box, TopAbs_FACE); it.More(); it.Next())
        reversedFaces += it.Current().Orientation() == TopAbs_REVERSED ? 1 : 0;
    // Without a reversed face among the six, the test would pass and say nothing about the index
    // exchange.
    ASSERT_GT(reversedFaces, 0);
    for (const bool reversedWhole : {false, true}) {
        const TopoDS_Shape shape = reversedWhole ? box.Reversed() : box;
        rm::Mesh mesh;
        tamsor::meshShape(mesh, shape, tamsor::ShapeColours(), 1.0, 5.0);
        const rm::SubMesh& sub = *mesh.subMeshes.front();
        ASSERT_EQ(sub.triangles.size(), 12u);
        ASSERT_EQ(sub.normals.cols(), sub.vertices.cols());
        // Reversing the whole box flips every face, so all triangles then have to face inwards.
        const double sign = reversedWhole ? -1.0 : 1.0;
        for (const rm::Triangle& t : sub.triangles) {
            const Eigen::Vector3d a = sub.vertices.col(static_cast<Eigen::Index>(t[0]));
            const Eigen::Vector3d b = sub.vertices.col(static_cast<Eigen::Index>(t[1]));
            const Eigen::Vector3d c = sub.vertices.col(static_cast<Eigen::Index>(t[2]));
            // Crossing two successive edges gives the side from which the corners run
            // anticlockwise.
            const Eigen::Vector3d facing = (b - a).cross(c - b).normalized();
            // Takes the face from the triangle's centre. On the side x = 5 a centre of (5, 1.67,
            // -1.67) divided by 5 is (1, 0.33, -0.33), which rounds to (1, 0, 0). A centre not on
            // any side yields zero, and the check below then fails.
            const Eigen::Vector3d outward = ((a + b + c) / 3.0).cwiseAbs().maxCoeff() > 4.99
                                                ? Eigen::Vector3d(((a + b + c) / 3.0 / 5.0).array().round().matrix())
                                                : Eigen::Vector3d::Zero();
            EXPECT_NEAR(facing.dot(outward) * sign, 1.0, 1e-9);
            const Eigen::Vector3d normal = sub.normals.col(static_cast<Eigen::Index>(t[0]));
            EXPECT_NEAR(normal.norm(), 1.0, 1e-9);
            // No sign is needed here: winding and normals must flip together when the box is
            // reversed.
            EXPECT_NEAR(normal.dot(facing), 1.0, 1e-9);
        }
    }
}

// A stored node normal of zero length is the geometry library's error; it reaches the caller.
TEST(MeshShape, ZeroStoredNormalRaisesTheLibrarysError)
{
    TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0, 1, 0, 1).Face();
    // Room for three nodes and one triangle, without surface parameters but with normals. Nodes,
    // triangles and normals are all numbered from 1.
    Handle(Poly_Triangulation) triangulation = new Poly_Triangulation(3, 1, false, true);
    triangulation->SetNode(1, gp_Pnt(0, 0, 0));
    triangulation->SetNode(2, gp_Pnt(1, 0, 0));
    triangulation->SetNode(3, gp_Pnt(0, 1, 0));
    triangulation->SetTriangle(1, Poly_Triangle(1, 2, 3));
    for (int i = 1; i <= 3; ++i)
        triangulation->SetNormal(i, gp_Vec3f(0.0f, 0.0f, 0.0f));
    // Attaches the prepared triangulation to the face, which is how the zero normals reach
    // meshShape.
    BRep_Builder().UpdateFace(face, triangulation);
    rm::Mesh mesh;
    EXPECT_THROW(tamsor::meshShape(mesh, face, tamsor::ShapeColours(), 1.0, 5.0), Standard_Failure);
    // The exception leaves the mesh as it was, with no half-filled sub-mesh added.
    EXPECT_TRUE(mesh.subMeshes.empty());
}

// The lookup has two stages: an equal shape wins, and only failing that does one sharing the same
// underlying shape count, whatever its placement or orientation.
TEST(MeshShapeMap, LookUpsPreferEqualShapesThenTheEarliestWithTheSameUnderlyingShape)
{
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
    gp_Trsf a;
    a.SetTranslation(gp_Vec(1, 0, 0));
    gp_Trsf b;
    b.SetTranslation(gp_Vec(2, 0, 0));
    // Locations compare by identity, as OpenCASCADE's shapes do.
    const TopoDS_Shape atA = box.Moved(TopLoc_Location(a));
    // Both moved boxes share the underlying shape of the original and differ only in location.
    const TopoDS_Shape atB = box.Moved(TopLoc_Location(b));
    tamsor::ShapeMap<int> map;
    map.insert(atA, 1);
    map.insert(atB, 2);
    // Inserting an equal shape again replaces the value 1 with 3 and adds no entry. The entry also
    // keeps its place as the earliest.
    map.insert(atA, 3);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.find(atA), 3);
    EXPECT_EQ(*map.find(atB), 2);
    // The unmoved box equals neither key, so the earliest relative answers: the entry for the
    // first placement, which now holds 3.
    EXPECT_EQ(*map.find(box), 3);
    EXPECT_EQ(*map.find(box.Reversed()), 3);
    // The exact lookup has no second stage, so a shared underlying shape is not enough.
    EXPECT_EQ(map.findExact(box), nullptr);
    // A box of the same size built separately has an underlying shape of its own; equal dimensions
    // don't make a match.
    EXPECT_EQ(map.find(BRepPrimAPI_MakeBox(1, 1, 1).Shape()), nullptr);
}

} // namespace

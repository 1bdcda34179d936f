/*
 * Checks meshes, their parts and their materials against results worked out by hand on tiny
 * shapes. The central rule is copy on write: a clone holds the same part objects as its source, an
 * edit gives the edited mesh its own copy of a shared part, and a part with one holder is changed
 * in place. A sample mesh, a list of part addresses and a table of edits drive those tests, and a
 * two-thread test repeats the rule under concurrent reading. The rest covers scale, bounds,
 * padding and how materials compare and copy.
 */
#include "rm/geometry/mesh.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rm {
namespace {

using test::makeCube;
using test::makeSubMesh;

// Eigen's empty box has its minimum at +max and its maximum at -max, so extending it by a first
// point yields exactly that point.
constexpr double big = std::numeric_limits<double>::max();

TEST(MeshTest, defaultMeshIsEmptyWithUnitScale)
{
    const Mesh mesh;
    EXPECT_EQ(mesh.type(), ShapeType::Mesh);
    EXPECT_TRUE(mesh.subMeshes.empty());
    EXPECT_TRUE(mesh.materials.empty());
    EXPECT_TRUE(mesh.filename().empty());
    EXPECT_EQ(mesh.scale(), Eigen::Vector3d::Ones());
    EXPECT_EQ(mesh.triangleCount(), 0u);
    EXPECT_EQ(mesh.vertexCount(), 0u);
    // With no parts there is none that lacks normals or texture coordinates, so both questions are
    // answered with true.
    EXPECT_TRUE(mesh.hasNormals());
    EXPECT_TRUE(mesh.hasTextureCoordinates());
    const Eigen::AlignedBox3d box = mesh.boundingBox();
    EXPECT_EQ(box.min(), Eigen::Vector3d::Constant(big));
    EXPECT_EQ(box.max(), Eigen::Vector3d::Constant(-big));
}

TEST(MeshTest, subMeshWithoutVerticesLeavesTheBoxEmpty)
{
    Mesh mesh;
    mesh.addSubMesh(SubMesh{});
    EXPECT_EQ(mesh.boundingBox().min(), Eigen::Vector3d::Constant(big));
    // One part without normals is enough to turn the answer to false, even though that part has no
    // vertices either.
    EXPECT_FALSE(mesh.hasNormals());
}

TEST(MeshTest, materialsAreAddressedBySubMeshIndex)
{
    Mesh mesh;
    EXPECT_EQ(mesh.addMaterial(test::coloredMaterial(1, 0, 0, "red")), 0);
    EXPECT_EQ(mesh.addMaterial(test::coloredMaterial(0, 1, 0)), 1);
    EXPECT_EQ(mesh.addMaterial(test::coloredMaterial(0, 0, 1)), 2);

    SubMesh subMesh;
    // A fresh part refers to no material, so the lookup gives null although the mesh holds three.
    EXPECT_EQ(mesh.material(subMesh), nullptr);
    subMesh.materialIndex = 0;
    // Stops the test here on null, because the next line dereferences the result.
    ASSERT_NE(mesh.material(subMesh), nullptr);
    EXPECT_EQ(mesh.material(subMesh)->name, "red");
}

TEST(MeshTest, countsAndAttributePresenceCoverEverySubMesh)
{
    Mesh mesh;
    SubMesh withNormals = makeCube();
    withNormals.normals = Eigen::Matrix3Xd::Zero(3, 8);
    withNormals.textureCoordinates = Eigen::Matrix2Xd::Zero(2, 8);
    mesh.addSubMesh(withNormals);
    EXPECT_TRUE(mesh.hasNormals());
    EXPECT_TRUE(mesh.hasTextureCoordinates());
    // This part goes in through the unique_ptr overload and has neither normals nor texture
    // coordinates, so it flips both answers. The totals become 12 + 1 = 13 triangles and 8 + 3 =
    // 11 vertices.
    mesh.addSubMesh(std::make_unique<SubMesh>(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})));
    EXPECT_EQ(mesh.triangleCount(), 13u);
    EXPECT_EQ(mesh.vertexCount(), 11u);
    EXPECT_FALSE(mesh.hasNormals());
    EXPECT_FALSE(mesh.hasTextureCoordinates());
}

TEST(MeshTest, scalingAccumulatesAndLeavesNormalsAlone)
{
    Mesh mesh;
    SubMesh subMesh = makeSubMesh({{1, 1, 1}}, {});
    // Assigning one vector resizes the matrix to a single column, matching the single vertex.
    subMesh.normals = Eigen::Vector3d(0, 0, 1);
    mesh.addSubMesh(subMesh);
    mesh.scale(2.0);
    // Factors multiply per axis: (2, 2, 2) times (1, 3, 1) is (2, 6, 2), which is also where the
    // vertex (1, 1, 1) ends up. The normal would read (0, 0, 2) if it were scaled along.
    mesh.scale(Eigen::Vector3d(1, 3, 1));
    EXPECT_EQ(mesh.scale(), Eigen::Vector3d(2, 6, 2));
    EXPECT_EQ(Eigen::Vector3d(mesh.subMeshes[0]->vertices.col(0)), Eigen::Vector3d(2, 6, 2));
    EXPECT_EQ(Eigen::Vector3d(mesh.subMeshes[0]->normals.col(0)), Eigen::Vector3d(0, 0, 1));
}

TEST(MeshTest, cloneKeepsEverythingButTheScale)
{
    Mesh mesh;
    mesh.setFilename("meshes/part.stl");
    mesh.addMaterial(test::coloredMaterial(1, 0, 0));
    mesh.addSubMesh(makeSubMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}}));
    // Scaling rewrites the vertices, so the first one is now (2, 0, 0). The clone takes over these
    // scaled coordinates but reports a scale of one, so its own factor counts from the size it was
    // cloned at.
    mesh.scale(2.0);

    const std::unique_ptr<Shape> shape = mesh.clone();
    auto* copy = dynamic_cast<Mesh*>(shape.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->scale(), Eigen::Vector3d::Ones());
    EXPECT_EQ(copy->filename(), "meshes/part.stl");
    ASSERT_EQ(copy->materials.size(), 1u);
    EXPECT_TRUE(copy->materials[0] == mesh.materials[0]);
    ASSERT_EQ(copy->subMeshes.size(), 1u);
    EXPECT_EQ(copy->subMeshes[0]->vertices, mesh.subMeshes[0]->vertices);

    // The first write has to separate the shared part, and the second then works on the clone's
    // own copy. The original must keep 2.0, the scaled coordinate, and its one triangle.
    copy->editSubMesh(0).vertices(0, 0) = 42.0;
    copy->editSubMesh(0).triangles.clear();
    EXPECT_EQ(mesh.subMeshes[0]->vertices(0, 0), 2.0);
    EXPECT_EQ(mesh.subMeshes[0]->triangles.size(), 1u);
}

// A mesh of two parts with normals and a material, as an import leaves it.
Mesh sharingSampleMesh()
{
    Mesh mesh;
    mesh.setFilename("meshes/part.dae");
    mesh.addMaterial(test::coloredMaterial(1, 0, 0));
    SubMesh cube = makeCube();
    // The vertices merely supply a matrix of the right shape with distinct values, so that a
    // changed normal shows up in a comparison. They are not unit normals.
    cube.normals = cube.vertices;
    cube.materialIndex = 0;
    mesh.addSubMesh(std::move(cube));
    mesh.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    return mesh;
}

// Returns the addresses of the parts in order. Equal lists mean that two meshes share the same
// objects, not merely equal contents. The pointers own nothing and are for comparing only.
std::vector<const SubMesh*> sharingIdentities(const Mesh& mesh)
{
    std::vector<const SubMesh*> identities;
    for (const auto& subMesh : mesh.subMeshes)
        identities.push_back(subMesh.get());
    return identities;
}

// Every edit of a mesh, as the program makes them: padding (collision padding, bounds), scaling
// (URDF scale, the body page), moving (the mesh manipulator), regrouping (merging bodies) and a
// direct change of one part (an importer renumbering materials).
const std::vector<std::pair<const char*, std::function<void(Mesh&)>>>& sharingEdits()
{
    // Built once and handed out by reference. Each entry pairs a name for the failure trace with
    // the edit, so a new mutating operation is covered by adding one line here.
    static const std::vector<std::pair<const char*, std::function<void(Mesh&)>>> edits = {
        {"pad", [](Mesh& mesh) { mesh.pad(0.5); }},
        {"scale", [](Mesh& mesh) { mesh.scale(Eigen::Vector3d(2, -1, 3)); }},
        {"transform", [](Mesh& mesh) { mesh.transform(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3))); }},
        {"mergedByMaterial", [](Mesh& mesh) { mesh.mergedByMaterial(); }},
        {"editSubMesh", [](Mesh& mesh) { mesh.editSubMesh(0).vertices(0, 0) = 42.0; }},
    };
    return edits;
}

TEST(MeshTest, clonesShareTheirPartsAndAnEditOnEitherSideLeavesTheOtherAsItWas)
{
    for (const auto& [name, edit] : sharingEdits()) {
        // Both directions matter: five edits on two sides make ten runs, each with a freshly built
        // original and clone.
        for (const bool editTheClone : {true, false}) {
            SCOPED_TRACE(std::string(name) + (editTheClone ? " of the clone" : " of the original"));
            Mesh original = sharingSampleMesh();
            const std::unique_ptr<Mesh> clone = original.cloneMesh();
            EXPECT_EQ(sharingIdentities(*clone), sharingIdentities(original));

            Mesh& edited = editTheClone ? *clone : original;
            const Mesh& kept = editTheClone ? original : *clone;
            // Taken before the edit, to show afterwards that the side left alone still holds the
            // very same objects.
            const std::vector<const SubMesh*> keptParts = sharingIdentities(kept);
            // Built separately rather than cloned, so it shares nothing with the pair. A clone
            // would change along with the others if an edit wrote through a shared part, and the
            // comparison would notice nothing.
            const Mesh reference = sharingSampleMesh();
            edit(edited);

            EXPECT_EQ(sharingIdentities(kept), keptParts);
            // Has to stop the test on a mismatch, because the loop indexes both lists by the
            // reference's size.
            ASSERT_EQ(kept.subMeshes.size(), reference.subMeshes.size());
            for (std::size_t i = 0; i < reference.subMeshes.size(); ++i) {
                EXPECT_EQ(kept.subMeshes[i]->vertices, reference.subMeshes[i]->vertices);
                EXPECT_EQ(kept.subMeshes[i]->normals, reference.subMeshes[i]->normals);
                EXPECT_EQ(kept.subMeshes[i]->triangles, reference.subMeshes[i]->triangles);
                EXPECT_EQ(kept.subMeshes[i]->materialIndex, reference.subMeshes[i]->materialIndex);
            }
            EXPECT_EQ(kept.materials.size(), reference.materials.size());
            // The edited mesh went on with parts of its own.
            EXPECT_NE(edited.subMeshes.front().get(), kept.subMeshes.front().get());
        }
    }
}

TEST(MeshTest, aPartNoOneElseHoldsIsEditedWhereItIs)
{
    // Loading scales and renumbers freshly read meshes: that must not copy their arrays.
    Mesh mesh = sharingSampleMesh();
    // Makes a clone and drops it at once. The parts were shared for a moment but have one holder
    // again, so the edits below must not copy them.
    mesh.cloneMesh().reset();
    const std::vector<const SubMesh*> before = sharingIdentities(mesh);
    mesh.scale(2.0);
    mesh.pad(0.1);
    EXPECT_EQ(sharingIdentities(mesh), before);
    // The sample has two parts, so index 2 is the first one out of range.
    EXPECT_THROW(mesh.editSubMesh(2), std::out_of_range);
}

TEST(MeshTest, aCloneReadOnAnotherThreadNeverSeesEditsOfTheOriginal)
{
    // Autosave copies the cell on the GUI thread, writes the copy on a pool thread and drops it
    // there, while the GUI thread goes on editing the original.
    Mesh original;
    original.addSubMesh(test::makeGrid(40));
    original.addSubMesh(makeCube());
    constexpr int rounds = 200;
    // Both vectors get their full size before the thread starts and never grow, so the two threads
    // touch separate slots without a lock. Slot i belongs to the main thread until it is
    // published, and to the reader afterwards.
    std::vector<std::unique_ptr<Mesh>> clones(rounds);
    std::vector<Eigen::AlignedBox3d> boxes(rounds);
    // Number of rounds handed over. The reader may use slot i once this is greater than i.
    std::atomic<int> published{0};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        for (int i = 0; i < rounds; ++i) {
            // The acquire load pairs with the release store below: once the reader sees the new
            // count, it also sees the clone and the box written before it.
            while (published.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
            // Read the copy a few times while the original changes, then let go of it here.
            for (int pass = 0; pass < 3; ++pass) {
                const Eigen::AlignedBox3d box = clones[static_cast<std::size_t>(i)]->boundingBox();
                const Eigen::AlignedBox3d& expected = boxes[static_cast<std::size_t>(i)];
                if (box.min() != expected.min() || box.max() != expected.max())
                    ++mismatches;
            }
            // Dropping the clone here lets the count of holders fall on this thread while the
            // other one may be about to edit the same parts.
            clones[static_cast<std::size_t>(i)].reset();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        clones[static_cast<std::size_t>(i)] = original.cloneMesh();
        // Recorded before the edits of this round, while original and clone still share their
        // parts, so it is the box the reader must find however late it looks.
        boxes[static_cast<std::size_t>(i)] = original.boundingBox();
        published.store(i + 1, std::memory_order_release);
        // Doubling and halving alternate, so the factors cancel over two rounds and the
        // coordinates don't run away over 200 rounds. The shift cycles through -1, 0 and 1.
        original.scale(i % 2 == 0 ? 2.0 : 0.5);
        original.transform(Eigen::Isometry3d(Eigen::Translation3d(i % 3 - 1.0, 0.0, 0.0)));
        original.pad(0.01);
    }
    // The counts below are meaningful only after the join, when the reader has dropped its last
    // clone.
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(original.subMeshes.front().use_count(), 1);
}

// Unlike a clone, which starts again at a scale of one, a moved mesh keeps the accumulated factor.
TEST(MeshTest, movingTakesTheScale)
{
    Mesh mesh;
    mesh.setFilename("a.stl");
    // The factor is recorded even though the mesh has no parts yet.
    mesh.scale(3.0);
    mesh.addSubMesh(SubMesh{});
    const Mesh moved(std::move(mesh));
    EXPECT_EQ(moved.scale(), Eigen::Vector3d::Constant(3.0));
    EXPECT_EQ(moved.filename(), "a.stl");
    EXPECT_EQ(moved.subMeshes.size(), 1u);
}

TEST(MeshTest, transformMovesVerticesAndTurnsNormals)
{
    Mesh mesh;
    SubMesh subMesh = makeSubMesh({{1, 0, 0}}, {});
    subMesh.normals = Eigen::Vector3d(1, 0, 0);
    mesh.addSubMesh(subMesh);
    mesh.scale(2.0);
    // The rotation applies first, then the shift: the scaled vertex (2, 0, 0) turns to (0, 2, 0)
    // and moves to (1, 2, 0). The normal turns to (0, 1, 0) and ignores the shift. Rounded sines
    // and cosines call for isApprox.
    mesh.transform(Eigen::Translation3d(1, 0, 0) * Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()));
    EXPECT_TRUE(Eigen::Vector3d(mesh.subMeshes[0]->vertices.col(0)).isApprox(Eigen::Vector3d(1, 2, 0)));
    EXPECT_TRUE(Eigen::Vector3d(mesh.subMeshes[0]->normals.col(0)).isApprox(Eigen::Vector3d(0, 1, 0)));
    // A rigid motion does not count as scaling, so the recorded factor stays.
    EXPECT_EQ(mesh.scale(), Eigen::Vector3d::Constant(2.0));
}

TEST(MeshTest, boundingBoxSpansAllSubMeshes)
{
    Mesh mesh;
    mesh.addSubMesh(makeSubMesh({{1, 2, 3}, {-1, 5, 0}}, {}));
    Eigen::AlignedBox3d box = mesh.boundingBox();
    EXPECT_EQ(box.min(), Eigen::Vector3d(-1, 2, 0));
    EXPECT_EQ(box.max(), Eigen::Vector3d(1, 5, 3));
    // A part without vertices between two others must not disturb the union. The point (0, 0, 7)
    // then lowers the y minimum from 2 to 0 and raises the z maximum from 3 to 7.
    mesh.addSubMesh(SubMesh{});
    mesh.addSubMesh(makeSubMesh({{0, 0, 7}}, {}));
    box = mesh.boundingBox();
    EXPECT_EQ(box.min(), Eigen::Vector3d(-1, 0, 0));
    EXPECT_EQ(box.max(), Eigen::Vector3d(1, 5, 7));
}

TEST(MeshTest, padMovesATriangleAlongItsNormal)
{
    Mesh mesh;
    mesh.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    // The triangle runs counter-clockwise seen from +z, so its unit normal is (0, 0, 1) and each
    // vertex rises by 0.5.
    mesh.pad(0.5);
    const Eigen::Matrix3Xd& v = mesh.subMeshes[0]->vertices;
    EXPECT_TRUE(Eigen::Vector3d(v.col(0)).isApprox(Eigen::Vector3d(0, 0, 0.5)));
    EXPECT_TRUE(Eigen::Vector3d(v.col(1)).isApprox(Eigen::Vector3d(1, 0, 0.5)));
    EXPECT_TRUE(Eigen::Vector3d(v.col(2)).isApprox(Eigen::Vector3d(0, 1, 0.5)));
}

TEST(MeshTest, padMovesACubeCornerAlongTheMeanNormalByLessThanTheDistance)
{
    SubMesh cube = makeCube();
    cube.pad(0.5);
    // Corner 0 is used by one triangle of each of its three faces: mean normal -(1, 1, 1) / 3.
    const Eigen::Vector3d moved = cube.vertices.col(0);
    // Each coordinate moves by -0.5 / 3, about -0.167, which makes a step of about 0.289. The mean
    // of unit normals that point apart is shorter than one and is not stretched back to unit
    // length.
    EXPECT_TRUE(moved.isApprox(Eigen::Vector3d::Constant(-0.5 / 3.0)));
    EXPECT_LT(moved.norm(), 0.5);
}

TEST(MeshTest, padLeavesUnusedAndDegenerateVerticesFinite)
{
    // Vertex 3 is used by no triangle; triangle (0, 0, 1) is degenerate and counts its vertex once.
    SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {0, 0, 1}});
    subMesh.pad(1.0);
    EXPECT_EQ(Eigen::Vector3d(subMesh.vertices.col(3)), Eigen::Vector3d(5, 5, 5));
    // Catches a division by the zero use count of vertex 3, which would leave NaN in its column.
    EXPECT_TRUE(subMesh.vertices.allFinite());
    // Vertex 2 sees one unit normal; vertex 0 the unit normal and a zero one, averaged.
    EXPECT_TRUE(Eigen::Vector3d(subMesh.vertices.col(2)).isApprox(Eigen::Vector3d(0, 1, 1)));
    EXPECT_TRUE(Eigen::Vector3d(subMesh.vertices.col(0)).isApprox(Eigen::Vector3d(0, 0, 0.5)));
}

TEST(MeshTest, negativePadMovesInward)
{
    SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    subMesh.pad(-0.25);
    // Row 2 is z, so this reads the height of vertex 1 after a step against the normal (0, 0, 1).
    EXPECT_DOUBLE_EQ(subMesh.vertices(2, 1), -0.25);
}

TEST(MaterialTest, comparisonLooksAtColoursOnly)
{
    struct Case
    {
        const char* what;
        Material a;
        Material b;
        bool equal;
    };
    Material named = test::coloredMaterial(1, 0, 0, "one");
    Material renamed = test::coloredMaterial(1, 0, 0, "two");
    Material textured = test::coloredMaterial(1, 0, 0);
    textured.channels[0].texture = TextureFile{"/tmp/a.png", "a.png", ""};
    // Green differs by 1e-5 here, inside the tolerance, and by 1e-2 in the next material, outside
    // it.
    Material close = test::coloredMaterial(1, 0.00001f, 0);
    Material far = test::coloredMaterial(1, 0.01f, 0);
    Material plain;
    Material zero = test::coloredMaterial(0, 0, 0);
    // The helper sets alpha to 1, so the colour is overwritten to make all four components zero.
    zero.channels[0].color = Eigen::Vector4f::Zero();
    Material otherZero = zero;
    Material ambient = test::coloredMaterial(1, 0, 0);
    ambient.channels[1].color = Eigen::Vector4f(0.1f, 0.1f, 0.1f, 1.0f);
    Material almostZero;
    // Differs from zero by far less than 1e-4 and must still compare unequal: the tolerance is
    // relative to the size of the colours, and next to a zero colour it shrinks to nothing.
    almostZero.channels[0].color = Eigen::Vector4f(0, 0, 0, 1e-9f);

    const Case cases[] = {
        {"names differ", named, renamed, true},
        {"only one has a texture", named, textured, true},
        {"colours within 1e-4", named, close, true},
        {"colours apart", named, far, false},
        {"one channel without colour", named, plain, false},
        {"neither has colours", plain, Material{}, true},
        {"both all zero", zero, otherZero, true},
        {"zero against a tiny colour", zero, almostZero, false},
        {"ambient channel differs", named, ambient, false},
    };
    for (const Case& c : cases) {
        // Compared both ways round, since equality has to be symmetric even where one side lacks a
        // colour or texture.
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    }
}

TEST(MaterialTest, copiesOfTexturesAreDeep)
{
    Material material;
    EncodedTexture encoded;
    encoded.data = {1, 2, 3};
    material.channels[0].texture = encoded;
    Material copy = material;
    // Writes through the copy. If both materials shared the bytes, the source would read 9 instead
    // of 1.
    std::get<EncodedTexture>(*copy.channels[0].texture).data[0] = 9;
    EXPECT_EQ(std::get<EncodedTexture>(*material.channels[0].texture).data[0], 1);
}

} // namespace
} // namespace rm

/*
 * Checks how meshes in a world get their file names, how those names become resource paths, and
 * how several mesh bodies merge into one. Names are built from the body's kind, the cleaned link
 * name, a running number and the extension of a mesh format. The world assigns them itself when
 * elements join, when a shape changes and when an operation ends, so a test that needs a
 * particular name must set it after the body is in the tree. The path functions then read whatever
 * names the meshes hold at that moment.
 */
#include "tree_builders.h"

#include "cell/body.h"
#include "cell/mesh_resources.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addBody;

// One triangle at x = offset.
std::unique_ptr<rm::Mesh> triangleMesh(double offset = 0.0)
{
    auto mesh = std::make_unique<rm::Mesh>();
    rm::SubMesh subMesh;
    subMesh.vertices.resize(3, 3);
    // Eigen fills the matrix row by row, so the rows are x, y and z and each column is one corner:
    // (offset, 0, 0), (offset + 1, 0, 0) and (offset, 1, 0).
    subMesh.vertices << offset, offset + 1, offset, 0, 0, 1, 0, 0, 0;
    subMesh.triangles.push_back({0, 1, 2});
    mesh->addSubMesh(std::move(subMesh));
    return mesh;
}

// Gives null when the body's shape is not a mesh. The tests use the result directly, so call it
// only on bodies that hold one.
const rm::Mesh* meshOf(const Body* body)
{
    return dynamic_cast<const rm::Mesh*>(body->shape());
}

// Resource map keys use the platform's separators while mesh file names use forward slashes; this
// turns an expected path into the first form.
std::string native(const std::string& path)
{
    return std::filesystem::path(path).make_preferred().string();
}

// base: two visual meshes and one collision mesh; arm: a visual box and a visual mesh.
struct MeshedWorld
{
    explicit MeshedWorld(std::string meshFormat = defaultMeshFormatId) : format(std::move(meshFormat)) {}

    std::string format;
    World world{"cell"};
    // The comma expression runs the setter during member initialisation. Members are initialised
    // in declaration order, so this must stay after the world and before the first body, which is
    // named as soon as it joins.
    bool formatSet = (world.setMeshFormatId(format), true);
    Link* base = add<Link>(&world, "base");
    Body* baseVisual1 = addBody(base, Body::Visual, triangleMesh());
    // The collision mesh sits between the two visual ones to show that each kind has its own
    // count: the second visual mesh is number 2, not 3.
    Body* baseCollision = addBody(base, Body::Collision, triangleMesh());
    Body* baseVisual2 = addBody(base, Body::Visual, triangleMesh());
    Joint* joint = testing::addJoint(base, "j");
    Link* arm = add<Link>(joint, "arm");
    // A box needs no file and takes no number, so the mesh after it is still number 1.
    Body* armBox = addBody(arm, Body::Visual, std::make_unique<rm::Box>(Eigen::Vector3d(1, 2, 3)));
    Body* armMesh = addBody(arm, Body::Visual, triangleMesh());
};

TEST(MeshResources, filesAreNumberedPerLinkAndKindInBreadthFirstOrder)
{
    MeshedWorld cell;
    // The argument is a format id, not an extension: glb2 yields .glb.
    assignMeshFilenames(cell.world, "glb2");
    EXPECT_EQ(meshOf(cell.baseVisual1)->filename(), "meshes/visual/base_1.glb");
    EXPECT_EQ(meshOf(cell.baseVisual2)->filename(), "meshes/visual/base_2.glb");
    EXPECT_EQ(meshOf(cell.baseCollision)->filename(), "meshes/collision/base_1.glb");
    EXPECT_EQ(meshOf(cell.armMesh)->filename(), "meshes/visual/arm_1.glb");
    // The list is sorted by name, not in tree order, so arm comes before base.
    EXPECT_EQ(meshFilenames(&cell.world),
              (std::vector<std::string>{"meshes/collision/base_1.glb", "meshes/visual/arm_1.glb",
                                        "meshes/visual/base_1.glb", "meshes/visual/base_2.glb"}));

    // The first visual turns into a box: the second one moves up to number 1.
    cell.baseVisual1->setShape(std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
    assignMeshFilenames(cell.world, "glb2");
    EXPECT_EQ(meshOf(cell.baseVisual2)->filename(), "meshes/visual/base_1.glb");

    // An exporter id nobody has falls back to the default format's extension.
    assignMeshFilenames(cell.world, "no-such-format");
    EXPECT_EQ(meshOf(cell.baseVisual2)->filename(), "meshes/visual/base_1.glb");
    assignMeshFilenames(cell.world, "stl");
    EXPECT_EQ(meshOf(cell.baseVisual2)->filename(), "meshes/visual/base_1.stl");
}

TEST(MeshResources, theExtensionFollowsThePreferredFormat)
{
    MeshedWorld cell;
    // Without a format argument the world's own format decides, which is the default one until it
    // is set.
    assignMeshFilenames(cell.world);
    EXPECT_EQ(meshOf(cell.armMesh)->filename(), "meshes/visual/arm_1.glb");
    cell.world.setMeshFormatId("objnomtl");
    assignMeshFilenames(cell.world);
    EXPECT_EQ(meshOf(cell.armMesh)->filename(), "meshes/visual/arm_1.obj");
}

TEST(MeshResources, linkNamesAreSanitisedBeforeNumbering)
{
    // Separators, colons and control characters each become an underscore, while dots within a
    // name and non-ASCII letters stay. A name that is nothing but . or .. would mean a directory,
    // so it is replaced as a whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.b", "a.b"},
        {"plain_name", "plain_name"},
        {"../../etc/x", ".._.._etc_x"},
        {"c:\\dir", "c__dir"},
        {"..", "_"},
        {".", "_"},
        {"tab\there", "tab_here"},
        {"über", "über"},
    };
    for (const auto& [name, component] : cases)
        EXPECT_EQ(sanitiseFileNameComponent(name), component) << name;
    // The explicit length of 5 keeps the zero byte and the x after it; built from the literal
    // alone, the string would end at nul.
    EXPECT_EQ(sanitiseFileNameComponent(std::string("nul\0x", 5)), "nul_x");
    EXPECT_EQ(sanitiseFileNameComponent(""), "_");

    // Two links whose names sanitise alike share one numbering: no file is claimed twice.
    World world("cell");
    Link* slash = add<Link>(&world, "a/b");
    Link* colon = add<Link>(&world, "a:b");
    Body* first = addBody(slash, Body::Visual, triangleMesh());
    Body* second = addBody(colon, Body::Visual, triangleMesh());
    assignMeshFilenames(world, "glb2");
    // Both names become a_b, and the count goes by that cleaned name, so the second link continues
    // at 2 instead of claiming the first file again.
    EXPECT_EQ(meshOf(first)->filename(), "meshes/visual/a_b_1.glb");
    EXPECT_EQ(meshOf(second)->filename(), "meshes/visual/a_b_2.glb");
}

TEST(MeshResources, resourceMapListsMeshMaterialLibraryAndTexturesInsideTheCell)
{
    World world("cell");
    Link* base = add<Link>(&world, "base");
    auto mesh = triangleMesh();
    const auto texture = [](const std::string& path) {
        rm::Material material;
        material.channels[rm::Material::Diffuse].texture = rm::TextureFile{path, path, ""};
        return material;
    };
    mesh->editSubMesh(0).materialIndex = mesh->addMaterial(texture("tex/wood.png"));
    rm::Material embedded;
    // An embedded texture has no path of its own, so it adds no entry to the map expected below.
    embedded.channels[rm::Material::Ambient].texture = rm::EncodedTexture{};
    rm::SubMesh second = *mesh->subMeshes[0];
    second.materialIndex = mesh->addMaterial(embedded);
    mesh->addSubMesh(second);
    // Textures that would point out of the cell are never listed.
    for (const char* outside : {"../../../secret.png", "/etc/passwd"}) {
        // Texture paths start from the mesh's directory, meshes/visual. Two steps up reach the
        // cell's root, so the third one in the first path leaves it; the second path is absolute.
        rm::SubMesh escaping = *mesh->subMeshes[0];
        escaping.materialIndex = mesh->addMaterial(texture(outside));
        mesh->addSubMesh(escaping);
    }
    rm::Mesh* raw = mesh.get();
    addBody(base, Body::Visual, std::move(mesh));
    // Named after joining the world, which numbers its meshes anew.
    raw->setFilename("meshes/visual/base_1.obj");

    const ResourcePathMap map = meshResourcePaths(&world);
    // The texture is placed relative to the mesh's directory, and the .obj file brings a material
    // library with the same stem. All three entries lead back to the one mesh they come from.
    const ResourcePathMap expected = {{native("meshes/visual/tex/wood.png"), raw},
                                      {native("meshes/visual/base_1.mtl"), raw},
                                      {native("meshes/visual/base_1.obj"), raw}};
    EXPECT_EQ(map, expected);
}

TEST(MeshResources, baseNamesUndoTheNumbering)
{
    World world("cell");
    Link* base = add<Link>(&world, "base");
    // An underscore at the end of the stem goes together with the digits after it, even when there
    // are none. In base_x1 the digit does not directly follow the underscore, so that name stays.
    // A stem that is empty is filled in, and a missing extension does not matter.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"meshes/visual/base_12.glb", "meshes/visual/base.glb"},
        {"meshes/visual/base_x1.glb", "meshes/visual/base_x1.glb"},
        {"meshes/visual/.glb", "meshes/visual/empty.glb"},
        {"meshes/visual/a.b_3.glb", "meshes/visual/a.b.glb"},
        {"meshes/visual/base_.glb", "meshes/visual/base.glb"},
        {"noextension_4", "noextension"},
    };
    // The bodies take over the meshes, so these plain pointers are kept for renaming them later.
    std::vector<rm::Mesh*> meshes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto mesh = triangleMesh();
        meshes.push_back(mesh.get());
        addBody(base, Body::Visual, std::move(mesh));
    }
    // Named after joining the world, which numbers its meshes anew.
    for (std::size_t i = 0; i < cases.size(); ++i)
        meshes[i]->setFilename(cases[i].first);
    const MeshPathList paths = baseMeshPaths(&world);
    // Two of the cases lead to the same base.glb, so equal sizes also show that duplicates are
    // kept. The check must stop the test on failure because the loop indexes by case.
    ASSERT_EQ(paths.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(paths[i].second, cases[i].second) << cases[i].first;

    std::string leadingDot = ".glb";
    fillEmptyStem(leadingDot);
    EXPECT_EQ(leadingDot, "empty.glb");
}

TEST(MeshResources, randomIdentifiersUseTheAlphabetFromAnyThread)
{
    EXPECT_EQ(randomId(0), "");
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> drawn(4);
    std::vector<std::thread> threads;
    for (std::string& id : drawn)
        threads.emplace_back([&id] { id = randomId(64); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& id : drawn) {
        ASSERT_EQ(id.size(), 64u);
        EXPECT_EQ(id.find_first_not_of(alphabet), std::string::npos) << id;
    }
    // A chance match over 64 characters is practically impossible, so equal strings would mean
    // that the threads draw the same sequence.
    EXPECT_NE(drawn[0], drawn[1]);

    const std::string named = withRandomSuffix("meshes/merged.dae");
    ASSERT_EQ(named.size(), std::string("meshes/merged_xxxx.dae").size());
    // The text up to and including the underscore is 14 characters long, so the random part covers
    // positions 14 to 17 and the extension starts at 18.
    EXPECT_EQ(named.substr(0, 14), "meshes/merged_");
    EXPECT_EQ(named.substr(18), ".dae");
    EXPECT_EQ(named.substr(14, 4).find_first_not_of(alphabet), std::string::npos);
    // The suffix goes in front of the extension, and a path without one is refused with an
    // exception.
    EXPECT_THROW(withRandomSuffix("meshes/merged"), std::out_of_range);
}

TEST(MeshResources, mergingBakesOriginsAndSkipsOtherShapes)
{
    World world("cell");
    Link* base = add<Link>(&world, "base");
    Body* box = addBody(base, Body::Visual, std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
    Body* plain = addBody(base, Body::Visual, triangleMesh(), Eigen::Isometry3d(Eigen::Translation3d(0, 0, 10)));
    Body* colored = addBody(base, Body::Visual, triangleMesh(5.0));
    {
        // Two sub-meshes: the body's colour stands for both.
        auto mesh = triangleMesh(5.0);
        mesh->addSubMesh(*mesh->subMeshes[0]);
        colored->setShape(std::move(mesh));
    }
    colored->setMaterial(true, Eigen::Vector4d(1, 0, 0, 1));

    std::vector<Body*> merged;
    // The box is passed over. The body named twice is listed once in merged, though its triangle
    // goes in for each mention.
    std::unique_ptr<Body> body = mergeMeshBodies({colored, box, plain, plain}, merged);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(merged.size(), 2u);
    EXPECT_EQ(std::count(merged.begin(), merged.end(), box), 0);
    EXPECT_EQ(body->kind(), Body::Visual);
    // The result belongs to the caller and hangs in no tree yet. Its origin is the identity
    // because the source origins are already worked into the vertices.
    EXPECT_EQ(body->parent(), nullptr);
    EXPECT_TRUE(body->origin().isApprox(Eigen::Isometry3d::Identity()));

    const rm::Mesh* mesh = meshOf(body.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->filename().substr(0, 14), "meshes/merged_");
    // Two triangles come from the coloured mesh and one from each mention of the plain body.
    EXPECT_EQ(mesh->triangleCount(), 4u);
    // One colour material for the coloured body, nothing for the plain one.
    ASSERT_EQ(mesh->materials.size(), 1u);
    EXPECT_TRUE(mesh->materials[0].channels[rm::Material::Diffuse].color->isApprox(Eigen::Vector4f(1, 0, 0, 1)));
    EXPECT_EQ(mesh->subMeshes.size(), 2u);
    // The plain body's origin is in its vertices now.
    const Eigen::AlignedBox3d bounds = mesh->boundingBox();
    // The plain triangle lies at z = 0 and its body at z = 10, which gives the upper bound; the
    // coloured one stays at 0.
    EXPECT_DOUBLE_EQ(bounds.max().z(), 10.0);
    EXPECT_DOUBLE_EQ(bounds.min().z(), 0.0);

    std::vector<Body*> none;
    // With no mesh among the bodies there is nothing to build: the result is null and the list
    // stays empty.
    EXPECT_EQ(mergeMeshBodies({box}, none), nullptr);
    EXPECT_TRUE(none.empty());
}

// The world numbers its meshes by itself: when elements join it, at the end of
// every operation, and when a body of it gets another shape.
TEST(MeshResources, theWorldNumbersItsMeshesAfterEveryChange)
{
    // Nothing here calls assignMeshFilenames; the names come from the world alone, in the format
    // set before the bodies joined.
    MeshedWorld cell("stl");
    EXPECT_EQ(meshOf(cell.baseVisual1)->filename(), "meshes/visual/base_1.stl");
    EXPECT_EQ(meshOf(cell.baseVisual2)->filename(), "meshes/visual/base_2.stl");
    EXPECT_EQ(meshOf(cell.armMesh)->filename(), "meshes/visual/arm_1.stl");

    cell.baseVisual1->setShape(std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
    EXPECT_EQ(meshOf(cell.baseVisual2)->filename(), "meshes/visual/base_1.stl");

    // Inside an operation the names wait for its end, which also renumbers
    // when nothing was added.
    cell.world.beginOperation();
    Body* added = addBody(cell.base, Body::Visual, triangleMesh());
    EXPECT_EQ(meshOf(added)->filename(), "");
    // The first visual is a box by now and the second is taken out here, so the added mesh is the
    // only visual mesh left on base and gets number 1.
    std::unique_ptr<Element> removed =
        cell.base->takeChild(static_cast<std::size_t>(cell.baseVisual2->indexInParent()));
    cell.world.endOperation();
    EXPECT_EQ(meshOf(added)->filename(), "meshes/visual/base_1.stl");

    // Renaming the mesh directly goes past the world, which does not notice. The stale name is
    // therefore replaced only because an operation ends, even an empty one.
    const_cast<rm::Mesh*>(meshOf(added))->setFilename("stale");
    cell.world.beginOperation();
    cell.world.endOperation();
    EXPECT_EQ(meshOf(added)->filename(), "meshes/visual/base_1.stl");

    // A detached body changes no names.
    auto detached =
        std::make_unique<Body>(Body::Visual, std::make_unique<rm::Body>(triangleMesh(), Eigen::Isometry3d::Identity()));
    detached->setShape(triangleMesh());
    // Numbers are counted within a world, so a shape set on a body outside one keeps its empty
    // name.
    EXPECT_EQ(meshOf(detached.get())->filename(), "");
}

} // namespace
} // namespace editor::urdf

/*
 * Checks how scene files become rm::Mesh objects: units, node transforms, normals, materials,
 * textures, vertex colours, errors and the list of extensions. Tests either take a robot mesh from
 * the test data or write a small file into a TemporaryFolder, pass it to loadMesh and compare the
 * result with numbers worked out by hand. Texture lookup is also tested directly through
 * loadMeshTexture on scenes built in memory. Where a file needs embedded images,
 * writeSceneWithTextures builds an Assimp scene and exports it before the import under test reads
 * it back. The glTF test makes a full round trip through saveMesh and compares two ways of
 * importing the same data.
 */
#include "rm/io/mesh_import.h"

#include "rm/io/mesh_export.h"

#include "rm/io/mesh_import_p.h"

#include "mesh_io_test_helpers.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

namespace rm {
namespace {

using test::TemporaryFolder;

// One triangle used by two nested nodes, each binding the symbol "mat" to a different material.
// COLLADA applies the last listed transform first, so in node b the corner (0, 0, 0) moves to (2,
// 0, 0), turns to (0, 2, 0) and then takes the parent's shift to (0, 2, 1). The unit is the metre,
// so the importer should deliver it as (0, 2000, 1000).
const char* twoNodesDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_effects>
    <effect id="red-fx"><profile_COMMON><technique sid="common"><phong><diffuse><color>1 0 0 1</color></diffuse></phong></technique></profile_COMMON></effect>
    <effect id="blue-fx"><profile_COMMON><technique sid="common"><phong><diffuse><color>0 0 1 1</color></diffuse></phong></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials>
    <material id="red" name="red"><instance_effect url="#red-fx"/></material>
    <material id="blue" name="DefaultMaterial"><instance_effect url="#blue-fx"/></material>
  </library_materials>
  <library_geometries>
    <geometry id="tri" name="tri"><mesh>
      <source id="tri-pos"><float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#tri-pos-array" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
      <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
      <triangles material="mat" count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="a" name="a">
        <translate>0 0 1</translate>
        <instance_geometry url="#tri"><bind_material><technique_common><instance_material symbol="mat" target="#red"/></technique_common></bind_material></instance_geometry>
        <node id="b" name="b">
          <rotate>0 0 1 90</rotate>
          <translate>2 0 0</translate>
          <instance_geometry url="#tri"><bind_material><technique_common><instance_material symbol="mat" target="#blue"/></technique_common></bind_material></instance_geometry>
        </node>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// An ASCII STL whose stored facet normal (1, 0, 0) contradicts its geometry (normal +z).
const char* lyingStl = "solid t\nfacet normal 1 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                       "endloop\nendfacet\nendsolid t\n";

// Gathers the corners of all submeshes as whole numbers, which absorbs the small errors a rotation
// leaves. A set ignores the order and repetition of vertices, so a test that cares about how many
// triangles there are must check that separately.
std::set<std::tuple<long, long, long>> roundedVertices(const Mesh& mesh)
{
    std::set<std::tuple<long, long, long>> points;
    for (const auto& subMesh : mesh.subMeshes)
        for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i)
            points.emplace(std::lround(subMesh->vertices(0, i)), std::lround(subMesh->vertices(1, i)),
                           std::lround(subMesh->vertices(2, i)));
    return points;
}

// Writes a binary scene file with one triangle, one material with the given diffuse and lightmap
// texture paths, and the given embedded textures (name, height 0 = encoded bytes).
struct Embedded
{
    std::string name;
    // With height 0 this is the size of the encoded image in bytes, otherwise the width in texels.
    unsigned int width;
    unsigned int height;
};
// An empty lightmap path leaves that property out of the material. The function returns void
// because ASSERT_EQ requires it; a failed export ends only this helper, and the calling test still
// goes on to its next statement.
void writeSceneWithTextures(const std::string& file, const std::string& diffuse, const std::string& lightmap,
                            const std::vector<Embedded>& embedded)
{
    // The scene owns what its raw pointers refer to and deletes it in its destructor, so the parts
    // below are allocated with new and not freed here. Single objects and arrays must be allocated
    // in the form the destructor expects.
    aiScene scene;
    scene.mRootNode = new aiNode();
    scene.mRootNode->mNumMeshes = 1;
    scene.mRootNode->mMeshes = new unsigned int[1]{0};
    scene.mNumMeshes = 1;
    scene.mMeshes = new aiMesh*[1];
    auto* mesh = new aiMesh();
    scene.mMeshes[0] = mesh;
    // Set by hand because no importer has run over this scene to work out the kinds of faces it
    // holds.
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned int[3]{0, 1, 2};
    scene.mNumMaterials = 1;
    scene.mMaterials = new aiMaterial*[1];
    auto* material = new aiMaterial();
    scene.mMaterials[0] = material;
    const aiString name("textured");
    material->AddProperty(&name, AI_MATKEY_NAME);
    const aiString diffusePath(diffuse);
    material->AddProperty(&diffusePath, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
    if (!lightmap.empty()) {
        const aiString lightmapPath(lightmap);
        material->AddProperty(&lightmapPath, AI_MATKEY_TEXTURE(aiTextureType_LIGHTMAP, 0));
    }
    if (!embedded.empty()) {
        scene.mNumTextures = static_cast<unsigned int>(embedded.size());
        scene.mTextures = new aiTexture*[embedded.size()];
        for (std::size_t i = 0; i < embedded.size(); ++i) {
            auto* texture = new aiTexture();
            texture->mWidth = embedded[i].width;
            texture->mHeight = embedded[i].height;
            // Raw images need width times height texels. Encoded ones give their size in bytes,
            // rounded up to whole texels of four bytes: 6 bytes need (6 + 3) / 4 = 2 texels.
            const std::size_t texels =
                embedded[i].height ? embedded[i].width * embedded[i].height : (embedded[i].width + 3) / 4;
            texture->pcData = new aiTexel[texels];
            // aiTexel stores blue, green, red, alpha in that order, so the texel's index becomes
            // its first byte. Two texels lie in memory as 0, 2, 3, 4, 1, 2, 3, 4, which lets a
            // test tell where a byte came from.
            for (std::size_t t = 0; t < texels; ++t)
                texture->pcData[t] = aiTexel{static_cast<unsigned char>(t), 2, 3, 4};
            // The hint is a fixed array of nine characters; "rgba8888" and its terminator fill it
            // exactly, so a longer hint would overrun it.
            std::strcpy(texture->achFormatHint, embedded[i].height ? "rgba8888" : "png");
            texture->mFilename.Set(embedded[i].name);
            scene.mTextures[i] = texture;
        }
    }
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(&scene, "assbin", file), aiReturn_SUCCESS) << exporter.GetErrorString();
}

TEST(LoadMeshTest, pandaVisualsComeWithMaterialsAndUnitNormalsInMillimetres)
{
    for (const char* name : {"link0.dae", "link4.dae", "hand.dae", "finger.dae"}) {
        const std::unique_ptr<Mesh> mesh = loadMesh(test::pandaMesh("visual", name));
        // An assertion rather than an expectation: with no submeshes the loop below would check
        // nothing and the file would seem to pass.
        ASSERT_FALSE(mesh->subMeshes.empty()) << name;
        EXPECT_FALSE(mesh->materials.empty()) << name;
        EXPECT_TRUE(mesh->filename().empty());
        EXPECT_TRUE(mesh->hasNormals()) << name;
        // With materials present, each submesh must point at one of them; -1 is reserved for
        // meshes without materials. Half-edge connectivity is not built by the import.
        for (const auto& subMesh : mesh->subMeshes) {
            EXPECT_GE(subMesh->materialIndex, 0);
            EXPECT_LT(subMesh->materialIndex, static_cast<std::int32_t>(mesh->materials.size()));
            EXPECT_FALSE(subMesh->halfEdgeConnectivity);
            for (Eigen::Index i = 0; i < subMesh->normals.cols(); ++i)
                EXPECT_NEAR(subMesh->normals.col(i).norm(), 1.0, 1e-6);
        }
        for (const Material& material : mesh->materials)
            EXPECT_TRUE(material.channels[Material::Diffuse].color) << name;
    }
    // The collision mesh of the same link is in metres.
    const Eigen::AlignedBox3d visual = loadMesh(test::pandaMesh("visual", "link0.dae"))->boundingBox();
    const Eigen::AlignedBox3d collision = loadMesh(test::pandaMesh("collision", "link0.stl"))->boundingBox();
    // The two files are different meshes of one link, so their heights agree only roughly. The
    // tolerance accepts ratios from 850 to 1150, enough to tell a factor of 1000 from a missing or
    // doubled conversion.
    EXPECT_NEAR(visual.sizes().z() / collision.sizes().z(), 1000.0, 150.0);
}

TEST(LoadMeshTest, colladaAndFbxAreScaledToMillimetres)
{
    TemporaryFolder dir;
    const std::unique_ptr<Mesh> obj = loadMesh(dir.write("tri.obj", test::triangleObj));
    // The upper-case extension checks that the choice of scale does not depend on case.
    const std::unique_ptr<Mesh> dae = loadMesh(dir.write("robot.DAE", twoNodesDae));
    EXPECT_EQ(obj->boundingBox().max(), Eigen::Vector3d(1, 1, 0));
    // The largest x, 1000, comes from the parent's triangle. The largest y comes from the child:
    // (1, 0, 0) moves to (3, 0, 0) and turns to (0, 3, 0), giving 3000. The comparison is
    // approximate because of the rotation, while the OBJ file, which keeps its numbers unscaled,
    // is compared exactly.
    EXPECT_TRUE(dae->boundingBox().max().isApprox(Eigen::Vector3d(1000, 3000, 1000)));
}

TEST(LoadMeshTest, nodeTransformsAreBakedIntoEveryReference)
{
    TemporaryFolder dir;
    const std::unique_ptr<Mesh> mesh = loadMesh(dir.write("nodes.dae", twoNodesDae));
    // One geometry referenced by two nodes: the child is turned 90 degrees about z after moving
    // 2 along x, inside its parent's shift of 1 along z.
    EXPECT_EQ(mesh->triangleCount(), 2u);
    // The first three points belong to node a, the other three to node b. The last one starts as
    // (0, 1, 0), moves to (2, 1, 0), turns to (-1, 2, 0) and is lifted to (-1, 2, 1) before
    // scaling.
    const std::set<std::tuple<long, long, long>> expected{{0, 0, 1000},    {1000, 0, 1000}, {0, 1000, 1000},
                                                          {0, 2000, 1000}, {0, 3000, 1000}, {-1000, 2000, 1000}};
    EXPECT_EQ(roundedVertices(*mesh), expected);

    // Both materials are kept, even the one named like the library's default.
    ASSERT_EQ(mesh->materials.size(), 2u);
    for (const auto& subMesh : mesh->subMeshes) {
        const Material* material = mesh->material(*subMesh);
        ASSERT_NE(material, nullptr);
        // The order of submeshes is not assumed, so geometry tells them apart: y reaches 3000 in
        // the child but only 1000 in the parent, and 1500 lies between.
        const bool child = subMesh->vertices.row(1).maxCoeff() > 1500;
        EXPECT_EQ(*material->name, child ? "DefaultMaterial" : "red");
        EXPECT_EQ(*material->channels[0].color, child ? Eigen::Vector4f(0, 0, 1, 1) : Eigen::Vector4f(1, 0, 0, 1));
        // The effects in the file define a diffuse colour only, so the second channel must stay
        // unset instead of getting a default.
        EXPECT_FALSE(material->channels[1].color);
    }
}

TEST(LoadMeshTest, stlNormalsAreRegeneratedWhateverTheCaseOfTheExtension)
{
    TemporaryFolder dir;
    struct Case
    {
        const char* name;
        Eigen::Vector3d normal;
    };
    // The last row has a dot only in its folder name. Taking everything after the last dot of the
    // whole path would find "stl/part" there, so the extension has to come from the file name
    // alone.
    const Case cases[] = {
        {"part.stl", {0, 0, 1}},
        {"PART.STL", {0, 0, 1}},
        // Without an extension the reader finds the format itself and keeps the stored normal.
        {"part", {1, 0, 0}},
        {"folder.stl/part", {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Mesh> mesh = loadMesh(dir.write(c.name, lyingStl));
        ASSERT_EQ(mesh->subMeshes.size(), 1u) << c.name;
        EXPECT_TRUE(Eigen::Vector3d(mesh->subMeshes[0]->normals.col(0)).isApprox(c.normal)) << c.name;
        // STL carries no material here, so none may be reported, not even a default one from the
        // library, and the submesh marks its absence with -1.
        EXPECT_TRUE(mesh->materials.empty()) << c.name;
        EXPECT_EQ(mesh->subMeshes[0]->materialIndex, -1) << c.name;
    }
}

TEST(LoadMeshTest, fileWithoutTrianglesGivesAnEmptyMesh)
{
    TemporaryFolder dir;
    // Lines and points are valid content but hold nothing to import. The result is an empty mesh
    // rather than an exception, so callers must be ready for a mesh without submeshes.
    const std::unique_ptr<Mesh> mesh =
        loadMesh(dir.write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\np 1\n"));
    EXPECT_TRUE(mesh->subMeshes.empty());
    EXPECT_TRUE(mesh->materials.empty());
}

TEST(LoadMeshTest, unreadableFilesRaiseTheLibrarysMessage)
{
    TemporaryFolder dir;
    const std::string missing = dir / "missing.obj";
    // Written as try and catch instead of EXPECT_THROW because the text of the exception is
    // checked too: it must contain the path, so that a user can see which file failed.
    try {
        loadMesh(missing);
        FAIL() << "no error";
    } catch (const MeshLoadError& error) {
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
    }
    EXPECT_THROW(loadMesh(dir.write("broken.dae", "<COLLADA><library_geometries>")), MeshLoadError);
    EXPECT_THROW(loadMesh(dir.write("unknown.xyz123", "nothing a reader knows")), MeshLoadError);
}

// A unit square's corners as ASCII PLY with the given face lines.
std::string squarePly(const std::vector<std::string>& faces)
{
    // The corners run counter-clockwise: 0 is (0, 0), 1 is (1, 0), 2 is (1, 1) and 3 is (0, 1).
    // Valid indices are therefore 0 to 3. The face count in the header is taken from the list, so
    // the header stays consistent even when a face itself is malformed.
    std::string ply = "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                      "element face "
                      + std::to_string(faces.size())
                      + "\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    for (const std::string& face : faces)
        ply += face + "\n";
    return ply;
}

TEST(LoadMeshTest, malformedFacesRaiseAnErrorNamingTheFileInsteadOfCrashing)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> faces;
    };
    // Each list also holds a sound face, so a single bad one must be enough to reject the whole
    // file. In the first case index 7 lies beyond the four vertices; in the second a face lists no
    // vertices at all.
    const Case cases[] = {
        // Corrupted the heap in the library's degenerate-face step.
        {"index-past-the-vertices.ply", {"3 0 1 2", "3 0 1 7"}},
        // Aborted the process on an assertion of the triangulation step.
        {"face-without-vertices.ply", {"0", "3 0 1 2"}},
    };
    TemporaryFolder dir;
    for (const Case& c : cases) {
        const std::string file = dir.write(c.name, squarePly(c.faces));
        try {
            loadMesh(file);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const MeshLoadError& error) {
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
        }
    }
    // The same square with sound faces (a quad among them) loads.
    const std::unique_ptr<Mesh> mesh = loadMesh(dir.write("sound.ply", squarePly({"4 0 1 2 3", "3 0 2 3"})));
    ASSERT_EQ(mesh->subMeshes.size(), 1u);
    // The quad is split into two triangles, which with the separate one makes three.
    EXPECT_EQ(mesh->subMeshes[0]->triangles.size(), 3u);
}

TEST(LoadMeshTest, texturesFilesAreResolvedAgainstTheMeshFolder)
{
    TemporaryFolder dir;
    // The texture path uses a backslash, as files made on Windows do; the import must turn it into
    // a slash for the file to be found under cell/tex.
    dir.write("cell/part.mtl", "newmtl wood\nKd 0.5 0.25 0.125\nmap_Kd tex\\wood.png\n");
    const std::string file = dir.write("cell/part.obj", "mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\n"
                                                        "vt 0 1\nusemtl wood\nf 1/1 2/2 3/3\n");
    const std::unique_ptr<Mesh> mesh = loadMesh(file);
    ASSERT_EQ(mesh->materials.size(), 1u);
    const Material& material = mesh->materials[0];
    EXPECT_EQ(material.name, "wood");
    // Kd has three components, so the fourth, alpha, is expected to be 1.
    EXPECT_TRUE(material.channels[0].color->isApprox(Eigen::Vector4f(0.5f, 0.25f, 0.125f, 1.0f)));
    ASSERT_TRUE(material.channels[0].texture);
    const auto& texture = std::get<TextureFile>(*material.channels[0].texture);
    EXPECT_EQ(texture.path, (dir.path() / "cell/tex/wood.png").string());
    // The relative path is built from the mesh's file name and the texture's extension: "part" and
    // ".png" give "part.png", not "wood.png".
    EXPECT_EQ(texture.relativePath, "part.png");
    EXPECT_EQ(texture.rootDirectory, (dir.path() / "cell").string());
    EXPECT_FALSE(material.channels[1].texture);
    EXPECT_EQ(mesh->subMeshes[0]->textureCoordinates.cols(), 3);
}

TEST(LoadMeshTest, embeddedTexturesAreFoundByIndexOrFileName)
{
    struct Case
    {
        const char* what;
        const char* path;
        std::vector<const char*> embeddedNames;
        std::size_t kind;         // index into rm::Texture
        std::size_t embeddedUsed; // which one, for an embedded texture
    };
    // A path starting with a star is an index into the embedded textures; anything else is
    // compared by its last component on both sides, so "C:\tex\wood.png" matches "dir/wood.png".
    // Kind 2 is an EncodedTexture and kind 0 a TextureFile, the fallback when no embedded texture
    // fits, including for an index out of range.
    const Case cases[] = {
        {"by index", "*1", {"a.png", "b.png"}, 2, 1},
        {"text after the star that is no number reads as 0", "*x", {"a.png"}, 2, 0},
        {"index past the end", "*1", {"a.png"}, 0, 0},
        {"negative index", "*-1", {"a.png"}, 0, 0},
        {"by file name after a backslash", "C:\\tex\\wood.png", {"other.png", "dir/wood.png"}, 2, 1},
        {"by file name after a slash", "tex/wood.png", {"wood.png"}, 2, 0},
        {"file names differ in case", "C:\\tex\\wood.png", {"Wood.png"}, 0, 0},
        {"no embedded textures", "wood.png", {}, 0, 0},
    };
    for (const Case& c : cases) {
        aiScene scene;
        std::vector<aiTexture*> textures;
        for (std::size_t i = 0; i < c.embeddedNames.size(); ++i) {
            auto* texture = new aiTexture();
            texture->mWidth = static_cast<unsigned int>(i + 1); // encoded, i + 1 bytes
            // One texel holds four bytes, which covers the sizes used here: the longest list has
            // two names, so at most two bytes are claimed.
            texture->pcData = new aiTexel[1]{aiTexel{7, 8, 9, 10}};
            texture->mFilename.Set(c.embeddedNames[i]);
            std::strcpy(texture->achFormatHint, "png");
            textures.push_back(texture);
        }
        scene.mNumTextures = static_cast<unsigned int>(textures.size());
        // From here the scene owns the textures and frees them with itself; the vector only holds
        // copies of the pointers. With no textures the pointer stays null and the copy below
        // writes nothing.
        scene.mTextures = textures.empty() ? nullptr : new aiTexture*[textures.size()];
        std::copy(textures.begin(), textures.end(), scene.mTextures);
        aiMaterial material;
        const aiString path(c.path);
        material.AddProperty(&path, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));

        const std::optional<Texture> texture =
            loadMeshTexture(material, scene, "/cell/part.dae", aiTextureType_DIFFUSE);
        ASSERT_TRUE(texture) << c.what;
        ASSERT_EQ(texture->index(), c.kind) << c.what;
        // The size identifies the texture that was picked, since texture i was given i + 1 bytes.
        // For the fallback, rfind with start 0 tests for a prefix: the path must begin with the
        // mesh's folder.
        if (c.kind == 2)
            EXPECT_EQ(std::get<EncodedTexture>(*texture).data.size(), c.embeddedUsed + 1) << c.what;
        else
            EXPECT_EQ(std::get<TextureFile>(*texture).path.rfind("/cell/", 0), 0u) << c.what;
        // The material has a diffuse texture only, so asking for another type must give an empty
        // result, whatever is embedded.
        EXPECT_FALSE(loadMeshTexture(material, scene, "/cell/part.dae", aiTextureType_LIGHTMAP)) << c.what;
    }
}

TEST(LoadMeshTest, textureFilesKeepTheirFoldersAndBecomeAbsolute)
{
    aiScene scene;
    aiMaterial material;
    const aiString path("maps\\wood.jpg");
    material.AddProperty(&path, AI_MATKEY_TEXTURE(aiTextureType_LIGHTMAP, 0));
    // The mesh name has two dots. Only the last extension is replaced, so "part.v2.obj" with a
    // ".jpg" texture gives "part.v2.jpg".
    const std::optional<Texture> texture =
        loadMeshTexture(material, scene, "/cell/meshes/part.v2.obj", aiTextureType_LIGHTMAP);
    ASSERT_TRUE(texture);
    const auto& file = std::get<TextureFile>(*texture);
    EXPECT_EQ(file.path, "/cell/meshes/maps/wood.jpg");
    EXPECT_EQ(file.relativePath, "part.v2.jpg");
    EXPECT_EQ(file.rootDirectory, "/cell/meshes");

    aiMaterial absolute;
    const aiString elsewhere("/etc/passwd");
    absolute.AddProperty(&elsewhere, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
    // The mesh path has no folder, so the root directory becomes the current one. An absolute
    // texture path is kept as it is instead of being joined to that folder, and since "passwd" has
    // no extension, the relative path is just "part".
    const std::optional<Texture> outsideTexture = loadMeshTexture(absolute, scene, "part.obj", aiTextureType_DIFFUSE);
    ASSERT_TRUE(outsideTexture);
    const auto& outside = std::get<TextureFile>(*outsideTexture);
    EXPECT_EQ(outside.path, "/etc/passwd");
    EXPECT_EQ(outside.relativePath, "part");
    EXPECT_EQ(outside.rootDirectory, std::filesystem::current_path().string());
}

TEST(LoadMeshTest, embeddedImagesComeFromTheFile)
{
    TemporaryFolder dir;
    // "*1" selects the second embedded texture, the encoded one of 6 bytes; the first is there so
    // that a wrong index would show.
    writeSceneWithTextures(dir / "encoded.assbin", "*1", "ao.png", {{"x", 1, 1}, {"wood.png", 6, 0}});
    const std::unique_ptr<Mesh> encoded = loadMesh(dir / "encoded.assbin");
    ASSERT_EQ(encoded->materials.size(), 1u);
    const auto& bytes = std::get<EncodedTexture>(*encoded->materials[0].channels[0].texture);
    // The two texels written hold eight bytes, but the stated size is 6, so the padding 3, 4 at
    // the end must be dropped.
    EXPECT_EQ(bytes.data, (std::vector<std::uint8_t>{0, 2, 3, 4, 1, 2}));
    EXPECT_STREQ(bytes.formatHint.data(), "png");
    // The lightmap type is the second (ambient) channel.
    ASSERT_TRUE(encoded->materials[0].channels[1].texture);
    EXPECT_EQ(std::get<TextureFile>(*encoded->materials[0].channels[1].texture).relativePath, "encoded.png");

    writeSceneWithTextures(dir / "raw.assbin", "*0", "", {{"raw", 2, 3}});
    const std::unique_ptr<Mesh> raw = loadMesh(dir / "raw.assbin");
    const auto& image = std::get<TextureImage>(*raw->materials[0].channels[0].texture);
    // Rows run along the image's width and columns along its height, the reverse of the usual
    // matrix view of an image. The 2 by 3 image thus has 2 rows, and (1, 0) is the neighbour of
    // the first texel along x.
    EXPECT_EQ(image.texels.rows(), 2);
    EXPECT_EQ(image.texels.cols(), 3);
    // Texel (1, 0) is the second in memory: bytes blue, green, red, alpha = 1, 2, 3, 4.
    EXPECT_EQ(image.texels(1, 0), 0x04030201u);
    EXPECT_FALSE(raw->materials[0].channels[1].texture);
}

TEST(LoadMeshTest, vertexColoursAreRead)
{
    TemporaryFolder dir;
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                            "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                            "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                            "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n";
    const std::unique_ptr<Mesh> mesh = loadMesh(dir.write("colours.ply", ply));
    ASSERT_EQ(mesh->subMeshes.size(), 1u);
    const SubMesh& subMesh = *mesh->subMeshes[0];
    ASSERT_EQ(subMesh.vertexColors.size(), 3u);
    // A set, because the import may reorder vertices. Comparing doubles exactly works here since
    // the bytes are 0 or 255 and map to 0 and 1; alpha, absent from the file, is expected to be 1.
    std::set<std::tuple<double, double, double, double>> colours;
    for (const Eigen::Vector4d& c : subMesh.vertexColors)
        colours.emplace(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(colours,
              (std::set<std::tuple<double, double, double, double>>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}));
}

TEST(LoadMeshTest, readsDecimalPointsUnderACommaLocale)
{
    TemporaryFolder dir;
    const std::string file = dir.write("tri.obj", "v 0.5 0 0\nv 1.25 0 0\nv 0 1.5 0\nf 1 2 3\n");
    // The file is written before the locale changes, so only the reading is affected. Number
    // parsing that follows such a locale stops at the point and would read 1.25 as 1.
    test::CommaDecimalLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(loadMesh(file)->boundingBox().max(), Eigen::Vector3d(1.25, 1.5, 0));
}

bool writtenJoinedFile(const std::string& file)
{
    // Reads without post-processing flags, so the check sees the scene as the file describes it.
    // The importer owns the scene, hence the check runs before the importer goes out of scope. An
    // unreadable file also gives false.
    Assimp::Importer importer;
    const aiScene* raw = importer.ReadFile(file, 0);
    return raw && detail::writtenJoined(*raw);
}

void expectSameMesh(const Mesh& a, const Mesh& b, const std::string& name)
{
    // Must hold before the loop, which uses one index for both lists. The arrays are then compared
    // exactly and in order, so a mere reordering of vertices or triangles counts as a difference.
    ASSERT_EQ(a.subMeshes.size(), b.subMeshes.size()) << name;
    EXPECT_EQ(a.materials.size(), b.materials.size()) << name;
    for (std::size_t i = 0; i < a.subMeshes.size(); ++i) {
        const SubMesh& x = *a.subMeshes[i];
        const SubMesh& y = *b.subMeshes[i];
        EXPECT_EQ(x.vertices, y.vertices) << name << " " << i;
        EXPECT_EQ(x.normals, y.normals) << name << " " << i;
        EXPECT_EQ(x.textureCoordinates, y.textureCoordinates) << name << " " << i;
        EXPECT_EQ(x.triangles, y.triangles) << name << " " << i;
        EXPECT_EQ(x.materialIndex, y.materialIndex) << name << " " << i;
    }
}

// A glTF file that this library wrote skips the joining of vertices on import;
// the same bytes with another copyright text are a file from elsewhere and take
// the full import. Both give the same mesh.
TEST(LoadMeshTest, ownGltfFilesSkipJoiningWithTheSameResult)
{
    TemporaryFolder dir;
    for (const char* name : {"link0.dae", "link3.dae", "link6.dae", "hand.dae"}) {
        const std::string own = dir / "own.glb";
        const std::string elsewhere = dir / "elsewhere.glb";
        std::string error;
        ASSERT_TRUE(saveMesh(*loadMesh(test::pandaMesh("visual", name)), own, error)) << error;
        std::string bytes = test::readFile(own);
        const std::string marker = detail::indexedMeshMarker;
        const std::size_t at = bytes.find(marker);
        // Without the marker the replacement below would have no valid position, so the test stops
        // here.
        ASSERT_NE(at, std::string::npos) << name;
        std::string other = marker;
        // Reversing the text keeps its length. The lengths and offsets stored in the binary glTF
        // file therefore stay valid, and only the marker is lost.
        std::reverse(other.begin(), other.end());
        bytes.replace(at, marker.size(), other);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read below.
        std::ofstream(elsewhere, std::ios::binary) << bytes;

        // These two checks make sure the files really take different paths; otherwise the
        // comparison after them could succeed without testing anything.
        EXPECT_TRUE(writtenJoinedFile(own)) << name;
        EXPECT_FALSE(writtenJoinedFile(elsewhere)) << name;
        expectSameMesh(*loadMesh(own), *loadMesh(elsewhere), name);
    }
    EXPECT_FALSE(writtenJoinedFile(test::pandaMesh("visual", "link0.dae")));
}

TEST(ImportExtensionsTest, listsEveryReaderButStep)
{
    const std::vector<std::string> extensions = importExtensions();
    // Extensions are listed in lower case and without a dot.
    for (const char* wanted : {"dae", "stl", "obj", "ply", "fbx", "glb", "3ds", "ifczip"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), wanted), extensions.end()) << wanted;
    // The empty string guards against a stray entry, such as one left over from splitting a list.
    for (const char* unwanted : {"stp", "step", ""})
        EXPECT_EQ(std::find(extensions.begin(), extensions.end(), unwanted), extensions.end()) << unwanted;
    // Several readers claim the same extension; each claim is listed.
    EXPECT_GE(std::count(extensions.begin(), extensions.end(), "gltf"), 2);
}

} // namespace
} // namespace rm

#include "rm/io/mesh_export.h"

#include "rm/io/mesh_import.h"
#include "rm/io/mesh_import_p.h"

#include "mesh_io_test_helpers.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace rm {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;

SubMesh triangle(double offset = 0.0)
{
    SubMesh subMesh;
    subMesh.vertices.resize(3, 3);
    subMesh.vertices << offset, offset + 1, offset, 0, 0, 1, 0, 0, 0;
    subMesh.triangles = {{0, 1, 2}};
    return subMesh;
}

Mesh triangleMesh()
{
    Mesh mesh;
    mesh.addSubMesh(triangle());
    return mesh;
}

Material textured(const std::string& path, const std::string& relativePath, const std::string& root)
{
    Material material;
    material.channels[Material::Diffuse].texture = TextureFile{path, relativePath, root};
    return material;
}

// Reads a written file back through the mesh library without any post-processing.
class WrittenScene
{
public:
    explicit WrittenScene(const std::string& file) : scene_(importer_.ReadFile(file, 0))
    {
        if (!scene_)
            throw std::runtime_error(importer_.GetErrorString());
    }
    const aiScene* operator->() const { return scene_; }

    std::string materialName(unsigned int i) const
    {
        aiString name;
        scene_->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        return name.C_Str();
    }
    std::optional<std::string> texture(unsigned int material, aiTextureType type) const
    {
        aiString path;
        if (scene_->mMaterials[material]->GetTexture(type, 0, &path) != aiReturn_SUCCESS)
            return std::nullopt;
        return std::string(path.C_Str());
    }

private:
    Assimp::Importer importer_;
    const aiScene* scene_;
};

TEST(ExportFormatsTest, listsTheLibrarysExportersInItsOrder)
{
    const std::vector<std::array<const char*, 3>> expected = {
        {"collada", "dae", "COLLADA - Digital Asset Exchange Schema"},
        {"x", "x", "X Files"},
        {"stp", "stp", "Step Files"},
        {"obj", "obj", "Wavefront OBJ format"},
        {"objnomtl", "obj", "Wavefront OBJ format without material file"},
        {"stl", "stl", "Stereolithography"},
        {"stlb", "stl", "Stereolithography (binary)"},
        {"ply", "ply", "Stanford Polygon Library"},
        {"plyb", "ply", "Stanford Polygon Library (binary)"},
        {"3ds", "3ds", "Autodesk 3DS (legacy)"},
        {"gltf2", "gltf", "GL Transmission Format v. 2"},
        {"glb2", "glb", "GL Transmission Format v. 2 (binary)"},
        {"gltf", "gltf", "GL Transmission Format"},
        {"glb", "glb", "GL Transmission Format (binary)"},
        {"assbin", "assbin", "Assimp Binary File"},
        {"assxml", "assxml", "Assimp XML Document"},
        {"x3d", "x3d", "Extensible 3D"},
        {"fbx", "fbx", "Autodesk FBX (binary)"},
        {"fbxa", "fbx", "Autodesk FBX (ascii)"},
        {"3mf", "3mf", "The 3MF-File-Format"},
        {"pbrt", "pbrt", "pbrt-v4 scene description file"},
        {"assjson", "json", "Assimp JSON Document"},
    };
    const std::vector<ExportFormat> formats = exportFormats();
    ASSERT_EQ(formats.size(), expected.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i].id, expected[i][0]);
        EXPECT_EQ(formats[i].fileExtension, expected[i][1]);
        EXPECT_EQ(formats[i].description, expected[i][2]);
    }
}

TEST(ExportFormatsTest, lookupsTakeTheFirstExactMatch)
{
    const std::pair<const char*, const char*> byExtension[] = {
        {"stl", "stl"},  {"obj", "obj"}, {"ply", "ply"},     {"gltf", "gltf2"},
        {"glb", "glb2"}, {"fbx", "fbx"}, {"dae", "collada"}, {"json", "assjson"},
    };
    for (const auto& [extension, id] : byExtension)
        EXPECT_EQ(exportFormatForExtension(extension)->id, id) << extension;
    EXPECT_FALSE(exportFormatForExtension("STL"));
    EXPECT_FALSE(exportFormatForExtension(".stl"));
    EXPECT_EQ(exportFormatForId("glb2")->fileExtension, "glb");
    EXPECT_EQ(exportFormatForId("stlb")->description, "Stereolithography (binary)");
    EXPECT_FALSE(exportFormatForId("GLB2"));
    EXPECT_FALSE(exportFormatForId(""));
}

TEST(ExportFormatsTest, channelsMapToTheLibrarysMaterialKeys)
{
    EXPECT_STREQ(materialColorKey(0).key, "$clr.diffuse");
    EXPECT_STREQ(materialColorKey(1).key, "$clr.ambient");
    EXPECT_EQ(materialColorKey(1).type, 0u);
    EXPECT_STREQ(materialTextureKey(0).key, "$tex.file");
    EXPECT_EQ(materialTextureKey(0).type, static_cast<unsigned int>(aiTextureType_DIFFUSE));
    EXPECT_EQ(materialTextureKey(1).type, static_cast<unsigned int>(aiTextureType_LIGHTMAP));
    EXPECT_EQ(materialTextureKey(1).index, 0u);
}

TEST(SaveMeshTest, namesWithoutAUsableExtensionAreRefusedBeforeAnythingIsWritten)
{
    TemporaryFolder dir;
    const std::string source = dir.write("src/wood.png", "png");
    Mesh mesh = triangleMesh();
    mesh.materials.push_back(textured(source, "part.png", (dir.path() / "src").string()));
    struct Case
    {
        std::string name;
        std::optional<ExportFormat> format;
        std::string error;
    };
    const std::string plain = dir / "out/part";
    const std::string dotted = dir / "out.v2/part";
    const std::string parent = dir / "out/..";
    const Case cases[] = {
        {plain, std::nullopt, "The mesh file " + plain + " has no extension so can't be saved."},
        {plain, exportFormatForId("stl"), "The mesh file " + plain + " has no extension so can't be saved."},
        {dotted, std::nullopt, "The mesh file " + dotted + " has no extension so can't be saved."},
        {parent, std::nullopt, "The mesh file " + parent + " has no extension so can't be saved."},
        {dir / "out/part.xyz", std::nullopt, "The file extension xyz can not be saved."},
        {dir / "out/PART.XYZ", std::nullopt, "The file extension xyz can not be saved."},
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        EXPECT_FALSE(saveMesh(mesh, c.name, error, c.format)) << c.name;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.v2"));

    std::string error = "untouched";
    EXPECT_TRUE(saveMesh(mesh, dir / "part.stl", error));
    EXPECT_EQ(error, "untouched");
}

TEST(SaveMeshTest, formatComesFromTheExtensionUnlessGiven)
{
    TemporaryFolder dir;
    std::string error;
    ASSERT_TRUE(saveMesh(triangleMesh(), dir / "PART.STL", error)) << error;
    EXPECT_EQ(test::readFile(dir / "PART.STL").rfind("solid", 0), 0u);

    ASSERT_TRUE(saveMesh(triangleMesh(), dir / "binary.stl", error, exportFormatForId("stlb"))) << error;
    EXPECT_EQ(fs::file_size(dir / "binary.stl"), 84u + 50u);

    // A format given by the caller wins even over a different extension.
    ASSERT_TRUE(saveMesh(triangleMesh(), dir / "really.obj", error, exportFormatForId("assbin"))) << error;
    EXPECT_EQ(test::readFile(dir / "really.obj").rfind("ASSIMP.binary-dump.", 0), 0u);
}

TEST(SaveMeshTest, theRootTransformUndoesScalingAndTheMetreConversion)
{
    TemporaryFolder dir;
    Mesh mesh = triangleMesh();
    mesh.scale(2.0);
    struct Case
    {
        const char* format;
        double divisor;
        double expected;
    };
    const Case cases[] = {
        {"assbin", 1.0, 0.5},  {"assbin", 4.0, 0.125}, {"collada", 4.0, 0.0005},
        {"fbxa", 1.0, 0.0005}, {"glb2", 1.0, 0.5},
    };
    for (const Case& c : cases) {
        const std::optional<ExportFormat> format = exportFormatForId(c.format);
        const std::string file = dir / ("scaled." + format->fileExtension);
        std::string error;
        ASSERT_TRUE(saveMesh(mesh, file, error, format, c.divisor)) << error;
        // The transformation that reaches the meshes, whatever node the format put it on.
        const WrittenScene scene(file);
        const aiNode* node = scene->mRootNode;
        aiMatrix4x4 transform = node->mTransformation;
        while (node->mNumMeshes == 0 && node->mNumChildren == 1) {
            node = node->mChildren[0];
            transform = transform * node->mTransformation;
        }
        ASSERT_EQ(node->mNumMeshes, 1u) << c.format;
        EXPECT_NEAR(transform.a1, c.expected, 1e-7) << c.format;
        EXPECT_NEAR(transform.b2, c.expected, 1e-7) << c.format;
        EXPECT_NEAR(transform.c3, c.expected, 1e-7) << c.format;
        EXPECT_NEAR(transform.d4, 1.0, 1e-7) << c.format;
    }
}

TEST(SaveMeshTest, materialsAreWrittenWithNamesAndClampedIndices)
{
    TemporaryFolder dir;
    std::string error;
    ASSERT_TRUE(saveMesh(triangleMesh(), dir / "plain.assbin", error)) << error;
    const WrittenScene plain(dir / "plain.assbin");
    ASSERT_EQ(plain->mNumMaterials, 1u);
    EXPECT_EQ(plain.materialName(0), AI_DEFAULT_MATERIAL_NAME);
    EXPECT_EQ(plain->mMeshes[0]->mMaterialIndex, 0u);

    Mesh mesh;
    for (int i = 0; i < 3; ++i)
        mesh.addMaterial(Material{});
    mesh.materials[1].name = "named";
    mesh.addSubMesh(triangle());
    mesh.editSubMesh(mesh.subMeshes.size() - 1).materialIndex = 7;
    mesh.addSubMesh(triangle(2));
    mesh.editSubMesh(mesh.subMeshes.size() - 1).materialIndex = -1;
    mesh.addSubMesh(triangle(4));
    mesh.editSubMesh(mesh.subMeshes.size() - 1).materialIndex = 1;
    ASSERT_TRUE(saveMesh(mesh, dir / "three.assbin", error)) << error;
    const WrittenScene three(dir / "three.assbin");
    ASSERT_EQ(three->mNumMaterials, 3u);
    EXPECT_EQ(three.materialName(0), "Material 0");
    EXPECT_EQ(three.materialName(1), "named");
    EXPECT_EQ(three.materialName(2), "Material 2");
    ASSERT_EQ(three->mNumMeshes, 3u);
    EXPECT_EQ(three->mMeshes[0]->mMaterialIndex, 2u);
    EXPECT_EQ(three->mMeshes[1]->mMaterialIndex, 0u);
    EXPECT_EQ(three->mMeshes[2]->mMaterialIndex, 1u);
}

TEST(SaveMeshTest, channelsGoToTheirColourAndTextureKeys)
{
    TemporaryFolder dir;
    Mesh mesh = triangleMesh();
    Material material;
    material.channels[0].color = Eigen::Vector4f(1, 0.5f, 0.25f, 1);
    material.channels[1].color = Eigen::Vector4f(0.1f, 0.2f, 0.3f, 0.4f);
    EncodedTexture first;
    first.data = {1, 2, 3, 4, 5};
    std::copy_n("png", 4, first.formatHint.begin());
    EncodedTexture second;
    second.data = {9};
    std::copy_n("jpg", 4, second.formatHint.begin());
    material.channels[0].texture = first;
    material.channels[1].texture = second;
    mesh.addMaterial(material);
    std::string error;
    ASSERT_TRUE(saveMesh(mesh, dir / "channels.assbin", error)) << error;

    const WrittenScene scene(dir / "channels.assbin");
    aiColor4D diffuse;
    aiColor4D ambient;
    ASSERT_EQ(scene->mMaterials[0]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), aiReturn_SUCCESS);
    ASSERT_EQ(scene->mMaterials[0]->Get(AI_MATKEY_COLOR_AMBIENT, ambient), aiReturn_SUCCESS);
    EXPECT_EQ(diffuse, aiColor4D(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(ambient, aiColor4D(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(scene.texture(0, aiTextureType_DIFFUSE), "*0");
    EXPECT_EQ(scene.texture(0, aiTextureType_LIGHTMAP), "*1");
    ASSERT_EQ(scene->mNumTextures, 2u);
    EXPECT_EQ(scene->mTextures[0]->mWidth, 5u);
    EXPECT_EQ(scene->mTextures[0]->mHeight, 0u);
    EXPECT_STREQ(scene->mTextures[1]->achFormatHint, "jpg");

    // And back: the embedded images come in again as encoded textures.
    const std::unique_ptr<Mesh> back = loadMesh(dir / "channels.assbin");
    EXPECT_EQ(std::get<EncodedTexture>(*back->materials[0].channels[0].texture).data, first.data);
    EXPECT_EQ(std::get<EncodedTexture>(*back->materials[0].channels[1].texture).data, second.data);
}

TEST(SaveMeshTest, rawImagesCannotBeExported)
{
    TemporaryFolder dir;
    Mesh mesh = triangleMesh();
    Material material;
    material.channels[0].texture = TextureImage{};
    mesh.addMaterial(material);
    std::string error;
    try {
        saveMesh(mesh, dir / "raw.glb", error);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Exporting embedded RGBA textures is currently unsupported.");
    }
}

TEST(SaveMeshTest, emptySubMeshesAreSkipped)
{
    TemporaryFolder dir;
    Mesh mesh;
    mesh.addSubMesh(SubMesh{});
    SubMesh pointsOnly = triangle();
    pointsOnly.triangles.clear();
    mesh.addSubMesh(pointsOnly);
    mesh.addSubMesh(triangle(3));
    std::string error;
    ASSERT_TRUE(saveMesh(mesh, dir / "skip.assbin", error)) << error;
    const WrittenScene scene(dir / "skip.assbin");
    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_EQ(scene->mRootNode->mNumMeshes, 1u);
    EXPECT_EQ(scene->mRootNode->mMeshes[0], 0u);
    EXPECT_EQ(scene->mMeshes[0]->mVertices[0].x, 3.0f);
}

// A body whose mesh has nothing to draw (a part of an import that held no faces) is still saved
// with its cell, and what is written must read back as the empty mesh it was.
TEST(SaveMeshTest, aMeshWithNothingToDrawReadsBackAsEmpty)
{
    TemporaryFolder dir;
    Mesh mesh;
    mesh.addSubMesh(SubMesh{});
    // The formats that write an empty scene for it; the STL and PLY readers refuse their own
    // writers' empty files.
    for (const char* name : {"empty.glb", "empty.gltf", "empty.obj", "empty.dae", "empty.assbin", "empty.x3d"}) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(saveMesh(mesh, dir / name, error)) << error;
        std::unique_ptr<Mesh> back;
        EXPECT_NO_THROW(back = loadMesh(dir / name));
        if (back) {
            EXPECT_TRUE(back->subMeshes.empty());
        }
    }
}

TEST(SaveMeshTest, attributesAreWritten)
{
    TemporaryFolder dir;
    Mesh mesh = triangleMesh();
    SubMesh& subMesh = mesh.editSubMesh(0);
    subMesh.normals = Eigen::Matrix3Xd::Zero(3, 3);
    subMesh.normals.row(2).setOnes();
    subMesh.vertexColors.assign(3, Eigen::Vector4d(0.25, 0.5, 0.75, 1));
    subMesh.textureCoordinates = Eigen::Matrix2Xd::Constant(2, 3, 0.5);
    std::string error;
    ASSERT_TRUE(saveMesh(mesh, dir / "attributes.assbin", error)) << error;
    const WrittenScene scene(dir / "attributes.assbin");
    const aiMesh* written = scene->mMeshes[0];
    ASSERT_TRUE(written->HasNormals());
    EXPECT_EQ(written->mNormals[2], aiVector3D(0, 0, 1));
    ASSERT_TRUE(written->HasVertexColors(0));
    EXPECT_EQ(written->mColors[0][1], aiColor4D(0.25f, 0.5f, 0.75f, 1));
    ASSERT_TRUE(written->HasTextureCoords(0));
    EXPECT_EQ(written->mNumUVComponents[0], 2u);
    EXPECT_EQ(written->mTextureCoords[0][0], aiVector3D(0.5f, 0.5f, 0));
}

TEST(SaveMeshTest, pandaMeshesComeBackAtTheirSize)
{
    TemporaryFolder dir;
    const std::unique_ptr<Mesh> mesh = loadMesh(test::pandaMesh("visual", "link4.dae"));
    const Eigen::AlignedBox3d original = mesh->boundingBox();
    for (const char* id : {"collada", "glb2", "gltf2", "obj", "stl", "stlb", "plyb", "fbxa", "assbin", "x"}) {
        const std::optional<ExportFormat> format = exportFormatForId(id);
        const std::string file = dir / ("link4." + format->fileExtension);
        std::string error;
        ASSERT_TRUE(saveMesh(*mesh, file, error, format)) << id << ": " << error;
        const std::unique_ptr<Mesh> back = loadMesh(file);
        EXPECT_EQ(back->triangleCount(), mesh->triangleCount()) << id;
        EXPECT_TRUE(back->boundingBox().min().isApprox(original.min(), 1e-5)) << id;
        EXPECT_TRUE(back->boundingBox().max().isApprox(original.max(), 1e-5)) << id;
    }
}

// Indexed meshes skip the glTF exporter's own joining. A vertex that no
// triangle uses sends the mesh the old way, through the joiner, which drops it:
// both files must be the same bytes.
TEST(SaveMeshTest, indexedMeshesWriteTheBytesTheJoinerWould)
{
    TemporaryFolder dir;
    const std::string fast = dir / "fast";
    const std::string joined = dir / "joined";
    fs::create_directories(fast);
    fs::create_directories(joined);
    for (const char* name : {"link0.dae", "link1.dae", "link2.dae", "link3.dae", "link4.dae", "link5.dae", "link6.dae",
                             "link7.dae", "hand.dae", "finger.dae"}) {
        const std::unique_ptr<Mesh> mesh = loadMesh(test::pandaMesh("visual", name));
        const std::unique_ptr<Mesh> spare = loadMesh(test::pandaMesh("visual", name));
        SubMesh& first = spare->editSubMesh(0);
        first.vertices.conservativeResize(3, first.vertices.cols() + 1);
        first.vertices.rightCols(1) = Eigen::Vector3d(1e3, -1e3, 7.0);
        if (first.hasNormals()) {
            first.normals.conservativeResize(3, first.normals.cols() + 1);
            first.normals.rightCols(1) = Eigen::Vector3d::UnitZ();
        }
        if (first.hasTextureCoordinates()) {
            first.textureCoordinates.conservativeResize(2, first.textureCoordinates.cols() + 1);
            first.textureCoordinates.rightCols(1).setZero();
        }
        if (first.hasVertexColors())
            first.vertexColors.push_back(Eigen::Vector4d::Ones());
        std::string error;
        ASSERT_TRUE(saveMesh(*mesh, fast + "/mesh.glb", error)) << name << ": " << error;
        ASSERT_TRUE(saveMesh(*spare, joined + "/mesh.glb", error)) << name << ": " << error;
        EXPECT_EQ(test::readFile(fast + "/mesh.glb"), test::readFile(joined + "/mesh.glb")) << name;
    }
}

// Vertices that the joiner would merge keep the mesh on the joining path.
TEST(SaveMeshTest, verticesTheJoinerMergesAreStillJoined)
{
    struct Case
    {
        const char* name;
        Eigen::Vector3d position; // of vertex 3, a copy of vertex 0 otherwise
        Eigen::Vector3d normal;   // of vertex 3
        unsigned int written;     // vertices in the file
    };
    const Case cases[] = {
        {"exact copy", {0, 0, 0}, {0, 0, 1}, 3},
        {"negative zero", {-0.0, 0, -0.0}, {0, 0, 1}, 3},
        {"normal within the tolerance", {0, 0, 0}, {0, 4e-6, 1}, 3},
        {"normal apart", {0, 0, 0}, {0, 1, 0}, 4},
        {"position apart", {0, 0, 1e-3}, {0, 0, 1}, 4},
    };
    TemporaryFolder dir;
    for (const Case& c : cases) {
        SubMesh subMesh;
        subMesh.vertices.resize(3, 4);
        subMesh.vertices << 0, 1, 0, c.position.x(), 0, 0, 1, c.position.y(), 0, 0, 0, c.position.z();
        subMesh.normals = Eigen::Matrix3Xd::Zero(3, 4);
        subMesh.normals.row(2).setOnes();
        subMesh.normals.col(3) = c.normal;
        subMesh.triangles = {{0, 1, 2}, {3, 2, 1}};
        Mesh mesh;
        mesh.addSubMesh(subMesh);
        std::string error;
        ASSERT_TRUE(saveMesh(mesh, dir / "case.glb", error)) << c.name << ": " << error;
        const WrittenScene scene(dir / "case.glb");
        ASSERT_EQ(scene->mNumMeshes, 1u) << c.name;
        EXPECT_EQ(scene->mMeshes[0]->mNumVertices, c.written) << c.name;
        EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 2u) << c.name;
    }
}

// The glTF exporters normalise normals in single precision, which moved a
// normal read back from their file by a unit in the last place at each save,
// and a file read back lists its materials as its meshes use them: a mesh
// read back writes the bytes of the file it was read from.
TEST(SaveMeshTest, aMeshReadBackWritesTheFileItWasReadFrom)
{
    TemporaryFolder dir;
    for (const char* name : {"link0.dae", "link3.dae", "finger.dae"}) {
        std::unique_ptr<Mesh> mesh = loadMesh(test::pandaMesh("visual", name));
        std::string error;
        ASSERT_TRUE(saveMesh(*mesh, dir / "first.glb", error)) << name << ": " << error;
        ASSERT_TRUE(saveMesh(*loadMesh(dir / "first.glb"), dir / "second.glb", error)) << name << ": " << error;
        ASSERT_TRUE(saveMesh(*loadMesh(dir / "second.glb"), dir / "third.glb", error)) << name << ": " << error;
        EXPECT_EQ(test::readFile(dir / "first.glb"), test::readFile(dir / "second.glb")) << name;
        EXPECT_EQ(test::readFile(dir / "second.glb"), test::readFile(dir / "third.glb")) << name;
    }
}

// The test that sends a mesh through the exporter's joiner is the joiner's own:
// a normal just beyond its tolerance keeps two vertices at one position apart
// there, so the mesh counts as joined (a wider bound sent some of the Panda's
// meshes through the joiner for nothing); just within, they are one vertex.
TEST(SaveMeshTest, aMeshCountsAsJoinedExactlyWhenTheJoinerKeepsEveryVertex)
{
    struct Case
    {
        const char* name;
        float offset;   // of vertex 3's normal, a copy of vertex 0 otherwise
        bool keptApart; // by the joiner
    };
    const Case cases[] = {
        {"just within the tolerance", 0.9996e-5f, false},
        {"just beyond the tolerance", 1.0004e-5f, true},
        {"far beyond", 1e-3f, true},
    };
    TemporaryFolder dir;
    for (const Case& c : cases) {
        aiMesh mesh;
        mesh.mNumVertices = 4;
        mesh.mVertices = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
        mesh.mNormals = new aiVector3D[4]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, c.offset, 1}};
        mesh.mNumFaces = 2;
        mesh.mFaces = new aiFace[2];
        for (unsigned int f = 0; f < 2; ++f) {
            mesh.mFaces[f].mNumIndices = 3;
            mesh.mFaces[f].mIndices = f == 0 ? new unsigned int[3]{0, 1, 2} : new unsigned int[3]{3, 2, 1};
        }
        EXPECT_EQ(detail::isJoined(mesh), c.keptApart) << c.name;

        // What the joiner does with it: an unused fifth vertex sends the mesh through it.
        SubMesh subMesh;
        subMesh.vertices.resize(3, 5);
        subMesh.normals.resize(3, 5);
        for (unsigned int i = 0; i < 4; ++i) {
            subMesh.vertices.col(i) << mesh.mVertices[i].x, mesh.mVertices[i].y, mesh.mVertices[i].z;
            subMesh.normals.col(i) << mesh.mNormals[i].x, mesh.mNormals[i].y, mesh.mNormals[i].z;
        }
        subMesh.vertices.col(4) << 5, 5, 5;
        subMesh.normals.col(4) << 1, 0, 0;
        subMesh.triangles = {{0, 1, 2}, {3, 2, 1}};
        Mesh through;
        through.addSubMesh(subMesh);
        std::string error;
        ASSERT_TRUE(saveMesh(through, dir / "case.glb", error)) << c.name << ": " << error;
        const WrittenScene scene(dir / "case.glb");
        ASSERT_EQ(scene->mNumMeshes, 1u) << c.name;
        EXPECT_EQ(scene->mMeshes[0]->mNumVertices, c.keptApart ? 4u : 3u) << c.name;
    }
}

TEST(SaveMeshTest, numbersIgnoreACommaDecimalLocale)
{
    TemporaryFolder dir;
    Mesh mesh;
    SubMesh subMesh = triangle(0.5);
    subMesh.vertices(2, 2) = 0.75;
    mesh.addSubMesh(subMesh);
    mesh.addMaterial(Material{});
    mesh.materials[0].channels[0].color = Eigen::Vector4f(0.5f, 0.25f, 0.125f, 1.0f);
    test::CommaDecimalLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "no comma-decimal locale installed";
    // The formats written as text, whose numbers would show a comma.
    const std::set<std::string> text = {"collada", "x", "obj", "objnomtl", "stl", "ply", "gltf2", "x3d", "fbxa"};
    for (const ExportFormat& format : offeredExportFormats()) {
        const std::string file = dir / (format.id + "/locale." + format.fileExtension);
        fs::create_directories(fs::path(file).parent_path());
        std::string error;
        ASSERT_TRUE(saveMesh(mesh, file, error, format)) << format.id << ": " << error;
        EXPECT_TRUE(loadMesh(file)->boundingBox().max().isApprox(Eigen::Vector3d(1.5, 1, 0.75), 1e-6)) << format.id;
        if (text.count(format.id) == 0)
            continue;
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path())) {
            const std::string bytes = test::readFile(entry.path().string());
            for (const char* comma : {"0,5", "0,75", "1,5", "0,25", "0,125"})
                EXPECT_EQ(bytes.find(comma), std::string::npos) << entry.path() << " holds " << comma;
        }
    }
}

TEST(SaveMeshTest, exportersThatNeedSceneMetadataDoNotCrash)
{
    TemporaryFolder dir;
    std::string error;
    // The pbrt exporter reads the scene's metadata unconditionally; whether it then manages to
    // write is its own affair.
    const bool written = saveMesh(triangleMesh(), dir / "scene.pbrt", error);
    EXPECT_TRUE(written || !error.empty());
}

// Two flat patches of 3 x 3 vertices at right angles to each other, each with a
// material, normals, texture coordinates running across it and vertex colours of
// its own. No two vertices share a position.
struct Patch
{
    Eigen::Vector3d origin;
    Eigen::Vector3d across; // u runs from 0 to 1 along it, v along up
    Eigen::Vector3d up;
    Eigen::Vector3d normal;
    Eigen::Vector4d colour;   // of every vertex
    Eigen::Vector4f material; // diffuse colour

    // (u, v) of a point that lies on the patch, within the tolerance.
    std::optional<Eigen::Vector2d> at(const Eigen::Vector3d& point, double tolerance) const
    {
        const Eigen::Vector3d d = point - origin;
        const Eigen::Vector2d uv(d.dot(across) / across.squaredNorm(), d.dot(up) / up.squaredNorm());
        if (std::abs(d.dot(normal)) > tolerance || (d - uv.x() * across - uv.y() * up).norm() > tolerance)
            return std::nullopt;
        if (uv.minCoeff() < -tolerance || uv.maxCoeff() > 1 + tolerance)
            return std::nullopt;
        return uv;
    }
};

const Patch patches[] = {
    {{0, 0, 0}, {20, 0, 0}, {0, 10, 0}, {0, 0, 1}, {1, 0.5, 0, 1}, {0.8f, 0.25f, 0.125f, 1}},
    {{30, -5, 0}, {0, 10, 0}, {0, 0, 15}, {1, 0, 0}, {0, 0.25, 1, 1}, {0.125f, 0.25f, 0.75f, 1}},
};

Mesh patchMesh()
{
    Mesh mesh;
    for (std::size_t p = 0; p < std::size(patches); ++p) {
        const Patch& patch = patches[p];
        SubMesh subMesh;
        subMesh.vertices.resize(3, 9);
        subMesh.normals.resize(3, 9);
        subMesh.textureCoordinates.resize(2, 9);
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                const int k = 3 * j + i;
                subMesh.vertices.col(k) = patch.origin + patch.across * (i / 2.0) + patch.up * (j / 2.0);
                subMesh.normals.col(k) = patch.normal;
                subMesh.textureCoordinates.col(k) << i / 2.0, j / 2.0;
                subMesh.vertexColors.push_back(patch.colour);
            }
        }
        for (std::uint64_t j = 0; j < 2; ++j) {
            for (std::uint64_t i = 0; i < 2; ++i) {
                const std::uint64_t a = 3 * j + i;
                subMesh.triangles.push_back({a, a + 1, a + 4});
                subMesh.triangles.push_back({a, a + 4, a + 3});
            }
        }
        subMesh.materialIndex = static_cast<std::int32_t>(p);
        mesh.addSubMesh(subMesh);
        Material material;
        material.name = p == 0 ? "floor" : "wall";
        material.channels[Material::Diffuse].color = patch.material;
        mesh.addMaterial(material);
    }
    return mesh;
}

// What a format keeps of the patches, as the mesh import gives them back.
// Positions, faces, their winding and normals always come back.
struct Kept
{
    const char* id;
    bool subMeshes; // one per patch; else merged into one
    bool textureCoordinates;
    bool vertexColors;
    bool materials; // each sub-mesh with its patch's diffuse colour
};

const Kept keptByFormat[] =
    {
        {"collada", true, true, true, true},
        {"x", true, true, true, false}, // the library's writer gives every mesh one white material
        {"obj", true, true, true, true},
        {"objnomtl", false, true, true, false},
        {"stl", false, false, false, false},
        {"stlb", false, false, false, false},
        {"ply", false, true, true, false},
        {"plyb", false, true, true, false},
        {"3ds", true, true, false, true},
        {"gltf2", true, true, true, true},
        {"glb2", true, true, true, true},
        {"assbin", true, true, true, true},
        {"x3d", true, true, true, true},
        {"fbxa", true, true, true, true},
        {"3mf", true, false, false, false}, // the library's writer keeps whole colour components only
};

// Checks a mesh read back against the patches, made `size` times smaller.
void expectPatches(const Mesh& back, const Kept& kept, double size)
{
    const double tolerance = 1e-5 * 30.0 / size;
    ASSERT_EQ(back.triangleCount(), 16u);
    EXPECT_EQ(back.vertexCount(), 18u);
    EXPECT_EQ(back.subMeshes.size(), kept.subMeshes ? 2u : 1u);
    const Eigen::AlignedBox3d box = back.boundingBox();
    EXPECT_TRUE(box.min().isApprox(Eigen::Vector3d(0, -5, 0) / size, 1e-5)) << box.min().transpose();
    EXPECT_TRUE(box.max().isApprox(Eigen::Vector3d(30, 10, 15) / size, 1e-5)) << box.max().transpose();

    for (const auto& subMesh : back.subMeshes) {
        // The patch of each vertex, and where on it the vertex lies.
        std::vector<std::size_t> patchOf(subMesh->vertexCount());
        std::vector<Eigen::Vector2d> uvOf(subMesh->vertexCount());
        for (std::size_t v = 0; v < subMesh->vertexCount(); ++v) {
            const Eigen::Vector3d point = subMesh->vertices.col(static_cast<Eigen::Index>(v)) * size;
            std::size_t found = std::size(patches);
            for (std::size_t p = 0; p < std::size(patches) && found == std::size(patches); ++p) {
                if (const auto uv = patches[p].at(point, tolerance * size)) {
                    found = p;
                    uvOf[v] = *uv;
                }
            }
            ASSERT_LT(found, std::size(patches)) << "vertex off the patches: " << point.transpose();
            patchOf[v] = found;
            const Eigen::Vector2d grid = uvOf[v] * 2.0;
            EXPECT_TRUE(grid.isApprox(grid.array().round().matrix(), 1e-4) || grid.norm() < 1e-4)
                << "vertex between the grid points: " << point.transpose();
            ASSERT_TRUE(subMesh->hasNormals());
            EXPECT_TRUE(
                subMesh->normals.col(static_cast<Eigen::Index>(v)).normalized().isApprox(patches[found].normal, 1e-4))
                << subMesh->normals.col(static_cast<Eigen::Index>(v)).transpose();
            if (kept.textureCoordinates) {
                ASSERT_TRUE(subMesh->hasTextureCoordinates());
                const Eigen::Vector2d uv = subMesh->textureCoordinates.col(static_cast<Eigen::Index>(v));
                EXPECT_LT((uv - uvOf[v]).norm(), 1e-5) << uv.transpose() << " instead of " << uvOf[v].transpose();
            }
            if (kept.vertexColors) {
                ASSERT_TRUE(subMesh->hasVertexColors());
                EXPECT_LT((subMesh->vertexColors[v] - patches[found].colour).cwiseAbs().maxCoeff(), 1.01 / 255)
                    << subMesh->vertexColors[v].transpose();
            }
        }
        for (const Triangle& triangle : subMesh->triangles) {
            const std::size_t p = patchOf[triangle[0]];
            EXPECT_EQ(patchOf[triangle[1]], p);
            EXPECT_EQ(patchOf[triangle[2]], p);
            const auto corner = [&](int k) {
                return Eigen::Vector3d(
                    subMesh->vertices.col(static_cast<Eigen::Index>(triangle[static_cast<std::size_t>(k)])));
            };
            const Eigen::Vector3d normal = (corner(1) - corner(0)).cross(corner(2) - corner(0)).normalized();
            EXPECT_TRUE(normal.isApprox(patches[p].normal, 1e-4)) << "turned face: " << normal.transpose();
        }
        if (kept.subMeshes) {
            EXPECT_EQ(std::count(patchOf.begin(), patchOf.end(), patchOf.front()), 9);
        }
        if (kept.materials) {
            const Material* material = back.material(*subMesh);
            ASSERT_TRUE(material && material->channels[Material::Diffuse].color);
            EXPECT_TRUE(material->channels[Material::Diffuse].color->isApprox(patches[patchOf.front()].material, 1e-3))
                << material->channels[Material::Diffuse].color->transpose();
        }
    }
}

// Every format the program offers writes the whole mesh it is given: read back
// as the program reads it (in this process, as files it wrote itself are, and
// in a helper process, as any other file is), it is the same mesh at the size
// it had before scaling.
TEST(SaveMeshTest, everyOfferedFormatWritesTheWholeMesh)
{
    const std::vector<ExportFormat> offered = offeredExportFormats();
    ASSERT_EQ(offered.size(), std::size(keptByFormat));
    struct Size
    {
        double meshScale;
        double divisor;
    };
    for (const Size sizes : {Size{2.0, 1.0}, Size{1.0, 1000.0}}) {
        for (std::size_t f = 0; f < offered.size(); ++f) {
            const Kept& kept = keptByFormat[f];
            ASSERT_EQ(offered[f].id, kept.id);
            SCOPED_TRACE(std::string(kept.id) + " at divisor " + std::to_string(sizes.divisor));
            TemporaryFolder dir;
            Mesh mesh = patchMesh();
            mesh.scale(sizes.meshScale);
            const std::string file = dir / ("written/patches." + offered[f].fileExtension);
            fs::create_directories(dir.path() / "written");
            std::string error;
            ASSERT_TRUE(saveMesh(mesh, file, error, offered[f], sizes.divisor)) << error;
            const double size = meshFileCarriesItsUnit(file) ? 1.0 : sizes.divisor;
            {
                SCOPED_TRACE("read in this process");
                expectPatches(*loadMesh(file), kept, size);
            }
            fs::copy(dir.path() / "written", dir.path() / "copied", fs::copy_options::recursive);
            {
                SCOPED_TRACE("read in a helper process");
                expectPatches(*loadMesh(dir / ("copied/patches." + offered[f].fileExtension)), kept, size);
            }
        }
    }
}

// A mesh without materials (read from an STL file, say) is drawn in the viewer's own colour; the
// material a format needs is written so that the file reads back without one. Before, a glTF file
// (as cells store their meshes) read back with the format's default white material, and the saved
// cell was drawn white. The formats that keep a material's name are checked: the writers of X and
// X3D give every mesh a colour of their own, the 3DS and 3MF ones rename materials, and PLY has
// none (its reader invents a white one for every file).
TEST(SaveMeshTest, aMeshWithoutMaterialsReadsBackWithoutOne)
{
    for (const char* id : {"collada", "obj", "gltf2", "glb2", "assbin", "fbxa"}) {
        SCOPED_TRACE(id);
        const std::optional<ExportFormat> format = exportFormatForId(id);
        ASSERT_TRUE(format);
        TemporaryFolder dir;
        const std::string file = dir / ("plain." + format->fileExtension);
        std::string error;
        ASSERT_TRUE(saveMesh(triangleMesh(), file, error, format)) << error;
        const std::unique_ptr<Mesh> read = loadMesh(file);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->materials.empty()) << read->materials.size() << " materials, the first "
                                             << read->materials.front().name.value_or("without a name");
        // Written again, it is the same file.
        const std::string again = dir / ("again." + format->fileExtension);
        ASSERT_TRUE(saveMesh(*read, again, error, format)) << error;
        EXPECT_TRUE(loadMesh(again)->materials.empty());
    }
}

// The library's other exporters write files that it cannot read back (glTF 1,
// binary FBX, STEP) or none at all (pbrt, Assimp's XML and JSON dumps).
TEST(SaveMeshTest, formatsThatDoNotReadBackAreNotOfferedAndRefused)
{
    std::vector<std::string> offered;
    for (const ExportFormat& format : offeredExportFormats())
        offered.push_back(format.id);
    std::vector<std::string> refused;
    TemporaryFolder dir;
    for (const ExportFormat& format : exportFormats()) {
        if (std::find(offered.begin(), offered.end(), format.id) != offered.end())
            continue;
        refused.push_back(format.id);
        const std::string file = dir / ("refused." + format.fileExtension);
        std::string error;
        EXPECT_FALSE(saveMesh(patchMesh(), file, error, format)) << format.id;
        EXPECT_EQ(error, "The mesh file " + file + " can not be saved as " + format.description + " (" + format.id
                             + "): the program can not read that format back.");
        EXPECT_FALSE(fs::exists(file)) << format.id;
    }
    EXPECT_EQ(refused, (std::vector<std::string>{"stp", "gltf", "glb", "assxml", "fbx", "pbrt", "assjson"}));

    // Chosen by extension, a name takes the first offered format with it.
    std::string error;
    ASSERT_TRUE(saveMesh(patchMesh(), dir / "part.FBX", error)) << error;
    EXPECT_EQ(test::readFile(dir / "part.FBX").rfind("; FBX", 0), 0u);
    for (const char* extension : {"stp", "assxml", "pbrt", "json"}) {
        const std::string file = dir / (std::string("part.") + extension);
        EXPECT_FALSE(saveMesh(patchMesh(), file, error));
        EXPECT_EQ(error, std::string("The file extension ") + extension + " can not be saved.");
        EXPECT_FALSE(fs::exists(file)) << extension;
    }
}

// PLY holds one vertex list for all parts: a part without colours comes back
// white, not with the writer's filler (transparent black, or -1 in binary).
TEST(SaveMeshTest, partsWithoutColoursComeBackWhiteFromPly)
{
    Mesh mesh = patchMesh();
    mesh.editSubMesh(1).vertexColors.clear();
    for (const char* id : {"ply", "plyb"}) {
        SCOPED_TRACE(id);
        TemporaryFolder dir;
        std::string error;
        ASSERT_TRUE(saveMesh(mesh, dir / "parts.ply", error, exportFormatForId(id))) << error;
        const std::unique_ptr<Mesh> back = loadMesh(dir / "parts.ply");
        ASSERT_EQ(back->subMeshes.size(), 1u);
        const SubMesh& merged = *back->subMeshes[0];
        ASSERT_TRUE(merged.hasVertexColors());
        for (std::size_t v = 0; v < merged.vertexCount(); ++v) {
            const bool wall = merged.vertices(0, static_cast<Eigen::Index>(v)) > 25;
            const Eigen::Vector4d expected = wall ? Eigen::Vector4d(1, 1, 1, 1) : patches[0].colour;
            EXPECT_LT((merged.vertexColors[v] - expected).cwiseAbs().maxCoeff(), 1.01 / 255)
                << merged.vertexColors[v].transpose();
        }
    }
}

// A body whose mesh has nothing to draw is saved with its cell in whatever
// format the cell uses, and must read back as the empty mesh it was: the STL,
// PLY and 3DS readers refuse a file without faces.
TEST(SaveMeshTest, aMeshWithNothingToDrawReadsBackAsEmptyInEveryOfferedFormat)
{
    Mesh mesh;
    mesh.addSubMesh(SubMesh{});
    for (const ExportFormat& format : offeredExportFormats()) {
        SCOPED_TRACE(format.id);
        TemporaryFolder dir;
        const std::string file = dir / ("written/empty." + format.fileExtension);
        fs::create_directories(dir.path() / "written");
        std::string error;
        ASSERT_TRUE(saveMesh(mesh, file, error, format)) << error;
        std::unique_ptr<Mesh> back;
        ASSERT_NO_THROW(back = loadMesh(file));
        EXPECT_EQ(back->triangleCount(), 0u);
        fs::copy(dir.path() / "written", dir.path() / "copied", fs::copy_options::recursive);
        ASSERT_NO_THROW(back = loadMesh(dir / ("copied/empty." + format.fileExtension)));
        EXPECT_EQ(back->triangleCount(), 0u);
    }
}

// A failed export names the file, whatever the exporter's own words; so does one
// that reports success without leaving a mesh file where it was asked to.
TEST(SaveMeshTest, failedExportsNameTheFile)
{
    TemporaryFolder dir;
    for (const ExportFormat& format : offeredExportFormats()) {
        const std::string file = dir / ("missing/folder/part." + format.fileExtension);
        std::string error;
        EXPECT_FALSE(saveMesh(patchMesh(), file, error, format)) << format.id;
        EXPECT_NE(error.find(file), std::string::npos) << format.id << ": " << error;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    // Written into a device: the exporter succeeds, yet no mesh file is there.
    fs::create_symlink("/dev/null", dir.path() / "void.stl");
    std::string error;
    EXPECT_FALSE(saveMesh(patchMesh(), dir / "void.stl", error));
    EXPECT_EQ(error, "The mesh file " + (dir / "void.stl")
                         + " was not written: the exporter reported success, but no file with the mesh is there.");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "void.stl"));
}

// Texture files: what is copied beside a saved mesh, and where.
class TextureCopyTest : public ::testing::Test
{
protected:
    TemporaryFolder dir;
    std::string source = dir.write("cell/meshes/tex/wood.png", "wood pixels");
    std::string root = (dir.path() / "cell/meshes").string();

    std::optional<std::string> saveAndReadTexture(const Mesh& mesh, const std::string& file, unsigned int material = 0)
    {
        std::string error;
        EXPECT_TRUE(saveMesh(mesh, file, error)) << error;
        return WrittenScene(file).texture(material, aiTextureType_DIFFUSE);
    }
};

TEST_F(TextureCopyTest, anImageInsideTheMeshFolderIsCopiedBesideTheOutput)
{
    Mesh mesh = triangleMesh();
    mesh.materials.push_back(textured(source, "part.png", root));
    EXPECT_EQ(saveAndReadTexture(mesh, dir / "out/part.assbin"), "part.png");
    EXPECT_EQ(test::readFile(dir / "out/part.png"), "wood pixels");
}

TEST_F(TextureCopyTest, texturesLoadedFromAMeshFileAreCopiedOnExport)
{
    dir.write("cell/meshes/part.mtl", "newmtl wood\nKd 1 1 1\nmap_Kd tex/wood.png\n");
    const std::string obj = dir.write("cell/meshes/part.obj", "mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                              "vt 0 0\nvt 1 0\nvt 0 1\nusemtl wood\nf 1/1 2/2 3/3\n");
    const std::unique_ptr<Mesh> mesh = loadMesh(obj);
    std::string error;
    ASSERT_TRUE(saveMesh(*mesh, dir / "out/copy.glb", error)) << error;
    EXPECT_EQ(test::readFile(dir / "out/part.png"), "wood pixels");
}

TEST_F(TextureCopyTest, filesThatAreNoImagesInsideTheMeshFolderAreDropped)
{
    const std::string outside = dir.write("private/key.png", "secret");
    dir.write("cell/meshes/notes.txt", "not an image");
    fs::create_directories(dir.path() / "cell/meshes/folder.png");
    fs::create_symlink(outside, dir.path() / "cell/meshes/link.png");
    fs::create_symlink(dir.path() / "cell/meshes/missing.png", dir.path() / "cell/meshes/dangling.png");
    const std::string paths[] = {
        outside,
        (dir.path() / "cell/meshes/../../private/key.png").string(),
        (dir.path() / "cell/meshes/notes.txt").string(),
        (dir.path() / "cell/meshes/folder.png").string(),
        (dir.path() / "cell/meshes/link.png").string(),
        (dir.path() / "cell/meshes/dangling.png").string(),
        (dir.path() / "cell/meshes/vanished.png").string(),
    };
    fs::create_directories(dir.path() / "out");
    for (const std::string& path : paths) {
        Mesh mesh = triangleMesh();
        mesh.materials.push_back(textured(path, "part.png", root));
        EXPECT_FALSE(saveAndReadTexture(mesh, dir / "out/part.assbin")) << path;
        EXPECT_FALSE(fs::exists(dir.path() / "out/part.png")) << path;
    }
}

TEST_F(TextureCopyTest, copyTargetsNeverLeaveTheOutputFolder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"../escape.png", "escape.png"}, {(dir.path() / "elsewhere.png").string(), "elsewhere.png"},
        {"sub/../../x.png", "x.png"},    {"", "texture.png"},
        {"..", "texture.png"},           {"textures/wood.png", "textures/wood.png"},
    };
    for (const auto& [relative, expected] : cases) {
        const std::string out = (dir.path() / ("out-" + std::to_string(&relative - &cases[0].first))).string();
        Mesh mesh = triangleMesh();
        mesh.materials.push_back(textured(source, relative, root));
        EXPECT_EQ(saveAndReadTexture(mesh, out + "/part.assbin"), expected) << relative;
        EXPECT_TRUE(fs::is_regular_file(out + "/" + expected)) << relative;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "escape.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "x.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.png"));

    // A sub-folder of the output that links elsewhere is not followed.
    fs::create_directories(dir.path() / "linked/out");
    fs::create_directories(dir.path() / "victim");
    fs::create_directory_symlink(dir.path() / "victim", dir.path() / "linked/out/textures");
    Mesh mesh = triangleMesh();
    mesh.materials.push_back(textured(source, "textures/wood.png", root));
    EXPECT_FALSE(saveAndReadTexture(mesh, dir / "linked/out/part.assbin"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "victim"));
}

TEST_F(TextureCopyTest, collidingNamesGetDistinctFiles)
{
    const std::string other = dir.write("cell/meshes/tex/stone.png", "stone pixels");
    Mesh mesh = triangleMesh();
    mesh.addSubMesh(triangle(2));
    mesh.materials.push_back(textured(source, "part.png", root));
    mesh.materials.push_back(textured(other, "part.png", root));
    // The same image twice is copied once.
    mesh.materials.push_back(textured(source, "part.png", root));
    mesh.materials[0].channels[1].texture = TextureFile{other, "part.png", root};
    const std::string file = dir / "out/part.assbin";
    std::string error;
    ASSERT_TRUE(saveMesh(mesh, file, error)) << error;
    const WrittenScene scene(file);
    EXPECT_EQ(scene.texture(0, aiTextureType_DIFFUSE), "part.png");
    EXPECT_EQ(scene.texture(0, aiTextureType_LIGHTMAP), "part_1.png");
    EXPECT_EQ(scene.texture(1, aiTextureType_DIFFUSE), "part_1.png");
    EXPECT_EQ(scene.texture(2, aiTextureType_DIFFUSE), "part.png");
    EXPECT_EQ(test::readFile(dir / "out/part.png"), "wood pixels");
    EXPECT_EQ(test::readFile(dir / "out/part_1.png"), "stone pixels");
    EXPECT_FALSE(fs::exists(dir.path() / "out/part_2.png"));
}

TEST_F(TextureCopyTest, savingAgainReusesTheCopyAndNeverOverwritesAnotherFile)
{
    Mesh mesh = triangleMesh();
    mesh.materials.push_back(textured(source, "part.png", root));
    const std::string file = dir / "out/part.assbin";
    EXPECT_EQ(saveAndReadTexture(mesh, file), "part.png");
    EXPECT_EQ(saveAndReadTexture(mesh, file), "part.png");
    EXPECT_FALSE(fs::exists(dir.path() / "out/part_1.png"));

    // A different file already holds the name: it stays, and the copy goes beside it.
    dir.write("out2/part.png", "someone else's");
    EXPECT_EQ(saveAndReadTexture(mesh, dir / "out2/part.assbin"), "part_1.png");
    EXPECT_EQ(test::readFile(dir / "out2/part.png"), "someone else's");
    EXPECT_EQ(test::readFile(dir / "out2/part_1.png"), "wood pixels");

    // Saving into the mesh's own folder, onto the texture itself.
    Mesh inPlace = triangleMesh();
    inPlace.materials.push_back(textured(source, "wood.png", root));
    EXPECT_EQ(saveAndReadTexture(inPlace, dir / "cell/meshes/tex/part.assbin"), "wood.png");
    EXPECT_EQ(test::readFile(source), "wood pixels");
}

// A save needs to know every file that a mesh file refers to beside it, to
// keep it while the mesh file stays and to remove it once none refers to it.
TEST_F(TextureCopyTest, filesWrittenBesideTheMeshAreReported)
{
    struct Case
    {
        const char* file;
        bool texture;
        std::vector<std::string> beside;
    };
    const Case cases[] = {
        {"out/plain.stl", false, {}},
        {"out/plain.glb", false, {}},
        {"out/part.glb", true, {"part.png"}},
        {"out/sub/part.obj", true, {"part.mtl", "part.png"}},
        {"out/plain.obj", false, {"plain.mtl"}},
        // Found in place from the save before, it is still needed.
        {"out/again.glb", true, {"part.png"}},
    };
    for (const Case& c : cases) {
        Mesh mesh = triangleMesh();
        if (c.texture)
            mesh.materials.push_back(textured(source, "part.png", root));
        fs::create_directories(fs::path(dir / c.file).parent_path());
        std::string error;
        std::vector<std::string> beside{"stale"};
        ASSERT_TRUE(saveMesh(mesh, dir / c.file, error, std::nullopt, 1.0, &beside)) << c.file << ": " << error;
        EXPECT_EQ(beside, c.beside) << c.file;
        for (const std::string& name : beside)
            EXPECT_TRUE(fs::is_regular_file(fs::path(dir / c.file).parent_path() / name)) << c.file << ": " << name;
    }
}

TEST_F(TextureCopyTest, texturesMadeInCodeNeedNoFolder)
{
    const std::string anywhere = dir.write("generated/made.png", "generated");
    Mesh mesh = triangleMesh();
    mesh.materials.push_back(textured(anywhere, "part.png", ""));
    EXPECT_EQ(saveAndReadTexture(mesh, dir / "out/part.assbin"), "part.png");
    EXPECT_EQ(test::readFile(dir / "out/part.png"), "generated");
}

} // namespace
} // namespace rm

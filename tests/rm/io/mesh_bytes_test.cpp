// Meshes handed between processes as bytes (a helper that read a file hands its meshes back so).

#include "rm/io/mesh_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace rm {
namespace {

// Two sub-meshes with every array a sub-mesh has, materials with and without colours and
// textures, and a file name.
std::unique_ptr<Mesh> detailedMesh()
{
    auto mesh = std::make_unique<Mesh>();
    mesh->setFilename("meshes/part_ab12.dae");
    Material red;
    red.name = "red";
    // The alpha of 0.75 differs from the usual 1, so a lost fourth component shows.
    red.channels[Material::Diffuse].color = Eigen::Vector4f(1.0f, 0.0f, 0.0f, 0.75f);
    red.channels[Material::Diffuse].texture = TextureFile{"/cell/wood.png", "part.png", "/cell"};
    // Has neither a name nor a colour, so the absent values are sent too.
    Material plain;
    EncodedTexture encoded;
    encoded.formatHint = {'p', 'n', 'g'};
    // The 250 does not fit a signed char, which shows up any sign mistake on the way through the
    // char buffer.
    encoded.data = {1, 2, 3, 250};
    plain.channels[Material::Ambient].texture = encoded;
    mesh->addMaterial(red);
    mesh->addMaterial(plain);

    SubMesh first;
    first.vertices.resize(3, 4);
    // Filled row by row: four x, four y, then four z. 1e-300 would become zero in single precision
    // and 0.1 would change, so the coordinates must travel as doubles.
    first.vertices << 0, 1, 1, 0, 0, 0, 1, 1, 0.1, 0, 0, 1e-300;
    first.normals = Eigen::Matrix3Xd::Random(3, 4);
    first.textureCoordinates = Eigen::Matrix2Xd::Random(2, 4);
    first.vertexColors.assign(4, Eigen::Vector4d(0.25, 0.5, 0.75, 1.0));
    first.triangles = {{0, 1, 2}, {0, 2, 3}};
    first.materialIndex = 1;
    first.edgeLengthLimit = 3.5;
    mesh->addSubMesh(first);
    // Leaves normals, texture coordinates, colours and material index at their defaults, so empty
    // arrays are covered as well.
    SubMesh second;
    second.vertices = Eigen::Matrix3Xd::Random(3, 3);
    second.triangles = {{2, 1, 0}};
    mesh->addSubMesh(second);
    return mesh;
}

std::vector<char> bytesOf(const Mesh& mesh)
{
    std::vector<char> bytes;
    ByteWriter out(bytes);
    writeMeshBytes(out, mesh);
    return bytes;
}

TEST(MeshBytesTest, aMeshArrivesAsItWasSentToTheLastBit)
{
    const std::unique_ptr<Mesh> sent = detailedMesh();
    const std::vector<char> bytes = bytesOf(*sent);
    // The view does not own the bytes, so the vector must outlive the reader. The length is passed
    // because the data may contain zero bytes.
    ByteReader in(std::string_view(bytes.data(), bytes.size()));
    const std::unique_ptr<Mesh> arrived = readMeshBytes(in);
    // The reader must use up exactly what the writer produced; leftover bytes would mean that the
    // two disagree about the layout.
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(arrived->filename(), sent->filename());
    ASSERT_EQ(arrived->materials.size(), 2u);
    EXPECT_EQ(arrived->materials[0].name, "red");
    EXPECT_EQ(*arrived->materials[0].channels[Material::Diffuse].color, Eigen::Vector4f(1.0f, 0.0f, 0.0f, 0.75f));
    EXPECT_EQ(std::get<TextureFile>(*arrived->materials[0].channels[Material::Diffuse].texture).relativePath,
              "part.png");
    // A missing name must stay missing and not turn into an empty string.
    EXPECT_FALSE(arrived->materials[1].name);
    EXPECT_EQ(std::get<EncodedTexture>(*arrived->materials[1].channels[Material::Ambient].texture).data,
              (std::vector<std::uint8_t>{1, 2, 3, 250}));
    ASSERT_EQ(arrived->subMeshes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const SubMesh& a = *sent->subMeshes[i];
        const SubMesh& b = *arrived->subMeshes[i];
        // Exact comparison on purpose: a tolerance would hide a coordinate that lost its last
        // bits.
        EXPECT_EQ(a.vertices, b.vertices);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.textureCoordinates, b.textureCoordinates);
        EXPECT_EQ(a.vertexColors, b.vertexColors);
        EXPECT_EQ(a.triangles, b.triangles);
        EXPECT_EQ(a.materialIndex, b.materialIndex);
        EXPECT_EQ(a.edgeLengthLimit, b.edgeLengthLimit);
    }
}

// Bytes from a helper that went wrong: every shortened form, and meshes whose indices point
// nowhere, are refused rather than read past their end.
TEST(MeshBytesTest, bytesThatHoldNoSoundMeshAreRefused)
{
    const std::vector<char> bytes = bytesOf(*detailedMesh());
    // Starts with no bytes at all and stops one short of the full length, which is the valid mesh.
    // Each cut must end in a runtime_error, wherever it falls.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        ByteReader in(std::string_view(bytes.data(), size));
        EXPECT_THROW(readMeshBytes(in), std::runtime_error) << size << " of " << bytes.size() << " bytes";
    }

    std::unique_ptr<Mesh> pointless = detailedMesh();
    // This sub-mesh has three vertices, so 3 is the first index past the end.
    pointless->editSubMesh(1).triangles.push_back({0, 1, 3});
    std::unique_ptr<Mesh> materialless = detailedMesh();
    // With two materials the valid indices are 0 and 1.
    materialless->editSubMesh(0).materialIndex = 2;
    std::unique_ptr<Mesh> ragged = detailedMesh();
    // Drops the last normal, leaving three for four vertices.
    ragged->editSubMesh(0).normals.conservativeResize(3, 3);
    for (const Mesh* mesh : {pointless.get(), materialless.get(), ragged.get()}) {
        // Writing happens outside EXPECT_THROW: the writer has to accept these meshes, and the
        // refusal must come from the reader.
        const std::vector<char> wrong = bytesOf(*mesh);
        ByteReader in(std::string_view(wrong.data(), wrong.size()));
        EXPECT_THROW(readMeshBytes(in), std::runtime_error);
    }
}

} // namespace
} // namespace rm

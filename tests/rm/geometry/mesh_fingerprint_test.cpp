#include "rm/geometry/mesh_fingerprint.h"

#include "rm/geometry/mesh.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rm {
namespace {

Mesh twoParts()
{
    Mesh mesh;
    mesh.addSubMesh(test::makeCube());
    mesh.addSubMesh(test::makeGrid(3));
    return mesh;
}

// A caller that remembers its sub-meshes' digests gets the digest of the whole mesh, digesting
// only the parts it does not know.
TEST(MeshFingerprintTest, knownPartDigestsGiveTheDigestOfTheWholeMesh)
{
    const Mesh mesh = twoParts();
    const std::uint64_t known = subMeshFingerprint(*mesh.subMeshes.front());
    std::vector<const SubMesh*> digested;
    const std::uint64_t digest = meshFingerprint(mesh, [&](const std::shared_ptr<const SubMesh>& part) {
        if (part == mesh.subMeshes.front())
            return known;
        digested.push_back(part.get());
        return subMeshFingerprint(*part);
    });
    EXPECT_EQ(digest, meshFingerprint(mesh));
    EXPECT_EQ(digested, std::vector<const SubMesh*>{mesh.subMeshes.back().get()});
}

// Whatever an export writes changes the digest: each array of a part, its material, the parts'
// order, the scale and the materials; the file name does not.
TEST(MeshFingerprintTest, everyThingAnExportWritesChangesTheDigest)
{
    const std::uint64_t original = meshFingerprint(twoParts());
    const std::vector<std::pair<std::string, std::function<void(Mesh&)>>> edits = {
        {"a vertex", [](Mesh& m) { m.editSubMesh(1).vertices(2, 5) += 1e-9; }},
        {"a triangle", [](Mesh& m) { std::swap(m.editSubMesh(0).triangles[0][0], m.editSubMesh(0).triangles[0][1]); }},
        {"normals", [](Mesh& m) { m.editSubMesh(0).normals = Eigen::Matrix3Xd::Ones(3, 8); }},
        {"texture coordinates", [](Mesh& m) { m.editSubMesh(0).textureCoordinates = Eigen::Matrix2Xd::Zero(2, 8); }},
        {"vertex colours", [](Mesh& m) { m.editSubMesh(0).vertexColors.assign(8, Eigen::Vector4d::Ones()); }},
        {"a part's material",
         [](Mesh& m) { m.editSubMesh(1).materialIndex = m.addMaterial(test::coloredMaterial(1, 0, 0)); }},
        {"the parts' order", [](Mesh& m) { std::swap(m.subMeshes[0], m.subMeshes[1]); }},
        {"the scale", [](Mesh& m) { m.scale(2.0); }},
        {"a material", [](Mesh& m) { m.addMaterial(test::coloredMaterial(0, 1, 0, "green")); }},
    };
    std::set<std::uint64_t> digests{original};
    for (const auto& [what, edit] : edits) {
        Mesh mesh = twoParts();
        edit(mesh);
        EXPECT_TRUE(digests.insert(meshFingerprint(mesh)).second) << what;
    }
    Mesh renamed = twoParts();
    renamed.setFilename("meshes/visual/other.glb");
    EXPECT_EQ(meshFingerprint(renamed), original);
}

} // namespace
} // namespace rm

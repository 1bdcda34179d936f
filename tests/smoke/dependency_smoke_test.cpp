// Proof that the less common dependencies are installed, link and behave.
#include <boost/json.hpp>
#include <fcl/fcl.h>
#include <openssl/evp.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

// The library is header-only, and this macro makes the header emit the function bodies. It must
// come before the include and be defined in just one source file of a program.
#define ENABLE_VHACD_IMPLEMENTATION 1
#include <VHACD.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

TEST(DependencySmoke, boostJsonRoundTripKeepsValues)
{
    boost::json::object object;
    object["name"] = "cell";
    object["scale"] = 1.5;
    object["links"] = boost::json::array{1, 2, 3};
    const std::string text = boost::json::serialize(object);
    const boost::json::value back = boost::json::parse(text);
    EXPECT_EQ(back.at("name").as_string(), "cell");
    // as_double accepts only a value stored as a double, so this also checks that 1.5 did not
    // change kind.
    EXPECT_DOUBLE_EQ(back.at("scale").as_double(), 1.5);
    EXPECT_EQ(back.at("links").as_array().size(), 3u);
}

TEST(DependencySmoke, fclFindsOverlapOfTwoBoxesAndNoneWhenApart)
{
    auto box = std::make_shared<fcl::Boxd>(1.0, 1.0, 1.0);
    fcl::CollisionObjectd a(box, fcl::Transform3d::Identity());
    fcl::Transform3d shifted = fcl::Transform3d::Identity();
    // The unit boxes are centred on their origins, so a shift of 0.5 leaves them overlapping by
    // half, while 2.0 later leaves a gap of 1.
    shifted.translation() = fcl::Vector3d(0.5, 0.0, 0.0);
    fcl::CollisionObjectd b(box, shifted);

    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    fcl::collide(&a, &b, request, result);
    EXPECT_TRUE(result.isCollision());

    shifted.translation() = fcl::Vector3d(2.0, 0.0, 0.0);
    b.setTransform(shifted);
    // Contacts stay in the result between calls; without clearing, the earlier hit would still
    // report a collision.
    result.clear();
    fcl::collide(&a, &b, request, result);
    EXPECT_FALSE(result.isCollision());
}

TEST(DependencySmoke, vhacdDecomposesACubeIntoAtLeastOneHull)
{
    const std::array<double, 24> points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    // Two triangles for each of the six faces, wound so that their normals point out of the cube.
    const std::array<uint32_t, 36> triangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                                1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    VHACD::IVHACD* vhacd = VHACD::CreateVHACD();
    VHACD::IVHACD::Parameters parameters;
    parameters.m_maxConvexHulls = 4;
    parameters.m_resolution = 10000;
    // The counts are points and triangles, not array elements: 24 / 3 = 8 and 36 / 3 = 12.
    ASSERT_TRUE(vhacd->Compute(points.data(), 8, triangles.data(), 12, parameters));
    ASSERT_GE(vhacd->GetNConvexHulls(), 1u);
    VHACD::IVHACD::ConvexHull hull;
    ASSERT_TRUE(vhacd->GetConvexHull(0, hull));
    // The hull is computed from a voxel grid, so its volume only approximates that of the unit
    // cube.
    EXPECT_NEAR(hull.m_volume, 1.0, 0.1);
    // The factory hands out a raw pointer, which must be given back through Release.
    vhacd->Release();
}

TEST(DependencySmoke, quazipWritesAndReadsBackAnEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("cell.kxmodel"));
    const QByteArray payload("<robot name=\"cell\"/>");
    {
        QuaZip zip(archive);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("model.urdf"))));
        file.write(payload);
        // The entry is closed before the archive, whose closing writes the directory that the
        // reader below needs.
        file.close();
        zip.close();
    }
    QuaZip zip(archive);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    // Selects the entry that the QuaZipFile below opens through the shared archive object.
    ASSERT_TRUE(zip.setCurrentFile(QStringLiteral("model.urdf")));
    QuaZipFile file(&zip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), payload);
}

TEST(DependencySmoke, opensslComputesTheKnownSha512OfAbc)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &length, EVP_sha512(), nullptr), 1);
    // SHA-512 gives 64 bytes, so the text has 128 hex digits and substr(120) is the last 8.
    ASSERT_EQ(length, 64u);
    std::string hex;
    // Room for two hex digits and the terminator that snprintf writes.
    char buffer[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
        hex += buffer;
    }
    EXPECT_EQ(hex.substr(0, 32), "ddaf35a193617abacc417349ae204131");
    EXPECT_EQ(hex.substr(120), "a54ca49f");
}

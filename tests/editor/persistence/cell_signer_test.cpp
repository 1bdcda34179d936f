#include "persistence/cell_signer.h"

#include "model/cell_loader.h"
#include "support/rsa_test_keys.h"
#include "crypto/base64.h"

#include "model/model_json.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace editor {
namespace {

namespace fs = std::filesystem;

class CellSignerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { key_ = rw::test::generateRsaKey().release(); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    void SetUp() override
    {
        keyFile_ = keys_.filePath(QStringLiteral("signing.pem")).toStdString();
        rw::test::writePrivateKey(key_, keyFile_, passphrase_);
        for (const auto& [name, content] : cellFiles_)
            write(name, content);
    }

    std::string dir() const { return cell_.path().toStdString(); }

    void write(const std::string& name, const std::string& content) const
    {
        const fs::path file = fs::path(dir()) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    std::string verify() const
    {
        tamsor::CellLoader loader(dir());
        loader.setVerifyingKey(rw::test::publicKeyPem(key_));
        std::string error;
        return loader.verifySignature(error, true) ? "ok" : error;
    }

    std::string signingFailure(const std::string& keyFile, const std::string& passphrase) const
    {
        try {
            signCell(dir(), keyFile, passphrase);
        } catch (const CellSigningException& e) {
            return e.what();
        }
        return "signed";
    }

    // What reads as a cell, so that it may be signed in place.
    static std::string modelJson()
    {
        tamsor::ModelProperties properties;
        properties.name = "cell";
        properties.version = "1.0.0";
        return boost::json::serialize(tamsor::modelPropertiesToJson(properties, 2));
    }

    static inline EVP_PKEY* key_ = nullptr;
    const std::string passphrase_ = "correct horse";
    const std::vector<std::pair<std::string, std::string>> cellFiles_ = {
        {"model.urdf", "<robot name=\"cell\"><link name=\"world\"/></robot>"},
        {"model.srdf", "<robot name=\"cell\"/>"},
        {"model.json", modelJson()},
        {"empty", ""},
        {"B.txt", "capital"},
        {"a.txt", "small"},
        {"meshes/visual/base.glb", std::string("glTF\0\x01\xff", 7)},
        {"meshes/signature.json", "a file like any other below the top"},
    };
    QTemporaryDir cell_;
    QTemporaryDir keys_;
    std::string keyFile_;
};

TEST_F(CellSignerTest, listsEveryFileOfTheCellInByteOrderAndSignsTheList)
{
    write("signature.json", "an old signature");
    const boost::json::object document = signCell(dir(), keyFile_, passphrase_);

    EXPECT_EQ(document.at("version"), 2);
    std::vector<std::string> names;
    for (const auto& entry : document.at("files").as_object())
        names.emplace_back(entry.key());
    EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a.txt", "empty", "meshes/signature.json",
                                               "meshes/visual/base.glb", "model.json", "model.srdf", "model.urdf"}));
    EXPECT_EQ(document.at("files").at("empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(document.at("files").at("a.txt"), "89f6229a11ac4ebaa553c1a3ea96d78fa7483735");

    const std::string signature(document.at("signature").as_string());
    EXPECT_EQ(signature.size(), 344u); // a 2048-bit signature
    const QByteArray bytes = tamsor::base64Decode(signature);
    const std::string text = cellSignedText(document.at("files").as_object());
    EXPECT_EQ(text.rfind("B.txt\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(rw::test::signSha512(key_, text), bytes.toStdString()); // PKCS #1 v1.5 is deterministic
}

TEST_F(CellSignerTest, aWrittenSignatureVerifiesAndSigningAgainInPlaceGivesTheSameList)
{
    writeCellSignature(dir(), keyFile_, passphrase_);
    EXPECT_EQ(verify(), "ok");
    std::ifstream in(fs::path(dir()) / "signature.json");
    const auto first = boost::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    writeCellSignature(dir(), keyFile_, passphrase_);
    EXPECT_EQ(signCell(dir(), keyFile_, passphrase_), first.as_object());
    EXPECT_EQ(verify(), "ok");
}

TEST_F(CellSignerTest, oneChangedByteInAnyListedFileFailsVerification)
{
    writeCellSignature(dir(), keyFile_, passphrase_);
    for (const auto& [name, content] : cellFiles_) {
        std::string changed = content.empty() ? std::string(1, '\0') : content;
        changed[changed.size() / 2] ^= 0x01;
        write(name, changed);
        EXPECT_EQ(verify(), "Could not verify cell contents (file hash mismatch in " + name + ")");
        write(name, content);
    }
    EXPECT_EQ(verify(), "ok");
}

TEST_F(CellSignerTest, linksInTheCellAreNeitherFollowedNorListed)
{
    QTemporaryDir outside;
    std::ofstream(outside.filePath(QStringLiteral("secret")).toStdString()) << "outside";
    fs::create_symlink(outside.filePath(QStringLiteral("secret")).toStdString(), fs::path(dir()) / "link");
    fs::create_directory_symlink(outside.path().toStdString(), fs::path(dir()) / "meshes/linked");
    const boost::json::object files = signCell(dir(), keyFile_, passphrase_).at("files").as_object();
    EXPECT_EQ(files.size(), cellFiles_.size());
    EXPECT_FALSE(files.contains("link"));
}

TEST_F(CellSignerTest, keyFailuresNameTheFailingStep)
{
    const std::string unreadable = "Failed to read private key file (incorrect password?)";
    const std::string notAKey = keys_.filePath(QStringLiteral("not-a-key.pem")).toStdString();
    std::ofstream(notAKey) << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    const std::string ecKey = keys_.filePath(QStringLiteral("ec.pem")).toStdString();
    rw::test::RsaKey ec(EVP_EC_gen("P-256"));
    rw::test::writePrivateKey(ec.get(), ecKey);
    const std::string plainKey = keys_.filePath(QStringLiteral("plain.pem")).toStdString();
    rw::test::writePrivateKey(key_, plainKey);

    const struct
    {
        std::string keyFile;
        std::string passphrase;
        std::string expected;
    } cases[] = {
        {keys_.filePath(QStringLiteral("missing.pem")).toStdString(), passphrase_, "Could not open private key file"},
        {keyFile_, "wrong horse", unreadable},
        {keyFile_, "", unreadable},
        {notAKey, "", unreadable},
        {ecKey, "", "The private key file holds a key of type EC; cells are signed with RSA keys"},
        {plainKey, "", "signed"},
        {plainKey, "ignored for a key without one", "signed"},
    };
    for (const auto& c : cases) {
        const std::string failure = signingFailure(c.keyFile, c.passphrase);
        EXPECT_EQ(failure, c.expected) << c.keyFile << " / " << c.passphrase;
    }
    EXPECT_FALSE(fs::exists(fs::path(dir()) / "signature.json"));
}

TEST_F(CellSignerTest, aSignatureFileThatCannotBeWrittenIsReported)
{
    fs::create_directory(fs::path(dir()) / "signature.json"); // nothing can replace a folder
    try {
        writeCellSignature(dir(), keyFile_, passphrase_);
        FAIL() << "no error";
    } catch (const CellSigningException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not write the cell signature file " + dir() + "/signature.json: Is a directory");
    }
}

} // namespace
} // namespace editor

/*
 * Exercises the loader of a cell folder: reading the header from "model.json", and checking the
 * files against the hashes and the signature in "signature.json". Each test fills its own
 * temporary folder through the fixture, which also signs file lists with a key shared by the
 * suite. Files have to be written before they are signed, because signing hashes what is on disk
 * at that moment. Verification then runs on a new loader that is given the matching public key,
 * and tests alter files or the document in between to see which check reports it.
 */
#include "model/cell_loader.h"

#include "../support/log_capture.h"
#include "support/rsa_test_keys.h"
#include "crypto/base64.h"
#include "crypto/digest.h"

#include <boost/json/serialize.hpp>

#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace tamsor {
namespace {

namespace fs = std::filesystem;

class CellLoaderTest : public ::testing::Test
{
protected:
    // Generating an RSA key is slow, so the suite shares one. release() hands the ownership to the
    // static pointer, and TearDownTestSuite frees it.
    static void SetUpTestSuite() { key_ = rw::test::generateRsaKey().release(); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }

    std::string dir() const { return directory_.path().toStdString(); }

    void write(const std::string& name, const std::string& content) const
    {
        const fs::path file = fs::path(dir()) / name;
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before a loader or a hash reads it.
        std::ofstream(file, std::ios::binary) << content;
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(fs::path(dir()) / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // "signature.json" listing the files with their current hashes, signed by
    // the test key over the text a signer produces.
    void signFiles(const std::map<std::string, std::string>& hashes, int version = 2) const
    {
        boost::json::object files;
        std::string text;
        for (const auto& [name, hash] : hashes) {
            files[name] = hash;
            // The signed text has one line for the name and one for its hash per file, in the
            // sorted order of the map. The version is not part of it.
            text += name + '\n' + hash + '\n';
        }
        const std::string signature = rw::test::signSha512(key_, text);
        boost::json::object document{{"files", files},
                                     {"signature", base64Encode(QByteArray::fromStdString(signature))}};
        // Version 0 stands for a document without the member.
        if (version)
            document["version"] = version;
        write("signature.json", boost::json::serialize(document));
    }

    void signAll(const std::vector<std::string>& names) const
    {
        std::map<std::string, std::string> hashes;
        // Hashes the files as they are now, so a later write makes the listed hash stale, which
        // the tests use.
        for (const std::string& name : names)
            hashes[name] = toHex(sha1File(dir() + "/" + name));
        signFiles(hashes);
    }

    std::string verify(bool requireAllFiles = true) const
    {
        CellLoader loader(dir());
        loader.setVerifyingKey(rw::test::publicKeyPem(key_));
        // If a failing verification left the error unset, this text would come back and show it.
        std::string error = "unchanged";
        return loader.verifySignature(error, requireAllFiles) ? "ok" : error;
    }

    static inline EVP_PKEY* key_ = nullptr;
    QTemporaryDir directory_;
};

TEST_F(CellLoaderTest, readsTheHeaderOfModelJson)
{
    write("model.json", R"({"name":"Cell A","uuid":"{0B7F3D52-4E6A-4C1D-9E2B-8A1F6C3D5E70}","version":"1.2.0",
        "description":"two robots","robots":[]})");
    const CellLoader loader(dir());
    EXPECT_EQ(loader.error(), "");
    EXPECT_EQ(loader.name(), "Cell A");
    // The header has the UUID in capitals and braces, the expected one has neither, and both must
    // parse to the same value.
    EXPECT_EQ(loader.uuid(), parseUuid("0b7f3d52-4e6a-4c1d-9e2b-8a1f6c3d5e70"));
    EXPECT_EQ(loader.version(), "1.2.0");
    EXPECT_EQ(loader.description(), "two robots");
    // The mesh does not exist: path() joins names without looking at the disk.
    EXPECT_EQ(loader.path("meshes/a.glb"), dir() + "/meshes/a.glb");
}

TEST_F(CellLoaderTest, aBadHeaderIsLoggedAndKeptAsTheErrorWithoutThrowing)
{
    const struct
    {
        const char* json;
        const char* error;
        const char* name;
    } cases[] = {
        {R"({"name":"kept","version":"1"})", "Could not read config file: missing required UUID", "kept"},
        {R"({"name":"n","uuid":"nonsense","version":"1"})", "Could not read config file: invalid uuid string", "n"},
        {"", "Could not read config file: incomplete JSON", ""},
        {"[1]", "Could not read config file: not an object", ""},
        {R"({"name":3})", "Could not read config file: value is not a string", ""},
    };
    for (const auto& c : cases) {
        write("model.json", c.json);
        test::LogCapture log;
        const CellLoader loader(dir());
        EXPECT_EQ(loader.name(), c.name) << c.json;
        EXPECT_EQ(loader.error(), c.error);
        // The log line has the bare reason without the prefix of error(). The pointer is moved
        // past that prefix, so every error in the table must begin with it.
        EXPECT_EQ(log.text(), "Error reading model properties from '" + dir()
                                  + "/model.json': " + (c.error + std::strlen("Could not read config file: ")) + "\n");
    }
}

TEST_F(CellLoaderTest, aMissingModelFileOrAFolderInItsPlaceIsNamed)
{
    const CellLoader missing(dir());
    EXPECT_EQ(missing.error(), "Could not read config file: " + dir() + "/model.json does not exist");
    std::filesystem::create_directories(dir() + "/model.json");
    test::LogCapture log;
    const CellLoader folder(dir());
    EXPECT_EQ(folder.error(), "Could not read config file: " + dir() + "/model.json is a folder, not a file");
    // The constructor only keeps the error, but reading the whole model from such a path throws.
    EXPECT_THROW(folder.readModel(), std::runtime_error);
}

TEST_F(CellLoaderTest, aNewCellHasAFreshIdentityAndReadsNothing)
{
    const CellLoader a("New", dir());
    const CellLoader b("New", dir());
    EXPECT_EQ(a.name(), "New");
    EXPECT_EQ(a.version(), "0.0.0");
    EXPECT_NE(a.uuid(), b.uuid());
    EXPECT_EQ(a.error(), "");
}

TEST_F(CellLoaderTest, uuidMembersAreOptionalOnlyWhenNotRequired)
{
    const boost::json::object object{{"a", "0b7f3d52-4e6a-4c1d-9e2b-8a1f6c3d5e70"}, {"b", 5}};
    EXPECT_EQ(uuidFromJson(object, "a", true), parseUuid("0b7f3d52-4e6a-4c1d-9e2b-8a1f6c3d5e70"));
    EXPECT_EQ(uuidFromJson(object, "missing", false), Uuid{});
    EXPECT_THROW(uuidFromJson(object, "missing", true), std::runtime_error);
    // Optional covers an absent member only. One that is present with the wrong type throws even
    // when not required.
    EXPECT_ANY_THROW(uuidFromJson(object, "b", false));
}

TEST_F(CellLoaderTest, readsTheWholeModelStrictly)
{
    write("model.json", "[]");
    // An array is valid JSON but no model. The constructor just records that, so the throw comes
    // from readModel().
    EXPECT_ANY_THROW(CellLoader(dir()).readModel());
}

TEST_F(CellLoaderTest, acceptsListedFilesThatMatchAndIgnoresUnlistedOnes)
{
    write("model.urdf", "<robot/>");
    // The length is given because the content starts with a zero byte, at which a plain C string
    // would end.
    write("meshes/visual/a.glb", std::string("\0\1\2", 3));
    write("empty", "");
    signAll({"empty", "meshes/visual/a.glb", "model.urdf"});
    EXPECT_EQ(verify(), "ok");
    write("extra.txt", "not listed");
    EXPECT_EQ(verify(), "ok");
}

TEST_F(CellLoaderTest, rejectsChangedMissingAndReHashedFiles)
{
    write("model.urdf", "<robot/>");
    write("meshes/a.stl", "solid");
    signAll({"meshes/a.stl", "model.urdf"});
    const std::string document = read("signature.json");
    const std::string oldHash = toHex(sha1File(dir() + "/meshes/a.stl"));

    // The length stays the same, so only the content hash can reveal the change.
    write("meshes/a.stl", "solia");
    EXPECT_EQ(verify(), "Could not verify cell contents (file hash mismatch in meshes/a.stl)");
    // The hash edited to match the change, without the key: only the signature can tell.
    std::string forged = document;
    // With the new hash in place the file check would pass, but the signature still covers the old
    // hash.
    forged.replace(forged.find(oldHash), oldHash.size(), toHex(sha1File(dir() + "/meshes/a.stl")));
    write("signature.json", forged);
    EXPECT_EQ(verify(), "Could not verify cell contents (signature mismatch)");

    write("signature.json", document);
    fs::remove(fs::path(dir()) / "meshes/a.stl");
    EXPECT_EQ(verify(true), "Could not verify cell contents (missing file 'meshes/a.stl')");
    // Without requireAllFiles a listed file may be absent. The signature over the list must still
    // hold.
    EXPECT_EQ(verify(false), "ok");
}

TEST_F(CellLoaderTest, aDocumentOfAnyVersionCountsOnlyWithAValidSignature)
{
    write("model.urdf", "<robot/>");
    for (int version : {1, 0}) {
        signFiles({{"model.urdf", toHex(sha1File(dir() + "/model.urdf"))}}, version);
        EXPECT_EQ(verify(), "ok") << version;
    }
    CellLoader loader(dir()); // the deployment key did not sign it
    std::string error;
    EXPECT_FALSE(loader.verifySignature(error, true));
    EXPECT_EQ(error, "Could not verify cell contents (signature mismatch)");
}

TEST_F(CellLoaderTest, anUnreadableSignatureDocumentIsReportedAsSuch)
{
    const std::string reading = "Could not verify cell contents (error reading signature)";
    EXPECT_EQ(verify(), reading); // no "signature.json"
    // In turn: no text, not an object, no signature, no files, files as an array, a hash that is
    // no string, and a signature that is no string. All give the same message as an absent
    // document.
    for (const char* document :
         {"", "[]", "{\"files\":{}}", "{\"signature\":\"\"}", "{\"files\":[],\"signature\":\"\"}",
          "{\"files\":{\"a\":1},\"signature\":\"\"}", "{\"files\":{},\"signature\":5}"}) {
        write("signature.json", document);
        EXPECT_EQ(verify(), reading) << document;
    }
}

TEST_F(CellLoaderTest, opensOnlyRegularFilesInsideTheCell)
{
    QTemporaryDir outside;
    const std::string secret = outside.path().toStdString() + "/secret";
    std::ofstream(secret) << "outside";
    fs::create_directory_symlink(outside.path().toStdString(), fs::path(dir()) / "linked");
    fs::create_symlink(secret, fs::path(dir()) / "link");
    fs::create_directory(fs::path(dir()) / "folder");

    // The true hash of the outside file is listed and signed, so neither a hash nor a signature
    // mismatch can be the reason for the refusal.
    const std::string hash = toHex(sha1File(secret));
    for (const std::string& name : {"../" + fs::path(outside.path().toStdString()).filename().string() + "/secret",
                                    secret, std::string("linked/secret"), std::string("link"), std::string("folder"),
                                    std::string("meshes/../../x"), std::string("")}) {
        signFiles({{name, hash}});
        // Missing files are tolerated in this call, yet a name such as "meshes/../../x" is still
        // refused, which shows that the path is judged before the file's existence.
        EXPECT_EQ(verify(false), "Could not verify cell contents (invalid file '" + name + "')") << name;
    }
}

TEST_F(CellLoaderTest, keysWrittenWithBackslashesNameTheSameFiles)
{
    write("meshes/visual/a.glb", "mesh");
    // The signature covers the name as written, with backslashes. They count as folder separators
    // when the file is looked up.
    signFiles({{"meshes\\visual\\a.glb", toHex(sha1File(dir() + "/meshes/visual/a.glb"))}});
    EXPECT_EQ(verify(), "ok");
}

TEST_F(CellLoaderTest, aSignatureWithALineBreakIsReadOnlyUpToIt)
{
    write("model.urdf", "<robot/>");
    signAll({"model.urdf"});
    std::string document = read("signature.json");
    // 13 is the length of the searched text, so start is the first character of the encoded
    // signature.
    const std::size_t start = document.find("\"signature\":\"") + 13;
    // Inserts the JSON escape for a line break after 40 characters. These decode to 30 whole
    // bytes, too few for an RSA signature, so what is read up to the break cannot match.
    document.insert(start + 40, "\\n");
    write("signature.json", document);
    EXPECT_EQ(verify(), "Could not verify cell contents (signature mismatch)");
}

} // namespace
} // namespace tamsor

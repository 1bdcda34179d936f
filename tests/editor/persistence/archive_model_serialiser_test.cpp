#include "persistence/archive_model_serialiser.h"

#include "editor/persistence/archive_test_support.h"
#include "editor/cell/description_worlds.h"
#include "persistence/zip_archive.h"
#include "support/qt_application.h"
#include "support/rsa_test_keys.h"
#include "cell/body.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_test_helpers.h"
#include "rm/model/body.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace editor::urdf {
namespace {

using testing::readFile;

class ArchiveModelSerialiserTest : public testing::ArchiveTest
{
protected:
    std::string archive(const char* name = "cell.kxmodel") const { return file(name); }

    static std::string loadFailure(ArchiveModelSerialiser& serialiser)
    {
        return ArchiveTest::loadFailure([&] { Project::load(serialiser); });
    }
};

TEST_F(ArchiveModelSerialiserTest, thePandaRoundTripsThroughAnArchiveIntoAnEqualWorld)
{
    const auto cell = testing::pandaCell();
    {
        ArchiveModelSerialiser saver(archive("panda.v2.kxmodel"));
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(*cell);
        EXPECT_EQ(saver.typeName(), std::string("Model Archive"));
    }

    QuaZip zip(QString::fromStdString(archive("panda.v2.kxmodel")));
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    const QStringList names = zip.getFileNameList();
    for (const char* name : {"model.urdf", "model.srdf", "model.json", "meshes/"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    for (const QString& name : names)
        EXPECT_TRUE(name.startsWith(QLatin1String("model.")) || name.startsWith(QLatin1String("meshes/")))
            << name.toStdString(); // no folder around the cell, no lock or staging left in it

    ArchiveModelSerialiser loader(archive("panda.v2.kxmodel"));
    EXPECT_EQ(loader.name(), "panda.v2");
    const auto loaded = Project::load(loader);
    testing::expectSameWorld(*cell->world(), *loaded->world(), 1e-3);
    EXPECT_TRUE(loader.extract()); // unpacked once, by the first read
}

// Saving a cell that did not change gives back the archive it had, byte for byte, also after the
// archive was opened again and a second apart (zip entries keep times to two seconds).
TEST_F(ArchiveModelSerialiserTest, anUnchangedCellSavesIntoTheSameBytes)
{
    const auto cell = testing::pandaCell();
    ArchiveModelSerialiser saver(archive());
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*cell);
    const QByteArray first = readFile(QString::fromStdString(archive()));
    ASSERT_FALSE(first.isEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    saver.save(*cell);
    EXPECT_EQ(readFile(QString::fromStdString(archive())), first);

    ArchiveModelSerialiser reopened(archive());
    reopened.setSigningKeySource([] { return std::nullopt; });
    const auto loaded = Project::load(reopened);
    reopened.save(*loaded);
    EXPECT_EQ(readFile(QString::fromStdString(archive())), first);
}

TEST_F(ArchiveModelSerialiserTest, aSaveKilledMidwayLeavesThePreviousArchiveAsItWas)
{
    const auto cell = testing::pandaCell();
    ArchiveModelSerialiser serialiser(archive());
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(*cell);
    const QByteArray before = readFile(QString::fromStdString(archive()));

    serialiser.setFileWrittenHook([](const std::string& file) {
        if (file == "model.urdf")
            throw std::runtime_error("killed after " + file);
    });
    auto changed = std::make_unique<Project>("other");
    EXPECT_THROW(serialiser.save(*changed), std::runtime_error);
    EXPECT_EQ(readFile(QString::fromStdString(archive())), before);

    ArchiveModelSerialiser loader(archive());
    testing::expectSameWorld(*cell->world(), *Project::load(loader)->world(), 1e-3);
}

// A cell of one link whose body is a grid mesh of some 180 000 triangles: its file is large
// enough to be stored in the archive as it is.
std::unique_ptr<Project> gridCell()
{
    auto project = std::make_unique<Project>("grid");
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(rm::test::makeGrid(300, 0.5, 10.0));
    auto link = std::make_unique<Link>("terrain");
    link->addChild(std::make_unique<Body>(Body::Visual,
                                          std::make_unique<rm::Body>(std::move(mesh), Eigen::Isometry3d::Identity())));
    project->world()->addChild(std::move(link));
    assignMeshFilenames(*project->world());
    return project;
}

// Saving an opened archive with no edit writes neither the mesh nor the archive, and the archive
// opens to the same cell, signed; a save the edit makes, stopped when the new archive is complete,
// leaves the old one and nothing beside it; the edit saved writes the archive anew with the mesh
// entry copied as it was stored. Before, every save exported nothing but deflated every file anew.
TEST_F(ArchiveModelSerialiserTest, anUnchangedCellLeavesItsArchiveAndAnEditedOneKeepsItsMeshEntryAsStored)
{
    const auto key = rw::test::generateRsaKey();
    const std::string keyFile = file("key.pem");
    rw::test::writePrivateKey(key.get(), keyFile, "secret");
    const std::string publicKey = rw::test::publicKeyPem(key.get());
    const auto signedBy = [&](ArchiveModelSerialiser& serialiser) {
        serialiser.setSigningKeySource([&] { return ModelSerialiser::SigningKey{keyFile, "secret"}; });
    };
    const auto cell = gridCell();
    {
        ArchiveModelSerialiser saver(archive());
        signedBy(saver);
        saver.save(*cell);
    }
    const QString path = QString::fromStdString(archive());
    const auto saved = testing::fileStamp(path);
    const auto entries = testing::storedEntries(path);
    QString mesh;
    for (const auto& [name, entry] : entries)
        if (name.startsWith(QLatin1String("meshes/")) && !name.endsWith(QLatin1Char('/')))
            mesh = name;
    ASSERT_FALSE(mesh.isEmpty());
    EXPECT_EQ(entries.at(mesh).method, 0);
    EXPECT_GT(entries.at(mesh).bytes.size(), 1024 * 1024);

    ArchiveModelSerialiser opened(archive());
    signedBy(opened);
    const auto loaded = Project::load(opened);
    const QString unpackedMesh = QString::fromStdString(opened.directory()) + QLatin1Char('/') + mesh;
    const auto meshFile = testing::fileStamp(unpackedMesh);
    opened.save(*loaded);
    EXPECT_EQ(testing::fileStamp(path), saved);
    EXPECT_EQ(testing::fileStamp(unpackedMesh), meshFile);
    std::string error;
    EXPECT_TRUE(opened.verify(error, publicKey)) << error;
    {
        ArchiveModelSerialiser reopened(archive());
        testing::expectSameWorld(*cell->world(), *Project::load(reopened)->world(), 1e-3);
        EXPECT_TRUE(reopened.verify(error, publicKey)) << error;
    }

    loaded->model()->properties.name = "edited";
    opened.setTransactionStepHook([](const std::string& step) {
        if (step == "packed")
            throw std::runtime_error("killed when packed");
    });
    EXPECT_THROW(opened.save(*loaded), std::runtime_error);
    EXPECT_EQ(testing::fileStamp(path), saved);
    EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("cell.kxmodel"), QStringLiteral("key.pem")}));

    opened.setTransactionStepHook({});
    opened.save(*loaded);
    EXPECT_NE(testing::fileStamp(path), saved);
    const auto edited = testing::storedEntries(path);
    EXPECT_TRUE(edited.at(mesh) == entries.at(mesh));
    EXPECT_NE(edited.at(QStringLiteral("model.json")).bytes, entries.at(QStringLiteral("model.json")).bytes);
    EXPECT_TRUE(opened.verify(error, publicKey)) << error;
    ArchiveModelSerialiser reopened(archive());
    const auto again = Project::load(reopened);
    EXPECT_EQ(again->model()->properties.name, "edited");
    testing::expectSameWorld(*cell->world(), *again->world(), 1e-3);
    EXPECT_TRUE(reopened.verify(error, publicKey)) << error;
}

TEST_F(ArchiveModelSerialiserTest, aMissingOrHostileArchiveFailsTheLoad)
{
    ArchiveModelSerialiser missing(archive("missing.kxmodel"));
    EXPECT_EQ(loadFailure(missing), "Kestrune Model file does not exist: " + archive("missing.kxmodel"));

    const QString hostile = QString::fromStdString(archive("hostile.kxmodel"));
    {
        QuaZip zip(hostile);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("../model.urdf"))));
        file.write("<robot/>");
    }
    ArchiveModelSerialiser serialiser(hostile.toStdString());
    EXPECT_EQ(loadFailure(serialiser), "Error extracting cell model file: Archive '" + hostile.toStdString()
                                           + "' holds an entry outside its folder '../model.urdf'");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(QString::fromStdString(serialiser.directory())).path()
                                   + QStringLiteral("/model.urdf")));
}

// A cell whose mesh crashes, aborts or hangs the mesh library's reader: opening it fails within
// the deadline with an error naming the mesh, and this process goes on. Before, it ended at once.
TEST_F(ArchiveModelSerialiserTest, aCellWhoseMeshCrashesTheReaderFailsToLoadNamingTheMesh)
{
    for (const QString& mesh : testing::crashingMeshes()) {
        const QString path = QString::fromStdString(archive("crashing.kxmodel"));
        QFile::remove(path);
        testing::writeZip(path, testing::cellWithMesh(mesh));
        testing::expectTheLoadFailsNamingTheMesh(mesh, [&](const SaveOptions& options) {
            ArchiveModelSerialiser serialiser(path.toStdString(), options);
            Project::load(serialiser);
        });
    }
}

} // namespace
} // namespace editor::urdf

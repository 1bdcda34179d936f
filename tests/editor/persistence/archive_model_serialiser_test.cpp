#include "persistence/archive_model_serialiser.h"

#include "editor/persistence/archive_test_support.h"
#include "editor/cell/description_worlds.h"
#include "persistence/zip_archive.h"
#include "support/qt_application.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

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

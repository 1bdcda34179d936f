// A save stopped dead (SIGKILL in a child process) after each step of its
// transaction leaves what the next open reads as the old cell or the new one,
// byte for byte, and the next save leaves no litter.

#include "persistence/archive_model_serialiser.h"
#include "persistence/cell_transaction.h"
#include "persistence/extraction_folders.h"
#include "persistence/model_serialiser.h"
#include "persistence/zip_archive.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"
#include "support/rsa_test_keys.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;
using Files = std::map<QString, QByteArray>;

// The cell's files with their bytes; the transaction's own files are not content.
Files cellFiles(const QString& folder)
{
    Files files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (isSaveBookkeeping(fs::path(relative.toStdString())))
            continue;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        files[relative] = file.readAll();
    }
    return files;
}

// Hidden staging folders, locks and partial archives below or beside folder.
QStringList litter(const QString& folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.saving-|^saving\\.lock$|\\.kxmodel\\.|\\.lock$")));
}

// The names whose bytes differ, or that only one side has.
std::string differences(const Files& a, const Files& b)
{
    std::string text;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes)
            text += name.toStdString() + " ";
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            text += "+" + name.toStdString() + " ";
    return text;
}

enum class Kind
{
    Directory,
    SignedDirectory,
    Archive,
};

class CellTransactionTest : public ::testing::TestWithParam<Kind>
{
protected:
    CellTransactionTest()
    {
        key_ = rw::test::generateRsaKey();
        keyFile_ = work_.filePath(QStringLiteral("key.pem")).toStdString();
        rw::test::writePrivateKey(key_.get(), keyFile_, "secret");
    }

    std::unique_ptr<Project> project(const std::string& urdf, const std::string& srdf) const
    {
        auto project = std::make_unique<Project>("cell");
        project->setWorld(
            testing::loadWorld(urdf, srdf, testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
        assignMeshFilenames(*project->world());
        return project;
    }

    std::unique_ptr<ModelSerialiser> serialiser(const std::string& path) const
    {
        std::unique_ptr<ModelSerialiser> serialiser;
        if (GetParam() == Kind::Archive)
            serialiser = std::make_unique<ArchiveModelSerialiser>(path);
        else
            serialiser = std::make_unique<ModelSerialiser>(path);
        if (GetParam() == Kind::SignedDirectory)
            serialiser->setSigningKeySource([this] { return ModelSerialiser::SigningKey{keyFile_, "secret"}; });
        else
            serialiser->setSigningKeySource([] { return std::nullopt; });
        return serialiser;
    }

    std::string path(const char* name) const
    {
        return work_.filePath(QString::fromLatin1(name)).toStdString()
               + (GetParam() == Kind::Archive ? ".kxmodel" : "");
    }

    // The cell as it reads: a directory itself, an archive unpacked.
    Files contents(const std::string& cell) const
    {
        if (GetParam() != Kind::Archive)
            return cellFiles(QString::fromStdString(cell));
        QTemporaryDir unpacked;
        extractArchive(QString::fromStdString(cell), unpacked.path());
        return cellFiles(unpacked.path());
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
    rw::test::RsaKey key_;
    std::string keyFile_;
};

TEST_P(CellTransactionTest, aSaveKilledAfterAnyStepLeavesTheOldOrTheNewCellAndNoLitter)
{
    const auto panda = project(testing::pandaUrdf, testing::pandaSrdf);
    const auto ur5 = project(testing::ur5Urdf, testing::ur5Srdf);

    // The old cell, and the new one as an uninterrupted save over it leaves it.
    const std::string reference = path("reference");
    serialiser(reference)->save(*panda);
    const Files before = contents(reference);
    std::vector<std::string> steps;
    {
        auto saver = serialiser(reference);
        Project::load(*saver);
        saver->setFileWrittenHook([&](const std::string& file) { steps.push_back("wrote " + file); });
        saver->setTransactionStepHook([&](const std::string& step) { steps.push_back(step); });
        saver->save(*ur5);
    }
    const Files after = contents(reference);
    ASSERT_FALSE(before == after);

    // A handful of points: while staging, before and after the record, the
    // first move, the description's move, a removal, the record gone, the end.
    std::vector<std::string> points;
    const auto pick = [&](auto predicate) {
        const auto found = std::find_if(steps.begin(), steps.end(), predicate);
        if (found != steps.end())
            points.push_back(*found);
    };
    for (const char* step : {"wrote model.srdf", "staged", "recorded"})
        pick([&](const std::string& s) { return s == step; });
    pick([](const std::string& s) { return s.rfind("moved meshes/", 0) == 0; });
    pick([](const std::string& s) { return s == "moved model.urdf"; });
    pick([](const std::string& s) { return s.rfind("removed ", 0) == 0; });
    for (const char* step : {"committed", "cleaned", "packed"})
        pick([&](const std::string& s) { return s == step; });
    ASSERT_GE(points.size(), 7u) << ::testing::PrintToString(steps);

    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        const std::string cell = path("cell");
        std::error_code ec;
        fs::remove_all(cell, ec);
        serialiser(cell)->save(*panda);
        ASSERT_TRUE(contents(cell) == before) << differences(before, contents(cell));

        {
            auto saver = serialiser(cell);
            Project::load(*saver);
            const auto stopHere = [&point](const std::string& step) {
                if (step == point)
                    ::raise(SIGKILL);
            };
            saver->setFileWrittenHook([&](const std::string& file) { stopHere("wrote " + file); });
            saver->setTransactionStepHook(stopHere);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    saver->save(*ur5);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }

        // What opens is one of the two cells, whole.
        auto opener = serialiser(cell);
        const std::unique_ptr<Project> opened = Project::load(*opener);
        const std::string directory = GetParam() == Kind::Archive ? opener->directory() : cell;
        const Files found = cellFiles(QString::fromStdString(directory));
        EXPECT_TRUE(found == before || found == after)
            << "from the old: " << differences(before, found) << "; from the new: " << differences(after, found);
        if (GetParam() == Kind::SignedDirectory) {
            std::string error;
            EXPECT_TRUE(opener->verify(error, rw::test::publicKeyPem(key_.get()))) << error;
        }
        // A dead save's lock may stay until the next save; its staging folder may not.
        EXPECT_TRUE(stagingFolders(fs::path(directory)).empty());

        // The next save finishes the job and tidies up after the killed one.
        opener->save(*ur5);
        EXPECT_TRUE(contents(cell) == after) << differences(after, contents(cell));
        const QString place = GetParam() == Kind::Archive ? work_.path() : QString::fromStdString(cell);
        EXPECT_TRUE(litter(place).isEmpty()) << litter(place).join(' ').toStdString();
        if (GetParam() == Kind::SignedDirectory) {
            std::string error;
            EXPECT_TRUE(opener->verify(error, rw::test::publicKeyPem(key_.get()))) << error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CellTransactionTest,
                         ::testing::Values(Kind::Directory, Kind::SignedDirectory, Kind::Archive),
                         [](const auto& info) {
                             switch (info.param) {
                             case Kind::Directory:
                                 return std::string("directory");
                             case Kind::SignedDirectory:
                                 return std::string("signedDirectory");
                             case Kind::Archive:
                                 break;
                             }
                             return std::string("archive");
                         });

class CellRecoveryTest : public ::testing::Test
{
protected:
    fs::path cell() const { return fs::path(work_.path().toStdString()) / "cell"; }
    void write(const fs::path& file, const std::string& text) const
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string read(const fs::path& file) const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    QApplication& app_ = rw::test::qtApplication();
    QTemporaryDir work_;
};

TEST_F(CellRecoveryTest, aStagingFolderRollsForwardWithACompleteRecordAndIsDiscardedWithout)
{
    write(cell() / "model.urdf", "old");
    write(cell() / "meshes/a.glb", "old mesh");
    write(cell() / "signature.json", "old signature");

    // Without a record: the old cell stands.
    const fs::path other = createStagingFolder(cell());
    write(other / "model.urdf", "half");
    finishInterruptedSaves(cell());
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(read(cell() / "model.urdf"), "old");

    // With one, even after part of it was carried out, the new cell appears.
    const fs::path staging = createStagingFolder(cell());
    write(staging / "model.urdf", "new");
    write(staging / "meshes/b.glb", "new mesh");
    writeCommitRecord(staging, {{"meshes/b.glb", "model.urdf"}, {"meshes/a.glb", "signature.json"}});
    fs::rename(staging / "meshes/b.glb", cell() / "meshes/b.glb");
    finishInterruptedSaves(cell());
    EXPECT_TRUE(stagingFolders(cell()).empty());
    EXPECT_EQ(read(cell() / "model.urdf"), "new");
    EXPECT_EQ(read(cell() / "meshes/b.glb"), "new mesh");
    EXPECT_FALSE(fs::exists(cell() / "meshes/a.glb"));
    EXPECT_FALSE(fs::exists(cell() / "signature.json"));
}

TEST_F(CellRecoveryTest, aRecordThatReachesOutsideTheCellIsNeverCarriedOut)
{
    write(cell() / "model.urdf", "old");
    write(cell().parent_path() / "outside.txt", "keep");
    const fs::path staging = createStagingFolder(cell());
    write(staging / "model.urdf", "new");
    writeCommitRecord(staging, {{"model.urdf"}, {"../outside.txt"}});
    finishInterruptedSaves(cell());
    EXPECT_EQ(read(cell().parent_path() / "outside.txt"), "keep");
    EXPECT_EQ(read(cell() / "model.urdf"), "old");
    EXPECT_TRUE(stagingFolders(cell()).empty());
}

TEST_F(CellRecoveryTest, aCellThatNeedsFinishingOnReadOnlyMediaOpensNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const auto cellProject = testing::pandaCell();
    ModelSerialiser saver(cell().string());
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*cellProject);
    const fs::path staging = createStagingFolder(cell());
    write(staging / "model.urdf", "<robot name=\"half\"/>");
    fs::permissions(cell(), fs::perms::owner_read | fs::perms::owner_exec);

    ModelSerialiser opener(cell().string());
    try {
        Project::load(opener);
        ADD_FAILURE() << "opened";
    } catch (const ProjectLoadError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("holds an unfinished save that cannot be completed"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr(cell().string()));
    }
    fs::permissions(cell(), fs::perms::owner_all);
    EXPECT_NO_THROW(Project::load(opener));
    EXPECT_TRUE(stagingFolders(cell()).empty());
}

TEST(ExtractionFolders, areThePrivateFoldersOfTheUserAndThoseOfGoneProcessesAreRemoved)
{
    const QString root = extractionRoot();
    ASSERT_FALSE(root.isEmpty());
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    QTemporaryDir base;
    const auto mine = makeExtractionFolder(base.path());
    ASSERT_TRUE(mine->isValid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto folder = makeExtractionFolder(base.path());
        QFile file(folder->filePath(QStringLiteral("model.urdf")));
        file.open(QIODevice::WriteOnly);
        file.close();
        ::raise(SIGKILL);
    }
    int status2 = 0;
    ASSERT_EQ(::waitpid(child, &status2, 0), child);
    ASSERT_EQ(QDir(base.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);

    EXPECT_EQ(removeOrphanedExtractionFolders(base.path()), 1);
    EXPECT_EQ(QDir(base.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(mine->path()).fileName()});
}

} // namespace
} // namespace editor::urdf

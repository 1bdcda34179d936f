// A save stopped dead (SIGKILL in a child process) after each step of its
// transaction leaves what the next open reads as the old cell or the new one,
// byte for byte, and the next save leaves no litter.

#include "persistence/archive_model_serialiser.h"
#include "persistence/cell_signer.h"
#include "persistence/extraction_folders.h"
#include "persistence/model_serialiser.h"
#include "persistence/zip_archive.h"

#include "editor/cell/description_worlds.h"
#include "editor/persistence/ur5_workcell.h"
#include "editor/support/isolated_settings.h"
#include "support/late_cancel.h"
#include "support/lock_holder.h"
#include "support/planted_saves.h"
#include "support/private_mounts.h"
#include "support/qt_application.h"
#include "support/rsa_test_keys.h"
#include "cell/cancellation.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "model/cell_loader.h"
#include "model/cell_transaction.h"
#include "workcell/workcell.h"

#include "rm/model/state.h"
#include "rm/model/world.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;
using Files = std::map<QString, QByteArray>;
using tamsor::createStagingFolder;
using tamsor::finishInterruptedSaves;
using tamsor::isSaveBookkeeping;
using tamsor::stagingFolders;
using tamsor::writeCommitRecord;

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
        if (!a.count(name)) {
            text += '+';
            text += name.toStdString();
            text += ' ';
        }
    return text;
}

// The steps of a save, as its hooks report them.
std::vector<std::string> saveSteps(ModelSerialiser& saver, Project& project)
{
    std::vector<std::string> steps;
    saver.setFileWrittenHook([&](const std::string& file) { steps.push_back("wrote " + file); });
    saver.setTransactionStepHook([&](const std::string& step) { steps.push_back(step); });
    saver.save(project);
    saver.setFileWrittenHook({});
    saver.setTransactionStepHook({});
    return steps;
}

// Runs the save in a child that dies by SIGKILL at the step.
void killSaveAt(ModelSerialiser& saver, Project& project, const std::string& point)
{
    const auto stopHere = [&point](const std::string& step) {
        if (step == point)
            ::raise(SIGKILL);
    };
    saver.setFileWrittenHook([&](const std::string& file) { stopHere("wrote " + file); });
    saver.setTransactionStepHook(stopHere);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            saver.save(project);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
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
        steps = saveSteps(*saver, *ur5);
    }
    const Files after = contents(reference);
    ASSERT_FALSE(before == after);

    // A handful of points: while the staging folder is made, while staging,
    // before and after the record, the first move, the description's move, a
    // removal, the record gone, while the staging folder goes, the end.
    std::vector<std::string> points;
    const auto pick = [&](auto predicate) {
        const auto found = std::find_if(steps.begin(), steps.end(), predicate);
        if (found != steps.end())
            points.push_back(*found);
    };
    for (const char* step : {"made staging folder", "marked staging folder", "wrote model.srdf", "staged", "recorded"})
        pick([&](const std::string& s) { return s == step; });
    pick([](const std::string& s) { return s.rfind("moved meshes/", 0) == 0; });
    pick([](const std::string& s) { return s == "moved model.urdf"; });
    pick([](const std::string& s) { return s.rfind("removed ", 0) == 0; });
    for (const char* step : {"committed", "retired staging folder", "unmarked staging folder", "cleaned", "packed"})
        pick([&](const std::string& s) { return s == step; });
    ASSERT_GE(points.size(), 11u) << ::testing::PrintToString(steps);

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
            killSaveAt(*saver, *ur5, point);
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

// The user's Cancel at each step of a save: before the commit point the save ends as cancelled
// with the old cell standing byte for byte and nothing of the save left (no staging folder, no
// partial archive, no lock); from the commit point on the request is refused and the save
// completes. A first save that is cancelled leaves not even its folder or its archive.
TEST_P(CellTransactionTest, aSaveCancelledBeforeItsCommitLeavesTheOldCellAndNothingElse)
{
    const auto panda = project(testing::pandaUrdf, testing::pandaSrdf);
    const auto ur5 = project(testing::ur5Urdf, testing::ur5Srdf);
    const bool archive = GetParam() == Kind::Archive;
    // Every step a save reports, in order; the commit point lies before "recorded" in a
    // directory, and after "packed" (before the new archive replaces the old) in an archive.
    const std::string cell = path("cell");
    serialiser(cell)->save(*panda);
    const Files before = contents(cell);
    const std::string reference = path("reference");
    serialiser(reference)->save(*panda);
    std::vector<std::string> steps;
    {
        auto saver = serialiser(reference);
        Project::load(*saver);
        steps = saveSteps(*saver, *ur5);
    }
    const Files after = contents(reference);
    const auto committed = std::find(steps.begin(), steps.end(), archive ? "replaced" : "recorded");
    ASSERT_NE(committed, steps.end()) << ::testing::PrintToString(steps);

    // Before the commit point: the first file, the end of staging, and in an archive the inner
    // record, its end and the packed file; after it, the first step and the last.
    std::vector<std::string> points;
    for (auto step = steps.begin(); step != committed; ++step)
        if (step == steps.begin() || *step == "staged" || *step == "recorded" || *step == "cleaned"
            || *step == "packed")
            points.push_back(*step);
    const std::size_t cancellableCount = points.size();
    points.push_back(*committed);
    if (committed + 1 < steps.end())
        points.push_back(steps.back());

    const QString place = archive ? work_.path() : QString::fromStdString(cell);
    for (auto step = points.begin(); step != points.end(); ++step) {
        SCOPED_TRACE(*step);
        const bool cancellable = std::size_t(step - points.begin()) < cancellableCount;
        auto saver = serialiser(cell);
        Project::load(*saver);
        auto cancellation = std::make_shared<Cancellation>();
        saver->setCancellation(cancellation);
        bool accepted = false;
        const auto cancelAt = [&](const std::string& now) {
            if (now == *step)
                accepted = cancellation->request();
        };
        saver->setFileWrittenHook([&](const std::string& file) { cancelAt("wrote " + file); });
        saver->setTransactionStepHook(cancelAt);
        bool cancelled = false;
        try {
            saver->save(*ur5);
        } catch (const ProjectSaveCancelled&) {
            cancelled = true;
        }
        EXPECT_EQ(accepted, cancellable);
        EXPECT_EQ(cancelled, cancellable);
        const Files found = contents(cell);
        const Files& expected = cancellable ? before : after;
        EXPECT_TRUE(found == expected) << differences(expected, found);
        EXPECT_TRUE(litter(place).isEmpty()) << litter(place).join(' ').toStdString();
        if (!archive) {
            EXPECT_TRUE(stagingFolders(fs::path(cell)).empty());
        }
        if (!cancellable) {
            // Back to the old cell for the next step.
            saver->setFileWrittenHook({});
            saver->setTransactionStepHook({});
            saver->setCancellation(nullptr);
            saver->save(*panda);
        }
    }

    // A first save that is cancelled: no folder, no archive, nothing beside them.
    const std::string fresh = path("fresh");
    auto first = serialiser(fresh);
    auto cancellation = std::make_shared<Cancellation>();
    first->setCancellation(cancellation);
    first->setTransactionStepHook([&](const std::string& now) {
        if (now == "staged")
            cancellation->request();
    });
    EXPECT_THROW(first->save(*panda), ProjectSaveCancelled);
    EXPECT_FALSE(fs::exists(fs::path(fresh)));
    EXPECT_TRUE(litter(work_.path()).isEmpty()) << litter(work_.path()).join(' ').toStdString();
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

// A folder of the user's own (xacro's expansions are kept in one): every level made is 0700, a
// wider one is narrowed, and a link in its place, which someone could point elsewhere, is refused.
TEST(ExtractionFolders, aUserPrivateFolderIsMadeNarrowedOrRefusedWithItsReason)
{
    QTemporaryDir base;
    const auto mode = [](const QString& folder) {
        struct stat status;
        return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 ? status.st_mode & 0777 : 0u;
    };
    const QString nested = base.filePath(QStringLiteral("cache/app/xacro"));
    EXPECT_EQ(makeUserPrivateFolder(nested), QString());
    for (const QString& level :
         {base.filePath(QStringLiteral("cache")), base.filePath(QStringLiteral("cache/app")), nested})
        EXPECT_EQ(mode(level), 0700u) << level.toStdString();

    const QString wide = base.filePath(QStringLiteral("wide"));
    ASSERT_TRUE(QDir().mkdir(wide));
    ::chmod(QFile::encodeName(wide).constData(), 0755);
    EXPECT_EQ(makeUserPrivateFolder(wide), QString());
    EXPECT_EQ(mode(wide), 0700u);

    const QString link = base.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(wide, link));
    EXPECT_EQ(makeUserPrivateFolder(link), link + QStringLiteral(": it is a symbolic link"));
}

// The editor and the core library read a cell that a killed save left: both
// see the same whole cell, the old one or the new one, never a mix of the two.
TEST(CellTransactionReaders, aSaveKilledAfterAnyStepReadsAsTheSameWholeCellInTheEditorAndTheCoreLibrary)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    const auto folder = [&](const QString& name) { return work.filePath(name).toStdString(); };
    const auto unsignedSaves = [](ModelSerialiser& serialiser) {
        serialiser.setSigningKeySource([] { return std::nullopt; });
    };
    // Old and new differ in every file: name, station place and mesh files.
    const auto old = testing::ur5Cell("old cell", 700, true);
    const auto renewed = testing::ur5Cell("new cell", 900, false);

    ModelSerialiser reference(folder("reference"));
    unsignedSaves(reference);
    reference.save(*old);
    const Files before = cellFiles(QString::fromStdString(folder("reference")));
    Project::load(reference);
    const std::vector<std::string> steps = saveSteps(reference, *renewed);
    const Files after = cellFiles(QString::fromStdString(folder("reference")));

    std::vector<std::string> points;
    for (const char* prefix :
         {"staged", "recorded", "moved meshes/", "moved model.json", "moved model.urdf", "removed ", "committed"}) {
        const auto found = std::find_if(steps.begin(), steps.end(),
                                        [&](const std::string& step) { return step.rfind(prefix, 0) == 0; });
        if (found != steps.end())
            points.push_back(*found);
    }
    ASSERT_EQ(points.size(), 7u) << ::testing::PrintToString(steps);

    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        const std::string cell = folder("cell");
        std::error_code ec;
        fs::remove_all(cell, ec);
        fs::remove_all(folder("editor"), ec);
        fs::remove_all(folder("core"), ec);
        {
            ModelSerialiser saver(cell);
            unsignedSaves(saver);
            saver.save(*old);
            Project::load(saver);
            killSaveAt(saver, *renewed, point);
        }
        fs::copy(cell, folder("editor"), fs::copy_options::recursive);
        fs::copy(cell, folder("core"), fs::copy_options::recursive);

        ModelSerialiser opener(folder("editor"));
        const std::unique_ptr<Project> opened = Project::load(opener);
        tamsor::CellLoader loader(folder("core"));
        std::string error;
        ::testing::internal::CaptureStdout();
        const std::unique_ptr<tamsor::Workcell> workcell = tamsor::Workcell::load(&loader, error, false, false);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(workcell, nullptr) << error;

        const Files editorFiles = cellFiles(QString::fromStdString(folder("editor")));
        const Files coreFiles = cellFiles(QString::fromStdString(folder("core")));
        EXPECT_TRUE(editorFiles == coreFiles) << differences(editorFiles, coreFiles);
        EXPECT_TRUE(coreFiles == before || coreFiles == after) << "from the old: " << differences(before, coreFiles)
                                                               << "; from the new: " << differences(after, coreFiles);
        EXPECT_TRUE(stagingFolders(fs::path(folder("core"))).empty());
        const bool isNew = coreFiles == after;
        EXPECT_EQ(workcell->cellName(), isNew ? "new cell" : "old cell");
        EXPECT_EQ(opened->model()->properties.name, isNew ? "new cell" : "old cell");
        const rm::State state(workcell->world.get());
        EXPECT_NEAR(state.linkTransform(workcell->world->linkByName("station_tcp")).translation().x(),
                    isNew ? 900.0 : 700.0, 1e-6);
    }
}

// A save stopped dead while it makes its staging folder, while it writes the
// folder's marker (the kernel ends it at the file-size limit, leaving the
// marker with that many bytes) or while it removes the folder after its
// commit. Whatever that leaves, the next open, core load or save removes, and
// what they read is the old cell or the new one, whole.
TEST(CellTransactionLeftovers, aSaveKilledAroundItsStagingFolderLeavesNothingForTheNextOpenSaveOrCoreLoad)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    const auto folder = [&](const std::string& name) {
        return work.filePath(QString::fromStdString(name)).toStdString();
    };
    SaveOptions options;
    options.signingKey = [] { return std::nullopt; };
    const auto old = testing::ur5Cell("old cell", 700, true);
    const auto renewed = testing::ur5Cell("new cell", 900, false);
    ModelSerialiser reference(folder("reference"), options);
    reference.save(*old);
    const Files before = cellFiles(QString::fromStdString(folder("reference")));
    Project::load(reference);
    reference.save(*renewed);
    const Files after = cellFiles(QString::fromStdString(folder("reference")));

    struct Point
    {
        const char* step;
        // Set: the file-size limit from this step on, and SIGXFSZ ends the save.
        std::optional<rlim_t> fileSizeLimit;
        // What the kill leaves: a folder by the incomplete name or by a staging name,
        // and the bytes of its marker (-1: none).
        bool incompleteName;
        int markerBytes;
        bool isNew;
    };
    const std::string marker(tamsor::stagingMarkerName);
    const int whole = 30;
    const Point points[] = {
        {"made staging folder", std::nullopt, true, -1, false},
        {"made staging folder", 0, true, 0, false},
        {"made staging folder", 10, true, 10, false},
        {"marked staging folder", std::nullopt, true, whole, false},
        {"committed", std::nullopt, false, whole, true},
        {"retired staging folder", std::nullopt, true, whole, true},
        {"unmarked staging folder", std::nullopt, true, -1, true},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(std::string(point.step) + (point.fileSizeLimit ? " with a file-size limit" : ""));
        const std::string cell = folder("cell");
        std::error_code ec;
        fs::remove_all(cell, ec);
        {
            ModelSerialiser saver(cell, options);
            saver.save(*old);
            Project::load(saver);
            saver.setTransactionStepHook([&](const std::string& step) {
                if (step != point.step)
                    return;
                if (!point.fileSizeLimit)
                    ::raise(SIGKILL);
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{*point.fileSizeLimit, *point.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    saver.save(*renewed);
                } catch (...) {
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), point.fileSizeLimit ? SIGXFSZ : SIGKILL);
        }
        const std::vector<fs::path> left = stagingFolders(fs::path(cell));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].filename().string().starts_with(tamsor::incompleteStagingPrefix), point.incompleteName)
            << left[0];
        std::error_code sizeError;
        const auto bytes = fs::file_size(left[0] / marker, sizeError);
        EXPECT_EQ(sizeError ? -1 : static_cast<int>(bytes), point.markerBytes);

        for (const char* next : {"open", "core", "save"})
            fs::copy(cell, folder(next), fs::copy_options::recursive);
        ModelSerialiser opener(folder("open"), options);
        const std::unique_ptr<Project> opened = Project::load(opener);
        EXPECT_EQ(opened->model()->properties.name, point.isNew ? "new cell" : "old cell");

        tamsor::CellLoader loader(folder("core"));
        std::string error;
        ::testing::internal::CaptureStdout();
        const std::unique_ptr<tamsor::Workcell> workcell = tamsor::Workcell::load(&loader, error, false, false);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(workcell, nullptr) << error;
        EXPECT_EQ(workcell->cellName(), point.isNew ? "new cell" : "old cell");

        // Saved into without an open first: the save itself clears the way.
        ModelSerialiser(folder("save"), options).save(*renewed);

        for (const char* next : {"open", "core", "save"}) {
            SCOPED_TRACE(next);
            EXPECT_TRUE(stagingFolders(fs::path(folder(next))).empty())
                << ::testing::PrintToString(rw::test::treeOf(folder(next)));
            Files found = cellFiles(QString::fromStdString(folder(next)));
            if (std::string(next) == "save") {
                // Not knowing the old cell's meshes, it leaves them; everything else is the new cell.
                std::erase_if(found, [&](const auto& file) { return !after.count(file.first); });
                EXPECT_TRUE(found == after) << differences(after, found);
            } else {
                const Files& expected = point.isNew ? after : before;
                EXPECT_TRUE(found == expected) << differences(expected, found);
            }
            fs::remove_all(folder(next), ec);
        }
    }
}

// Runs what in a child that SIGALRM ends after the seconds: a wait that never
// ends fails the test instead of hanging it. The child's exit code: 0 when
// what returned true.
int runBounded(const std::function<bool()>& what, unsigned seconds)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        bool done = false;
        try {
            done = what();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class CellLockTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return work_.filePath(QString::fromLatin1(name)).toStdString(); }

    void touch(const std::string& file, const std::string& text = {}) const
    {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    static QByteArray bytesOf(const std::string& file)
    {
        QFile in(QString::fromStdString(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // What a save killed while it staged leaves: a staging folder of its own with half a file.
    void halfStaged(const std::string& cell) const
    {
        std::ofstream(createStagingFolder(fs::path(cell)) / "model.urdf", std::ios::binary) << "half";
    }

    // A saved cell directory, and the same cell as an archive.
    void saveCells()
    {
        ModelSerialiser directory(path("cell"));
        directory.setSigningKeySource([] { return std::nullopt; });
        directory.save(*cell_);
        ArchiveModelSerialiser archive(path("cell.kxmodel"));
        archive.setSigningKeySource([] { return std::nullopt; });
        archive.save(*cell_);
    }

    static SaveOptions quickOptions()
    {
        SaveOptions options;
        options.signingKey = [] { return std::nullopt; };
        options.lockTimeout = std::chrono::milliseconds(300);
        return options;
    }

    // Without meshes: the opens run in child processes, where the mesh import helper of the
    // parent is not to be shared.
    static std::unique_ptr<Project> smallCell()
    {
        auto project = std::make_unique<Project>("cell");
        Link* base = testing::add<Link>(project->world(), "base");
        Joint* joint = testing::addJoint(base, "j1", JointType::Revolute);
        testing::add<Link>(joint, "upper");
        return project;
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
    std::unique_ptr<Project> cell_ = smallCell();
};

// Each is what a kill at the wrong moment, or a cell copied from another
// machine, leaves; none may keep a save or an open waiting.
TEST_F(CellLockTest, lockFilesThatNoLiveProcessHoldsBlockNoSaveAndNoOpen)
{
    saveCells();
    const std::string otherHost = "4242\nRigwright\nanother-machine\n";
    struct Case
    {
        const char* what;
        std::function<void()> leave;
        std::function<bool()> then;
    };
    const auto saveDirectory = [&] {
        ModelSerialiser saver(path("cell"));
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(*cell_);
        return !fs::exists(path("cell/saving.lock"));
    };
    const auto saveArchive = [&] {
        ArchiveModelSerialiser saver(path("cell.kxmodel"));
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(*cell_);
        return !fs::exists(path("cell.kxmodel.lock"));
    };
    const auto openDirectory = [&] {
        ModelSerialiser opener(path("cell"));
        Project::load(opener);
        return stagingFolders(fs::path(path("cell"))).empty();
    };
    const auto openArchive = [&] {
        ArchiveModelSerialiser opener(path("packed.kxmodel"));
        Project::load(opener);
        return stagingFolders(fs::path(opener.directory())).empty();
    };
    const Case cases[] = {
        {"an empty saving.lock, then a save", [&] { touch(path("cell/saving.lock")); }, saveDirectory},
        {"an empty archive lock, then a save", [&] { touch(path("cell.kxmodel.lock")); }, saveArchive},
        {"an empty saving.lock and a staging folder, then an open",
         [&] {
             touch(path("cell/saving.lock"));
             halfStaged(path("cell"));
         },
         openDirectory},
        {"another host's lock and a staging folder, then an open",
         [&] {
             touch(path("cell/saving.lock"), otherHost);
             halfStaged(path("cell"));
         },
         openDirectory},
        {"an archive that holds an empty saving.lock and a staging folder, then an open",
         [&] {
             fs::remove_all(path("packed"));
             fs::copy(path("cell"), path("packed"), fs::copy_options::recursive);
             touch(path("packed/saving.lock"));
             halfStaged(path("packed"));
             packDirectory(QString::fromStdString(path("packed")), QString::fromStdString(path("packed.kxmodel")));
         },
         openArchive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.leave();
        EXPECT_EQ(runBounded(c.then, 20), 0);
    }
}

TEST_F(CellLockTest, aLockThatALiveSaveHoldsEndsTheWaitWithTheHolderNamed)
{
    saveCells();
    struct Case
    {
        const char* what;
        std::string lock;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a directory save", path("cell/saving.lock"),
         [&] {
             ModelSerialiser saver(path("cell"), quickOptions());
             saver.save(*cell_);
         }},
        {"an archive save", path("cell.kxmodel.lock"),
         [&] {
             ArchiveModelSerialiser saver(path("cell.kxmodel"), quickOptions());
             saver.save(*cell_);
         }},
        {"an open while a save runs", path("cell/saving.lock"),
         [&] {
             ModelSerialiser opener(path("cell"), quickOptions());
             Project::load(opener);
         }},
        {"an open of a cell whose save is under way", path("cell/saving.lock"),
         [&] {
             touch(path("cell/.saving-y/model.urdf"), "half");
             ModelSerialiser opener(path("cell"), quickOptions());
             Project::load(opener);
         }},
        {"a signing while a save runs", path("cell/saving.lock"),
         [&] { writeCellSignature(path("cell"), path("no-key.pem"), "", quickOptions()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rw::test::LockHolder holder(c.lock);
        ASSERT_TRUE(holder.holds());
        const auto start = std::chrono::steady_clock::now();
        std::string message;
        try {
            c.run();
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(message, "The cell is being saved by another program (process " + std::to_string(holder.pid()) + ")");
    }
    EXPECT_TRUE(fs::exists(path("cell/.saving-y"))) << "a live save's staging folder is not touched";
}

// The user's Cancel ends every wait for another program's save of the cell:
// the saves of a folder and an archive, the open of a folder (also while it
// waits to finish a save a killed program left), and the signing. Within a
// slice of the 30 s bound, each ends as cancelled, not as failed, and nothing
// of the cell changes. An archive's open waits for no packing at all.
TEST_F(CellLockTest, cancelEndsEveryWaitForAnotherProgramsSaveAtOnce)
{
    saveCells();
    using Mode = tamsor::FileLock::Mode;
    enum class Outcome
    {
        Cancelled,
        Failed,
        Done,
    };
    struct Case
    {
        const char* what;
        std::string lock;
        Mode held;
        std::function<void()> before;
        std::function<void(std::shared_ptr<Cancellation>)> run;
    };
    SaveOptions options;
    options.signingKey = [] { return std::nullopt; };
    const Case cases[] = {
        {"a directory save",
         path("cell/saving.lock"),
         Mode::Exclusive,
         {},
         [&](std::shared_ptr<Cancellation> cancellation) {
             ModelSerialiser saver(path("cell"), options);
             saver.setCancellation(std::move(cancellation));
             saver.save(*cell_);
         }},
        {"an archive save",
         path("cell.kxmodel.lock"),
         Mode::Exclusive,
         {},
         [&](std::shared_ptr<Cancellation> cancellation) {
             ArchiveModelSerialiser saver(path("cell.kxmodel"), options);
             saver.setCancellation(std::move(cancellation));
             saver.save(*cell_);
         }},
        {"an open",
         path("cell/saving.lock"),
         Mode::Exclusive,
         {},
         [&](std::shared_ptr<Cancellation> cancellation) {
             ModelSerialiser opener(path("cell"), options);
             opener.setCancellation(std::move(cancellation));
             Project::load(opener);
         }},
        {"an open that finishes a killed save while another program reads", path("cell/saving.lock"), Mode::Shared,
         [&] { halfStaged(path("cell")); },
         [&](std::shared_ptr<Cancellation> cancellation) {
             ModelSerialiser opener(path("cell"), options);
             opener.setCancellation(std::move(cancellation));
             Project::load(opener);
         }},
        {"a signing",
         path("cell/saving.lock"),
         Mode::Exclusive,
         {},
         [&](std::shared_ptr<Cancellation> cancellation) {
             writeCellSignature(path("cell"), path("no-key.pem"), "", options, std::move(cancellation));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        const rw::test::LockHolder holder(c.lock, c.held);
        ASSERT_TRUE(holder.holds());
        const Files cell = cellFiles(QString::fromStdString(path("cell")));
        const QByteArray archive = bytesOf(path("cell.kxmodel"));
        const QStringList litterBefore = litter(work_.path()) + litter(QString::fromStdString(path("cell")));
        auto cancellation = std::make_shared<Cancellation>();
        const auto start = std::chrono::steady_clock::now();
        Outcome outcome = Outcome::Done;
        std::string message;
        {
            const rw::test::LateCancel cancel([cancellation] { cancellation->request(); });
            try {
                c.run(cancellation);
            } catch (const ProjectSaveCancelled&) {
                outcome = Outcome::Cancelled;
            } catch (const ProjectLoadCancelled&) {
                outcome = Outcome::Cancelled;
            } catch (const CellSigningCancelled&) {
                outcome = Outcome::Cancelled;
            } catch (const std::exception& e) {
                outcome = Outcome::Failed;
                message = e.what();
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(outcome, Outcome::Cancelled) << message;
        EXPECT_TRUE(cellFiles(QString::fromStdString(path("cell"))) == cell);
        EXPECT_EQ(bytesOf(path("cell.kxmodel")), archive);
        EXPECT_EQ(litter(work_.path()) + litter(QString::fromStdString(path("cell"))), litterBefore);
        std::error_code ec;
        for (const fs::path& staging : stagingFolders(fs::path(path("cell"))))
            fs::remove_all(staging, ec);
    }

    const rw::test::LockHolder packing(path("cell.kxmodel.lock"));
    ASSERT_TRUE(packing.holds());
    const auto start = std::chrono::steady_clock::now();
    ArchiveModelSerialiser opener(path("cell.kxmodel"), options);
    EXPECT_NO_THROW(Project::load(opener));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A cell on media that cannot be written (read-only, in a child with mounts of
// its own). Beside it lies what a killed save left that changes nothing: the
// folder a kill between the staging marker's write and the folder's naming
// leaves, or a staging folder without a record. The open reads the cell as it
// stands and says, as a warning, what could not be removed; the signer reads
// it too (and then cannot write its signature there). A record not carried out
// cannot be finished on such media: the open refuses the cell. Writable again,
// the open finishes the work. Before, each of these refused the whole cell.
TEST_F(CellLockTest, onReadOnlyMediaAnOpenReadsACellThatALeftoverLeavesWhole)
{
    const std::string media = path("media");
    fs::create_directories(media);
    rw::test::RsaKey key = rw::test::generateRsaKey();
    const std::string keyFile = path("key.pem");
    rw::test::writePrivateKey(key.get(), keyFile, "secret");
    const std::string marker = "rigwright cell staging folder\n";
    struct Case
    {
        const char* what;
        std::function<void(const std::string& cell)> leave;
        bool opens;
    };
    const Case cases[] = {
        {"a whole marker in a folder not yet named",
         [&](const std::string& cell) {
             touch(cell + "/" + std::string(tamsor::incompleteStagingPrefix) + "a1b2c3/"
                       + std::string(tamsor::stagingMarkerName),
                   marker);
         },
         true},
        {"a staging folder without a record", [&](const std::string& cell) { halfStaged(cell); }, true},
        {"a record not carried out",
         [&](const std::string& cell) {
             const fs::path staging = createStagingFolder(fs::path(cell));
             touch((staging / "model.urdf").string(), "<robot name=\"other\"/>");
             writeCommitRecord(staging, {{"model.urdf"}, {}});
         },
         false},
    };
    const std::string report = rw::test::inChild([&]() -> std::string {
        if (std::string why = rw::test::mountSmallFileSystem(media, 16 << 20); !why.empty())
            return "skip " + why;
        std::string lines;
        int index = 0;
        for (const Case& c : cases) {
            const std::string cell = media + "/cell" + std::to_string(index++);
            {
                ModelSerialiser saver(cell, quickOptions());
                saver.save(*cell_);
            }
            c.leave(cell);
            const std::vector<fs::path> left = stagingFolders(fs::path(cell));
            if (std::string why = rw::test::remount(media, true); !why.empty())
                return "skip " + why;
            lines += c.what;
            ModelSerialiser opener(cell, quickOptions());
            try {
                const std::unique_ptr<Project> opened = Project::load(opener);
                lines += ": opened";
                for (const std::string& warning : opener.loadWarnings())
                    lines += " [" + warning + "]";
            } catch (const std::exception& e) {
                lines += std::string(": refused [") + e.what() + "]";
            }
            try {
                writeCellSignature(cell, keyFile, "secret", quickOptions());
                lines += "; signed";
            } catch (const std::exception& e) {
                lines += std::string("; not signed [") + e.what() + "]";
            }
            if (stagingFolders(fs::path(cell)) != left)
                lines += "; changed";
            if (std::string why = rw::test::remount(media, false); !why.empty())
                return "skip " + why;
            ModelSerialiser again(cell, quickOptions());
            try {
                Project::load(again);
                lines += "; writable: opened";
            } catch (const std::exception& e) {
                lines += std::string("; writable: refused [") + e.what() + "]";
            }
            lines += stagingFolders(fs::path(cell)).empty() && again.loadWarnings().empty() ? "\n" : " left\n";
            // Each case's folder name, for the expected text.
            for (const fs::path& folder : left)
                lines += "@" + folder.string() + "\n";
        }
        return lines;
    });
    if (report.starts_with("skip "))
        GTEST_SKIP() << "no read-only file system could be mounted here: " << report.substr(5);

    std::vector<std::string> left;
    std::string found;
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = report.find('\n', start);
        const std::string line = report.substr(start, end - start);
        if (line.starts_with("@"))
            left.push_back(line.substr(1));
        else
            found += line + "\n";
        start = end == std::string::npos ? report.size() : end + 1;
    }
    ASSERT_EQ(left.size(), 3u) << report;
    std::string expected;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string cell = media + "/cell" + std::to_string(i);
        const std::string signature =
            "; not signed [Could not write the cell signature file " + cell + "/signature.json: Read-only file system]";
        if (cases[i].opens) {
            const std::string warning =
                " [The leftover " + left[i] + " of an unfinished save could not be removed: Read-only file system]";
            expected += std::string(cases[i].what) + ": opened" + warning + signature;
        } else {
            const std::string refusal =
                "The cell " + cell + " holds an unfinished save that cannot be completed: Read-only file system";
            expected += std::string(cases[i].what) + ": refused [" + refusal + "]; not signed [" + refusal + "]";
        }
        expected += "; writable: opened\n";
    }
    EXPECT_EQ(found, expected);
}

// With no runtime folder the extraction folders go into the shared temporary
// folder, where anybody can plant a name: nothing planted may stop an open.
TEST_F(CellLockTest, whatOthersPlantInTheTemporaryFolderStopsNoArchiveFromOpening)
{
    saveCells();
    QTemporaryDir shared;
    QTemporaryDir decoy;
    // An empty runtime folder is taken as none.
    settings_.setEnvironment("XDG_RUNTIME_DIR", QString());
    settings_.setEnvironment("TMPDIR", shared.path());
    const QString planted = shared.filePath(QStringLiteral("rigwright-%1").arg(::getuid()));
    ASSERT_TRUE(QFile::link(decoy.path(), planted));

    std::string error;
    try {
        ArchiveModelSerialiser opener(path("cell.kxmodel"));
        Project::load(opener);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(opener.directory())).absolutePath().startsWith(shared.path()));
        EXPECT_NE(QFileInfo(QString::fromStdString(opener.directory())).absolutePath(), planted);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "");
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_TRUE(QDir(decoy.path()).isEmpty()) << "nothing was written through the link";
}

// A runtime folder whose "rigwright" is unusable is reported with the folder and the reason.
TEST_F(CellLockTest, anUnusableExtractionPlaceIsNamedWithItsReason)
{
    saveCells();
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    settings_.setEnvironment("XDG_RUNTIME_DIR", runtime.path());
    const QString root = runtime.filePath(QStringLiteral("rigwright"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), root));
    std::string error;
    try {
        ArchiveModelSerialiser opener(path("cell.kxmodel"));
        Project::load(opener);
    } catch (const ProjectLoadError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Could not create a temporary folder for " + path("cell.kxmodel") + ": " + root.toStdString()
                         + ": it is a symbolic link");
}

// Saves that another program planted, through the editor's open and the
// signer: those of this program's format that reach outside are refused, the
// others left alone, and neither the cell nor the user's folder beside it
// changes (but for the signature of a cell that is signed).
TEST_F(CellLockTest, plantedSavesAreRefusedOrLeftAloneByTheEditorsOpenAndTheSigner)
{
    saveCells();
    const rw::test::RsaKey key = rw::test::generateRsaKey();
    const std::string keyFile = path("key.pem");
    rw::test::writePrivateKey(key.get(), keyFile, "secret");
    int index = 0;
    for (const rw::test::PlantedSave& planted : rw::test::plantedSaves()) {
        SCOPED_TRACE(planted.what);
        const fs::path root = fs::path(path("planted")) / std::to_string(index++);
        fs::create_directories(root);
        fs::copy(path("cell"), root / "cell", fs::copy_options::recursive);
        planted.plant(root / "cell", root / "outside");
        const auto before = rw::test::treeOf(root);

        std::string opened;
        try {
            ModelSerialiser opener((root / "cell").string(), quickOptions());
            Project::load(opener);
        } catch (const std::exception& e) {
            opened = e.what();
        }
        std::string signing;
        try {
            writeCellSignature((root / "cell").string(), keyFile, "secret", quickOptions());
        } catch (const CellSigningException& e) {
            signing = e.what();
        }
        auto after = rw::test::treeOf(root);
        if (planted.refused) {
            for (const std::string& message : {opened, signing}) {
                EXPECT_THAT(message, ::testing::HasSubstr("holds an unfinished save that cannot be completed"));
                EXPECT_THAT(message, ::testing::HasSubstr("is damaged"));
            }
        } else {
            EXPECT_EQ(opened, "");
            EXPECT_EQ(signing, "");
            EXPECT_EQ(after.erase("cell/signature.json"), 1u);
        }
        EXPECT_EQ(after, before);
    }
}

// "... is not a cell folder" is the answer, and nothing in the folder changes:
// neither what looks like a save nor what a save of this program left there.
TEST_F(CellLockTest, aFolderThatIsNoCellIsSaidToBeNoneAndLeftAsItIs)
{
    const std::string folder = path("folder");
    fs::create_directories(folder);
    rw::test::plantInFolderThatIsNoCell(folder);
    const auto before = rw::test::treeOf(folder);
    std::string opened;
    try {
        ModelSerialiser opener(folder, quickOptions());
        Project::load(opener);
    } catch (const ProjectLoadError& e) {
        opened = e.what();
    }
    EXPECT_EQ(opened, folder + " is not a cell folder: model.json is missing");
    std::string signing;
    try {
        writeCellSignature(folder, path("no-key.pem"), "", quickOptions());
    } catch (const CellSigningException& e) {
        signing = e.what();
    }
    EXPECT_EQ(signing, folder + " is not a cell folder: model.urdf and model.json are missing");
    EXPECT_EQ(rw::test::treeOf(folder), before);
}

// A file of the cell that is a named pipe would hold its read, and the cell's read lock with it,
// until somebody writes into the pipe, and no Cancel reaches a read that waits there. The open
// and the core library's load say at once which file is no regular file; a preview that is one is
// only left out, and a signature that is one only fails the signature check. Each runs in a child that an alarm ends, so that a read that waits fails the
// test. Before, each of them waited for ever.
TEST_F(CellLockTest, aCellFileThatIsANamedPipeIsRefusedAtOnceNeverWaitedOn)
{
    saveCells();
    struct Case
    {
        const char* file;
        // What the editor's open says, empty when it opens; what the core library's load says.
        std::string opened;
        std::string loaded;
    };
    const std::string cell = path("piped");
    const Case cases[] = {
        {"model.json", cell + "/model.json is not a regular file",
         "Error loading model properties: " + cell + "/model.json is not a regular file"},
        {"model.urdf", cell + "/model.urdf is not a regular file",
         "Error loading model URDF: " + cell + "/model.urdf is not a regular file"},
        {"model.srdf", cell + "/model.srdf is not a regular file",
         "Error loading model SRDF: " + cell + "/model.srdf is not a regular file"},
        {"preview.png", "", ""},
        // Read by the core library's signature check only, which finds no signature in it.
        {"signature.json", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::error_code ec;
        fs::remove_all(cell, ec);
        fs::copy(path("cell"), cell, fs::copy_options::recursive);
        fs::remove(cell + "/" + c.file, ec);
        ASSERT_EQ(::mkfifo((cell + "/" + c.file).c_str(), 0600), 0);
        EXPECT_EQ(runBounded(
                      [&] {
                          std::string opened;
                          try {
                              ModelSerialiser opener(cell, quickOptions());
                              Project::load(opener);
                          } catch (const std::exception& e) {
                              opened = e.what();
                          }
                          if (opened != c.opened)
                              std::fprintf(stderr, "opened: %s\n", opened.c_str());
                          return opened == c.opened;
                      },
                      10),
                  0);
        EXPECT_EQ(runBounded(
                      [&] {
                          tamsor::CellLoader loader(cell, std::chrono::seconds(5));
                          std::string error;
                          const std::unique_ptr<tamsor::Workcell> workcell =
                              tamsor::Workcell::load(&loader, error, false, false);
                          // The small cell is no workcell: past its files, the build refuses it.
                          const std::string loaded = workcell || error.starts_with("Error loading") ? error : "";
                          if (loaded != c.loaded)
                              std::fprintf(stderr, "loaded: %s\n", error.c_str());
                          return loaded == c.loaded;
                      },
                      10),
                  0);
    }
}

TEST_F(CellLockTest, aLockFileThatIsNoFileStopsTheSaveAndNamesIt)
{
    saveCells();
    auto other = smallCell();
    other->model()->properties.name = "another cell";
    const Files cellBefore = cellFiles(QString::fromStdString(path("cell")));
    QTemporaryDir elsewhere;
    const std::string target = elsewhere.filePath(QStringLiteral("target")).toStdString();
    touch(target, "keep");
    const auto saveDirectory = [&] {
        ModelSerialiser saver(path("cell"), quickOptions());
        saver.save(*other);
    };
    const auto saveArchive = [&] {
        ArchiveModelSerialiser saver(path("cell.kxmodel"), quickOptions());
        saver.save(*other);
    };
    const std::string archive = path("cell.kxmodel");
    struct Case
    {
        const char* what;
        std::string lock;
        bool folder;
        std::function<void()> save;
        std::string message;
    };
    const Case cases[] = {
        {"a link as the cell's lock", path("cell/saving.lock"), false, saveDirectory,
         "The cell's lock file " + path("cell/saving.lock") + " cannot be used: it is a symbolic link"},
        {"a folder as the cell's lock", path("cell/saving.lock"), true, saveDirectory,
         "The cell's lock file " + path("cell/saving.lock") + " cannot be used: it is a folder"},
        {"a link as the archive's lock", archive + ".lock", false, saveArchive,
         "Error compressing model directory. Could not write archive '" + archive + "': its lock file '" + archive
             + ".lock' cannot be used: it is a symbolic link"},
        {"a folder as the archive's lock", archive + ".lock", true, saveArchive,
         "Error compressing model directory. Could not write archive '" + archive + "': its lock file '" + archive
             + ".lock' cannot be used: it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray archiveBefore = [&] {
            QFile file(QString::fromStdString(archive));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        if (c.folder)
            fs::create_directory(c.lock);
        else
            fs::create_symlink(target, c.lock);
        std::string message;
        try {
            c.save();
        } catch (const ProjectSaveError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(cellFiles(QString::fromStdString(path("cell"))) == cellBefore);
        EXPECT_TRUE(stagingFolders(fs::path(path("cell"))).empty());
        QFile packed(QString::fromStdString(archive));
        ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
        EXPECT_EQ(packed.readAll(), archiveBefore);
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
        fs::remove(c.lock);
    }
}

// Files of a save are moved into the cell without passing a link: a cell
// whose mesh folder is a link to elsewhere is not saved through it.
TEST_F(CellLockTest, aSaveNeverWritesThroughALinkedFolderOfTheCell)
{
    const auto ur5 = testing::ur5Cell("ur5", 700, false);
    ModelSerialiser(path("cell"), quickOptions()).save(*ur5);
    ASSERT_TRUE(fs::is_directory(path("cell/meshes")));
    fs::rename(path("cell/meshes"), path("outside"));
    fs::create_directory_symlink(path("outside"), path("cell/meshes"));
    const auto outsideBefore = rw::test::treeOf(path("outside"));
    const auto cellBefore = rw::test::treeOf(path("cell"));

    std::string message;
    try {
        ModelSerialiser(path("cell"), quickOptions()).save(*testing::ur5Cell("ur5 again", 800, false));
    } catch (const ProjectSaveError& e) {
        message = e.what();
    }
    EXPECT_THAT(message, ::testing::StartsWith("Could not save " + path("cell") + ": meshes/"));
    EXPECT_THAT(message, ::testing::HasSubstr(" lies behind the symbolic link meshes"));
    EXPECT_EQ(rw::test::treeOf(path("outside")), outsideBefore);
    EXPECT_EQ(rw::test::treeOf(path("cell")), cellBefore) << "no record is left to finish";
}

// Killed programs leave their unpacked archives in the runtime folder, often a
// RAM disk: each open clears those whose process is gone, never a live one's.
TEST_F(CellLockTest, anArchiveOpenRemovesTheUnpackedFoldersOfGoneProcessesOnly)
{
    saveCells();
    QTemporaryDir runtime;
    settings_.setEnvironment("XDG_RUNTIME_DIR", runtime.path());
    const QString root = extractionRoot();
    ASSERT_FALSE(root.isEmpty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto folder = makeExtractionFolder();
        QFile file(folder->filePath(QStringLiteral("model.urdf")));
        file.open(QIODevice::WriteOnly);
        file.close();
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto live = makeExtractionFolder();
    ASSERT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);

    ArchiveModelSerialiser opener(path("cell.kxmodel"));
    Project::load(opener);
    QStringList expected{QFileInfo(live->path()).fileName(),
                         QFileInfo(QString::fromStdString(opener.directory())).fileName()};
    expected.sort();
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
}

// One process saves the cell again and again, switching between two versions
// that differ in every file; this one reads it a fixed number of times with
// the editor's open and with the core library. Each read is one version, whole.
TEST(CellTransactionReaders, readsInOneProcessNeverSeeAMixOfTheSavesOfAnother)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    const std::string cell = work.filePath(QStringLiteral("cell")).toStdString();
    const std::string stop = work.filePath(QStringLiteral("stop")).toStdString();
    const auto old = testing::ur5Cell("old cell", 700, true);
    const auto renewed = testing::ur5Cell("new cell", 900, false);
    SaveOptions options;
    options.signingKey = [] { return std::nullopt; };
    options.parallelMeshExport = false; // no thread pool in the forked saver
    ModelSerialiser(cell, options).save(*old);

    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        ::alarm(900); // never outlives a parent that hangs
        int saves = 0;
        try {
            ModelSerialiser serialiser(cell, options);
            while (!fs::exists(stop) || saves < 2)
                serialiser.save(saves++ % 2 == 0 ? *renewed : *old);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "save %d failed: %s\n", saves, e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }

    constexpr int reads = 40;
    std::map<std::string, int> seen;
    for (int i = 0; i < reads; ++i) {
        SCOPED_TRACE(i);
        try {
            ModelSerialiser opener(cell, options);
            const std::unique_ptr<Project> opened = Project::load(opener);
            const Joint* station = findJointByName(opened->world(), "station_mount");
            ASSERT_NE(station, nullptr);
            const std::string version = opened->model()->properties.name + " at "
                                        + std::to_string(std::lround(station->origin().translation().x()));
            ++seen["editor: " + version];
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the editor's open failed: " << e.what();
        }
        tamsor::CellLoader loader(cell);
        std::string error;
        ::testing::internal::CaptureStdout();
        const std::unique_ptr<tamsor::Workcell> workcell = tamsor::Workcell::load(&loader, error, false, false);
        ::testing::internal::GetCapturedStdout();
        if (!workcell) {
            ADD_FAILURE() << "the core library's load failed: " << error;
            continue;
        }
        const rm::State state(workcell->world.get());
        const double x = state.linkTransform(workcell->world->linkByName("station_tcp")).translation().x();
        ++seen["core: " + workcell->cellName() + " at " + std::to_string(std::lround(x))];
    }
    rw::test::writeText(stop, "");
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto& [version, count] : seen)
        EXPECT_TRUE(version.ends_with("old cell at 700") || version.ends_with("new cell at 900"))
            << count << " reads of " << version;
}

} // namespace
} // namespace editor::urdf

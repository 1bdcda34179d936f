// The transaction's rule for whoever finds an interrupted save: a staging
// folder with a complete record rolls forward, one without is discarded, and
// a record is never carried out beyond the cell, nor in a folder that is no
// cell, nor for a folder that this program did not make.

#include "model/cell_transaction.h"

#include "support/late_cancel.h"
#include "support/lock_holder.h"
#include "support/planted_saves.h"
#include "support/private_mounts.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tamsor {
namespace {

namespace fs = std::filesystem;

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

    QTemporaryDir work_;
};

TEST_F(CellRecoveryTest, aStagingFolderRollsForwardWithACompleteRecordAndIsDiscardedWithout)
{
    write(cell() / "model.json", "{}");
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

// What a save stopped while it made or removed its staging folder leaves goes
// with the next finishing, in a cell and in a folder that is saved into; what
// only looks alike stays, and nothing is followed through a link.
TEST_F(CellRecoveryTest, leftoversOfStagingFoldersGoAndLookAlikesStay)
{
    const std::string marker(stagingMarkerName);
    const std::string markerText = "rigwright cell staging folder\n";
    const std::string incomplete(incompleteStagingPrefix);
    struct Case
    {
        const char* what;
        std::function<void(const fs::path& cell, const fs::path& outside)> plant;
        bool removed;
    };
    const Case cases[] = {
        {"an empty folder by the incomplete name",
         [&](const fs::path& cell, const fs::path&) { fs::create_directory(cell / (incomplete + "a1b2c3")); }, true},
        {"a marker of no bytes",
         [&](const fs::path& cell, const fs::path&) { write(cell / (incomplete + "a1b2c3") / marker, ""); }, true},
        {"half a marker",
         [&](const fs::path& cell, const fs::path&) {
             write(cell / (incomplete + "a1b2c3") / marker, markerText.substr(0, 10));
         },
         true},
        {"a whole marker",
         [&](const fs::path& cell, const fs::path&) { write(cell / (incomplete + "a1b2c3") / marker, markerText); },
         true},
        {"a whole marker and staged files cut short",
         [&](const fs::path& cell, const fs::path&) {
             write(cell / (incomplete + "a1b2c3") / marker, markerText);
             write(cell / (incomplete + "a1b2c3") / "meshes/a.glb", "half");
         },
         true},
        {"half a marker beside a file",
         [&](const fs::path& cell, const fs::path&) {
             write(cell / (incomplete + "a1b2c3") / marker, markerText.substr(0, 10));
             write(cell / (incomplete + "a1b2c3") / "notes.txt", "mine");
         },
         false},
        {"a file by the marker's name that is no marker",
         [&](const fs::path& cell, const fs::path&) { write(cell / (incomplete + "a1b2c3") / marker, "my notes"); },
         false},
        {"a marker that is a link",
         [&](const fs::path& cell, const fs::path& outside) {
             write(outside / "marker", markerText.substr(0, 10));
             fs::create_directories(cell / (incomplete + "a1b2c3"));
             fs::create_symlink(outside / "marker", cell / (incomplete + "a1b2c3") / marker);
         },
         false},
        {"a link by the incomplete name",
         [&](const fs::path& cell, const fs::path& outside) {
             fs::create_directories(outside / "empty");
             fs::create_directory_symlink(outside / "empty", cell / (incomplete + "a1b2c3"));
         },
         false},
        {"a file by the incomplete name",
         [&](const fs::path& cell, const fs::path&) { write(cell / (incomplete + "a1b2c3"), ""); }, false},
        {"an empty folder by a staging name",
         [](const fs::path& cell, const fs::path&) { fs::create_directory(cell / ".saving-a1b2c3"); }, false},
        {"half a marker by a staging name",
         [&](const fs::path& cell, const fs::path&) {
             write(cell / ".saving-a1b2c3" / marker, markerText.substr(0, 10));
         },
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const CellFolder kind : {CellFolder::MustBeCell, CellFolder::SavedInto}) {
            const fs::path root = fs::path(work_.path().toStdString()) / ("case" + std::to_string(index++));
            write(root / "cell/model.json", "{}");
            write(root / "cell/model.urdf", "old");
            c.plant(root / "cell", root / "outside");
            auto expected = rw::test::treeOf(root);
            if (c.removed)
                std::erase_if(expected,
                              [&](const auto& entry) { return entry.first.starts_with("cell/" + incomplete); });
            EXPECT_EQ(hasInterruptedSaves(root / "cell", kind), c.removed);
            finishInterruptedSaves(root / "cell", kind);
            EXPECT_EQ(rw::test::treeOf(root), expected);
        }
    }

    // A folder that is no cell keeps them from readers; a save into it takes them.
    const fs::path folder = fs::path(work_.path().toStdString()) / "folder";
    fs::create_directories(folder / (incomplete + "a1b2c3"));
    EXPECT_FALSE(hasInterruptedSaves(folder));
    EXPECT_FALSE(lockCellForReading(folder, std::chrono::seconds(5))->isLocked());
    EXPECT_TRUE(fs::exists(folder / (incomplete + "a1b2c3")));
    finishInterruptedSaves(folder, CellFolder::SavedInto);
    EXPECT_TRUE(stagingFolders(folder).empty());
}

// Readers clear leftovers under the lock, and one that cannot go is no reason
// to refuse the cell, which is whole.
TEST_F(CellRecoveryTest, aReaderClearsLeftoversAndReadsOnWhereTheyCannotGo)
{
    write(cell() / "model.json", "{}");
    const fs::path leftover = cell() / (std::string(incompleteStagingPrefix) + "a1b2c3");
    fs::create_directory(leftover);
    EXPECT_TRUE(lockCellForReading(cell(), std::chrono::seconds(5))->isLocked());
    EXPECT_FALSE(fs::exists(leftover));

    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    fs::create_directory(leftover);
    fs::remove(cell() / std::string(savingLockName));
    fs::permissions(cell(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string message;
    try {
        lockCellForReading(cell(), std::chrono::seconds(5));
    } catch (const std::exception& e) {
        message = e.what();
    }
    fs::permissions(cell(), fs::perms::owner_all);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(fs::exists(leftover));
}

// A staging folder is made under an incomplete name and named only once its
// marker is complete; the name of another's folder is never taken over.
TEST_F(CellRecoveryTest, aStagingFolderIsNamedOnlyWithItsMarkerComplete)
{
    write(cell() / "model.json", "{}");
    std::vector<std::string> steps;
    std::vector<std::vector<std::string>> seen;
    const fs::path staging = createStagingFolder(cell(), [&](const std::string& step) {
        steps.push_back(step);
        std::vector<std::string> names;
        for (const fs::path& folder : stagingFolders(cell()))
            names.push_back(folder.filename().string() + " " + std::to_string(rw::test::treeOf(folder).size()));
        seen.push_back(names);
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"made staging folder", "marked staging folder"}));
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_THAT(seen[0][0], ::testing::MatchesRegex("\\.saving-incomplete-[A-Za-z0-9]{6} 0"));
    ASSERT_EQ(seen[1].size(), 1u);
    EXPECT_THAT(seen[1][0], ::testing::MatchesRegex("\\.saving-incomplete-[A-Za-z0-9]{6} 1"));
    EXPECT_THAT(staging.filename().string(), ::testing::MatchesRegex("\\.saving-[A-Za-z0-9]{6}"));
    EXPECT_EQ(seen[1][0].substr(std::string(incompleteStagingPrefix).size(), 6),
              staging.filename().string().substr(std::string(stagingPrefix).size()));
    EXPECT_EQ(read(staging / std::string(stagingMarkerName)), "rigwright cell staging folder\n");
    EXPECT_EQ(stagingFolders(cell()), std::vector<fs::path>{staging});

    discardStagingFolder(staging);
    EXPECT_TRUE(stagingFolders(cell()).empty());

    // Another's empty folder appears by the name it was to get: it stays, and another name is taken.
    fs::path planted;
    const fs::path second = createStagingFolder(cell(), [&](const std::string& step) {
        if (step != "marked staging folder" || !planted.empty())
            return;
        const std::string name = stagingFolders(cell()).at(0).filename().string();
        planted = cell() / (std::string(stagingPrefix) + name.substr(std::string(incompleteStagingPrefix).size()));
        fs::create_directory(planted);
    });
    ASSERT_FALSE(planted.empty());
    EXPECT_NE(second, planted);
    EXPECT_TRUE(fs::is_directory(planted));
    EXPECT_TRUE(fs::is_empty(planted));
    EXPECT_EQ(read(second / std::string(stagingMarkerName)), "rigwright cell staging folder\n");
    std::vector<fs::path> expected{planted, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stagingFolders(cell()), expected);
}

// Records and staging folders of this program's format that another program
// planted: each would reach outside the cell, so none is carried out, and the
// reader says why.
TEST_F(CellRecoveryTest, aRecordThatReachesOutsideTheCellIsRefusedAsDamagedAndNothingChanges)
{
    std::vector<rw::test::PlantedSave> cases = rw::test::plantedSaves();
    cases.push_back({"a record that climbs out with ..",
                     [](const fs::path& cell, const fs::path& outside) {
                         rw::test::writeText(outside / "outside.txt", "keep");
                         const fs::path staging = createStagingFolder(cell);
                         rw::test::writeText(staging / "model.urdf", "new");
                         writeCommitRecord(staging, {{"model.urdf"}, {"../outside/outside.txt"}});
                     },
                     true});
    int index = 0;
    for (const rw::test::PlantedSave& planted : cases) {
        SCOPED_TRACE(planted.what);
        const fs::path root = fs::path(work_.path().toStdString()) / ("case" + std::to_string(index++));
        write(root / "cell/model.json", "{}");
        write(root / "cell/model.urdf", "old");
        planted.plant(root / "cell", root / "outside");
        const auto before = rw::test::treeOf(root);

        std::string message;
        try {
            finishInterruptedSaves(root / "cell");
        } catch (const CellRecoveryError& e) {
            message = e.what();
        }
        if (planted.refused) {
            EXPECT_THAT(message, ::testing::HasSubstr("The cell " + (root / "cell").string()
                                                      + " holds an unfinished save that cannot be completed: "));
            EXPECT_THAT(message, ::testing::HasSubstr("is damaged"));
            EXPECT_THAT(message, ::testing::HasSubstr((root / "cell/.saving-").string()));
        } else {
            EXPECT_EQ(message, "");
        }
        EXPECT_EQ(rw::test::treeOf(root), before);
    }
}

// Only a cell's interrupted saves are finished: a folder without "model.json"
// keeps whatever looks like a save, this program's own ones too.
TEST_F(CellRecoveryTest, aFolderThatIsNoCellIsLeftAsItIs)
{
    const fs::path folder = cell();
    rw::test::plantInFolderThatIsNoCell(folder);
    const auto before = rw::test::treeOf(folder);
    EXPECT_FALSE(hasInterruptedSaves(folder));
    finishInterruptedSaves(folder);
    const std::unique_ptr<FileLock> lock = lockCellForReading(folder, std::chrono::seconds(5));
    EXPECT_FALSE(lock->isLocked()) << "nothing is written into it, not even a lock file";
    EXPECT_EQ(rw::test::treeOf(folder), before);

    // Unless it is saved into: then it becomes a cell, and this program's folder is finished.
    finishInterruptedSaves(folder, CellFolder::SavedInto);
    EXPECT_EQ(read(folder / "model.urdf"), "<robot name=\"planted\"/>");
    EXPECT_FALSE(fs::exists(folder / "img.txt"));
    EXPECT_EQ(read(folder / ".saving-photos/img.txt"), "a photo");
}

// A first save killed after its record leaves a folder whose "model.json" is
// still staged: it is a cell, and readers finish it.
TEST_F(CellRecoveryTest, aFirstSaveInterruptedAfterItsRecordIsFinishedByTheNextReader)
{
    fs::create_directories(cell());
    const fs::path staging = createStagingFolder(cell());
    write(staging / "model.json", "{}");
    write(staging / "model.urdf", "new");
    writeCommitRecord(staging, {{"model.json", "model.urdf"}, {}});
    EXPECT_TRUE(hasInterruptedSaves(cell()));
    const std::unique_ptr<FileLock> lock = lockCellForReading(cell(), std::chrono::seconds(5));
    EXPECT_TRUE(lock->isLocked());
    EXPECT_EQ(read(cell() / "model.urdf"), "new");
    EXPECT_TRUE(stagingFolders(cell()).empty());
}

TEST_F(CellRecoveryTest, aLockFileThatIsNoFileStopsASaveAndNamesItButNoRead)
{
    write(cell() / "model.json", "{}");
    write(work_.path().toStdString() + "/elsewhere", "keep");
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a file",
         [&](const fs::path& lock) { fs::create_symlink(work_.path().toStdString() + "/elsewhere", lock); },
         "it is a symbolic link"},
        {"a link to nothing", [](const fs::path& lock) { fs::create_symlink("nowhere", lock); },
         "it is a symbolic link"},
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }, "it is a folder"},
    };
    const fs::path lockFile = cell() / std::string(savingLockName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant(lockFile);
        const auto before = rw::test::treeOf(work_.path().toStdString());
        try {
            lockCell(cell(), std::chrono::milliseconds(100));
            ADD_FAILURE() << "locked";
        } catch (const CellLockError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The cell's lock file " + lockFile.string() + " cannot be used: " + c.reason);
        }
        // No save can run with it, so reads go on without the lock.
        EXPECT_FALSE(lockCellForReading(cell(), std::chrono::milliseconds(100))->isLocked());
        EXPECT_EQ(rw::test::treeOf(work_.path().toStdString()), before);
        fs::remove(lockFile);
    }
}

// The caller's flag ends every wait for a cell that a live process keeps:
// a save's, a reader's, and a reader's wait to finish an interrupted save. The
// wait ends within a slice of its bound, as cancelled, naming the holder, and
// nothing of the cell changes.
TEST_F(CellRecoveryTest, theCallersFlagEndsTheWaitsForALiveSaveAsCancelled)
{
    write(cell() / "model.json", "{}");
    const std::string lockFile = (cell() / std::string(savingLockName)).string();
    struct Case
    {
        const char* what;
        FileLock::Mode held;
        std::function<void()> before;
        std::function<void(const std::atomic<bool>*)> wait;
        const char* holder;
    };
    const auto save = [&](const std::atomic<bool>* cancelled) {
        lockCell(cell(), std::chrono::seconds(30), cancelled);
    };
    const auto read = [&](const std::atomic<bool>* cancelled) {
        lockCellForReading(cell(), std::chrono::seconds(30), cancelled);
    };
    const Case cases[] = {
        {"a save, while another program saves", FileLock::Mode::Exclusive, {}, save, "saved"},
        {"a save, while another program reads", FileLock::Mode::Shared, {}, save, "read"},
        {"a read, while another program saves", FileLock::Mode::Exclusive, {}, read, "saved"},
        // The reader gets its shared hold and then waits to finish what it found.
        {"a read that finishes a save, while another program reads", FileLock::Mode::Shared,
         [&] { write(createStagingFolder(cell()) / "model.urdf", "half"); }, read, "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        const rw::test::LockHolder other(lockFile, c.held);
        ASSERT_TRUE(other.holds());
        const auto before = rw::test::treeOf(cell());
        std::atomic<bool> cancelled{false};
        const auto start = std::chrono::steady_clock::now();
        std::string message;
        {
            const rw::test::LateCancel cancel(cancelled);
            try {
                c.wait(&cancelled);
            } catch (const CellWaitCancelled& e) {
                message = std::string("cancelled: ") + e.what();
            } catch (const std::exception& e) {
                message = e.what();
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::string holder =
            std::string(c.holder) == "saved"
                ? "The cell is being saved by another program (process " + std::to_string(other.pid()) + ")"
                : std::string("The cell is being read by another program");
        EXPECT_EQ(message, "cancelled: " + holder + ": the wait was cancelled");
        EXPECT_EQ(rw::test::treeOf(cell()), before);
    }
}

// Media that cannot be written (a file system mounted read-only, in a child
// with mounts of its own). What a killed save left that changes nothing in
// the cell (a folder without a record, whatever its name; one whose record is
// carried out in full) stays there and is named in a warning, and the cell
// reads as it stands; a record not carried out in full cannot be finished,
// and the cell is refused rather than read as a mix. Nothing changes on the
// media. Writable again, the next read finishes the work.
TEST_F(CellRecoveryTest, onReadOnlyMediaWhatChangesNothingStaysAndAHalfCommitIsRefused)
{
    const std::string markerText = "rigwright cell staging folder\n";
    const std::string incomplete = std::string(incompleteStagingPrefix) + "a1b2c3";
    struct Case
    {
        const char* what;
        std::function<void(const fs::path& cell)> leave;
        // What "model.urdf" reads on the read-only media, empty when the cell is refused, and
        // once the media is writable again.
        const char* reads;
        const char* readsWritable;
    };
    const Case cases[] = {
        {"a kill between the marker's write and the folder's name",
         [&](const fs::path& cell) { write(cell / incomplete / std::string(stagingMarkerName), markerText); }, "old",
         "old"},
        {"half a marker",
         [&](const fs::path& cell) {
             write(cell / incomplete / std::string(stagingMarkerName), markerText.substr(0, 7));
         },
         "old", "old"},
        {"staged files without a record",
         [&](const fs::path& cell) { write(createStagingFolder(cell) / "model.urdf", "new"); }, "old", "old"},
        {"a commit done but for the removal of its folder",
         [&](const fs::path& cell) {
             const fs::path staging = createStagingFolder(cell);
             write(staging / "model.urdf", "new");
             writeCommitRecord(staging, {{"model.urdf"}, {"meshes/a.glb"}});
             fs::rename(staging / "model.urdf", cell / "model.urdf");
             fs::remove(cell / "meshes/a.glb");
         },
         "new", "new"},
        {"a record not carried out",
         [&](const fs::path& cell) {
             const fs::path staging = createStagingFolder(cell);
             write(staging / "model.urdf", "new");
             writeCommitRecord(staging, {{"model.urdf"}, {}});
         },
         "", "new"},
        {"a record carried out in part",
         [&](const fs::path& cell) {
             const fs::path staging = createStagingFolder(cell);
             write(staging / "model.urdf", "new");
             write(staging / "meshes/b.glb", "new mesh");
             writeCommitRecord(staging, {{"meshes/b.glb", "model.urdf"}, {"meshes/a.glb"}});
             fs::rename(staging / "meshes/b.glb", cell / "meshes/b.glb");
         },
         "", "new"},
    };
    const std::string media = work_.filePath(QStringLiteral("media")).toStdString();
    fs::create_directories(media);
    const std::string report = rw::test::inChild([&]() -> std::string {
        if (std::string why = rw::test::mountSmallFileSystem(media, 16 << 20); !why.empty())
            return "skip " + why;
        std::ostringstream lines;
        int index = 0;
        for (const Case& c : cases) {
            const fs::path cell = fs::path(media) / ("cell" + std::to_string(index++));
            write(cell / "model.json", "{}");
            write(cell / "model.urdf", "old");
            write(cell / "meshes/a.glb", "old mesh");
            c.leave(cell);
            const auto before = rw::test::treeOf(cell);
            // Messages name the cell and its staging folder, whose name is random, alike in every case.
            const auto shown = [&](std::string text) {
                for (const fs::path& staging : stagingFolders(cell)) {
                    const std::string name = staging.filename().string();
                    for (std::size_t at; (at = text.find(staging.string())) != std::string::npos;)
                        text.replace(at, staging.string().size(),
                                     "<cell>/" + (name == incomplete ? name : "<staging>"));
                }
                for (std::size_t at; (at = text.find(cell.string())) != std::string::npos;)
                    text.replace(at, cell.string().size(), "<cell>");
                return text;
            };
            if (std::string why = rw::test::remount(media, true); !why.empty())
                return "skip " + why;
            lines << c.what << ":";
            std::vector<std::string> warnings;
            try {
                const std::unique_ptr<FileLock> lock =
                    lockCellForReading(cell, std::chrono::seconds(5), nullptr, &warnings);
                lines << " reads " << read(cell / "model.urdf");
                for (const std::string& warning : warnings)
                    lines << " [" << shown(warning) << "]";
            } catch (const CellRecoveryError& e) {
                lines << " refused [" << shown(e.what()) << "]";
            }
            if (rw::test::treeOf(cell) != before)
                lines << " changed";
            if (std::string why = rw::test::remount(media, false); !why.empty())
                return "skip " + why;
            lockCellForReading(cell, std::chrono::seconds(5), nullptr, &warnings);
            lines << "; writable: reads " << read(cell / "model.urdf") << (stagingFolders(cell).empty() ? "" : " left")
                  << (warnings.empty() ? "" : " warned") << "\n";
        }
        return lines.str();
    });
    if (report.starts_with("skip "))
        GTEST_SKIP() << "no read-only file system could be mounted here: " << report.substr(5);

    std::string expected;
    for (const Case& c : cases) {
        expected += std::string(c.what) + ":";
        if (std::string(c.reads).empty()) {
            expected += " refused [The cell <cell> holds an unfinished save that cannot be completed: Read-only file "
                        "system]";
        } else {
            const bool named = c.what == cases[0].what || c.what == cases[1].what;
            expected += std::string(" reads ") + c.reads + " [The leftover <cell>/" + (named ? incomplete : "<staging>")
                        + " of an unfinished save could not be removed: Read-only file system]";
        }
        expected += std::string("; writable: reads ") + c.readsWritable + "\n";
    }
    EXPECT_EQ(report, expected);
}

// Forked, so that the limit binds only the child: the first write past it fails.
TEST_F(CellRecoveryTest, aRecordThatCannotBeWrittenNamesTheCellAndTheSystemsReason)
{
    write(cell() / "model.json", "{}");
    const fs::path staging = createStagingFolder(cell());
    const std::string message = rw::test::inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeCommitRecord(staging, {{"model.json", "meshes/a.stl", "meshes/b.stl"}, {}});
        } catch (const CellWriteError& e) {
            return std::string(e.what());
        }
        return std::string("written");
    });
    EXPECT_EQ(message, "Could not write " + cell().string() + ": File too large");
    EXPECT_FALSE(fs::exists(staging / std::string(commitRecordName)));
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(staging))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{std::string(stagingMarkerName)}) << "the partial record is gone";
}

} // namespace
} // namespace tamsor

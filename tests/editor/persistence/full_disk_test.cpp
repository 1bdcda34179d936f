// Saves and opens that run out of room: at whatever point the disk ends, the
// old cell stays whole, the message names the file as the user knows it (never
// a staging folder) with the system's own reason, and a retry once there is
// room again works. A file-size limit (RLIMIT_FSIZE, in a child process)
// stops writes at every level one chooses on any machine; a small file system
// that the test mounts in a namespace of its own is the real thing, where the
// machine allows it.

#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/zip_archive.h"

#include "editor/persistence/ur5_workcell.h"
#include "editor/support/isolated_settings.h"
#include "support/planted_saves.h"
#include "support/private_mounts.h"
#include "support/qt_application.h"
#include "cell/project.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;
using CellFileTexts = std::map<std::string, std::string>;

// The cell's files by relative path; the save's own files are not content.
CellFileTexts cellFiles(const fs::path& folder)
{
    CellFileTexts files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(folder);
        if (tamsor::isSaveBookkeeping(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            files[relative.generic_string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// What a save says: "saved", or its message.
std::string saveOutcome(ProjectSerialiser& serialiser, Project& project)
{
    try {
        serialiser.save(project);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "saved";
}

SaveOptions unsignedOptions()
{
    SaveOptions options;
    options.signingKey = [] { return std::nullopt; };
    options.parallelMeshExport = false; // no thread pool in a forked child
    return options;
}

class FullDisk : public ::testing::Test
{
protected:
    FullDisk()
    {
        const std::string reference = work_.filePath(QStringLiteral("reference")).toStdString();
        ModelSerialiser(reference, unsignedOptions()).save(*old_);
        before_ = cellFiles(reference);
        ModelSerialiser(reference, unsignedOptions()).save(*renewed_);
        after_ = cellFiles(reference);
        for (const auto& [name, bytes] : after_)
            largest_ = std::max(largest_, bytes.size());
    }

    // Whether a failed save's message names a file of the cell, or the cell,
    // with the reason, and no staging folder.
    static void expectNamed(const std::string& message, const std::string& cell, const std::string& reason)
    {
        EXPECT_THAT(message, ::testing::StartsWith("Could not write " + cell));
        EXPECT_THAT(message, ::testing::EndsWith(": " + reason));
        EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(".saving-")));
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
    std::unique_ptr<Project> old_ = testing::ur5Cell("old cell", 700, true);
    std::unique_ptr<Project> renewed_ = testing::ur5Cell("new cell", 900, false);
    CellFileTexts before_;
    CellFileTexts after_;
    std::size_t largest_ = 0;
};

TEST_F(FullDisk, aSaveStoppedAtAnyFileSizeNamesTheCellsFileAndTheSystemsReason)
{
    const std::string cell = work_.filePath(QStringLiteral("cell")).toStdString();
    ModelSerialiser(cell, unsignedOptions()).save(*old_);
    ASSERT_TRUE(cellFiles(cell) == before_);

    // From nothing at all to more than the largest file, in steps that land
    // between the sizes of the files.
    std::vector<std::size_t> limits = {0, 1, 100};
    for (std::size_t limit = 256; limit < 2 * largest_; limit = limit * 5 / 4)
        limits.push_back(limit);
    std::set<std::string> messages;
    for (const std::size_t limit : limits) {
        SCOPED_TRACE(limit);
        const std::string outcome = rw::test::inChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &bound);
            ModelSerialiser saver(cell, unsignedOptions());
            return saveOutcome(saver, *renewed_);
        });
        if (outcome == "saved") {
            EXPECT_TRUE(cellFiles(cell) == after_) << "a file was cut short";

            ModelSerialiser(cell, unsignedOptions()).save(*old_);
            continue;
        }
        messages.insert(outcome);
        expectNamed(outcome, cell, "File too large");
        EXPECT_TRUE(cellFiles(cell) == before_) << "the old cell is whole";
        EXPECT_TRUE(tamsor::stagingFolders(cell).empty());
    }
    EXPECT_GE(messages.size(), 3u) << ::testing::PrintToString(messages);

    // With room again, the save goes through.
    ModelSerialiser saver(cell, unsignedOptions());
    EXPECT_EQ(saveOutcome(saver, *renewed_), "saved");
    EXPECT_TRUE(cellFiles(cell) == after_);
}

// An archive is unpacked and staged in the runtime folder and packed beside
// its own place: whichever runs out says which folder it is.
TEST_F(FullDisk, anArchiveThatCannotBeUnpackedOrPackedSaysWhereAndWhy)
{
    QTemporaryDir runtime;
    settings_.setEnvironment("XDG_RUNTIME_DIR", runtime.path());
    const std::string archive = work_.filePath(QStringLiteral("cell.kxmodel")).toStdString();
    ArchiveModelSerialiser(archive, unsignedOptions()).save(*old_);
    const std::string root = runtime.filePath(QStringLiteral("rigwright")).toStdString();

    const std::string opened = rw::test::inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ArchiveModelSerialiser opener(archive, unsignedOptions());
        try {
            Project::load(opener);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("opened");
    });
    EXPECT_THAT(opened, ::testing::StartsWith("Error extracting cell model file: Could not write '" + root + "/"));
    EXPECT_THAT(opened, ::testing::EndsWith(": File too large"));

    const std::string saved = rw::test::inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ArchiveModelSerialiser saver(work_.filePath(QStringLiteral("other.kxmodel")).toStdString(), unsignedOptions());
        return saveOutcome(saver, *renewed_);
    });
    EXPECT_THAT(saved,
                ::testing::StartsWith("Could not save " + work_.filePath(QStringLiteral("other.kxmodel")).toStdString()
                                      + ": Could not write " + root + "/"));
    EXPECT_THAT(saved, ::testing::EndsWith(": File too large"));
    EXPECT_THAT(saved, ::testing::Not(::testing::HasSubstr(".saving-")));

    // Every file of the cell fits, the archive does not. The cell's name changed: an unchanged
    // cell leaves the archive as it is.
    const auto bytesOf = [](const std::string& file) {
        QFile in(QString::fromStdString(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray archiveBefore = bytesOf(archive);
    std::size_t largestOld = 0;
    for (const auto& [name, bytes] : before_)
        largestOld = std::max(largestOld, bytes.size());
    ASSERT_GT(static_cast<std::size_t>(archiveBefore.size()), largestOld + 1);
    old_->model()->properties.name += " again";
    const std::string packed = rw::test::inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit bound{largestOld + 1, largestOld + 1};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ArchiveModelSerialiser saver(archive, unsignedOptions());
        return saveOutcome(saver, *old_);
    });
    EXPECT_EQ(packed, "Error compressing model directory. Could not write archive '" + archive + "': File too large");
    EXPECT_EQ(bytesOf(archive), archiveBefore) << "the old archive stands";
}

// Fills the file system until room bytes are left and returns the filler's path.
std::string fill(const std::string& folder, std::size_t room)
{
    struct statvfs status
    {};
    ::statvfs(folder.c_str(), &status);
    const std::size_t free = static_cast<std::size_t>(status.f_bavail) * status.f_frsize;
    const std::size_t bytes = free > room ? free - room : 0;
    const std::string filler = folder + "/filler";
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'x');
    for (std::size_t written = 0; written < bytes && out; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    return filler;
}

TEST_F(FullDisk, savesIntoAFullFileSystemKeepTheOldCellAndSayNoSpaceIsLeft)
{
    std::size_t cellSize = 0;
    for (const auto& [name, bytes] : before_)
        cellSize += bytes.size() + 4096;
    // Room for the old cell, the new one staged beside it, and more.
    const std::size_t size = (2 * cellSize + (64 << 10)) / 4096 * 4096;
    const std::string disk = work_.filePath(QStringLiteral("disk")).toStdString();
    fs::create_directory(disk);
    const std::string runtime = work_.filePath(QStringLiteral("runtime")).toStdString();
    fs::create_directory(runtime);

    // One line per fill level: "saved", "kept <message>" or what went wrong.
    const std::string report = rw::test::inChild([&]() -> std::string {
        if (std::string why = rw::test::mountSmallFileSystem(disk, size); !why.empty())
            return "skip " + why;
        if (std::string why = rw::test::mountSmallFileSystem(runtime, size); !why.empty())
            return "skip " + why;
        std::ostringstream lines;
        const std::string cell = disk + "/cell";
        ModelSerialiser(cell, unsignedOptions()).save(*old_);
        if (cellFiles(cell) != before_)
            return "the old cell did not save whole";
        // The room left runs from none in steps of 8 KiB, the new files taking some 250 KiB, and
        // at the end there is all the room there is.
        constexpr int levels = 64;
        for (int level = 0; level <= levels; ++level) {
            const std::size_t room = level == levels ? size : static_cast<std::size_t>(level) * (8 << 10);
            const std::string filler = fill(disk, room);
            ModelSerialiser saver(cell, unsignedOptions());
            const std::string outcome = saveOutcome(saver, *renewed_);
            const CellFileTexts found = cellFiles(cell);
            fs::remove(filler);
            if (outcome == "saved") {
                lines << (found == after_ ? "saved\n" : "saved but not whole\n");
            } else {
                lines << (found == before_ ? "kept " : "lost ") << outcome << "\n";
                // A retry with room again works.
                ModelSerialiser retry(cell, unsignedOptions());
                if (const std::string again = saveOutcome(retry, *renewed_);
                    again != "saved" || cellFiles(cell) != after_)
                    lines << "retry failed: " << again << "\n";
            }
            ModelSerialiser(cell, unsignedOptions()).save(*old_);
        }

        // The runtime folder where archives are unpacked and staged is full,
        // the archive's own disk is not.
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string archive = disk + "/cell.kxmodel";
        {
            ArchiveModelSerialiser packer(archive, unsignedOptions());
            if (const std::string packed = saveOutcome(packer, *old_); packed != "saved")
                return lines.str() + "the archive did not save: " + packed + "\n";
        }
        fill(runtime, 0);
        try {
            ArchiveModelSerialiser opener(archive, unsignedOptions());
            Project::load(opener);
            lines << "opened\n";
        } catch (const std::exception& e) {
            lines << "open " << e.what() << "\n";
        }
        ArchiveModelSerialiser saver(disk + "/other.kxmodel", unsignedOptions());
        lines << "save as " << saveOutcome(saver, *renewed_) << "\n";
        return lines.str();
    });
    if (report.rfind("skip ", 0) == 0)
        GTEST_SKIP() << "this machine gives the test no file system of its own: " << report.substr(5);

    std::istringstream lines(report);
    std::set<std::string> messages;
    int saved = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        if (line == "saved") {
            ++saved;
        } else if (line.rfind("kept ", 0) == 0) {
            messages.insert(line.substr(5));
            expectNamed(line.substr(5), disk + "/cell", "No space left on device");
        } else if (line.rfind("open ", 0) == 0) {
            EXPECT_THAT(line, ::testing::StartsWith("open Error extracting cell model file: Could not write '" + runtime
                                                    + "/rigwright/"));
            EXPECT_THAT(line, ::testing::EndsWith(": No space left on device"));
        } else if (line.rfind("save as ", 0) == 0) {
            EXPECT_THAT(line, ::testing::StartsWith("save as Could not save " + disk
                                                    + "/other.kxmodel: Could not write " + runtime + "/rigwright/"));
            EXPECT_THAT(line, ::testing::EndsWith(": No space left on device"));
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(".saving-")));
        } else {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_GE(saved, 1) << report;
    EXPECT_GE(messages.size(), 3u) << report;
}

} // namespace
} // namespace editor::urdf

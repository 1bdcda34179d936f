// The transaction's rule for whoever finds an interrupted save: a staging
// folder with a complete record rolls forward, one without is discarded, and
// a record is never carried out beyond the cell.

#include "model/cell_transaction.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

} // namespace
} // namespace tamsor

#pragma once

// What another program may plant into a cell, or into a folder that is no
// cell: staging folders in this program's own format that reach for the
// user's files outside through a symbolic link, and folders that only look
// like a save's. Readers refuse the first kind and leave the second alone;
// neither the cell nor anything outside it may change.

#include "model/cell_transaction.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace rw::test {

// Every entry below root as it is, links not followed: the relative path to
// "file <bytes>", "folder" or "link <target>".
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            tree[relative] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            tree[relative] = "folder";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            tree[relative] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

inline void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

struct PlantedSave
{
    const char* what;
    // Plants into the cell; outside is a folder of the user's beside it.
    std::function<void(const std::filesystem::path& cell, const std::filesystem::path& outside)> plant;
    // A reader refuses the cell as damaged (a record of this program's format
    // that reaches through a link); otherwise it reads the cell as it is.
    bool refused;
};

inline std::vector<PlantedSave> plantedSaves()
{
    namespace fs = std::filesystem;
    using tamsor::createStagingFolder;
    using tamsor::writeCommitRecord;
    return {
        {"a removal through a linked folder",
         [](const fs::path& cell, const fs::path& outside) {
             writeText(outside / "docs/thesis.txt", "years of work");
             fs::create_directory_symlink(outside / "docs", cell / "docs");
             writeCommitRecord(createStagingFolder(cell), {{}, {"docs/thesis.txt"}});
         },
         true},
        {"a move through a linked folder",
         [](const fs::path& cell, const fs::path& outside) {
             fs::create_directories(outside / "docs");
             fs::create_directory_symlink(outside / "docs", cell / "docs");
             const fs::path staging = createStagingFolder(cell);
             writeText(staging / "docs/planted.txt", "planted");
             writeCommitRecord(staging, {{"docs/planted.txt"}, {}});
         },
         true},
        {"a link inside the staging folder",
         [](const fs::path& cell, const fs::path& outside) {
             writeText(outside / "secret.txt", "secret");
             const fs::path staging = createStagingFolder(cell);
             fs::create_directories(staging / "meshes");
             fs::create_symlink(outside / "secret.txt", staging / "meshes/pulled.stl");
             writeCommitRecord(staging, {{"meshes/pulled.stl"}, {}});
         },
         true},
        {"a removal of a link",
         [](const fs::path& cell, const fs::path& outside) {
             writeText(outside / "notes.txt", "notes");
             fs::create_symlink(outside / "notes.txt", cell / "notes.txt");
             writeCommitRecord(createStagingFolder(cell), {{}, {"notes.txt"}});
         },
         true},
        {"a folder with a record that this program did not make",
         [](const fs::path& cell, const fs::path& outside) {
             writeText(outside / "docs/thesis.txt", "years of work");
             fs::create_directory_symlink(outside / "docs", cell / "docs");
             writeText(cell / ".saving-x/commit.json", R"({"move":[],"remove":["docs/thesis.txt"]})");
         },
         false},
    };
}

// A folder of the user's that is no cell but holds what looks like saves:
// one that only has the name, and one of this program's own with a record.
inline void plantInFolderThatIsNoCell(const std::filesystem::path& folder)
{
    writeText(folder / ".saving-photos/img.txt", "a photo");
    writeText(folder / "img.txt", "another photo");
    const std::filesystem::path staging = tamsor::createStagingFolder(folder);
    writeText(staging / "model.urdf", "<robot name=\"planted\"/>");
    tamsor::writeCommitRecord(staging, {{"model.urdf"}, {"img.txt"}});
}

} // namespace rw::test

// Opening and saving a large cell: one link whose body holds a mesh of two million triangles,
// kept as a cell folder and as a cell archive. For each kind: the open, the first save (a cell
// built in memory saved where nothing lies, so that its mesh is exported) and the save of an
// opened cell with no edit. The floors, in the same process: a plain copy of the cell's files
// (the folder copied, the archive file copied), the mesh library reading the same mesh from an
// STL file with the program's import settings, and reading the mesh file the cell stores.
//
// The goals: an unchanged save of the archive at most 3 times a copy of the archive file, and the
// first save of an archive at most 1.2 times the first save of the same cell as a folder.
//
// Before anything is timed, the saves are checked: the archive's unchanged save keeps the
// archive's bytes, and the folder and the archive open to the same files. Then 7 rounds (--rounds=N
// for another number), each running every way once in a rotating order; each round's ratios are
// printed as min / median / max. With --steps, one save of each kind prints when each step of
// its transaction ended (--rounds=0 --steps: the checks and the steps only). The exit code says
// whether the checks held, not whether the goals were met. Time it pinned to four cores:
//   taskset -c 0-3 large_cell_io_bench [--rounds=7] [--steps]

#include "cell/body.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"

#include "rm/geometry/mesh.h"
#include "tests/rm/geometry/mesh_test_helpers.h"
#include "rm/io/mesh_export.h"
#include "rm/model/body.h"

#include "bench_figures.h"
#include "bench_files.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using editor::urdf::ArchiveModelSerialiser;
using editor::urdf::ModelSerialiser;
using editor::urdf::Project;
using rw::bench::filesBelow;
using rw::bench::readBytes;
using Clock = std::chrono::steady_clock;

// 1001 x 1001 vertices, 2 000 000 triangles.
constexpr int gridSide = 1001;

std::unique_ptr<rm::Mesh> gridMesh()
{
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(rm::test::makeGrid(gridSide - 1, 0.5, 10.0));
    return mesh;
}

// A cell of one link whose visual body is the grid, never saved.
std::unique_ptr<Project> largeCell()
{
    auto project = std::make_unique<Project>("large");
    auto link = std::make_unique<editor::urdf::Link>("terrain");
    link->addChild(std::make_unique<editor::urdf::Body>(
        editor::urdf::Body::Visual, std::make_unique<rm::Body>(gridMesh(), Eigen::Isometry3d::Identity())));
    project->world()->addChild(std::move(link));
    editor::urdf::assignMeshFilenames(*project->world());
    return project;
}

double megabytes(const fs::path& path)
{
    std::uintmax_t bytes = 0;
    if (fs::is_regular_file(path))
        bytes = fs::file_size(path);
    else
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
            if (entry.is_regular_file())
                bytes += entry.file_size();
    return static_cast<double>(bytes) / 1e6;
}

void withoutSigning(ModelSerialiser& serialiser)
{
    serialiser.setSigningKeySource([] { return std::nullopt; });
}

// Prints when each step of the serialiser's saves ends, from the moment of the call.
void printSteps(const char* what, ModelSerialiser& serialiser, const std::function<void()>& save)
{
    const auto start = Clock::now();
    std::vector<std::pair<std::string, double>> steps;
    serialiser.setTransactionStepHook([&](const std::string& step) {
        steps.emplace_back(step, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    });
    save();
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    serialiser.setTransactionStepHook({});
    std::printf("  %s, steps ended at (ms):", what);
    for (const auto& [step, at] : steps)
        if (step.rfind("moved ", 0) != 0 && step.rfind("removed ", 0) != 0)
            std::printf(" %s %.0f,", step.c_str(), at);
    std::printf(" returned %.0f\n", total);
}

// The mesh library reading the STL as the program's import does.
void rawRead(const std::string& stl)
{
    Assimp::Importer importer;
    if (!rw::bench::readAsTheProgram(importer, stl))
        throw std::runtime_error("Assimp could not read " + stl + ": " + importer.GetErrorString());
}

// The mesh library reading the mesh file a cell stores, with the program's settings but for the
// joining of identical vertices, which such a file needs none of: the floor of an open.
void rawReadStored(const std::string& stored)
{
    Assimp::Importer importer;
    if (!rw::bench::readAsTheProgram(importer, stored, aiProcess_JoinIdenticalVertices))
        throw std::runtime_error("Assimp could not read " + stored + ": " + importer.GetErrorString());
}

// The one mesh file below the cell folder.
std::string storedMesh(const fs::path& cell)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(cell / "meshes"))
        if (entry.is_regular_file())
            return entry.path().string();
    throw std::runtime_error("The cell " + cell.string() + " stores no mesh");
}

enum Way
{
    CopyFolder,
    CopyArchive,
    RawRead,
    RawReadStored,
    OpenFolder,
    OpenArchive,
    FirstSaveFolder,
    FirstSaveArchive,
    ResaveFolder,
    ResaveArchive,
    Ways
};

const char* const wayNames[Ways] = {
    "copy the folder",        "copy the archive",        "raw read of the STL", "raw read of the stored mesh",
    "open the folder",        "open the archive",        "first save, folder",  "first save, archive",
    "unchanged save, folder", "unchanged save, archive",
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 7;
    bool steps = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(0, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = true;
    }
    QTemporaryDir work;
    const fs::path root(work.path().toStdString());
    const fs::path folderCell = root / "folder";
    const fs::path archiveCell = root / "cell.kxmodel";
    const std::string stl = (root / "grid.stl").string();

    // The cells, written once; the copies that the unchanged saves go to, opened once.
    {
        const auto made = largeCell();
        ModelSerialiser folder(folderCell.string());
        withoutSigning(folder);
        folder.save(*made);
        ArchiveModelSerialiser archive(archiveCell.string());
        withoutSigning(archive);
        archive.save(*made);
        std::string error;
        if (!rm::saveMesh(*gridMesh(), stl, error, rm::exportFormatForId("stlb")))
            throw std::runtime_error("Could not write " + stl + ": " + error);
    }
    const std::string stored = storedMesh(folderCell);
    fs::copy(folderCell, root / "resaved", fs::copy_options::recursive);
    fs::copy_file(archiveCell, root / "resaved.kxmodel");
    ModelSerialiser resavedFolder((root / "resaved").string());
    withoutSigning(resavedFolder);
    const auto resavedFolderCell = Project::load(resavedFolder);
    ArchiveModelSerialiser resavedArchive((root / "resaved.kxmodel").string());
    withoutSigning(resavedArchive);
    const auto resavedArchiveCell = Project::load(resavedArchive);
    // Two cells that were never saved, one for each kind of first save: a save remembers where
    // it wrote the mesh, and the other kind would copy it from there instead of exporting it.
    const auto firstFolderCell = largeCell();
    const auto firstArchiveCell = largeCell();

    // The checks: an unchanged save keeps the archive's bytes; folder and archive hold the same files.
    const std::string archiveBytes = readBytes(root / "resaved.kxmodel");
    resavedArchive.save(*resavedArchiveCell);
    const bool keptBytes = readBytes(root / "resaved.kxmodel") == archiveBytes;
    bool sameFiles = false;
    {
        ArchiveModelSerialiser opened(archiveCell.string());
        Project::load(opened);
        sameFiles = filesBelow(opened.directory()) == filesBelow(folderCell);
    }
    std::printf("Large cell (%d triangles): folder %.1f MB, archive %.1f MB, STL %.1f MB\n",
                2 * (gridSide - 1) * (gridSide - 1), megabytes(folderCell), megabytes(archiveCell), megabytes(stl));
    std::printf("  an unchanged save keeps the archive's bytes: %s; folder and archive hold the same files: %s\n",
                keptBytes ? "yes" : "NO", sameFiles ? "yes" : "NO");
    std::printf("  load average before: %s\n", rw::bench::loadAverage().c_str());
    std::fflush(stdout);

    if (steps) {
        fs::remove_all(root / "steps");
        ModelSerialiser folder((root / "steps").string());
        withoutSigning(folder);
        const auto cell = largeCell();
        printSteps("first save, folder", folder, [&] { folder.save(*cell); });
        fs::remove(root / "steps.kxmodel");
        ArchiveModelSerialiser archive((root / "steps.kxmodel").string());
        withoutSigning(archive);
        const auto other = largeCell();
        printSteps("first save, archive", archive, [&] { archive.save(*other); });
        printSteps("unchanged save, folder", resavedFolder, [&] { resavedFolder.save(*resavedFolderCell); });
        printSteps("unchanged save, archive", resavedArchive, [&] { resavedArchive.save(*resavedArchiveCell); });
        std::fflush(stdout);
    }

    if (rounds == 0)
        return keptBytes && sameFiles ? 0 : 1;
    const auto run = [&](Way way) {
        switch (way) {
        case CopyFolder:
            fs::copy(folderCell, root / "copy", fs::copy_options::recursive);
            break;
        case CopyArchive:
            fs::copy_file(archiveCell, root / "copy.kxmodel");
            break;
        case RawRead:
            rawRead(stl);
            break;
        case RawReadStored:
            rawReadStored(stored);
            break;
        case OpenFolder: {
            ModelSerialiser serialiser(folderCell.string());
            Project::load(serialiser);
            break;
        }
        case OpenArchive: {
            ArchiveModelSerialiser serialiser(archiveCell.string());
            Project::load(serialiser);
            break;
        }
        case FirstSaveFolder: {
            ModelSerialiser serialiser((root / "first").string());
            withoutSigning(serialiser);
            serialiser.save(*firstFolderCell);
            break;
        }
        case FirstSaveArchive: {
            ArchiveModelSerialiser serialiser((root / "first.kxmodel").string());
            withoutSigning(serialiser);
            serialiser.save(*firstArchiveCell);
            break;
        }
        case ResaveFolder:
            resavedFolder.save(*resavedFolderCell);
            break;
        case ResaveArchive:
            resavedArchive.save(*resavedArchiveCell);
            break;
        case Ways:
            break;
        }
    };

    std::vector<std::vector<double>> seconds(Ways);
    std::vector<double> resaveRatios, folderResaveRatios, firstSaveRatios, openArchiveRatios, openFolderRatios,
        openStoredRatios;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> took(Ways);
        for (int i = 0; i < Ways; ++i) {
            const auto way = static_cast<Way>((i + round) % Ways);
            // Out of the clock: what the way before left on its way to the disk, and the targets
            // of the copies and first saves.
            for (const char* target : {"copy", "copy.kxmodel", "first", "first.kxmodel"})
                fs::remove_all(root / target);
            ::sync();
            const auto start = Clock::now();
            run(way);
            took[way] = std::chrono::duration<double>(Clock::now() - start).count();
            seconds[way].push_back(took[way]);
        }
        resaveRatios.push_back(took[ResaveArchive] / took[CopyArchive]);
        folderResaveRatios.push_back(took[ResaveFolder] / took[CopyFolder]);
        firstSaveRatios.push_back(took[FirstSaveArchive] / took[FirstSaveFolder]);
        openArchiveRatios.push_back(took[OpenArchive] / took[RawRead]);
        openFolderRatios.push_back(took[OpenFolder] / took[RawRead]);
        openStoredRatios.push_back(took[OpenFolder] / took[RawReadStored]);
    }

    std::printf("  medians over %d rounds:\n", rounds);
    for (int way = 0; way < Ways; ++way)
        std::printf("    %-26s %8.1f ms\n", wayNames[way], rw::bench::median(seconds[way]) * 1e3);
    const auto print = [](const char* what, const std::vector<double>& ratios, double goal) {
        const auto s = rw::bench::spread(ratios);
        std::printf("  %-52s min %6.2f median %6.2f max %6.2f", what, s.min, s.median, s.max);
        if (goal > 0)
            std::printf(" (goal <= %.1f: %s)", goal, s.median <= goal ? "met" : "MISSED");
        std::printf("\n");
    };
    print("unchanged save of the archive / copying the archive", resaveRatios, 3.0);
    print("unchanged save of the folder / copying the folder", folderResaveRatios, 0);
    print("first save as an archive / first save as a folder", firstSaveRatios, 1.2);
    print("opening the archive / the raw read of the mesh", openArchiveRatios, 0);
    print("opening the folder / the raw read of the mesh", openFolderRatios, 0);
    print("opening the folder / the raw read of its stored mesh", openStoredRatios, 0);
    std::printf("  load average after: %s\n", rw::bench::loadAverage().c_str());
    return keptBytes && sameFiles ? 0 : 1;
}

#include "../../rm/io/description_test_support.h"

#include "persistence/resource_writer.h"

#include "rm/geometry/mesh.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace editor {
namespace {

namespace fs = std::filesystem;

rm::Mesh namedTriangle(const std::string& filename)
{
    rm::Mesh mesh;
    rm::SubMesh subMesh;
    subMesh.vertices.resize(3, 3);
    subMesh.vertices << 0, 1, 0, 0, 0, 1, 0, 0, 0;
    subMesh.triangles.push_back({0, 1, 2});
    mesh.addSubMesh(std::move(subMesh));
    mesh.setFilename(filename);
    return mesh;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t fileCount(const fs::path& folder)
{
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST(RelativeResourceWriter, everyComponentIsMadeSafeAndStaysInside)
{
    rm::test::TemporaryFolder folder;
    const fs::path cell = folder.path() / "cell";
    const std::pair<std::string, std::string> cases[] = {
        {"meshes/visual/base link.stl", "meshes/visual/base_link.stl"},
        {"meshes/visual/a.b.stl", "meshes/visual/a_b.stl"},
        {"../../outside/evil.stl", "__/__/outside/evil.stl"},
        {"/etc/absolute.stl", "etc/absolute.stl"},
        {"meshes\\collision\\windows.stl", "meshes/collision/windows.stl"},
        {"package://robot_description/meshes/arm.stl", "package_/robot_description/meshes/arm.stl"},
        {"top.stl", "top.stl"},
    };
    RelativeResourceWriter writer(cell.string(), "stlb");
    for (const auto& [resource, relative] : cases) {
        const rm::Mesh mesh = namedTriangle(resource);
        EXPECT_EQ(writer.write(mesh), relative) << resource;
        EXPECT_TRUE(fs::is_regular_file(cell / relative)) << relative;
        EXPECT_EQ(mesh.filename(), resource) << "the mesh keeps its own name";
    }
    EXPECT_EQ(fileCount(folder.path()), std::size(cases)) << "nothing lands outside the cell";

    // An empty name writes nothing and names nothing.
    EXPECT_EQ(writer.write(namedTriangle("")), "");
    EXPECT_EQ(fileCount(folder.path()), std::size(cases));
}

// A mesh named by a description ("base.dae") is exported in the save's format: the file
// is named for what it holds, or no reader could open it again.
TEST(RelativeResourceWriter, theFileExtensionIsTheExportFormats)
{
    rm::test::TemporaryFolder folder;
    const struct
    {
        std::string resource;
        std::string format;
        std::string relative;
        std::string magic;
    } cases[] = {
        {"meshes/visual/base.dae", "glb2", "meshes/visual/base.glb", "glTF"},
        {"meshes/collision/base.stl", "glb2", "meshes/collision/base.glb", "glTF"},
        {"meshes/visual/arm.GLB", "glb2", "meshes/visual/arm.GLB", "glTF"},
        {"meshes/visual/plain", "glb2", "meshes/visual/plain.glb", "glTF"},
        {"meshes/visual/wrist.dae", "stlb", "meshes/visual/wrist.stl", ""},
    };
    for (const auto& [resource, format, relative, magic] : cases) {
        RelativeResourceWriter writer(folder.path().string(), format);
        EXPECT_EQ(writer.write(namedTriangle(resource)), relative) << resource;
        EXPECT_EQ(readFile(folder.path() / relative).substr(0, magic.size()), magic) << relative;
    }
    // Two names that only differ in their extension still get files of their own.
    RelativeResourceWriter writer(folder.path().string(), "glb2");
    EXPECT_EQ(writer.write(namedTriangle("meshes/twin.dae")), "meshes/twin.glb");
    EXPECT_EQ(writer.write(namedTriangle("meshes/twin.stl")), "meshes/twin_2.glb");
}

TEST(RelativeResourceWriter, coincidingSafeNamesGetFilesOfTheirOwn)
{
    rm::test::TemporaryFolder folder;
    RelativeResourceWriter writer(folder.path().string(), "stlb");
    EXPECT_EQ(writer.write(namedTriangle("meshes/visual/a b.stl")), "meshes/visual/a_b.stl");
    EXPECT_EQ(writer.write(namedTriangle("meshes/visual/a_b.stl")), "meshes/visual/a_b_2.stl");
    EXPECT_EQ(writer.write(namedTriangle("meshes/visual/a:b.stl")), "meshes/visual/a_b_3.stl");
    // The same resource again is the same file.
    EXPECT_EQ(writer.write(namedTriangle("meshes/visual/a b.stl")), "meshes/visual/a_b.stl");
    EXPECT_EQ(fileCount(folder.path()), 3u);
}

TEST(RelativeResourceWriter, existingFilesAreKept)
{
    rm::test::TemporaryFolder folder;
    folder.write("meshes/visual/kept.stl", "unchanged");
    RelativeResourceWriter writer(folder.path().string(), "stlb");
    EXPECT_EQ(writer.write(namedTriangle("meshes/visual/kept.stl")), "meshes/visual/kept.stl");
    EXPECT_EQ(readFile(folder.path() / "meshes/visual/kept.stl"), "unchanged");
}

// A cell folder whose entry `link` leads to a folder beside the cell.
struct CellWithALinkOutside
{
    CellWithALinkOutside(const rm::test::TemporaryFolder& folder, const std::string& link)
        : cell(folder.path() / "cell"), elsewhere(folder.path() / "elsewhere")
    {
        fs::create_directories(cell);
        fs::create_directories(elsewhere);
        fs::create_directory_symlink(elsewhere, cell / link);
    }
    const fs::path cell;
    const fs::path elsewhere;
};

TEST(RelativeResourceWriter, aLinkedFolderCannotCarryAMeshOutside)
{
    rm::test::TemporaryFolder folder;
    const CellWithALinkOutside linked(folder, "meshes");
    const fs::path& cell = linked.cell;
    const fs::path& elsewhere = linked.elsewhere;
    RelativeResourceWriter writer(cell.string(), "stlb");
    EXPECT_THROW(writer.write(namedTriangle("meshes/visual/x.stl")), ResourceWriteError);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).generic_string()] = readFile(entry.path());
    return files;
}

// Exports noted for a pool of several threads leave the files that exports
// one after the other leave: meshes that copy texture files beside them
// name the copies after what lies there already, so those keep their order.
TEST(RelativeResourceWriter, exportsOnSeveralThreadsLeaveTheFilesOfExportsOneAfterTheOther)
{
    rm::test::TemporaryFolder folder;
    const std::string wood = folder.write("images/wood.png", "wood pixels");
    const std::string stone = folder.write("images/stone.png", "stone pixels");
    // Twelve meshes: every third without texture, the others alternating
    // between two images that both ask for the name "skin.png".
    std::vector<rm::Mesh> meshes;
    for (int i = 0; i < 12; ++i) {
        rm::Mesh mesh = namedTriangle("meshes/visual/part" + std::to_string(i) + ".glb");
        if (i % 3 != 0) {
            rm::Material material;
            material.channels[rm::Material::Diffuse].texture =
                rm::TextureFile{i % 2 ? wood : stone, "skin.png", folder.path().string()};
            mesh.materials.push_back(std::move(material));
        }
        meshes.push_back(std::move(mesh));
    }
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const auto save = [&](const fs::path& cell, QThreadPool* threads) {
        RelativeResourceWriter writer(cell.string(), "glb2", threads);
        for (const rm::Mesh& mesh : meshes)
            writer.write(mesh);
        // The same mesh twice is one export.
        writer.write(meshes.front());
        writer.exportNoted();
        return filesBelow(cell);
    };
    const auto serial = save(folder.path() / "serial", nullptr);
    EXPECT_EQ(serial.size(), 14u); // twelve meshes, two images
    EXPECT_EQ(serial.at("meshes/visual/skin.png"), "wood pixels");
    EXPECT_EQ(serial.at("meshes/visual/skin_1.png"), "stone pixels");
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(save(folder.path() / ("pool" + std::to_string(run)), &pool), serial);
}

// A failed export fails the save with the error of the first mesh that
// failed, as the exports one after the other would have.
TEST(RelativeResourceWriter, exportsOnSeveralThreadsFailWithTheFirstFailure)
{
    rm::test::TemporaryFolder folder;
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    for (QThreadPool* threads : {static_cast<QThreadPool*>(nullptr), &pool}) {
        SCOPED_TRACE(threads ? "pool" : "one after the other");
        RelativeResourceWriter writer((folder.path() / (threads ? "pool" : "serial")).string(), "", threads);
        const rm::Mesh fine = namedTriangle("meshes/fine.stl");
        const rm::Mesh first = namedTriangle("meshes/first.firstunknown");
        const rm::Mesh second = namedTriangle("meshes/second.secondunknown");
        try {
            writer.write(fine);
            writer.write(first);
            writer.write(second);
            writer.exportNoted();
            FAIL() << "an extension no exporter knows must fail";
        } catch (const ResourceWriteError& error) {
            EXPECT_NE(std::string(error.what()).find("firstunknown"), std::string::npos) << error.what();
        }
    }
}

// A strip of two triangles per square, large enough that its export takes a while.
rm::Mesh namedGrid(const std::string& filename, int side)
{
    rm::Mesh mesh;
    rm::SubMesh subMesh;
    subMesh.vertices.resize(3, static_cast<Eigen::Index>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            subMesh.vertices.col(y * side + x) << x, y, (x * y) % 7;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const std::size_t corner = static_cast<std::size_t>(y * side + x);
            const auto next = static_cast<std::size_t>(side);
            subMesh.triangles.push_back({corner, corner + 1, corner + next});
            subMesh.triangles.push_back({corner + 1, corner + next + 1, corner + next});
        }
    mesh.addSubMesh(std::move(subMesh));
    mesh.setFilename(filename);
    return mesh;
}

// Until the file is there, at most 10 s.
bool appears(const fs::path& file)
{
    for (int wait = 0; wait < 1000 && !fs::exists(file); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

// With a pool, a mesh's file is written while the caller goes on naming the
// others; meshes that copy texture files wait for exportNoted, which keeps
// their order.
TEST(RelativeResourceWriter, aPoolExportsEachMeshAsItIsNamed)
{
    rm::test::TemporaryFolder folder;
    const std::string image = folder.write("images/wood.png", "wood pixels");
    rm::Mesh textured = namedTriangle("meshes/textured.glb");
    rm::Material material;
    material.channels[rm::Material::Diffuse].texture = rm::TextureFile{image, "skin.png", folder.path().string()};
    textured.materials.push_back(std::move(material));
    const rm::Mesh plain = namedTriangle("meshes/plain.glb");
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    const fs::path cell = folder.path() / "cell";
    RelativeResourceWriter writer(cell.string(), "glb2", &pool);
    writer.write(textured);
    writer.write(plain);
    EXPECT_TRUE(appears(cell / "meshes/plain.glb"));
    EXPECT_FALSE(fs::exists(cell / "meshes/textured.glb"));
    writer.exportNoted();
    EXPECT_TRUE(fs::exists(cell / "meshes/textured.glb"));
    EXPECT_EQ(readFile(cell / "meshes/skin.png"), "wood pixels");
    EXPECT_EQ(writer.filesBeside("meshes/textured.glb"), std::vector<std::string>{"skin.png"});
}

// A save that stops while the pool exports (a mesh that would land outside
// the folder) leaves the writer only once no export of its runs any more:
// nothing is written into the folder after that, and no export reads a
// mesh the caller has let go.
TEST(RelativeResourceWriter, aWriterLeftWhileItsExportsRunWaitsForThoseThatStarted)
{
    rm::test::TemporaryFolder folder;
    const CellWithALinkOutside linked(folder, "linked");
    const fs::path& cell = linked.cell;
    const fs::path& elsewhere = linked.elsewhere;
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    {
        std::vector<rm::Mesh> meshes;
        for (int i = 0; i < 12; ++i)
            meshes.push_back(namedGrid("meshes/part" + std::to_string(i) + ".stl", 120));
        meshes.push_back(namedTriangle("linked/x.stl"));
        RelativeResourceWriter writer(cell.string(), "stlb", &pool);
        try {
            for (const rm::Mesh& mesh : meshes)
                writer.write(mesh);
            FAIL() << "a mesh outside the folder must stop the writer";
        } catch (const ResourceWriteError&) {}
    }
    const auto before = filesBelow(cell);
    pool.waitForDone(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(filesBelow(cell), before);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A save stopped while the pool still has exports waiting ends its exports at once: the
// threads that help leave what waits, and the writer's last wait for them ends. Before, a
// helping thread went round its loop for ever, since the exports it no longer took still
// waited, and the stopped save never returned.
TEST(RelativeResourceWriter, aStopWhileExportsWaitEndsTheExportsAtOnce)
{
    rm::test::TemporaryFolder folder;
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::vector<rm::Mesh> meshes;
    for (int i = 0; i < 8; ++i)
        meshes.push_back(namedGrid("meshes/part" + std::to_string(i) + ".stl", 300));
    std::atomic<bool> cancelled{false};
    RelativeResourceWriter writer((folder.path() / "cell").string(), "stlb", &pool);
    writer.cancelled = &cancelled;
    for (const rm::Mesh& mesh : meshes)
        writer.write(mesh);
    // The one thread of the pool is busy with the first export; the others wait.
    cancelled = true;
    std::future<void> ended = std::async(std::launch::async, [&writer] { writer.exportNoted(); });
    if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "exportNoted never returned after the stop\n");
        std::_Exit(EXIT_FAILURE); // the thread cannot be ended from here
    }
    ended.get();
    pool.waitForDone(10000);
    std::size_t written = 0;
    for (int i = 0; i < 8; ++i)
        written += fs::exists(folder.path() / "cell" / ("meshes/part" + std::to_string(i) + ".stl")) ? 1 : 0;
    EXPECT_LT(written, meshes.size()) << "the exports that had not started never do";
}

TEST(WriteMeshFile, failuresAreResourceWriteErrors)
{
    rm::test::TemporaryFolder folder;
    const std::string blocker = folder.write("meshes", "a file where a folder should be");
    const rm::Mesh mesh = namedTriangle("x.stl");
    EXPECT_ANY_THROW(writeMeshFile(blocker + "/visual/x.stl", mesh, 1.0, "stlb"));
    try {
        writeMeshFile((folder.path() / "x.unknownformat").string(), mesh, 1.0, "");
        FAIL() << "an extension no exporter knows must fail";
    } catch (const ResourceWriteError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}

TEST(PackageUri, partsAndChecks)
{
    const std::string uri = "package://robot_description/meshes/arm.stl";
    EXPECT_EQ(packageName(uri), "robot_description");
    EXPECT_EQ(packageRelativePath(uri), "meshes/arm.stl");
    EXPECT_EQ(makePackageUri("robot_description", "meshes/arm.stl"), uri);
    EXPECT_EQ(packageName("package://only_name"), "only_name");
    EXPECT_EQ(packageRelativePath("package://only_name"), "");

    // Names that are no plain word never reach the tools.
    for (const char* unsafe : {"package://a;rm -rf ~/x.stl", "package://$(id)/x.stl", "package://../x.stl",
                               "package:///x.stl", "package://a b/x.stl"})
        EXPECT_FALSE(packageName(unsafe)) << unsafe;
    for (const char* plain : {"meshes/x.stl", "/abs/x.stl", "pack://a/x.stl", ""}) {
        EXPECT_FALSE(packageName(plain)) << plain;
        EXPECT_EQ(packageRelativePath(plain), plain);
    }
}

TEST(PackageUri, resolvesAgainstPackageOrBase)
{
    std::vector<std::string> asked;
    const PackageFinder finder = [&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        if (name == "known")
            return std::string("/opt/ros/share/known");
        return std::nullopt;
    };
    EXPECT_EQ(resolvePackageUri("/cells/a/model.urdf", "meshes/x.stl", finder), "/cells/a/meshes/x.stl");
    EXPECT_EQ(resolvePackageUri("/cells/a/model.urdf", "/abs/x.stl", finder), "/abs/x.stl");
    EXPECT_EQ(resolvePackageUri("/cells/a/model.urdf", "package://known/m/x.stl", finder),
              "/opt/ros/share/known/m/x.stl");
    EXPECT_EQ(resolvePackageUri("/cells/a/model.urdf", "package://unknown/m/x.stl", finder), "/cells/a/m/x.stl");
    EXPECT_EQ(asked, (std::vector<std::string>{"known", "unknown"}));

    // A file URI names its absolute path, whatever the base.
    EXPECT_EQ(resolvePackageUri("/cells/a/model.urdf", "file:///abs/x.stl", finder), "/abs/x.stl");
    EXPECT_EQ(resolvePackageUri("/cells/a/model.urdf", "file://localhost/abs/x.stl", finder), "/abs/x.stl");

    // A package URI without a usable name, or a file URI without a path, names no file at all.
    for (const std::string uri : {"package:///m/x.stl", "package://bad;name/m/x.stl", "package://", "file://x.stl"}) {
        try {
            const std::string resolved = resolvePackageUri("/cells/a/model.urdf", uri, finder);
            ADD_FAILURE() << uri << " resolved to " << resolved;
        } catch (const ResourceWriteError& error) {
            EXPECT_EQ(std::string(error.what()),
                      uri.rfind("file", 0) == 0 ? "malformed file URI" : "malformed package URI")
                << uri;
        }
    }
    EXPECT_EQ(asked.size(), 2u) << "nothing malformed is looked up";
}

} // namespace
} // namespace editor

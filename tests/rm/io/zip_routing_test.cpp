// The zip functions that the system minizip and QuaZip both export, in a program that links QuaZip
// beside the mesh library, as the editor does: the mesh library's zip readers get minizip's and
// QuaZip gets its own (rm/io/zip_routing.cpp). A program of its own, since the mesh library's
// other tests link no QuaZip.

#include "rm/io/zip_routing_p.h"

#include "mesh_io_test_helpers.h"

#include <QByteArray>
#include <QString>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace rm {
namespace {

using test::TemporaryFolder;

// The path of the loaded library whose file name starts with `prefix`.
std::string loadedLibrary(const std::string& prefix)
{
    struct Search
    {
        std::string prefix;
        std::string path;
    } search{prefix, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const auto slash = name.rfind('/');
            if (name.compare(slash == std::string::npos ? 0 : slash + 1, s.prefix.size(), s.prefix) == 0)
                s.path = name;
            return 0;
        },
        &search);
    return search.path;
}

// The functions the library's file exports, as the binary tools list them.
std::set<std::string> exportedFunctions(const std::string& library)
{
    std::set<std::string> functions;
    FILE* listing = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    if (!listing)
        return functions;
    char line[1024];
    while (std::fgets(line, sizeof line, listing)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name && kind == "T")
            functions.insert(name);
    }
    ::pclose(listing);
    return functions;
}

// Each file of the archive with its bytes, as QuaZip reads them.
std::map<std::string, QByteArray> quazipEntries(const std::string& archive)
{
    std::map<std::string, QByteArray> entries;
    QuaZip zip(QString::fromStdString(archive));
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        entries[file.getActualFileName().toStdString()] = file.readAll();
        file.close();
    }
    zip.close();
    return entries;
}

bool quazipWrite(const std::string& archive, const std::map<std::string, QByteArray>& entries)
{
    QuaZip zip(QString::fromStdString(archive));
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& [name, bytes] : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromStdString(name))))
            return false;
        file.write(bytes);
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    zip.close();
    return zip.getZipError() == 0;
}

// The number of meshes the mesh library reads from the file in this process; -1 when it reads
// none, its message then in `error`.
int meshesReadHere(const std::string& file, std::string& error)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file, 0);
    if (!scene) {
        error = importer.GetErrorString();
        return -1;
    }
    return static_cast<int>(scene->mNumMeshes);
}

TEST(ZipRoutingTest, everyZipFunctionBothLibrariesExportGoesToItsCallersCopy)
{
    const std::string minizip = loadedLibrary("libminizip.so");
    const std::string quazip = loadedLibrary("libquazip1-qt6.so");
    ASSERT_FALSE(minizip.empty());
    ASSERT_FALSE(quazip.empty());
    const std::set<std::string> ofMinizip = exportedFunctions(minizip);
    const std::set<std::string> ofQuazip = exportedFunctions(quazip);
    ASSERT_FALSE(ofMinizip.empty()) << "nm gave nothing for " << minizip;
    std::set<std::string> both;
    for (const std::string& function : ofMinizip)
        if (ofQuazip.count(function) > 0)
            both.insert(function);
    const std::vector<std::string>& routed = detail::routedZipFunctions();
    EXPECT_EQ(both, std::set<std::string>(routed.begin(), routed.end()));
    Dl_info program{};
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&loadedLibrary), &program), 0);
    for (const std::string& function : routed) {
        SCOPED_TRACE(function);
        // The libraries find this program's definition first.
        Dl_info found{};
        ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, function.c_str()), &found), 0);
        EXPECT_STREQ(found.dli_fname, program.dli_fname);
        const detail::ZipRoute route = detail::zipRoute(function);
        EXPECT_EQ(route.forMeshLibrary, "libminizip.so.1");
        EXPECT_EQ(route.forOthers, "libquazip1-qt6.so.1");
    }
    EXPECT_EQ(detail::zipRoute("inflate").forOthers, "");
}

// The zipped IFC reader opens its file by its path with unzOpen, which QuaZip's copy takes for a
// device: the program crashed at once, whatever the file held. With minizip's it says that the
// file is no archive.
TEST(ZipRoutingTest, theZippedIfcReaderOpensItsFileWithMinizip)
{
    TemporaryFolder dir;
    const std::string file = dir.write("model.ifczip", "not an archive");
    EXPECT_EXIT(
        {
            std::string error;
            const int meshes = meshesReadHere(file, error);
            std::cerr << meshes << " " << error << std::endl;
            std::exit(meshes < 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "-1 IFC: Could not open ifczip file for reading, unzip failed");
}

// Both libraries at work in one process, on each other's archives: the mesh library reads a 3MF
// archive, QuaZip reads it and writes its parts again, and the mesh library reads QuaZip's copy.
TEST(ZipRoutingTest, theMeshLibraryAndQuaZipReadEachOthersArchives)
{
    TemporaryFolder dir;
    const std::string written = dir / "written.3mf";
    {
        // The library's own writer: it writes the meshes of the root node's children only.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(dir.write("tetrahedron.stl", test::tetrahedronStl()), 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        Assimp::Exporter exporter;
        ASSERT_EQ(exporter.Export(scene, "3mf", written), aiReturn_SUCCESS) << exporter.GetErrorString();
    }
    std::string error;
    EXPECT_EQ(meshesReadHere(written, error), 1) << error;

    const std::map<std::string, QByteArray> entries = quazipEntries(written);
    ASSERT_EQ(entries.count("3D/3DModel.model"), 1u);
    EXPECT_FALSE(entries.at("3D/3DModel.model").isEmpty());
    const std::string copy = dir / "copy.3mf";
    ASSERT_TRUE(quazipWrite(copy, entries));
    EXPECT_EQ(quazipEntries(copy), entries);
    EXPECT_EQ(meshesReadHere(copy, error), 1) << error;
}

} // namespace
} // namespace rm

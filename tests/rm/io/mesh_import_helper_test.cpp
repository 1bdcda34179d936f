// Mesh files are imported in a helper process, since the readers crash, hang or take all memory
// on bad input; these are the reproducers of those faults (tests/rm/io/data and the crashing
// inputs of the shared test data) and the checks that nothing else changes.

#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"

#include "mesh_io_test_helpers.h"

#include "rm/util/helper_process.h"
#include "rm/util/sanitizer_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace rm {
namespace {

using test::TemporaryFolder;
namespace fs = std::filesystem;

std::string reproducer(const std::string& name)
{
    return std::string(RIGWRIGHT_SOURCE_DIR) + "/tests/rm/io/data/" + name;
}

// The message of the MeshLoadError that loading raises; "" when it loads.
std::string importError(const std::string& file, const MeshImportOptions& options = {})
{
    try {
        loadMesh(file, options);
    } catch (const MeshLoadError& error) {
        return error.what();
    }
    return {};
}

// The overrunning reader's reproducer: its write past the end of a heap block usually ends in a
// segmentation fault, and now and then sends the reader round in a loop instead. Either way the import
// must end as an error naming the file; a short deadline keeps the loop from taking a minute.
std::string overrunError(const std::string& file)
{
    MeshImportOptions options;
    options.deadline = std::chrono::seconds(10);
    return importError(file, options);
}

bool crashedOrStopped(const std::string& message)
{
    return message.find("crashed") != std::string::npos || message.find("took longer than") != std::string::npos;
}

MeshImportOptions inThisProcess()
{
    MeshImportOptions options;
    options.isolate = false;
    return options;
}

MeshImportOptions withMissingHelper()
{
    MeshImportOptions options;
    options.workerPath = "/nonexistent/rm_mesh_import_worker";
    return options;
}

void expectSameTexture(const std::optional<Texture>& a, const std::optional<Texture>& b)
{
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a)
        return;
    ASSERT_EQ(a->index(), b->index());
    if (const auto* file = std::get_if<TextureFile>(&*a)) {
        const auto& other = std::get<TextureFile>(*b);
        EXPECT_EQ(file->path, other.path);
        EXPECT_EQ(file->relativePath, other.relativePath);
        EXPECT_EQ(file->rootDirectory, other.rootDirectory);
    } else if (const auto* image = std::get_if<TextureImage>(&*a)) {
        EXPECT_EQ(image->texels, std::get<TextureImage>(*b).texels);
    } else {
        EXPECT_EQ(std::get<EncodedTexture>(*a).formatHint, std::get<EncodedTexture>(*b).formatHint);
        EXPECT_EQ(std::get<EncodedTexture>(*a).data, std::get<EncodedTexture>(*b).data);
    }
}

// Equal to the last bit.
void expectSameMesh(const Mesh& a, const Mesh& b)
{
    ASSERT_EQ(a.subMeshes.size(), b.subMeshes.size());
    for (std::size_t i = 0; i < a.subMeshes.size(); ++i) {
        const SubMesh& x = *a.subMeshes[i];
        const SubMesh& y = *b.subMeshes[i];
        EXPECT_EQ(x.vertices, y.vertices) << "sub-mesh " << i;
        EXPECT_EQ(x.normals, y.normals) << "sub-mesh " << i;
        EXPECT_EQ(x.textureCoordinates, y.textureCoordinates) << "sub-mesh " << i;
        EXPECT_EQ(x.vertexColors, y.vertexColors) << "sub-mesh " << i;
        EXPECT_EQ(x.triangles, y.triangles) << "sub-mesh " << i;
        EXPECT_EQ(x.materialIndex, y.materialIndex) << "sub-mesh " << i;
        EXPECT_EQ(x.edgeLengthLimit, y.edgeLengthLimit) << "sub-mesh " << i;
    }
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (std::size_t i = 0; i < a.materials.size(); ++i) {
        EXPECT_EQ(a.materials[i].name, b.materials[i].name);
        for (int c = 0; c < 2; ++c) {
            const MaterialChannel& x = a.materials[i].channels[c];
            const MaterialChannel& y = b.materials[i].channels[c];
            ASSERT_EQ(x.color.has_value(), y.color.has_value());
            if (x.color) {
                EXPECT_EQ(*x.color, *y.color);
            }
            expectSameTexture(x.texture, y.texture);
        }
    }
    EXPECT_EQ(a.filename(), b.filename());
    EXPECT_EQ(a.scale(), b.scale());
}

// A COLLADA file with two materials, a texture file, texture coordinates and
// vertex colours, and a mesh referenced by two nested, turned nodes.
const char* detailedDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_images><image id="wood"><init_from>textures/wood.png</init_from></image></library_images>
  <library_effects>
    <effect id="red-fx"><profile_COMMON>
      <newparam sid="s"><surface type="2D"><init_from>wood</init_from></surface></newparam>
      <newparam sid="t"><sampler2D><source>s</source></sampler2D></newparam>
      <technique sid="common"><phong><diffuse><texture texture="t" texcoord="uv"/></diffuse></phong></technique>
    </profile_COMMON></effect>
    <effect id="blue-fx"><profile_COMMON><technique sid="common"><phong><diffuse><color>0 0 1 0.5</color></diffuse></phong></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials>
    <material id="red" name="red"><instance_effect url="#red-fx"/></material>
    <material id="blue" name="blue"><instance_effect url="#blue-fx"/></material>
  </library_materials>
  <library_geometries>
    <geometry id="quad"><mesh>
      <source id="pos"><float_array id="pos-a" count="12">0 0 0 1 0 0 1 1 0.1 0 1 0</float_array>
        <technique_common><accessor source="#pos-a" count="4" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
      <source id="tex"><float_array id="tex-a" count="8">0 0 1 0 1 1 0 1</float_array>
        <technique_common><accessor source="#tex-a" count="4" stride="2"><param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
      <source id="col"><float_array id="col-a" count="16">1 0 0 1 0 1 0 1 0 0 1 1 0.5 0.5 0.5 0.25</float_array>
        <technique_common><accessor source="#col-a" count="4" stride="4"><param name="R" type="float"/><param name="G" type="float"/><param name="B" type="float"/><param name="A" type="float"/></accessor></technique_common></source>
      <vertices id="vtx"><input semantic="POSITION" source="#pos"/></vertices>
      <polylist material="m" count="1"><input semantic="VERTEX" source="#vtx" offset="0"/><input semantic="TEXCOORD" source="#tex" offset="0" set="0"/><input semantic="COLOR" source="#col" offset="0"/><vcount>4</vcount><p>0 1 2 3</p></polylist>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="a"><translate>0 0 1</translate><rotate>1 0 0 30</rotate>
        <instance_geometry url="#quad"><bind_material><technique_common><instance_material symbol="m" target="#red"><bind_vertex_input semantic="uv" input_semantic="TEXCOORD" input_set="0"/></instance_material></technique_common></bind_material></instance_geometry>
        <node id="b"><scale>2 1 1</scale><rotate>0 0 1 90</rotate><translate>2 0 0</translate>
          <instance_geometry url="#quad"><bind_material><technique_common><instance_material symbol="m" target="#blue"/></technique_common></bind_material></instance_geometry>
        </node>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// Before, the reader's segmentation fault took the whole program down.
TEST(MeshImportHelperTest, aReaderThatCrashesBecomesAnErrorNamingTheFile)
{
    TemporaryFolder dir;
    const std::string named = reproducer("segfaulting_header.ply");
    // Without a known extension the library goes by the content, and finds PLY.
    const std::string unnamed = dir.write("scan", test::readFile(named));
    for (const std::string& file : {named, unnamed}) {
        const std::string message = overrunError(file);
        EXPECT_NE(message.find(file), std::string::npos) << message;
#ifdef RM_ADDRESS_SANITIZER
        // The sanitizer's allocator may notice the overrun first and end the helper.
        EXPECT_TRUE(crashedOrStopped(message) || message.find("ended unexpectedly") != std::string::npos) << message;
#else
        EXPECT_TRUE(crashedOrStopped(message)) << message;
#endif
        // The reader writes the second vertex list over the first one's end, which ends in
        // whichever fatal signal the heap's state gives: any of them proves the point.
        if (message.find("crashed") != std::string::npos) {
            EXPECT_EQ(message.rfind("Could not read mesh " + file + ": the reader crashed (signal ", 0), 0u) << message;
        }
    }
}

// An import in a helper that has read nothing before, and in one that has just read a sound file.
// Helpers are kept for requests with their memory limit: one no other request has asks for a new
// helper.
template <typename Check>
void inAFreshAndAReusedHelper(const std::string& sound, std::chrono::milliseconds deadline, const Check& check)
{
    static std::size_t unusedLimit = (std::size_t(2) << 30) + (std::size_t(1) << 20);
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "in a reused helper" : "in a fresh helper");
        MeshImportOptions options;
        options.deadline = deadline;
        options.memoryLimit = reused ? std::size_t(2) << 30 : unusedLimit;
        unusedLimit += 4096;
        if (reused) {
            ASSERT_EQ(loadMesh(sound, options)->triangleCount(), 4u);
        }
        check(options);
    }
}

// Files found by fuzzing the other formats' readers, every file of the shared folder of them: each
// ends as an error naming the file within the deadline, and this process goes on, in a helper that
// has read nothing before and in one that has just read a sound file. Before, the OFF file ended it
// at once (SIGSEGV), the first SMD file too (the library's assertion aborts), and the second SMD
// file never returned. A file added to the folder fails here until its ending is listed.
TEST(MeshImportHelperTest, theOtherFormatsCrashersEndAsErrors)
{
    TemporaryFolder dir;
    const std::string sound = dir.write("sound.stl", test::tetrahedronStl());
    const std::string crashers = std::string(RIGWRIGHT_TESTDATA_DIR) + "/crashers/mesh/";
    struct Case
    {
        std::string file;
        const char* ending;
    };
    const std::vector<Case> endings{{"assimp-off-segv-in-process.off", "the reader crashed (signal "},
                                    {"assimp-smd-findinvaliddata-assert-in-process.smd", "the reader crashed (signal "},
                                    {"assimp-smd-nodes-hang-in-process.smd", "took longer than 3 s"}};
    std::vector<Case> cases;
    for (const fs::directory_entry& entry : fs::directory_iterator(crashers)) {
        const std::string name = entry.path().filename().string();
        const auto listed = std::find_if(endings.begin(), endings.end(), [&](const Case& c) { return c.file == name; });
        if (listed == endings.end())
            ADD_FAILURE() << "no ending is listed for " << name;
        else
            cases.push_back(*listed);
    }
    EXPECT_EQ(cases.size(), endings.size());
    for (const Case& c : cases) {
        const std::string file = crashers + c.file;
        SCOPED_TRACE(file);
        inAFreshAndAReusedHelper(sound, std::chrono::seconds(3), [&](const MeshImportOptions& options) {
            const auto start = std::chrono::steady_clock::now();
            const std::string message = importError(file, options);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_NE(message.find(file), std::string::npos) << message;
            EXPECT_NE(message.find(c.ending), std::string::npos) << message;
            EXPECT_LT(took, std::chrono::seconds(20));
        });
    }
}

// Before, the 73-byte file kept the reader busy for minutes.
TEST(MeshImportHelperTest, aReaderThatHangsIsStoppedAtTheDeadline)
{
    const std::string file = reproducer("hanging_73_bytes.ply");
    ASSERT_EQ(fs::file_size(file), 73u);
    MeshImportOptions options;
    options.deadline = std::chrono::milliseconds(1500);
    const auto start = std::chrono::steady_clock::now();
    const std::string message = importError(file, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(message, "Importing '" + file + "' took longer than 1.5 s; the import was stopped");
    EXPECT_LT(took, std::chrono::seconds(20));
}

// Every helper the pool may have is held by answers not yet released: the import waits for a free
// one no longer than its deadline and says so with the file's name.
TEST(MeshImportHelperTest, anImportFindingEveryHelperHeldStopsAtTheDeadline)
{
    std::vector<HelperAnswer> held;
    HelperLimits limits;
    limits.deadline = std::chrono::seconds(20);
    // The import program refuses a request it does not understand, and its failed answer holds it.
    for (std::size_t i = 0; i < helperPoolCapacity(); ++i)
        held.push_back(callHelper(RM_MESH_IMPORT_WORKER, "not a request", limits));

    const std::string file = reproducer("hanging_73_bytes.ply");
    MeshImportOptions options;
    options.deadline = std::chrono::milliseconds(300);
    std::future<std::string> message = std::async(std::launch::async, [&] { return importError(file, options); });
    const bool ended = message.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.clear();
    ASSERT_TRUE(ended) << "still waiting for a free helper after 10 s";
    EXPECT_EQ(message.get(),
              "Importing '" + file + "' waited longer than 0.3 s for a free helper; the import was stopped");
}

// A caller that gives up (the user's Cancel) stops the helper long before the deadline would,
// whether the flag is set while the reader hangs or before the import begins.
TEST(MeshImportHelperTest, aCancelledImportStopsItsHelper)
{
    const std::string file =
        std::string(RIGWRIGHT_TESTDATA_DIR) + "/crashers/mesh/assimp-smd-nodes-hang-in-process.smd";
    for (const bool early : {false, true}) {
        std::atomic<bool> cancelled{early};
        MeshImportOptions options;
        options.deadline = std::chrono::minutes(10);
        options.cancelled = &cancelled;
        std::thread canceller([&cancelled] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancelled = true;
        });
        EXPECT_EQ(importError(file, options), "Importing '" + file + "' was cancelled");
        canceller.join();
    }
    // The pool's next request gets a helper that answers.
    EXPECT_EQ(importError(reproducer("hanging_73_bytes.ply"),
                          [] {
                              MeshImportOptions options;
                              options.deadline = std::chrono::milliseconds(800);
                              return options;
                          }()),
              "Importing '" + reproducer("hanging_73_bytes.ply") + "' took longer than 0.8 s; the import was stopped");
}

// Before, the primitive list grew until the machine ran out of memory.
TEST(MeshImportHelperTest, aReaderThatTakesAllMemoryIsStoppedAtTheLimit)
{
    const std::string file = reproducer("exploding_primitives.dae");
    MeshImportOptions options;
    options.memoryLimit = std::size_t(256) << 20;
    EXPECT_EQ(importError(file, options),
              "Importing '" + file + "' needed more than 256 MB of memory; the import was stopped");
}

TEST(MeshImportHelperTest, defaultsAreTwoGigabytesAndOneMinute)
{
    const MeshImportOptions options;
    EXPECT_EQ(options.memoryLimit, std::size_t(2) << 30);
    EXPECT_EQ(options.deadline, std::chrono::seconds(60));
    EXPECT_TRUE(options.isolate);
    EXPECT_TRUE(options.workerPath.empty());
}

// The helper reads what this process reads, to the last bit: geometry,
// normals, texture coordinates, colours, materials with colours and texture
// files, instanced and scaled nodes; and the library's own error texts.
TEST(MeshImportHelperTest, theHelperGivesWhatThisProcessReads)
{
    TemporaryFolder dir;
    const std::vector<std::string> files = {
        dir.write("cell/detailed.dae", detailedDae),
        test::pandaMesh("visual", "link0.dae"),
        test::pandaMesh("visual", "hand.dae"),
        dir.write("square.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                                "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
                                "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                                "0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 9 9 9\n4 0 1 2 3\n"),
        dir.write("lines.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                               "property float z\nelement edge 1\nproperty int vertex1\nproperty int vertex2\n"
                               "end_header\n0 0 0\n1 0 0\n0 1\n"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::unique_ptr<Mesh> helped = loadMesh(file);
        const std::unique_ptr<Mesh> here = loadMesh(file, inThisProcess());
        expectSameMesh(*helped, *here);
    }
    const std::unique_ptr<Mesh> detailed = loadMesh(files[0]);
    ASSERT_EQ(detailed->subMeshes.size(), 2u);
    EXPECT_EQ(detailed->subMeshes[0]->textureCoordinates.cols(), 4);
    EXPECT_EQ(detailed->subMeshes[0]->vertexColors.size(), 4u);
    ASSERT_EQ(detailed->materials.size(), 2u);
    const auto red = std::find_if(detailed->materials.begin(), detailed->materials.end(),
                                  [](const Material& material) { return material.name == "red"; });
    ASSERT_NE(red, detailed->materials.end());
    ASSERT_TRUE(red->channels[0].texture);
    EXPECT_EQ(std::get<TextureFile>(*red->channels[0].texture).path, (dir.path() / "cell/textures/wood.png").string());

    // Relative names resolve against the caller's working directory.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const std::unique_ptr<Mesh> relative = loadMesh("cell/detailed.dae");
    fs::current_path(previous);
    expectSameMesh(*relative, *detailed);

    for (const std::string& broken :
         {dir / "missing.dae", dir.write("broken.dae", "<COLLADA><library_geometries>"),
          dir.write("faces.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                                 "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n")}) {
        const std::string message = importError(broken);
        EXPECT_FALSE(message.empty()) << broken;
        EXPECT_EQ(message, importError(broken, inThisProcess()));
    }
}

TEST(MeshImportHelperTest, aHelperThatFailedIsReplacedForTheNextFile)
{
    const std::string sound = test::pandaMesh("visual", "finger.dae");
    const std::size_t triangles = loadMesh(sound)->triangleCount();
    // The deadline ends the hanging file; a sound file needs longer than that under a
    // sanitizer on a busy machine, so it is read with the default one.
    MeshImportOptions quick;
    quick.deadline = std::chrono::milliseconds(500);
    EXPECT_NE(overrunError(reproducer("segfaulting_header.ply")), "");
    EXPECT_EQ(loadMesh(sound)->triangleCount(), triangles);
    EXPECT_NE(importError(reproducer("hanging_73_bytes.ply"), quick), "");
    EXPECT_EQ(loadMesh(sound)->triangleCount(), triangles);
}

// Every format's reader can fail on a bad file, so every file goes to the helper, whatever its
// name; only files this process wrote itself, unchanged since, are read here: a helper program
// that does not exist is never asked for them.
TEST(MeshImportHelperTest, everyFileButTheOnesWrittenHereGoesToTheHelper)
{
    TemporaryFolder dir;
    const MeshImportOptions missing = withMissingHelper();
    const std::string expected = "Could not start the mesh import helper '/nonexistent/rm_mesh_import_worker' for '";
    for (const std::string& file :
         {dir.write("part.obj", test::triangleObj), dir.write("PART.STL", test::tetrahedronStl()),
          dir.write("copy.dae", test::readFile(test::pandaMesh("visual", "finger.dae"))), dir.write("a.PLY", ""),
          dir.write("a.off", ""), dir.write("a.smd", ""), dir.write("no-extension", ""),
          dir.write("unknown.xyz123", "")}) {
        const std::string message = importError(file, missing);
        EXPECT_EQ(message.rfind(expected + file + "': ", 0), 0u) << message;
    }

    // Written here and unchanged: read here. Changed afterwards: the helper again.
    const std::unique_ptr<Mesh> finger = loadMesh(test::pandaMesh("visual", "finger.dae"));
    for (const char* name : {"written.dae", "written.stl", "written.obj"}) {
        const std::string written = dir / name;
        std::string error;
        ASSERT_TRUE(saveMesh(*finger, written, error)) << error;
        const std::unique_ptr<Mesh> back = loadMesh(written, missing);
        EXPECT_EQ(back->triangleCount(), finger->triangleCount()) << name;
    }
    fs::copy_file(dir / "copy.dae", dir / "written.dae", fs::copy_options::overwrite_existing);
    EXPECT_EQ(importError(dir / "written.dae", missing).rfind(expected, 0), 0u);
}

// The mesh library's readers of zipped formats end the process on some damaged archives (their
// assertions abort): such files are read in a helper even when written here, and a read in this
// process refuses them by their name, whatever they hold, or by what they hold (below).
TEST(MeshImportHelperTest, archivesAreReadOnlyInAHelper)
{
    TemporaryFolder dir;
    const std::unique_ptr<Mesh> finger = loadMesh(test::pandaMesh("visual", "finger.dae"));
    const std::string written = dir / "written.3mf";
    std::string error;
    ASSERT_TRUE(saveMesh(*finger, written, error)) << error;
    EXPECT_EQ(importError(written, withMissingHelper())
                  .rfind("Could not start the mesh import helper '/nonexistent/rm_mesh_import_worker' for '", 0),
              0u);

    for (const std::string& file : {written, dir.write("model.ifczip", "PK"), dir.write("MODEL.IFCZIP", ""),
                                    dir.write("scene.zae", ""), dir.write("maps.pk3", ""), dir.write("a.3MF", "")}) {
        EXPECT_EQ(importError(file, inThisProcess()),
                  "The mesh file " + file + " is an archive, which is read only in a helper process");
    }
    // Names that only contain those of archives are read as what they are.
    for (const std::string& file :
         {dir.write("ifczip.stl", test::tetrahedronStl()), dir.write("pk3.d/part.stl", test::tetrahedronStl())})
        EXPECT_EQ(importError(file, inThisProcess()), "") << file;
}

// A 3MF archive whose model part is not where its relationships say aborts the mesh library's
// 3MF reader, which its zip-reading readers reach for a file of any name: one named ".xml" (which
// COLLADA's reader opens as an archive), ".zip" or "x.zae." (extensions no zip reader claims, or
// none at all), or an archive with other data before it; the Quake 3 reader takes one named
// ".bsp" for a pack of maps. Each is known for an archive by what it holds: refused in this
// process, even when written here, and read in a helper, where the abort ends as an error that
// names the file (the pack holds no map: nothing to show).
TEST(MeshImportHelperTest, damagedArchivesOfAnyNameEndAsErrorsHereAndInAHelper)
{
    TemporaryFolder dir;
    const std::unique_ptr<Mesh> finger = loadMesh(test::pandaMesh("visual", "finger.dae"));
    const std::string written = dir / "written.3mf";
    std::string error;
    ASSERT_TRUE(saveMesh(*finger, written, error)) << error;
    std::string damaged;
    {
        std::ifstream in(written, std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t renamed = 0;
    for (auto at = damaged.find("3DModel.model"); at != std::string::npos; at = damaged.find("3DModel.model", at)) {
        damaged[at + 12] = 'X';
        ++renamed;
    }
    ASSERT_EQ(renamed, 2u) << "the model part's name, in its local header and in the directory";

    struct Case
    {
        std::string name;
        std::string content;
        bool aborts;
    };
    const std::vector<Case> cases{
        {"damaged.xml", damaged, true},
        {"damaged.zip", damaged, true},
        {"damaged.zae.", damaged, true},
        {"damaged", damaged, true},
        {"prefixed.dat", std::string(5000, 'x') + damaged, true},
        {"damaged.bsp", damaged, false},
    };
    for (const Case& c : cases) {
        const std::string file = dir.write(c.name, c.content);
        SCOPED_TRACE(file);
        EXPECT_EQ(importError(file, inThisProcess()),
                  "The mesh file " + file + " is an archive, which is read only in a helper process");
        MeshImportOptions options;
        options.deadline = std::chrono::seconds(20);
        if (c.aborts) {
            const std::string message = importError(file, options);
            EXPECT_EQ(message.rfind("Could not read mesh " + file + ": the reader crashed (signal ", 0), 0u) << message;
        } else {
            EXPECT_EQ(loadMesh(file, options)->triangleCount(), 0u);
        }
    }
}

// Where an entry of a zip archive stands: its local header and its directory record.
struct ZipEntryHeaders
{
    std::size_t local = 0;
    std::size_t central = 0;
    std::size_t dataBegin = 0;
    std::size_t dataSize = 0;
};

std::uint32_t zipField(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

void setZipField(std::string& bytes, std::size_t at, int size, std::uint32_t value)
{
    for (int i = 0; i < size; ++i, value >>= 8)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value & 0xff);
}

// The headers of the entry named `name`, found through the archive's directory.
ZipEntryHeaders zipEntry(const std::string& archive, const std::string& name)
{
    const std::size_t end = archive.rfind(std::string("PK\5\6", 4));
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos)
        return {};
    const std::uint32_t count = zipField(archive, end + 10, 2);
    std::size_t record = zipField(archive, end + 16, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t nameSize = zipField(archive, record + 28, 2);
        const std::size_t next =
            record + 46 + nameSize + zipField(archive, record + 30, 2) + zipField(archive, record + 32, 2);
        if (archive.compare(record + 46, nameSize, name) == 0) {
            ZipEntryHeaders entry;
            entry.central = record;
            entry.local = zipField(archive, record + 42, 4);
            entry.dataBegin =
                entry.local + 30 + zipField(archive, entry.local + 26, 2) + zipField(archive, entry.local + 28, 2);
            entry.dataSize = zipField(archive, record + 20, 4);
            return entry;
        }
        record = next;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// A 3MF archive as the mesh library writes it, and its model part.
std::string written3mf(const TemporaryFolder& dir)
{
    const std::unique_ptr<Mesh> finger = loadMesh(test::pandaMesh("visual", "finger.dae"));
    const std::string written = dir / "sound.3mf";
    std::string error;
    EXPECT_TRUE(saveMesh(*finger, written, error)) << error;
    return test::readFile(written);
}
const char* const modelPart = "3D/3DModel.model";

// One byte changed in the model part of a 3MF archive made the mesh library's zip reader fail that
// part's checksum, and its assertion on that ended the helper ("the reader crashed (signal 6)").
// The readers of archives meet such an archive whatever its name: by the name of a format read out
// of archives (3MF, zipped COLLADA and IFC, Quake 3 packs and their maps), by COLLADA's names, whose
// reader opens every file as an archive first, and by what it holds under any other name. Each is
// now found damaged before the readers open it.
TEST(MeshImportHelperTest, anArchiveWithADamagedEntryIsNamedDamagedUnderEveryName)
{
    TemporaryFolder dir;
    const std::string sound = dir.write("sound.stl", test::tetrahedronStl());
    const std::string archive = written3mf(dir);
    const ZipEntryHeaders model = zipEntry(archive, modelPart);
    ASSERT_GT(model.dataSize, 2u);
    std::string damaged = archive;
    damaged[model.dataBegin + model.dataSize / 2] ^= 0x20;

    for (const char* name : {"damaged.3mf", "DAMAGED.3MF", "damaged.zae", "damaged.dae", "damaged.xml", "damaged.pk3",
                             "damaged.bsp", "damaged.ifczip", "damaged.zip", "damaged.stl", "damaged.dat", "damaged"}) {
        const std::string file = dir.write(name, damaged);
        SCOPED_TRACE(file);
        inAFreshAndAReusedHelper(sound, std::chrono::seconds(20), [&](const MeshImportOptions& options) {
            EXPECT_EQ(importError(file, options),
                      "The archive " + file + " is damaged: entry " + modelPart + " fails its checksum");
        });
    }
    // The archive as it was written reads.
    const std::string intact = dir.write("intact.3mf", archive);
    inAFreshAndAReusedHelper(sound, std::chrono::seconds(20), [&](const MeshImportOptions& options) {
        EXPECT_GT(loadMesh(intact, options)->triangleCount(), 0u);
    });
}

// The ways an entry can disagree with its checksum and sizes: data that does not give the checksum
// its headers hold, a checksum or a size that both headers hold wrong, a directory that says other
// than the entry's own header. Each is found before the readers see it, whatever they would have
// made of it (an assertion, a part missing, nothing at all).
TEST(MeshImportHelperTest, everyWayAnEntryFailsItsChecksumOrSizeIsFound)
{
    TemporaryFolder dir;
    const std::string sound = dir.write("sound.stl", test::tetrahedronStl());
    const std::string archive = written3mf(dir);
    const ZipEntryHeaders model = zipEntry(archive, modelPart);
    // A data descriptor after the data would hold what the local header then leaves out.
    ASSERT_EQ(zipField(archive, model.local + 6, 2) & 8, 0u) << "the model part's local header holds its sizes";
    const auto inBothHeaders = [&](std::size_t localAt, std::size_t centralAt, std::int64_t change) {
        std::string bytes = archive;
        setZipField(bytes, model.local + localAt, 4,
                    static_cast<std::uint32_t>(zipField(bytes, model.local + localAt, 4) + change));
        setZipField(bytes, model.central + centralAt, 4,
                    static_cast<std::uint32_t>(zipField(bytes, model.central + centralAt, 4) + change));
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string early = archive;
    early[model.dataBegin + model.dataSize / 3] ^= 0x01;
    std::string directoryOnly = archive;
    setZipField(directoryOnly, model.central + 16, 4, zipField(archive, model.central + 16, 4) ^ 0x100);
    std::string emptied = archive;
    setZipField(emptied, model.local + 22, 4, 0);
    setZipField(emptied, model.central + 24, 4, 0);
    const std::vector<Case> cases{
        {"data-byte.3mf", early},
        {"checksum.3mf", inBothHeaders(14, 16, 1)},
        {"size-short.3mf", inBothHeaders(22, 24, -1)},
        {"size-long.3mf", inBothHeaders(22, 24, 1)},
        {"compressed-size-short.3mf", inBothHeaders(18, 20, -static_cast<std::int64_t>(model.dataSize / 2))},
        {"size-zero.3mf", emptied},
        {"directory-checksum.3mf", directoryOnly},
    };
    for (const Case& c : cases) {
        const std::string file = dir.write(c.name, c.bytes);
        SCOPED_TRACE(file);
        inAFreshAndAReusedHelper(sound, std::chrono::seconds(20), [&](const MeshImportOptions& options) {
            EXPECT_EQ(importError(file, options),
                      "The archive " + file + " is damaged: entry " + modelPart + " fails its checksum");
        });
    }
}

// The zipped IFC reader takes the first entry of the archive, and when that is no IFC file it looks
// at it again for ever: such an archive kept a helper busy until the deadline. It is refused at
// once; one whose first entry is an IFC file goes on to the reader, which says what it finds.
TEST(MeshImportHelperTest, aZippedIfcFileWhoseFirstEntryIsNoIfcFileIsRefused)
{
    TemporaryFolder dir;
    const std::string archive = written3mf(dir);
    const std::size_t end = archive.rfind(std::string("PK\5\6", 4));
    ASSERT_NE(end, std::string::npos);
    const std::size_t firstRecord = zipField(archive, end + 16, 4);
    const std::string firstName = archive.substr(firstRecord + 46, zipField(archive, firstRecord + 28, 2));
    ASSERT_GE(firstName.size(), 5u);
    ASSERT_NE(firstName.substr(firstName.size() - 4), ".ifc");

    MeshImportOptions options;
    options.deadline = std::chrono::seconds(20);
    for (const char* name : {"model.ifczip", "MODEL.IfcZip"}) {
        const std::string file = dir.write(name, archive);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(importError(file, options),
                  "The archive " + file + " cannot be read: its first entry, " + firstName + ", is not an IFC file");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }

    // The same entry named as an IFC file, in its local header and in the directory.
    std::string renamed = archive;
    const ZipEntryHeaders first = zipEntry(archive, firstName);
    for (const std::size_t name : {first.local + 30, first.central + 46})
        renamed.replace(name + firstName.size() - 4, 4, ".ifc");
    const std::string file = dir.write("renamed.ifczip", renamed);
    const std::string message = importError(file, options);
    EXPECT_NE(message, "");
    EXPECT_EQ(message.find("The archive "), std::string::npos) << message;
    EXPECT_EQ(message.find("took longer than"), std::string::npos) << message;
}

TEST(MeshImportHelperTest, theHelperProgramIsFoundThroughTheEnvironmentOrBesideTheProgram)
{
    const std::string file = test::pandaMesh("visual", "finger.dae");
    ASSERT_EQ(::setenv("RIGWRIGHT_MESH_IMPORT_WORKER", "/nonexistent/from-environment", 1), 0);
    const std::string message = importError(file);
    ::unsetenv("RIGWRIGHT_MESH_IMPORT_WORKER");
    EXPECT_NE(message.find("'/nonexistent/from-environment'"), std::string::npos) << message;
    // Without either, the helper of this build is found.
    EXPECT_EQ(importError(file), "");
}

TEST(MeshImportHelperTest, importsFromSeveralThreadsConcurrently)
{
    const std::vector<std::string> files = {test::pandaMesh("visual", "finger.dae"),
                                            test::pandaMesh("visual", "hand.dae"),
                                            test::pandaMesh("visual", "link7.dae")};
    std::vector<std::uint64_t> expected;
    for (const std::string& file : files)
        expected.push_back(loadMesh(file, inThisProcess())->triangleCount());

    constexpr int threadCount = 4;
    std::vector<std::vector<std::uint64_t>> counts(threadCount);
    std::vector<std::string> errors(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int round = 0; round < 2; ++round)
                    for (const std::string& file : files)
                        counts[t].push_back(loadMesh(file)->triangleCount());
                // One crash among the others harms nobody else.
                if (t == 0)
                    errors[t] = overrunError(reproducer("segfaulting_header.ply"));
            } catch (const std::exception& error) {
                errors[t] = std::string("unexpected: ") + error.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t) {
        ASSERT_EQ(counts[t].size(), 2 * files.size()) << errors[t];
        for (std::size_t i = 0; i < counts[t].size(); ++i)
            EXPECT_EQ(counts[t][i], expected[i % files.size()]);
    }
    EXPECT_TRUE(errors[0].rfind("The mesh importer ", 0) == 0 || crashedOrStopped(errors[0])) << errors[0];
}

// The URDF reader hands its caller's limits to every mesh it loads.
TEST(MeshImportHelperTest, urdfMeshesAreImportedWithTheCallersLimits)
{
    TemporaryFolder dir;
    const std::string urdf = dir.write(
        "robot.urdf", "<robot name=\"r\"><link name=\"a\"><collision><geometry><mesh filename=\""
                          + reproducer("hanging_73_bytes.ply") + "\"/></geometry></collision></link></robot>");
    UrdfOptions options;
    options.meshImport.deadline = std::chrono::milliseconds(800);
    try {
        loadUrdf(urdf, options);
        FAIL() << "no error";
    } catch (const UrdfLoadError& error) {
        EXPECT_EQ(std::string(error.what()), "Error loading '" + reproducer("hanging_73_bytes.ply") + "': Importing '"
                                                 + reproducer("hanging_73_bytes.ply")
                                                 + "' took longer than 0.8 s; the import was stopped");
    }
}

} // namespace
} // namespace rm

/*
 * Saves cells into a temporary folder and opens them again, checking that the world survives and
 * which files a save leaves behind. The tests build a Project from a robot description, hand it to
 * a ModelSerialiser bound to a folder, and compare the result through a second serialiser, so that
 * what is read comes from disk and not from the saver's memory. Several tests save more than once
 * with one serialiser, because what it remembers of its last load or save decides which files are
 * written or removed. The rest cover an interrupted save, signing, derived collision pairs,
 * unreadable model files and the choice of mesh format.
 */
#include "persistence/model_serialiser.h"

#include "editor/support/isolated_settings.h"
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"
#include "support/rsa_test_keys.h"
#include "cell/mesh_resources.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "rm/geometry/mesh.h"
#include "rm/io/mesh_export.h"

#include "editor/support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;
using testing::descriptionOptions;

// The full text of the warning a save leaves when its signing key source returns no key. It is
// compared whole, so it has to change together with the serialiser's wording.
const std::string unsignedWarning = "No cell signing certificate has been specified, so the cell was not signed. "
                                    "Specify a certificate in Preferences > Integrator.";

// Members are initialised in the order they are declared, so the Qt application exists before the
// settings and the folder. Each test gets its own fixture object, hence its own empty work_, which
// is deleted with all it holds when the test ends.
class ModelSerialiserTest : public ::testing::Test
{
protected:
    // Builds the world under ROS conventions with a scale of 1000, then replaces the description's
    // mesh names by assigned ones. A test that needs the description's own names, or another
    // convention, has to build its project itself.
    std::unique_ptr<Project> project(const std::string& urdf, const std::string& srdf) const
    {
        auto project = std::make_unique<Project>("cell");
        project->setWorld(testing::loadWorld(urdf, srdf, descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
        // As an imported description gets them: the names its meshes are saved under.
        assignMeshFilenames(*project->world());
        return project;
    }

    // Just the path: the fixture does not create the folder, so a first save starts without one.
    std::string cell() const { return work_.filePath(QStringLiteral("cell")).toStdString(); }
    // Puts the text into work_ and returns its full path. Files written this way lie side by side,
    // which lets a URDF name a mesh by its bare file name; an existing file of that name is
    // replaced.
    std::string writeFile(const char* name, const char* text) const
    {
        const QString path = work_.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The QFile goes out of scope on return, which flushes and closes it before the caller
        // reads the path.
        return path.toStdString();
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
};

TEST_F(ModelSerialiserTest, thePandaRoundTripsThroughADirectoryIntoAnEqualWorld)
{
    const auto panda = project(testing::pandaUrdf, testing::pandaSrdf);
    ModelSerialiser saver(cell());
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*panda);
    EXPECT_EQ(saver.warnings(), std::vector<std::string>{unsignedWarning});

    // A finished save must leave meshes in place but neither its lock nor a working folder. The
    // filter asks for hidden entries explicitly, since QDir leaves names with a leading dot out
    // otherwise.
    QStringList meshes = QDir(QString::fromStdString(cell() + "/meshes/visual")).entryList(QDir::Files);
    EXPECT_FALSE(meshes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(cell() + "/saving.lock")));
    EXPECT_TRUE(QDir(QString::fromStdString(cell()))
                    .entryList(QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral(".saving"))
                    .isEmpty());

    // The trailing slash is deliberate: the serialiser's own name then becomes ".", and the
    // project must still get "cell" from the saved model record rather than from the path.
    ModelSerialiser loader(cell() + "/");
    const std::unique_ptr<Project> loaded = Project::load(loader);
    EXPECT_EQ(loader.name(), ".");
    testing::expectSameWorld(*panda->world(), *loaded->world(), 1e-3);
    EXPECT_EQ(loaded->model()->properties.name, "cell");

    // Saved again by the serialiser it came from: the same files, none lost as stale.
    const auto files = editor::testing::filesWithBytes(QString::fromStdString(cell()));
    loader.setSigningKeySource([] { return std::nullopt; });
    loader.save(*loaded);
    // Comparing the count is enough to notice a mesh dropped as stale; that the contents still
    // hold is checked by the load that follows.
    EXPECT_EQ(editor::testing::filesWithBytes(QString::fromStdString(cell())).size(), files.size());
    ModelSerialiser again(cell());
    testing::expectSameWorld(*panda->world(), *Project::load(again)->world(), 1e-3);
}

// The first save of a cell built from a description exports every mesh:
// at once on the pool's threads, with the bytes of exports one after the
// other. Two projects, both alive, so that neither save finds the other's
// files to copy.
TEST_F(ModelSerialiserTest, aFirstSaveExportingOnSeveralThreadsWritesTheBytesOfASerialSave)
{
    const auto parallel = testing::pandaCell();
    const auto serial = testing::pandaCell();
    // One model record for both ("model.json" holds the cell's own identity).
    serial->model()->properties = parallel->model()->properties;
    // Saves into a folder of its own under work_ and returns the files found there by relative
    // name with their bytes, so the two results can be compared key by key.
    const auto save = [&](Project& project, const char* name, bool parallelExport) {
        SaveOptions options;
        options.parallelMeshExport = parallelExport;
        const std::string folder = work_.filePath(QString::fromLatin1(name)).toStdString();
        ModelSerialiser serialiser(folder, options);
        serialiser.save(project);
        return editor::testing::filesWithBytes(QString::fromStdString(folder));
    };
    const auto one = save(*serial, "serial", false);
    const auto several = save(*parallel, "parallel", true);
    const auto meshFiles = std::count_if(
        one.begin(), one.end(), [](const auto& file) { return file.first.startsWith(QStringLiteral("meshes/")); });
    // Guards against an empty comparison: with few or no meshes the parallel export would have
    // next to nothing to do at once.
    EXPECT_GT(meshFiles, 10);
    // Equal sizes, together with each serial name being found in the parallel result below, mean
    // that both folders hold the same set of names.
    EXPECT_EQ(several.size(), one.size());
    for (const auto& [name, bytes] : one) {
        const auto other = several.find(name);
        ASSERT_NE(other, several.end()) << name.toStdString();
        // Compared inside EXPECT_TRUE so that a mismatch reports the file's name and does not
        // print the bytes of both files.
        EXPECT_TRUE(other->second == bytes) << name.toStdString() << " differs";
    }
}

// A world built from a description keeps the description's mesh names (".dae", ".stl")
// until the editor renames them: a save exports every mesh under its format's extension,
// so the cell opens again.
TEST_F(ModelSerialiserTest, meshesNamedByTheirDescriptionReopenAfterASave)
{
    // Built without the fixture's project(), which would rename the meshes and take away the case
    // under test.
    auto ur5 = std::make_unique<Project>("ur5");
    ur5->setWorld(testing::loadWorld(testing::ur5Urdf, testing::ur5Srdf,
                                     descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
    const std::vector<std::string> names = meshFilenames(ur5->world());
    // Makes sure the premise holds before saving. The length check comes first because size() - 4
    // would wrap around for a shorter name: "a.dae" is looked at, "abc" is not.
    ASSERT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".dae") == 0;
    }));
    ModelSerialiser saver(cell());
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*ur5);
    int meshFiles = 0;
    // Searches for the description's extensions as well as the saved one, so a file left under
    // ".dae" or ".stl" fails the test instead of being overlooked.
    QDirIterator it(QString::fromStdString(cell()),
                    {QStringLiteral("*.dae"), QStringLiteral("*.stl"), QStringLiteral("*.glb")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_TRUE(path.endsWith(QStringLiteral(".glb"))) << path.toStdString();
        ++meshFiles;
    }
    EXPECT_GT(meshFiles, 0);

    ModelSerialiser loader(cell());
    const std::unique_ptr<Project> loaded = Project::load(loader);
    testing::expectSameWorld(*ur5->world(), *loaded->world(), 1e-3);
}

// The hook runs once a file is written, and throwing from it stands in for the process dying
// there. By then the new model.urdf exists somewhere, so the old cell can only stay intact if the
// new files are not written over it directly.
TEST_F(ModelSerialiserTest, aSaveKilledMidwayLeavesThePreviousCellAsItWas)
{
    const auto panda = project(testing::pandaUrdf, testing::pandaSrdf);
    ModelSerialiser serialiser(cell());
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(*panda);
    const auto before = editor::testing::filesWithBytes(QString::fromStdString(cell()));

    const auto ur5 = project(testing::ur5Urdf, testing::ur5Srdf);
    serialiser.setFileWrittenHook([](const std::string& file) {
        if (file == "model.urdf")
            throw std::runtime_error("killed after " + file);
    });
    EXPECT_THROW(serialiser.save(*ur5), std::runtime_error);
    // Names and bytes must both match. filesWithBytes also reports files in hidden folders, as the
    // stale file test relies on, so leftovers of the stopped save inside the cell would show here.
    EXPECT_EQ(editor::testing::filesWithBytes(QString::fromStdString(cell())), before);

    ModelSerialiser loader(cell());
    testing::expectSameWorld(*panda->world(), *Project::load(loader)->world(), 1e-3);
}

// A mesh with nothing to draw (lines only: the import keeps an empty mesh) is saved with its cell,
// and the cell opens again with the body and its empty mesh.
TEST_F(ModelSerialiserTest, aBodyWhoseMeshHasNothingToDrawOpensAgain)
{
    writeFile("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    const std::string urdf = writeFile("lines.urdf", R"(<robot name="r"><link name="base"><visual><geometry>
        <mesh filename="lines.obj"/></geometry></visual></link></robot>)");
    const std::string srdf = writeFile("lines.srdf", R"(<robot name="r"/>)");
    const auto before = project(urdf, srdf);
    ModelSerialiser serialiser(cell());
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(*before);

    ModelSerialiser loader(cell());
    std::unique_ptr<Project> after;
    ASSERT_NO_THROW(after = Project::load(loader));
    testing::expectSameWorld(*before->world(), *after->world(), 1e-9);
}

// Saves one robot over another in the same folder. Files the serialiser did not write must survive
// even where they look like its own: "meshes/visual/.keep/a.glb" has a mesh's extension and lies
// below a mesh folder.
TEST_F(ModelSerialiserTest, removesOnlyTheMeshFilesItListedAndNoLongerWrites)
{
    const auto panda = project(testing::pandaUrdf, testing::pandaSrdf);
    ModelSerialiser serialiser(cell());
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(*panda);
    const auto pandaFiles = editor::testing::filesWithBytes(QString::fromStdString(cell()));
    const std::string kept[] = {"meshes/notes.txt", "meshes/visual/.keep/a.glb", "other/part.stl", ".hidden/b.glb",
                                "readme.txt"};
    for (const std::string& name : kept) {
        fs::create_directories(fs::path(cell() + "/" + name).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next save looks at the folder.
        std::ofstream(cell() + "/" + name) << name;
    }

    serialiser.save(*project(testing::ur5Urdf, testing::ur5Srdf));
    const auto ur5Files = editor::testing::filesWithBytes(QString::fromStdString(cell()));
    for (const auto& [name, content] : pandaFiles) {
        if (name.startsWith(QLatin1String("meshes/"))) {
            // A name may be reused by the second robot, so its presence alone proves nothing. A
            // file counts as left behind when both its name and its bytes are those of the first
            // save.
            EXPECT_FALSE(ur5Files.count(name) && ur5Files.at(name) == content) << name.toStdString();
        }
    }
    for (const std::string& name : kept)
        EXPECT_EQ(ur5Files.count(QString::fromStdString(name)), 1u) << name;

    ModelSerialiser loader(cell());
    testing::expectSameWorld(*project(testing::ur5Urdf, testing::ur5Srdf)->world(), *Project::load(loader)->world(),
                             1e-3);
}

// A save digests only the sub-meshes that are new since the last load or save. One moved in place
// after either is a new one (the serialiser's hold on the old makes the edit copy it), so its
// file is written again.
TEST_F(ModelSerialiserTest, aMeshMovedInPlaceAfterALoadOrASaveIsWrittenAgain)
{
    const auto meshNamed = [](const World& world, const std::string& name) -> rm::Mesh* {
        for (rm::Mesh* mesh : meshesOf(&world))
            if (mesh->filename() == name)
                return mesh;
        return nullptr;
    };
    // The first round edits the project that was saved, the second one the project read back from
    // disk; in each the edit is saved by the serialiser that already knows that project.
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "after a load" : "after a save");
        fs::remove_all(cell());
        auto saved = project(testing::pandaUrdf, testing::pandaSrdf);
        ModelSerialiser saver(cell());
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(*saved);
        ModelSerialiser loader(cell());
        loader.setSigningKeySource([] { return std::nullopt; });
        std::unique_ptr<Project> loaded = reopened ? Project::load(loader) : nullptr;
        ModelSerialiser& serialiser = reopened ? loader : saver;
        Project& edited = reopened ? *loaded : *saved;
        // Saves once with nothing edited, so the move below meets a serialiser that has already
        // dealt with these very sub-meshes.
        serialiser.save(edited);

        rm::Mesh* mesh = meshesOf(edited.world()).front();
        const std::string name = mesh->filename();
        // The explicit vector type copies the values. With auto this would be an Eigen view into
        // the mesh's vertices, not a record of where the corner was before the move.
        const Eigen::Vector3d corner = mesh->subMeshes.front()->vertices.col(0);
        mesh->transform(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 10)));
        serialiser.save(edited);

        ModelSerialiser check(cell());
        const auto read = Project::load(check);
        const rm::Mesh* written = meshNamed(*read->world(), name);
        ASSERT_NE(written, nullptr) << name;
        // isApprox is relative to the vectors' length, so 1e-4 allows for rounding in the file
        // while a corner still 10 short in z, as in a file not written again, fails.
        EXPECT_TRUE(written->subMeshes.front()->vertices.col(0).isApprox(corner + Eigen::Vector3d(0, 0, 10), 1e-4))
            << written->subMeshes.front()->vertices.col(0).transpose();
    }
}

// One cell is saved twice, first with the right password and then with a wrong one. The second
// save must still go through, report the problem as its single warning and take away the earlier
// signature.json, which belonged to the previous save.
TEST_F(ModelSerialiserTest, aSignedSaveVerifiesAndASigningFailureIsAWarning)
{
    const auto key = rw::test::generateRsaKey();
    const std::string keyFile = work_.filePath(QStringLiteral("key.pem")).toStdString();
    rw::test::writePrivateKey(key.get(), keyFile, "secret");
    const auto panda = project(testing::pandaUrdf, testing::pandaSrdf);
    ModelSerialiser serialiser(cell());

    // The lambda holds keyFile by reference, so keyFile has to outlive the serialiser; declaring
    // it earlier ensures that.
    serialiser.setSigningKeySource([&] { return ModelSerialiser::SigningKey{keyFile, "secret"}; });
    serialiser.save(*panda);
    EXPECT_TRUE(serialiser.warnings().empty());
    std::string error;
    EXPECT_TRUE(serialiser.verify(error, rw::test::publicKeyPem(key.get()))) << error;
    EXPECT_FALSE(serialiser.verify(error)); // another key signed it than the deployment's

    serialiser.setSigningKeySource([&] { return ModelSerialiser::SigningKey{keyFile, "wrong"}; });
    serialiser.save(*panda);
    EXPECT_EQ(serialiser.warnings(), std::vector<std::string>{"Failed to read private key file (incorrect password?)"});
    EXPECT_FALSE(fs::exists(cell() + "/signature.json"));
}

// Three links in a rigid chain give three pairs: base with plate, plate with tool, and base with
// tool. The last has no joint of its own, so finding it shows that pairs are followed through a
// link in between.
TEST_F(ModelSerialiserTest, rigidlyJoinedCollisionLinksAreSavedAsDerivedPairsByPreference)
{
    // base -fixed- plate -fixed- tool, every link with a collision body; the
    // pair (base, tool) is joined through two fixed joints.
    auto rigid = std::make_unique<Project>("cell");
    rigid->setWorld(testing::loadWorld(writeFile("rigid.urdf", R"(<robot name="rigid">
  <link name="base"><collision><geometry><box size="1 1 1"/></geometry></collision></link>
  <link name="plate"><collision><geometry><box size="1 1 1"/></geometry></collision></link>
  <link name="tool"><collision><geometry><box size="1 1 1"/></geometry></collision></link>
  <joint name="f1" type="fixed"><parent link="base"/><child link="plate"/></joint>
  <joint name="f2" type="fixed"><parent link="plate"/><child link="tool"/></joint>
</robot>)"),
                                       writeFile("rigid.srdf", R"(<robot name="rigid"/>)"),
                                       descriptionOptions(rm::UrdfConventions::Cell, 1)));
    // Both rounds save the same project into the same folder, the preference on first. The second
    // round therefore also shows that the pairs written by the first are gone from the new SRDF.
    for (const bool disable : {true, false}) {
        SCOPED_TRACE(disable);
        ModelSerialiser serialiser(cell(), SaveOptions{.disableBetweenFixed = disable});
        serialiser.setSigningKeySource([] { return std::nullopt; });
        serialiser.save(*rigid);
        QFile srdf(QString::fromStdString(serialiser.path("model.srdf")));
        ASSERT_TRUE(srdf.open(QIODevice::ReadOnly));
        const QByteArray text = srdf.readAll();
        EXPECT_EQ(text.count("automatic"), disable ? 3 : 0) << text.toStdString();
        EXPECT_EQ(text.contains(R"(link1="base" link2="tool")"), disable) << text.toStdString();

        // Derived pairs are derived again on the next save, never read back as the user's.
        ModelSerialiser loader(cell());
        const auto loaded = Project::load(loader);
        EXPECT_EQ(findLinkByName(loaded->world(), "base")->disabledCollisions().size(), 0u);
    }
}

// The whole message is compared, path first, so any extra text from the JSON library would fail
// the test. Only model.json is written, which is why loadModel() is called directly and not
// Project::load().
TEST_F(ModelSerialiserTest, aBrokenModelFileIsNamedWithItsProblemAndNoLibraryInternals)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct
    {
        std::string text;
        std::string problem; // after the file's name: where the parser stopped, then what is wrong
    } cases[] = {
        {deep, ", line 1: the document is nested too deeply"},
        {"[1, 2]", ": not an object"},
        {"{\"name\": ", ", line 1: incomplete JSON"},
        {"{\n  \"name\": \"a\",\n  \"version\": 1.0.0\n}", ", line 3: syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        fs::create_directories(cell());
        std::ofstream(cell() + "/model.json", std::ios::binary) << c.text;
        ModelSerialiser loader(cell());
        try {
            loader.loadModel();
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), loader.path("model.json") + c.problem);
        }
    }
}

// Whatever mesh format among those offered a cell is saved in, it opens again
// with every body's mesh, one with nothing to draw too. A format that is not
// offered, still named by the preferences, stops the save, naming the file and
// the format.
TEST_F(ModelSerialiserTest, aCellOpensAgainInEveryOfferedMeshFormat)
{
    writeFile("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
    // Two triangles in two named objects, at z = 0 and z = 0.2, used both as visual and as
    // collision mesh, so a format must bring back more than a single plain surface.
    writeFile("parts.obj", "v 0 0 0\nv 0.1 0 0\nv 0 0.1 0\nv 0 0 0.2\nv 0.1 0 0.2\nv 0 0.1 0.2\n"
                           "o first\nf 1 2 3\no second\nf 4 5 6\n");
    const std::string urdf = writeFile("parts.urdf", R"(<robot name="r">
        <link name="base"><visual><geometry><mesh filename="lines.obj"/></geometry></visual></link>
        <link name="arm">
          <visual><geometry><mesh filename="parts.obj"/></geometry></visual>
          <collision><geometry><mesh filename="parts.obj"/></geometry></collision>
        </link>
        <joint name="j" type="fixed"><parent link="base"/><child link="arm"/></joint></robot>)");
    const std::string srdf = writeFile("parts.srdf", R"(<robot name="r"/>)");
    const auto before = project(urdf, srdf);
    SaveOptions options;
    options.signingKey = [] { return std::nullopt; };
    for (const rm::ExportFormat& format : rm::offeredExportFormats()) {
        SCOPED_TRACE(format.id);
        options.meshFormat = format.id;
        // Each format gets its own folder, so a load can not pick up mesh files that an earlier
        // round saved in another format.
        const std::string folder = cell() + "-" + format.id;
        ModelSerialiser(folder, options).save(*before);
        ModelSerialiser loader(folder, options);
        std::unique_ptr<Project> after;
        ASSERT_NO_THROW(after = Project::load(loader));
        testing::expectSameWorld(*before->world(), *after->world(), 1e-6);
    }

    // Caught by hand instead of with EXPECT_THROW because the message itself matters: it must give
    // the reason with the format's name and id, and the path being saved to.
    options.meshFormat = "fbx";
    try {
        ModelSerialiser(cell() + "-fbx", options).save(*before);
        ADD_FAILURE() << "saved";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("can not be saved as Autodesk FBX (binary) (fbx): the program can not "
                                             "read that format back."),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(cell() + "-fbx"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace editor::urdf

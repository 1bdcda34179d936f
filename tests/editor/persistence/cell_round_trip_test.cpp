// Real robots through the cell files: what is read and saved again comes out
// byte for byte, meshes included, and a save of an unchanged cell touches no
// mesh file.

#include "persistence/model_serialiser.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"
#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import.h"
#include "rm/model/body.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace editor::urdf {
namespace {

namespace fs = std::filesystem;

struct FileState
{
    QByteArray bytes;
    fs::file_time_type modified;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> files(const std::string& folder)
{
    std::map<std::string, FileState> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        QFile file(QString::fromStdString(entry.path().string()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        found[entry.path().lexically_relative(folder).generic_string()] = {file.readAll(), entry.last_write_time()};
    }
    return found;
}

using Bytes = std::map<std::string, QByteArray>;

Bytes bytesOf(const std::map<std::string, FileState>& states)
{
    Bytes bytes;
    for (const auto& [name, state] : states)
        bytes[name] = state.bytes;
    return bytes;
}

// The names whose bytes differ, or that only one side has.
std::string differences(const Bytes& a, const Bytes& b)
{
    std::string text;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes)
            text += name + " ";
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            text += "+" + name + " ";
    return text;
}

class CellRoundTripTest : public ::testing::TestWithParam<const char*>
{
protected:
    std::unique_ptr<Project> imported() const
    {
        const bool panda = std::string(GetParam()) == "panda";
        auto project = std::make_unique<Project>("cell");
        project->setWorld(testing::loadWorld(panda ? testing::pandaUrdf : testing::ur5Urdf,
                                             panda ? testing::pandaSrdf : testing::ur5Srdf,
                                             testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
        assignMeshFilenames(*project->world());
        return project;
    }

    std::string folder(const char* name) const { return work_.filePath(QString::fromLatin1(name)).toStdString(); }

    static void save(ModelSerialiser& serialiser, Project& project)
    {
        serialiser.setSigningKeySource([] { return std::nullopt; });
        serialiser.save(project);
    }

    QApplication& app_ = rw::test::qtApplication();
    editor::testing::IsolatedSettings settings_;
    QTemporaryDir work_;
};

TEST_P(CellRoundTripTest, openSaveOpenSaveGivesIdenticalFilesMeshesIncluded)
{
    ModelSerialiser first(folder("first"));
    save(first, *imported());

    ModelSerialiser second(folder("first"));
    auto opened = Project::load(second);
    ModelSerialiser elsewhere(folder("second"));
    save(elsewhere, *opened);
    ModelSerialiser third(folder("second"));
    auto reopened = Project::load(third);
    ModelSerialiser last(folder("third"));
    save(last, *reopened);

    const auto secondFiles = bytesOf(files(folder("second")));
    EXPECT_EQ(differences(secondFiles, bytesOf(files(folder("third")))), "");
    EXPECT_EQ(differences(secondFiles, bytesOf(files(folder("first")))), "");
    EXPECT_GT(std::count_if(secondFiles.begin(), secondFiles.end(),
                            [](const auto& file) { return file.first.rfind("meshes/", 0) == 0; }),
              3);
}

TEST_P(CellRoundTripTest, openingAndSavingAtOnceLeavesMeshFilesAsTheyWereAndTheDescriptionsIdentical)
{
    ModelSerialiser first(folder("cell"));
    save(first, *imported());
    const auto before = files(folder("cell"));

    ModelSerialiser opener(folder("cell"));
    auto opened = Project::load(opener);
    save(opener, *opened);
    const auto after = files(folder("cell"));

    ASSERT_EQ(differences(bytesOf(before), bytesOf(after)), "");
    for (const auto& [name, state] : before)
        if (name.rfind("meshes/", 0) == 0) {
            EXPECT_EQ(state.modified, after.at(name).modified) << name;
        }
}

INSTANTIATE_TEST_SUITE_P(Robots, CellRoundTripTest, ::testing::Values("panda", "ur5"),
                         [](const auto& info) { return std::string(info.param); });

// Autosave copies the cell on the GUI thread and writes the copy on a pool thread while the user
// goes on editing: the meshes the copy shares with the cell must reach the files as they were.
TEST(CellCopyWritingTest, aCopyWrittenOnAnotherThreadWhileTheCellChangesIsTheCellAsItWas)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    const auto cell = testing::pandaCell();
    const auto copy = cell->clone();
    const auto untouched = cell->clone();
    const auto saveTo = [&work](Project& project, const char* name) {
        ModelSerialiser serialiser(work.filePath(QString::fromLatin1(name)).toStdString());
        serialiser.setSigningKeySource([] { return std::nullopt; });
        serialiser.save(project);
    };

    std::atomic<bool> written{false};
    std::thread writer([&] {
        saveTo(*copy, "copy");
        written = true;
    });
    int rounds = 0;
    do {
        for (rm::Mesh* mesh : meshesOf(cell->world())) {
            mesh->scale(rounds % 2 == 0 ? 2.0 : 0.5);
            mesh->transform(Eigen::Isometry3d(Eigen::Translation3d(0, 0, rounds % 2 == 0 ? 10 : -10)));
        }
        ++rounds;
    } while (!written || rounds < 2);
    writer.join();

    saveTo(*untouched, "untouched");
    const Bytes copyFiles = bytesOf(files(work.filePath("copy").toStdString()));
    EXPECT_EQ(differences(copyFiles, bytesOf(files(work.filePath("untouched").toStdString()))), "");
    EXPECT_GT(std::count_if(copyFiles.begin(), copyFiles.end(),
                            [](const auto& file) { return file.first.rfind("meshes/", 0) == 0; }),
              3);
}

TEST(CellMeshReadingTest, subMeshesAndMaterialNamesStayAsTheFileHasThem)
{
    // The Panda's link0 visual, saved by a cell, read back.
    QApplication& app = rw::test::qtApplication();
    (void)app;
    QTemporaryDir work;
    auto project = std::make_unique<Project>("cell");
    project->setWorld(testing::loadWorld(testing::pandaUrdf, testing::pandaSrdf,
                                         testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
    assignMeshFilenames(*project->world());
    const auto link0Mesh = [](const World& world) -> const rm::Mesh* {
        for (rm::Mesh* mesh : meshesOf(&world))
            if (mesh->filename().find("panda_link0") != std::string::npos
                && mesh->filename().find("visual") != std::string::npos)
                return mesh;
        return nullptr;
    };
    const rm::Mesh* imported = link0Mesh(*project->world());
    ASSERT_NE(imported, nullptr);

    ModelSerialiser saver(work.path().toStdString());
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*project);
    ModelSerialiser loader(work.path().toStdString());
    const auto loaded = Project::load(loader);
    const rm::Mesh* read = link0Mesh(*loaded->world());
    ASSERT_NE(read, nullptr);

    ASSERT_EQ(read->subMeshes.size(), imported->subMeshes.size());
    std::vector<std::string> importedNames;
    std::vector<std::string> readNames;
    for (const auto& subMesh : imported->subMeshes)
        importedNames.push_back(imported->material(*subMesh) ? imported->material(*subMesh)->name.value_or("") : "");
    for (const auto& subMesh : read->subMeshes)
        readNames.push_back(read->material(*subMesh) ? read->material(*subMesh)->name.value_or("") : "");
    EXPECT_EQ(readNames, importedNames);
}

using Pair = std::pair<std::string, std::string>;

Pair orderedPair(const std::string& a, const std::string& b)
{
    return a < b ? Pair{a, b} : Pair{b, a};
}

// The disabled pairs the document holds, by link names.
std::set<Pair> documentPairs(const World& world)
{
    std::set<Pair> pairs;
    for (const Link* link : descendantsOfType<Link>(&world))
        for (const Link* other : link->disabledCollisions())
            pairs.insert(orderedPair(link->name(), other->name()));
    return pairs;
}

// The pairs of "model.srdf": those the user chose, and those the save derived
// ("automatic"); a pair may carry what its description said of it (a reason).
std::pair<std::set<Pair>, std::set<Pair>> filePairs(const std::string& folder)
{
    QFile file(QString::fromStdString(folder + "/model.srdf"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    static const std::regex element(
        R"re(<disable_collisions link1="([^"]*)" link2="([^"]*)"( automatic="")?( reason="[^"]*")? />)re");
    std::pair<std::set<Pair>, std::set<Pair>> pairs;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it)
        ((*it)[3].matched ? pairs.second : pairs.first).insert(orderedPair((*it)[1], (*it)[2]));
    return pairs;
}

// Copies of one robot share names and UUIDs until they join a world, where
// they get names and UUIDs of their own: each copy's disabled pairs stay
// among its own links in the document, in the file and after an open.
TEST(CellCopiesRoundTrip, everyCopyOfARobotKeepsItsOwnDisabledPairsThroughSaveOpenAndSave)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    const auto panda = testing::loadWorld(testing::pandaUrdf, testing::pandaSrdf,
                                          testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, false));
    const std::set<Pair> original = documentPairs(*panda);
    ASSERT_EQ(original.size(), 35u);
    const std::vector<Link*> originalLinks = subtreeOfType<Link>(panda->firstChildLink());

    for (const int copies : {2, 20}) {
        SCOPED_TRACE(std::to_string(copies) + " copies");
        QTemporaryDir work;
        Project project("pandas");
        auto cell = std::make_unique<Link>("cell");
        for (int i = 0; i < copies; ++i) {
            auto* mount = cell->addChild(std::make_unique<Joint>("mount_" + std::to_string(i)));
            mount->addChild(panda->firstChildLink()->cloneTree());
        }
        project.world()->addChild(std::move(cell));

        // What each copy's pairs must be: the original's, under that copy's names.
        std::set<Pair> expected;
        std::map<std::string, int> copyOfLink;
        int copy = 0;
        for (Joint* mount : project.world()->firstChildLink()->childrenOfType<Joint>()) {
            const std::vector<Link*> links = subtreeOfType<Link>(mount->firstChildLink());
            ASSERT_EQ(links.size(), originalLinks.size());
            std::map<std::string, std::string> names;
            for (std::size_t i = 0; i < links.size(); ++i) {
                names[originalLinks[i]->name()] = links[i]->name();
                copyOfLink[links[i]->name()] = copy;
            }
            for (const Pair& pair : original)
                expected.insert(orderedPair(names.at(pair.first), names.at(pair.second)));
            ++copy;
        }
        ASSERT_EQ(expected.size(), 35u * std::size_t(copies));

        EXPECT_EQ(documentPairs(*project.world()), expected);
        const std::string first = work.filePath(QStringLiteral("first")).toStdString();
        ModelSerialiser saver(first);
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(project);
        const auto [chosen, derived] = filePairs(first);
        EXPECT_EQ(chosen, expected);
        // Derived pairs only join rigidly mounted links, which here are the copies' bases.
        for (const Pair& pair : derived) {
            EXPECT_NE(copyOfLink.at(pair.first), copyOfLink.at(pair.second)) << pair.first << " " << pair.second;
            EXPECT_EQ(pair.first.rfind("panda_link0", 0), 0u) << pair.first;
        }

        ModelSerialiser opener(first);
        const std::unique_ptr<Project> opened = Project::load(opener);
        EXPECT_EQ(documentPairs(*opened->world()), expected);
        const std::string second = work.filePath(QStringLiteral("second")).toStdString();
        ModelSerialiser elsewhere(second);
        elsewhere.setSigningKeySource([] { return std::nullopt; });
        elsewhere.save(*opened);
        EXPECT_EQ(filePairs(second), filePairs(first));
    }
}

// The cell "pandas": three copies of the robot, each on a mount of its own below one link.
std::unique_ptr<Project> copiesOf(const World& robot)
{
    auto project = std::make_unique<Project>("pandas");
    auto cell = std::make_unique<Link>("cell");
    for (int i = 0; i < 3; ++i) {
        auto* mount = cell->addChild(std::make_unique<Joint>("mount_" + std::to_string(i)));
        mount->addChild(robot.firstChildLink()->cloneTree());
    }
    project->world()->addChild(std::move(cell));
    return project;
}

// A cell made of copies of a robot: the first save names every copy's mesh
// files after the copy's own links, so that opening and saving it, and saving
// it again, renames and rewrites nothing.
TEST(CellCopiesRoundTrip, aSavedCellOfCopiesOpensAndSavesWithEveryFileAsItWas)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    const auto panda = testing::loadWorld(testing::pandaUrdf, testing::pandaSrdf,
                                          testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true));
    QTemporaryDir work;
    const std::unique_ptr<Project> copies = copiesOf(*panda);
    Project& project = *copies;

    // Every mesh file carries the name of the link it belongs to.
    for (Body* body : descendantsOfType<Body>(project.world())) {
        if (!body->shape() || body->shape()->type() != rm::ShapeType::Mesh)
            continue;
        const std::string& file = static_cast<const rm::Mesh*>(body->shape())->filename();
        EXPECT_EQ(file.rfind("meshes/" + bodyKindName(body->kind()) + "/" + body->parent()->name() + "_", 0), 0u)
            << file;
    }

    const std::string folder = work.filePath(QStringLiteral("pandas")).toStdString();
    ModelSerialiser saver(folder);
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(project);
    const auto saved = files(folder);
    ASSERT_EQ(
        std::count_if(saved.begin(), saved.end(), [](const auto& file) { return file.first.rfind("meshes/", 0) == 0; }),
        3 * 20);

    ModelSerialiser opener(folder);
    const std::unique_ptr<Project> opened = Project::load(opener);
    opener.setSigningKeySource([] { return std::nullopt; });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("save " + std::to_string(round + 1) + " of the opened cell");
        opener.save(*opened);
        const auto again = files(folder);
        EXPECT_EQ(differences(bytesOf(saved), bytesOf(again)), "");
        for (const auto& [name, state] : saved)
            if (name.rfind("meshes/", 0) == 0 && again.count(name)) {
                EXPECT_EQ(state.modified, again.at(name).modified) << name;
            }
    }
}

// The mesh files of a first save, pinned: the Panda and two copies of it,
// each copy's files named after its own links, every normal as the exporter
// leaves it. Exports one after the other and on the pool write the same.
TEST(CellFirstSaveTest, writesTheMeshFilesOfThePandaAndOfItsCopiesByteForByte)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    const editor::testing::IsolatedSettings settings;
    const auto panda = testing::loadWorld(testing::pandaUrdf, testing::pandaSrdf,
                                          testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true));
    QTemporaryDir work;
    const auto meshDigest = [&](bool parallel) {
        const std::unique_ptr<Project> project = copiesOf(*panda);
        const std::string folder = work.filePath(parallel ? "pooled" : "serial").toStdString();
        SaveOptions options;
        options.parallelMeshExport = parallel;
        ModelSerialiser saver(folder, options);
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(*project);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        int count = 0;
        for (const auto& [name, bytes] : bytesOf(files(folder)))
            if (name.rfind("meshes/", 0) == 0) {
                digest.addData(QByteArray::fromStdString(name + '\0'));
                digest.addData(QByteArray::number(bytes.size()) + '\0');
                digest.addData(bytes);
                ++count;
            }
        return std::to_string(count) + " " + digest.result().toHex().toStdString();
    };
    const std::string serial = meshDigest(false);
    EXPECT_EQ(meshDigest(true), serial);
    EXPECT_EQ(serial, "60 e1814401036c749501e0278e5c8edeb2295b7149c69b4a7b892884b7811b962b");
}

} // namespace
} // namespace editor::urdf

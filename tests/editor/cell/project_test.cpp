/*
 * Checks how a cell project is created, cloned and loaded. A Project holds a model, with
 * properties and preview, next to a world, the element tree with its robot model; the tests look
 * at both, since each is copied and loaded on its own. The clone tests compare a copy with its
 * source and then change the copy. The load tests use FakeSerialiser to record the order in which
 * a project asks for its parts.
 */
#include "editor/cell/description_worlds.h"
#include "tree_builders.h"

#include "editor/support/isolated_settings.h"

#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "cell/tree_queries.h"

#include "rm/geometry/mesh.h"
#include "rm/model/world.h"

#include <stdexcept>
#include <vector>

namespace editor::urdf {
namespace {

using testing::add;
using testing::isVersion4;

class ProjectTest : public ::testing::Test
{
protected:
    // A member, so it exists before the test body creates a project and is destroyed after it.
    editor::testing::IsolatedSettings settings;
};

TEST_F(ProjectTest, newCellHasItsNameVersionFormatAuthorAndAnEmptyWorld)
{
    const Project project("X", "Jörg <j@example.com>");

    EXPECT_EQ(project.name(), "X");
    ASSERT_NE(project.model(), nullptr);
    const tamsor::ModelProperties& properties = project.model()->properties;
    EXPECT_EQ(properties.name, "X");
    // The version is a text belonging to the cell, while the format is the number of the stored
    // layout; the two are independent.
    EXPECT_EQ(properties.version, "1.0.0");
    EXPECT_EQ(properties.format, 2);
    EXPECT_EQ(properties.author, "Jörg <j@example.com>");
    EXPECT_TRUE(isVersion4(properties.uuid));
    EXPECT_TRUE(properties.description.empty());
    EXPECT_TRUE(properties.robots.empty());
    EXPECT_EQ(project.model()->preview.size(), 0);

    ASSERT_NE(project.world(), nullptr);
    EXPECT_EQ(project.world()->robot().name, "X");
    EXPECT_EQ(project.world()->childCount(), 0u);
    // The world is not a project item child and has no owning project.
    EXPECT_TRUE(project.children().empty());
    EXPECT_EQ(project.world()->project(), nullptr);
}

TEST_F(ProjectTest, newCellsDrawDifferentIdentities)
{
    const Project first("a");
    const Project second("a");
    // There are two identities: one stored in the properties and one of the project object itself.
    // Equal names influence neither.
    EXPECT_NE(first.model()->properties.uuid, second.model()->properties.uuid);
    EXPECT_NE(first.uuid(), second.uuid());
}

TEST_F(ProjectTest, defaultConstructedProjectHasNeitherWorldNorModel)
{
    const Project project;
    EXPECT_EQ(project.model(), nullptr);
    EXPECT_EQ(project.world(), nullptr);
    // Duplicating a project without contents gives null and does not throw, so callers have to
    // check the result.
    EXPECT_EQ(project.duplicate(), nullptr);
}

// A cell with a preview, a robot record, a member "model.json" held without
// the reader knowing it, and a small element tree.
std::unique_ptr<Project> populatedProject()
{
    auto project = std::make_unique<Project>("cell");
    Model& model = *project->model();
    // Filled, so that a copy with an empty preview shows it was left out and not merely absent in
    // the source.
    model.preview = PreviewImage::Constant(256, 256, 0xff00ff00u);
    tamsor::RobotProps robot;
    robot.name = "r1";
    robot.manipulatorGroup = "arm";
    model.properties.robots.push_back(robot);
    model.properties.jointNames["j1"] = "A1";
    // A nested object, so that a copy sharing the inner value would be noticed when the clone is
    // changed.
    model.properties.unknownMembers["vendorExtra"] = boost::json::object{{"x", 1}};
    Link* base = add<Link>(project->world(), "base");
    Joint* j1 = testing::addJoint(base, "j1", JointType::Revolute);
    add<Link>(j1, "tip");
    return project;
}

TEST_F(ProjectTest, cloneKeepsPropertiesAndElementUuidsButNotThePreview)
{
    const auto source = populatedProject();
    const auto copy = source->clone();

    EXPECT_EQ(copy->name(), "cell");
    // The project object gets a new identity, but the properties, including their id, and the ids
    // of the elements stay the same. An element of the copy can therefore be matched with its
    // source by id.
    EXPECT_NE(copy->uuid(), source->uuid());
    EXPECT_EQ(copy->model()->preview.size(), 0);
    EXPECT_EQ(copy->model()->properties, source->model()->properties);
    EXPECT_EQ(sortedUuids(copy->world()), sortedUuids(source->world()));
    EXPECT_EQ(copy->world()->uuid(), source->world()->uuid());
    EXPECT_EQ(copy->world()->robot().name, "cell");
    // The link must be present in the robot model too, not only in the element tree.
    EXPECT_NE(copy->world()->robot().linkByName("tip"), nullptr);
    // The source keeps its preview.
    EXPECT_EQ(source->model()->preview.rows(), 256);
}

TEST_F(ProjectTest, cloneOfADescriptionKeepsEveryLinkByName)
{
    // The UR5 names its root link "world", the name the cell's own root link has too.
    Project source("ur5");
    // Replaces the empty world made by the constructor with the loaded one.
    source.setWorld(testing::loadWorld(testing::ur5Urdf, testing::ur5Srdf,
                                       testing::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
    const auto copy = source.clone();
    EXPECT_EQ(sortedNames(copy->world()), sortedNames(source.world()));
    EXPECT_EQ(copy->world()->linkByName("world") != nullptr, source.world()->linkByName("world") != nullptr);
    // The robot model keeps its own list of links, so it is counted separately from the elements.
    EXPECT_EQ(copy->world()->robot().links.size(), source.world()->robot().links.size());

    // Only the copying itself is verbatim: a link added to the copy afterwards
    // still may not take a name that is reserved or held.
    Link* added = add<Link>(copy->world(), "world");
    EXPECT_NE(added->name(), "world");
    EXPECT_NE(add<Link>(copy->world(), "base_link")->name(), "base_link");
}

TEST_F(ProjectTest, changingACloneLeavesTheSourceUnchanged)
{
    const auto source = populatedProject();
    // A copy by value, because the comparison at the end needs the state before the clone was
    // touched.
    const tamsor::ModelProperties before = source->model()->properties;
    const auto names = sortedNames(source->world());

    auto copy = source->clone();
    copy->model()->properties.robots.front().name = "changed";
    // Changes the inner object in place; replacing the whole member would not reveal shared
    // contents.
    copy->model()->properties.unknownMembers["vendorExtra"].as_object()["x"] = 2;
    copy->model()->properties.jointNames.clear();
    Link* copiedBase = copy->world()->linkByName("base");
    ASSERT_NE(copiedBase, nullptr);
    ASSERT_TRUE(copiedBase->setName("renamed"));
    add<Link>(copy->world(), "extra");
    // The clone is destroyed before the source is checked, so the source cannot depend on anything
    // the clone owned.
    copy.reset();

    EXPECT_EQ(source->model()->properties, before);
    EXPECT_EQ(sortedNames(source->world()), names);
    EXPECT_NE(source->world()->linkByName("base"), nullptr);
    EXPECT_NE(source->world()->robot().linkByName("base"), nullptr);
}

// Autosave copies the open cell at every interval: the copy must not duplicate vertex arrays.
TEST_F(ProjectTest, copiesOfTheCellAndOfItsElementsShareEveryMeshPart)
{
    const auto source = testing::pandaCell();
    const std::vector<rm::Mesh*> meshes = meshesOf(source->world());
    // Guards against an empty list, with which the loops below would pass without comparing
    // anything.
    ASSERT_GT(meshes.size(), 10u);

    const auto project = source->clone();
    const std::unique_ptr<Element> world = source->world()->cloneTree();
    Link* hand = source->world()->linkByName("panda_hand");
    ASSERT_NE(hand, nullptr);
    const std::unique_ptr<Element> pasted = hand->cloneTree();
    // The entries are plain pointers; project, world and pasted own the trees and must outlive the
    // list.
    const std::vector<std::pair<const char*, const Element*>> copies{
        {"project", project->world()}, {"world", world.get()}, {"hand", pasted.get()}};
    for (const auto& [name, copy] : copies) {
        SCOPED_TRACE(name);
        const std::vector<rm::Mesh*> copied = meshesOf(copy);
        // The hand is only part of the cell, so it is compared with the meshes below the original
        // hand. The name is compared as a std::string because comparing two char pointers would
        // compare addresses.
        const std::vector<rm::Mesh*> originals = name == std::string("hand") ? meshesOf(hand) : meshes;
        // Fatal, since the loop below uses one index for both lists.
        ASSERT_EQ(copied.size(), originals.size());
        for (std::size_t i = 0; i < copied.size(); ++i) {
            // The mesh object itself is new in the copy, while its parts are the same objects, as
            // the pointer comparison in the inner loop requires.
            EXPECT_NE(copied[i], originals[i]);
            EXPECT_EQ(copied[i]->filename(), originals[i]->filename());
            ASSERT_EQ(copied[i]->subMeshes.size(), originals[i]->subMeshes.size());
            for (std::size_t k = 0; k < copied[i]->subMeshes.size(); ++k)
                EXPECT_EQ(copied[i]->subMeshes[k].get(), originals[i]->subMeshes[k].get());
        }
    }
}

// Records the order of the calls and fails where it is told to.
class FakeSerialiser : public ProjectSerialiser
{
public:
    std::unique_ptr<Model> loadModel() override
    {
        calls.push_back("model");
        tamsor::ModelProperties properties;
        properties.name = "A";
        return std::make_unique<Model>(properties);
    }
    std::unique_ptr<World> loadWorld() override
    {
        calls.push_back("world");
        // Throws after the call has been recorded, so the list shows how far loading came.
        if (failWorld)
            throw std::runtime_error("broken urdf");
        return std::make_unique<World>("A");
    }
    std::string name() const override
    {
        calls.push_back("name");
        // Differs from the name A used by the model and the world, which reveals whose name the
        // project takes.
        return "B";
    }
    const char* typeName() const override { return "Fake"; }
    void save(Project& project) override { saved = &project; }

    bool failWorld = false;
    // Mutable because name is const but still has to record its call.
    mutable std::vector<std::string> calls;
    // Remembers only the address of the project given to save; nothing is written.
    Project* saved = nullptr;
};

TEST_F(ProjectTest, loadTakesModelThenWorldThenTheSerialisersName)
{
    FakeSerialiser serialiser;
    const auto project = Project::load(serialiser);
    EXPECT_EQ(serialiser.calls, (std::vector<std::string>{"model", "world", "name"}));
    // The serialiser's name goes to the project alone; the name stored in the properties remains
    // A.
    EXPECT_EQ(project->name(), "B");
    EXPECT_EQ(project->model()->properties.name, "A");
    ASSERT_NE(project->world(), nullptr);

    project->save(serialiser);
    EXPECT_EQ(serialiser.saved, project.get());
}

TEST_F(ProjectTest, loadPassesTheSerialisersErrorOn)
{
    FakeSerialiser serialiser;
    serialiser.failWorld = true;
    EXPECT_THROW(
        {
            try {
                // Goes through the free function loadProject, which must let the error pass with
                // its type and text unchanged.
                loadProject(serialiser);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "broken urdf");
                throw;
            }
        },
        std::runtime_error);
    // Loading stops at the failed world, so the name is not asked for.
    EXPECT_EQ(serialiser.calls, (std::vector<std::string>{"model", "world"}));
}

} // namespace
} // namespace editor::urdf

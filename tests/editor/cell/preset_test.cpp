/*
 * Checks presets that are cut out of a cell, cloned, described as a package and prepared for
 * collision testing. Preset::fromProject takes contents whose components name groups of the cell,
 * and builds a new world from copies of the matching parts. The fixture supplies the cell and
 * contentsFor the contents. Several tests then change or inspect the result and look back at the
 * source to show that nothing is shared between them.
 */
#include "cell/preset.h"

#include "editor/cell/tree_builders.h"
#include "persistence/preset_package.h"
#include "cell/body.h"
#include "cell/group.h"
#include "cell/project.h"
#include "cell/project_errors.h"
#include "persistence/rigid_collisions.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "ids/system_uuid.h"

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

Body* addCollisionBody(Link* link)
{
    return add<Body>(link, Body::Collision,
                     std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(1.0, 1.0, 1.0)),
                                                Eigen::Isometry3d::Identity()));
}

// A cell with two separate chains, each under a group of its own:
// base -j1(revolute)- upper (group "arm") and table -t1(revolute)- top (group "station").
class PresetTest : public ::testing::Test
{
protected:
    PresetTest()
    {
        // The world is set first because the links, joints and groups below are added to it.
        project.setWorld(std::make_unique<World>("cell"));
        World* world = project.world();
        base = add<Link>(world, "base");
        j1 = addJoint(base, "j1", JointType::Revolute);
        upper = add<Link>(j1, "upper");
        Link* table = add<Link>(world, "table");
        Joint* t1 = addJoint(table, "t1", JointType::Revolute);
        add<Link>(t1, "top");
        add<Group>(world, "arm")->setElements({j1});
        add<Group>(world, "station")->setElements({t1});
    }

    // Makes one other-component per group, using the group name for both of its texts. The
    // metadata name parts later becomes the name of the preset's world.
    static PresetData contentsFor(std::initializer_list<const char*> groups)
    {
        PresetData contents;
        for (const char* group : groups)
            contents.components.push_back(OtherProps{group, group, tamsor::newSystemUuid()});
        contents.metadata.uuid = tamsor::newSystemUuid();
        contents.metadata.name = "parts";
        return contents;
    }

    Project project{"cell"};
    // Not owned: these point into the project's tree and are valid only while the project keeps
    // that world.
    Link* base = nullptr;
    Joint* j1 = nullptr;
    Link* upper = nullptr;
};

TEST_F(PresetTest, fromProjectAppendsEachComponentsPartThenItsGroup)
{
    const auto preset = Preset::fromProject(project, contentsFor({"arm", "station"}));
    ASSERT_TRUE(preset->world);
    EXPECT_EQ(preset->world->name(), "parts");
    std::vector<std::string> names;
    for (const Element* child : preset->world->children())
        names.push_back(child->name());
    // The group arm lists only j1, yet its part starts at base, the link that carries the joint.
    // Links further down, such as upper, are not direct children of the world and do not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"base", "arm", "table", "station"}));
    EXPECT_EQ(preset->preview.size(), 0);
    ASSERT_EQ(preset->contents.components.size(), 2u);

    // The copied group's members are the copies, not the cell's elements.
    const std::vector<Joint*> joints = childGroups(preset->world.get()).front()->getJoints();
    ASSERT_EQ(joints.size(), 1u);
    EXPECT_EQ(joints.front()->name(), "j1");
    EXPECT_EQ(joints.front()->world(), preset->world.get());
    // Two root links and two groups, as the fixture built them.
    EXPECT_EQ(project.world()->childCount(), 4u) << "the cell is not changed";
}

TEST_F(PresetTest, aComponentWithoutItsGroupFailsInsteadOfBeingLeftOut)
{
    add<Group>(project.world(), "empty");
    // An unknown name, an empty name and a group without elements are treated alike. The valid arm
    // comes first, so the error has to arise although one component was already usable.
    for (const char* group : {"missing", "", "empty"}) {
        SCOPED_TRACE(group);
        EXPECT_THROW(Preset::fromProject(project, contentsFor({"arm", group})), ProjectSaveError);
    }
}

TEST_F(PresetTest, aCloneIsIndependentOfItsOriginal)
{
    const auto preset = Preset::fromProject(project, contentsFor({"arm"}));
    const auto copy = preset->clone();
    EXPECT_EQ(copy->preview.size(), 0);
    EXPECT_EQ(copy->world->name(), preset->world->name());
    EXPECT_EQ(copy->world->childCount(), 2u);
    EXPECT_EQ(presetDataToJson(copy->contents), presetDataToJson(preset->contents));

    copy->world->child(0)->setName("renamed");
    // Child 1 is the group that follows the copied base link. Taking it out of the copy must leave
    // both children in the original.
    copy->world->takeChild(1);
    copy->preview = PreviewImage::Constant(2, 2, 0xff0000ffu);
    EXPECT_EQ(preset->world->child(0)->name(), "base");
    EXPECT_EQ(preset->world->childCount(), 2u);
    EXPECT_EQ(preset->preview.size(), 0);
    // Unlike the clone of a project, the clone of a preset keeps its picture.
    EXPECT_EQ(copy->clone()->preview, copy->preview);
}

TEST_F(PresetTest, aWrittenPresetsPackageIsNamedByItsFileUpToTheFirstDot)
{
    const auto preset = Preset::fromProject(project, contentsFor({"arm"}));
    // Only the path text is used: arm.large.kxpreset gives arm, and no such file has to exist.
    const PresetPackage package = PresetPackage::fromPreset(*preset, "/presets/arm.large.kxpreset");
    EXPECT_EQ(package.name, "arm");
    EXPECT_EQ(package.localPath, "/presets/arm.large.kxpreset");
    EXPECT_EQ(package.metadata.uuid, preset->contents.metadata.uuid);
    EXPECT_FALSE(package.remote);
}

TEST_F(PresetTest, rigidlyJoinedCollisionLinksOfAPresetAreNotTestedAgainstEachOther)
{
    // upper -f1(fixed)- flange -f2(fixed)- tool, and tool -j3(revolute)- finger;
    // all but flange have collision bodies.
    Joint* f1 = addJoint(upper, "f1");
    Link* flange = add<Link>(f1, "flange");
    Link* tool = add<Link>(addJoint(flange, "f2"), "tool");
    Link* finger = add<Link>(addJoint(tool, "j3", JointType::Revolute), "finger");
    for (Link* link : {base, upper, tool, finger})
        addCollisionBody(link);
    Preset preset("p");
    // cloneTree returns the copy as an Element, so it is released and cast to give the preset
    // ownership as a World.
    preset.world.reset(static_cast<World*>(project.world()->cloneTree().release()));
    const World& world = *preset.world;
    // Looks links up in the copied world. The matrix is asked about that world's model links, so
    // pointers from the project's tree would not fit.
    const auto link = [&](const char* name) { return findLinkByName(&world, name)->modelLink(); };

    // Works on a copy of the world's matrix and returns it with the rigidly joined pairs switched
    // off. An enabled pair is one that gets tested.
    const rm::AllowedCollisionMatrix matrix = collisionMatrixForWorld(world.collisionMatrix(), preset);
    EXPECT_FALSE(matrix.isEnabled(link("upper"), link("tool"))); // through two fixed joints
    EXPECT_TRUE(matrix.isEnabled(link("tool"), link("finger"))); // a moving joint between them
    EXPECT_TRUE(matrix.isEnabled(link("base"), link("upper")));
    EXPECT_TRUE(matrix.isEnabled(link("upper"), link("flange"))) << "flange has no collision body";
    EXPECT_TRUE(world.collisionMatrix().isEnabled(link("upper"), link("tool"))) << "the world is not changed";
}

} // namespace
} // namespace editor::urdf

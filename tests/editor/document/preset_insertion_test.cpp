/*
 * Loads small presets into a document and checks the elements, groups and robot records that
 * arrive with them. armsPreset builds a preset in a world of its own, loadPreset brings its
 * contents to a world, link or joint at a given origin, and tree() turns the result into text that
 * a case can compare. The fixture clears the undo stack after its setup, so that one load can be
 * checked to be one step, and undoing it has to restore the earlier tree.
 */
#include "document_fixture.h"

#include "cell/group.h"
#include "cell/preset.h"

#include <Eigen/Geometry>

namespace editor::testing {
namespace {

// The element with its subtree, e.g. "a(b,c(d))"; bodies show as "<unnamed>".
std::string tree(const urdf::Element* element)
{
    // Works depth first in child order, so two equal texts mean the same names in the same order
    // and nesting. Origins do not show and need a check of their own.
    std::string text = itemName(element);
    std::string inner;
    for (const urdf::Element* child : element->children())
        inner += (inner.empty() ? "" : ",") + tree(child);
    return inner.empty() ? text : text + "(" + inner + ")";
}

// A preset of one or two arms: <name>_base -<name>_j- <name>_tip, each arm
// with a group named g<name> when groups are asked for.
std::unique_ptr<urdf::Preset> armsPreset(std::vector<std::string> arms, bool groups)
{
    auto preset = std::make_unique<urdf::Preset>("kit");
    preset->contents.metadata.name = "Kit";
    for (const std::string& arm : arms) {
        auto* base = add<urdf::Link>(preset->world.get(), arm + "_base");
        auto* joint = addJoint(base, arm + "_j", urdf::JointType::Revolute);
        add<urdf::Link>(joint, arm + "_tip");
        // Without groups the preset carries links and joints only, and no robot records either.
        if (!groups)
            continue;
        auto* group = add<urdf::Group>(preset->world.get(), "g" + arm);
        group->setElements({joint});
        tamsor::RobotProps robot;
        robot.name = arm;
        // The record refers to its group by name, so this has to match the name given to the group
        // above.
        robot.manipulatorGroup = "g" + arm;
        preset->contents.components.emplace_back(robot);
    }
    return preset;
}

Eigen::Isometry3d shifted(double x)
{
    return Eigen::Isometry3d(Eigen::Translation3d(x, 0, 0));
}

class PresetInsertionTest : public DocumentTest
{
protected:
    PresetInsertionTest()
    {
        // Goes to row 1, behind the body of lower, and holds no link yet, so a preset can be
        // dropped onto it.
        freeJoint = addUndoably(lower, 1, new urdf::Joint("free"));
        stack().clear();
    }

    urdf::Joint* freeJoint = nullptr;
};

TEST_F(PresetInsertionTest, rootsAreWrappedInOffsetElementsUnlessTheyFitDirectly)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> arms;
        int destination; // 0 link "upper", 1 joint "free", 2 the world
        Eigen::Isometry3d origin;
        std::string expected; // the destination's subtree after the insertion
    };
    const std::string a = "a_base(a_j(a_tip))";
    // A link below the world has no location, so an origin off the identity needs an extra link
    // and a joint to carry it. A link as destination gets a joint even at the identity, since
    // links hang below joints. A joint takes a single root directly, but with two roots each gets
    // a wrapper. The limit for the identity lies between 1e-14 and 1e-11.
    const std::vector<Case> cases = {
        {"world at the identity", {"a"}, 2, shifted(0), "cell(base(...)," + a + ")"},
        {"world off the identity",
         {"a"},
         2,
         shifted(1),
         "cell(base(...),a_base_offset_link(a_base_offset_joint(" + a + ")))"},
        {"world within the identity's tolerance", {"a"}, 2, shifted(1e-14), "cell(base(...)," + a + ")"},
        {"world just outside the tolerance",
         {"a"},
         2,
         shifted(1e-11),
         "cell(base(...),a_base_offset_link(a_base_offset_joint(" + a + ")))"},
        {"link at the identity",
         {"a"},
         0,
         shifted(0),
         "upper(j2(lower(<unnamed>,free)),a_base_offset_joint(" + a + "))"},
        {"joint at the identity", {"a"}, 1, shifted(0), "free(" + a + ")"},
        // The joint takes one link; the second wrapper is refused and dropped.
        {"joint with two roots", {"a", "b"}, 1, shifted(0), "free(a_base_offset_link(a_base_offset_joint(" + a + ")))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = tree(world);
        auto preset = armsPreset(c.arms, false);
        const PresetDestination destination = c.destination == 0   ? PresetDestination(upper)
                                              : c.destination == 1 ? PresetDestination(freeJoint)
                                                                   : PresetDestination(world);
        document->loadPreset(*preset, destination, c.origin);
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), "Load Preset");
        // Whichever pointer type the variant holds, it comes out as the common base class, so the
        // checks below need no branch for it.
        urdf::Element* target = std::visit([](auto* e) -> urdf::Element* { return e; }, destination);
        std::string text = tree(target);
        const std::string baseTree = tree(base);
        // The arm of the fixture is the same in each world case, so its text is shortened to keep
        // the expected strings readable.
        if (const auto at = text.find(baseTree); at != std::string::npos && target == world)
            text.replace(at, baseTree.size(), "base(...)");
        EXPECT_EQ(text, c.expected);
        if (text.find("offset_joint") != std::string::npos) {
            // Below upper the joint is child 1, behind j2. For the other destinations it is the
            // first child of the offset link, which was added last.
            const auto* joint = static_cast<const urdf::Joint*>(
                c.destination == 0 ? upper->child(1) : target->child(target->childCount() - 1)->child(0));
            // A tolerance of 0 demands exactly the numbers that were passed in.
            EXPECT_TRUE(joint->origin().isApprox(c.origin, 0.0)) << joint->name();
        }
        stack().undo();
        stack().clear();
        EXPECT_EQ(tree(world), before);
    }
}

// Uses an origin off the identity so that both arms get wrappers, which then have to be counted as
// members of the preset group.
TEST_F(PresetInsertionTest, severalGroupsGetAPresetGroupAndEachRecordOnce)
{
    auto preset = armsPreset({"a", "b"}, true);
    document->loadPreset(*preset, world, shifted(1));
    const tamsor::ModelProperties& properties = document->project()->model()->properties;
    ASSERT_EQ(properties.robots.size(), 2u);
    EXPECT_EQ(properties.robots[0].name, "a");
    EXPECT_EQ(properties.robots[1].name, "b");

    // The base of the fixture, two offset links, two groups and the preset group make six; the
    // preset group comes last, at index 5.
    ASSERT_EQ(world->childCount(), 6u);
    auto* presetGroup = dynamic_cast<urdf::PresetGroup*>(world->child(5));
    ASSERT_NE(presetGroup, nullptr);
    EXPECT_EQ(presetGroup->name(), "Kit");
    EXPECT_EQ(document->viewState().currentElement(), presetGroup);
    // The two offset joints and links and the two group clones.
    EXPECT_EQ(presetGroup->elements().size(), 6u);

    stack().undo();
    EXPECT_EQ(world->childCount(), 1u);
    // The robot records live in the model's properties and not in the tree, so their removal is
    // checked separately from that of the elements.
    EXPECT_TRUE(document->project()->model()->properties.robots.empty());
}

TEST_F(PresetInsertionTest, oneGroupBecomesCurrentWithoutAPresetGroup)
{
    auto preset = armsPreset({"a"}, true);
    document->loadPreset(*preset, world, shifted(0));
    // At the identity no wrapper is added, and the group is the last thing inserted below the
    // world.
    EXPECT_EQ(tree(world->child(world->childCount() - 1)), "ga");
    EXPECT_EQ(document->viewState().currentElement(), world->child(world->childCount() - 1));
    EXPECT_EQ(document->project()->model()->properties.robots.size(), 1u);
}

} // namespace
} // namespace editor::testing

/*
 * Loads robots through the rm readers, or builds them by hand, and checks the element tree that
 * World::load makes of them. The robot and its planning context are created first, in that order,
 * and then both are handed over to the world. The Panda test compares counts and names with the rm
 * records that remain reachable through the world; the smaller tests pin the empty robot and the
 * order of children.
 */
#include "tree_builders.h"

#include "urdf/body.h"
#include "urdf/group.h"
#include "urdf/group_state.h"
#include "urdf/mimic.h"
#include "urdf/tree_queries.h"

#include "rm/geometry/shape.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/joint.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace editor::urdf {
namespace {

const std::string pandaDir = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";

std::unique_ptr<World> loadPanda()
{
    rm::UrdfOptions options;
    options.loadVisuals = false;
    // URDF lengths are in metres, so a factor of 1000 gives a world in millimetres.
    options.lengthScale = 1000.0;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(pandaDir + "/urdf/panda.urdf", options);
    // The context is built on a raw pointer to the robot. Moving the unique_ptr later does not
    // move the robot itself, so the pointer still fits after the hand-over.
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(pandaDir + "/srdf/panda.srdf", *robot, *context, false);
    return World::load(std::move(robot), std::move(context));
}

TEST(WorldLoad, pandaBecomesACompleteElementTree)
{
    const std::unique_ptr<World> world = loadPanda();
    // Groups live on as elements of the tree, and the robot's own list is left empty.
    EXPECT_TRUE(world->robot().groups.empty());
    EXPECT_EQ(world->world(), world.get());

    const auto links = descendantsOfType<Link>(world.get());
    // The robot counts its root link too, but the tree has no Link element for it, hence one
    // fewer.
    EXPECT_EQ(links.size(), world->robot().links.size() - 1);
    for (const Element* element : descendantElements(world.get()))
        EXPECT_EQ(element->world(), world.get());

    Group* arm = findGroupByName(world.get(), "arm");
    ASSERT_NE(arm, nullptr);
    const auto armJoints = arm->getJoints();
    ASSERT_EQ(armJoints.size(), 7u);
    EXPECT_EQ(armJoints.front()->name(), "panda_joint1");
    EXPECT_EQ(armJoints.back()->name(), "panda_joint7");

    Group* both = findGroupByName(world.get(), "arm_and_hand");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->elements().size(), 2u);
    const auto states = both->childrenOfType<GroupState>();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front()->name(), "default");
    const auto values = states.front()->values();
    // Seven arm joints and one finger value; the other finger mimics and stores none.
    EXPECT_EQ(values.size(), 8u);
    Joint* joint4 = armJoints[3];
    EXPECT_DOUBLE_EQ(states.front()->value(joint4), -2.35619);

    // Disabled pairs are listed on both sides and rebuild the matrix.
    std::size_t pairs = 0;
    for (Link* link : links) {
        for (Link* partner : link->disabledCollisions()) {
            EXPECT_TRUE(partner->isCollisionDisabled(link));
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 0u);
    // A pair is counted once from each of its two links, so an odd total would mean a one-sided
    // entry.
    EXPECT_EQ(pairs % 2, 0u);
    const auto matrix = world->collisionMatrix();
    EXPECT_EQ(matrix.entries(), world->planningContext().collisionMatrix.entries());

    // The finger joints mimic each other through a Mimic element.
    std::size_t mimics = descendantsOfType<Mimic>(world.get()).size();
    std::size_t records = 0;
    for (const auto& joint : world->robot().joints)
        records += joint->mimic ? 1 : 0;
    EXPECT_EQ(mimics, records);
}

TEST(WorldLoad, emptyRobotGivesEmptyWorld)
{
    auto robot = std::make_unique<rm::World>("empty");
    // Must come before the call to load, since robot.get() is null once the robot has been moved.
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    const auto world = World::load(std::move(robot), std::move(context));
    EXPECT_EQ(world->name(), "empty");
    EXPECT_EQ(world->childCount(), 0u);
    EXPECT_TRUE(world->stateValidators.empty());
}

TEST(WorldLoad, bodiesComeFirstInListOrder)
{
    auto robot = std::make_unique<rm::World>("r");
    rm::Link* link = robot->addLink(std::make_unique<rm::Link>("l"));
    link->visuals.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    link->visuals.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    link->collisions.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    rm::Joint* root = robot->addJoint(std::make_unique<rm::FixedJoint>("root"));
    root->setParentLink(robot->rootLink);
    root->setChildLink(link);
    // This joint never gets a child link and must still appear in the tree.
    rm::Joint* dangling = robot->addJoint(std::make_unique<rm::RevoluteJoint>("dangling"));
    dangling->setParentLink(link);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    const auto world = World::load(std::move(robot), std::move(context));

    ASSERT_EQ(world->childCount(), 1u);
    Element* element = world->child(0);
    // Two visuals, one collision and the dangling joint make four children; the root joint is the
    // world's only child.
    ASSERT_EQ(element->childCount(), 4u);
    const auto* b0 = static_cast<Body*>(element->child(0));
    const auto* b2 = static_cast<Body*>(element->child(2));
    EXPECT_EQ(b0->kind(), Body::Visual);
    EXPECT_EQ(b2->kind(), Body::Collision);
    // The index counts within the body's own list, so the third child is collision 0, not 2.
    EXPECT_EQ(b2->index(), 0);
    EXPECT_EQ(element->child(3)->type(), ElementType::Joint);
}

} // namespace
} // namespace editor::urdf

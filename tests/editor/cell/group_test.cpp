/*
 * Checks how a group turns its member references into joints, links, chains and pruned copies, and
 * how group states and bodies stay tied to the robot model. Most tests start from SmallArm, whose
 * line is base, j1, upper, j2, lower; ArmWithCamera adds bodies, a mimic and a side branch, and
 * RailCell is a longer line divided among three groups. Members are references looked up in the
 * world, so a group's answers follow elements that are taken out or put back. Bodies pair a tree
 * element with a record in a list of the model link, and the last tests check that both sides move
 * together.
 */
#include "tree_builders.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "rm/model/link.h"
#include "rm/model/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace editor::urdf {
namespace {

using testing::add;

TEST(Group, membersAreValidatedBeforeAnyChange)
{
    testing::SmallArm arm;
    Group* group = add<Group>(&arm.world, "g");
    group->setElements({arm.j1, arm.j2});
    GroupState state("s");
    EXPECT_THROW(group->addElement(&state), std::runtime_error);
    // The valid joint comes first, so a setter that replaced members one by one would already have
    // lost the old list when the state is refused.
    EXPECT_THROW(group->setElements({arm.j1, &state}), std::runtime_error);
    EXPECT_EQ(group->getJoints(), (std::vector<Joint*>{arm.j1, arm.j2}));
}

TEST(Group, jointsFromLinksAndNestedGroupsEndOnCycles)
{
    testing::SmallArm arm;
    Group* g = add<Group>(&arm.world, "g");
    Group* h = add<Group>(&arm.world, "h");
    // g and h hold each other, so collecting joints has to remember the groups it has visited or
    // it would never end.
    g->setElements({arm.lower, arm.upper, h});
    h->setElements({g, arm.j1});
    // lower stands for j2 and upper for j1, the joints above them. The j1 that h adds is not
    // repeated.
    EXPECT_EQ(g->getJoints(), (std::vector<Joint*>{arm.j1, arm.j2}));
    EXPECT_EQ(g->rootElement(), arm.base);
    EXPECT_EQ(g->tipLink(), arm.lower);
}

using testing::addJoint;

// Gives the link a body with a sphere at the identity pose. The kind decides whether its record
// goes to the visuals or the collisions of the model link.
Body* addBody(Link* link, std::int32_t kind = Body::Visual)
{
    return add<Body>(link, kind,
                     std::make_unique<rm::Body>(std::make_unique<rm::Sphere>(1.0), Eigen::Isometry3d::Identity()));
}

// Drops the order, so the comparisons fix which elements are covered and not their sequence.
template <typename T>
std::set<T*> asSet(const std::vector<T*>& list)
{
    return std::set<T*>(list.begin(), list.end());
}

TEST(Group, membersAreJointsLinksAndGroupsOnly)
{
    testing::SmallArm arm;
    Group* group = add<Group>(&arm.world, "g");
    Group* other = add<Group>(&arm.world, "other");
    PresetGroup* preset = add<PresetGroup>(&arm.world, "preset");
    GroupState* state = add<GroupState>(other, "s");
    Body* body = addBody(arm.base);
    Mimic* mimic = add<Mimic>(arm.j2);
    // A group may be its own member, so code that follows members must expect cycles. A preset
    // group is refused although it can be used as a Group, and null throws like any wrong kind.
    const struct
    {
        Element* element;
        bool accepted;
    } cases[] = {
        {arm.j1, true}, {arm.upper, true}, {other, true},  {group, true},       {preset, false},
        {state, false}, {body, false},     {mimic, false}, {&arm.world, false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        // The null row has no type to read and is traced as 0.
        SCOPED_TRACE(c.element ? c.element->type() : 0);
        // Each row starts from an empty group; otherwise the member of an accepted row would still
        // be there when a refused row checks for none.
        group->setElements({});
        if (c.accepted) {
            group->addElement(c.element);
            EXPECT_EQ(group->elements(), std::vector<Element*>{c.element});
            // Twice is still one member.
            group->addElement(c.element);
            EXPECT_EQ(group->referenceSet().size(), 1u);
        } else {
            EXPECT_THROW(group->addElement(c.element), std::runtime_error);
            EXPECT_TRUE(group->referenceSet().empty());
        }
    }
}

TEST(Group, membersGivenBeforeTheGroupJoinsTheWorldResolveOnceItDoes)
{
    testing::SmallArm arm;
    auto detached = std::make_unique<Group>("g");
    Group* group = detached.get();
    group->setElements({arm.upper, arm.lower});
    // The references are stored, but outside a world there is nothing to look them up in.
    EXPECT_TRUE(group->elements().empty());
    ASSERT_TRUE(arm.world.addChild(std::move(detached)));
    EXPECT_EQ(group->sortedElements(), (std::vector<Element*>{arm.upper, arm.lower}));

    // A deleted member drops out and comes back when the deletion is undone.
    const std::size_t row = static_cast<std::size_t>(arm.j2->indexInParent());
    // lower hangs below j2 and leaves the world with it, so only upper still resolves. The
    // returned pointer keeps both alive until they are inserted again.
    std::unique_ptr<Element> removed = arm.upper->takeChild(row);
    EXPECT_EQ(group->elements(), std::vector<Element*>{arm.upper});
    ASSERT_TRUE(arm.upper->insertChild(row, std::move(removed)));
    // The group was not touched in between, so its reference to lower outlived the removal.
    EXPECT_EQ(group->sortedElements(), (std::vector<Element*>{arm.upper, arm.lower}));
}

TEST(Group, jointsComeInTreeOrderOnce)
{
    testing::SmallArm arm;
    // upper now carries j2 and then sibling, which gives the tree order a branch to decide.
    Joint* sibling = addJoint(arm.upper, "sibling", JointType::Revolute);
    Link* side = add<Link>(sibling, "side");
    Link* loose = add<Link>(&arm.world, "loose");
    Group* g = add<Group>(&arm.world, "g");
    Group* h = add<Group>(&arm.world, "h");
    // A joint counts as itself and a link as the joint above it. In the first row lower gives j2,
    // j1 gives itself and upper gives j1 again, so the result is j1, j2. Top links have no joint
    // above them and give nothing, and a group that lists itself adds nothing.
    const struct
    {
        std::vector<Element*> members;
        std::vector<Joint*> joints;
    } cases[] = {
        {{arm.lower, arm.j1, arm.upper}, {arm.j1, arm.j2}},
        {{arm.j2, arm.j1, arm.upper, arm.lower}, {arm.j1, arm.j2}},
        {{sibling, arm.j2, side, arm.lower}, {arm.j2, sibling}},
        {{loose, arm.base}, {}},
        {{g, arm.j2}, {arm.j2}},
        // h's joints come at h's place: h is shallower than j2.
        {{arm.j2, h}, {arm.j1, arm.j2}},
    };
    // Must come before the loop: the last row gets j1 only through h and its link upper.
    h->setElements({arm.upper});
    for (const auto& c : cases) {
        g->setElements(c.members);
        EXPECT_EQ(g->getJoints(), c.joints);
    }
    g->setElements({arm.lower, arm.j1, arm.upper});
    // Members are sorted by their place in the tree, not by the order given.
    EXPECT_EQ(g->sortedElements(), (std::vector<Element*>{arm.j1, arm.upper, arm.lower}));
    EXPECT_EQ(sortedJointNames(*g), (std::vector<std::string>{"j1", "j2"}));
}

TEST(Group, rootAndTipOfAChain)
{
    testing::SmallArm arm;
    Link* loose = add<Link>(&arm.world, "loose");
    Group* chain = add<Group>(&arm.world, "chain");
    chain->setElements({arm.j1, arm.j2});
    // The root is the link above the first joint and the tip the link below the last, though
    // neither link is a member.
    EXPECT_EQ(chain->rootElement(), arm.base);
    EXPECT_EQ(chain->tipLink(), arm.lower);
    EXPECT_TRUE(chain->isChain());

    Group* tops = add<Group>(&arm.world, "tops");
    // Neither link has a joint above it, so the group has no joints and therefore no root, no tip
    // and nothing to clone.
    tops->setElements({arm.base, loose});
    EXPECT_EQ(tops->rootElement(), nullptr);
    EXPECT_EQ(tops->tipLink(), nullptr);
    EXPECT_FALSE(tops->isChain());
    EXPECT_EQ(tops->cloneEncompassed(), nullptr);

    // A joint between root and tip that is not a member breaks the chain.
    Joint* j3 = addJoint(arm.lower, "j3", JointType::Revolute);
    add<Link>(j3, "hand");
    Group* gap = add<Group>(&arm.world, "gap");
    gap->setElements({arm.j1, j3});
    EXPECT_FALSE(gap->isChain());
}

// base -j1- upper -j2- lower as a chain group, with a camera on upper that the
// group does not cover.
struct ArmWithCamera : testing::SmallArm
{
    // Members are built in the order declared, after the SmallArm base, so each one finds its
    // parent ready. A new member has to follow whatever it is attached to.
    Joint* cameraJoint = addJoint(upper, "camera_joint");
    Link* camera = add<Link>(cameraJoint, "camera");
    Body* baseBody = addBody(base);
    Body* upperBody = addBody(upper, Body::Collision);
    Body* lowerBody = addBody(lower);
    Body* cameraBody = addBody(camera);
    Mimic* mimic = add<Mimic>(j2);
    Group* group = add<Group>(&world, "arm");
    GroupState* home = add<GroupState>(group, "home");

    // Only the joints are members; links, bodies, the mimic and the state have to be found from
    // them.
    ArmWithCamera() { group->setElements({j1, j2}); }
};

TEST(Group, encompassedCoversJointsTheirLinksBodiesMimicsAndStates)
{
    ArmWithCamera arm;
    // base is covered as the link above j1. The camera is not, although it hangs on the covered
    // link upper, because its joint is no member.
    EXPECT_EQ(asSet(arm.group->encompassed<Link>()), (std::set<Link*>{arm.base, arm.upper, arm.lower}));
    EXPECT_EQ(asSet(arm.group->encompassed<Body>()), (std::set<Body*>{arm.baseBody, arm.upperBody, arm.lowerBody}));
    // The group itself is not part of what it covers, but its state is.
    EXPECT_EQ(asSet(arm.group->encompassed<Element>()),
              (std::set<Element*>{arm.base, arm.j1, arm.upper, arm.j2, arm.lower, arm.baseBody, arm.upperBody,
                                  arm.lowerBody, arm.mimic, arm.home}));

    // A member group brings its own states.
    Group* outer = add<Group>(&arm.world, "outer");
    outer->setElements({arm.group});
    const auto covered = outer->encompassed<GroupState>();
    EXPECT_EQ(covered, std::vector<GroupState*>{arm.home});
}

TEST(Group, cloneEncompassedCutsTheRootSubtreeDownToTheGroup)
{
    ArmWithCamera arm;
    const std::unique_ptr<Element> copy = arm.group->cloneEncompassed();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->uuid(), arm.base->uuid());
    std::set<std::string> names;
    std::size_t bodies = 0;
    // The walk leaves out its starting element, which is why base is missing from the expected
    // names.
    for (const Element* element : descendantElements(copy.get())) {
        // Bodies have no name and would put an empty string into the set.
        if (!element->name().empty())
            names.insert(element->name());
        bodies += element->type() == ElementType::Body ? 1 : 0;
        // The copy keeps the uuids, so each of its elements must have a counterpart in the
        // original world.
        EXPECT_NE(arm.world.findItem(element->uuid()), nullptr) << element->name();
    }
    EXPECT_EQ(names, (std::set<std::string>{"j1", "upper", "j2", "lower", "Mimic"}));
    // The camera's body is gone, the others stay.
    EXPECT_EQ(bodies, 3u);

    // The copy's robot-model objects hold exactly what its elements say.
    for (const Link* link : subtreeOfType<Link>(copy.get())) {
        // Holds the bodies of both kinds, so what is left after the visuals must be the
        // collisions: upper has one body and no visual, hence one collision.
        const auto kinds = link->childrenOfType<Body>();
        const auto visuals =
            std::count_if(kinds.begin(), kinds.end(), [](const Body* b) { return b->kind() == Body::Visual; });
        EXPECT_EQ(link->modelLink()->visuals.size(), static_cast<std::size_t>(visuals)) << link->name();
        EXPECT_EQ(link->modelLink()->collisions.size(), kinds.size() - static_cast<std::size_t>(visuals));
        // upper had two child joints. Once the camera's joint is cut, the model link must list
        // just j2, like the tree.
        EXPECT_EQ(link->modelLink()->childJoints.size(), link->childrenOfType<Joint>().size()) << link->name();
    }
}

TEST(Group, cloneEncompassedKeepsTheLinksOnTheWayWithoutTheirBodies)
{
    ArmWithCamera arm;
    // j2 is left out; lower is kept only as the way to j3 and its link.
    Joint* j3 = addJoint(arm.lower, "j3", JointType::Revolute);
    Link* hand = add<Link>(j3, "hand");
    addBody(hand);
    arm.group->setElements({arm.j1, j3});
    const std::unique_ptr<Element> copy = arm.group->cloneEncompassed();
    // Copies keep their uuids, so the uuid of an original finds its copy.
    auto* lower = static_cast<Link*>(copy->findItem(arm.lower->uuid()));
    ASSERT_NE(lower, nullptr);
    EXPECT_TRUE(lower->childrenOfType<Body>().empty());
    // The record must go along with the body element, or the model link would still show it.
    EXPECT_TRUE(lower->modelLink()->visuals.empty());
    EXPECT_EQ(copy->findItem(arm.camera->uuid()), nullptr);
    EXPECT_NE(copy->findItem(hand->uuid()), nullptr);
}

TEST(Group, copiesKeepKindNameAndMembers)
{
    testing::SmallArm arm;
    PresetGroup* preset = add<PresetGroup>(&arm.world, "preset");
    preset->setElements({arm.j1, arm.lower});
    const std::unique_ptr<Element> copy = preset->clone();
    EXPECT_EQ(copy->type(), ElementType::PresetGroup);
    EXPECT_EQ(copy->name(), "preset");
    // The copy is in no world, where its members would not resolve, so the stored references are
    // compared instead.
    EXPECT_EQ(static_cast<Group*>(copy.get())->referenceSet(), preset->referenceSet());
}

TEST(Group, findGroupByNameIgnoresTheEmptyName)
{
    testing::SmallArm arm;
    // This group's name equals the empty name searched for, so a null result means that the search
    // refuses it, not that nothing matched.
    Group* unnamed = add<Group>(&arm.world, "");
    PresetGroup* preset = add<PresetGroup>(&arm.world, "p");
    EXPECT_EQ(findGroupByName(&arm.world, ""), nullptr);
    EXPECT_EQ(findGroupByName(&arm.world, "p"), preset);
    EXPECT_NE(unnamed, nullptr);
}

// A robot on a turntable on a rail: floor -rail- carriage -turn- plate -mount-
// robot_base -r1- l1 -r2- l2.
struct RailCell
{
    // Declaration order is build order here too: each link needs the joint before it, and the
    // groups need the world.
    World world{"cell"};
    Link* floor = add<Link>(&world, "floor");
    Joint* rail = addJoint(floor, "rail", JointType::Prismatic);
    Link* carriage = add<Link>(rail, "carriage");
    Joint* turn = addJoint(carriage, "turn", JointType::Revolute);
    Link* plate = add<Link>(turn, "plate");
    Joint* mount = addJoint(plate, "mount");
    Link* robotBase = add<Link>(mount, "robot_base");
    Joint* r1 = addJoint(robotBase, "r1", JointType::Revolute);
    Link* l1 = add<Link>(r1, "l1");
    Joint* r2 = addJoint(l1, "r2", JointType::Revolute);
    Link* l2 = add<Link>(r2, "l2");
    Group* railGroup = add<Group>(&world, "rail");
    Group* turntable = add<Group>(&world, "turntable");
    Group* robot = add<Group>(&world, "robot");

    RailCell()
    {
        // mount is left out of all three groups, which leaves a gap between turntable and robot.
        railGroup->setElements({rail});
        turntable->setElements({turn});
        robot->setElements({r1, r2});
    }
};

TEST(Group, parentGroupIsTheNearestGroupBelowTheRoot)
{
    RailCell cell;
    // Going up from robot_base, mount belongs to no group and is passed over; turn is next and
    // belongs to turntable. The rail lies further up and does not count.
    EXPECT_EQ(cell.robot->parentGroup(), cell.turntable);
    EXPECT_EQ(cell.turntable->parentGroup(), cell.railGroup);
    EXPECT_EQ(cell.railGroup->parentGroup(), nullptr);

    testing::SmallArm arm;
    Group* alone = add<Group>(&arm.world, "alone");
    alone->setElements({arm.j1, arm.j2});
    EXPECT_EQ(alone->parentGroup(), nullptr);
    // Without a world there are no other groups to search, and the answer is null.
    Group loose("loose");
    EXPECT_EQ(loose.parentGroup(), nullptr);
}

TEST(Group, jointsKnowTheGroupsThatContainThem)
{
    RailCell cell;
    Group* whole = add<Group>(&cell.world, "whole");
    whole->setElements({cell.turntable, cell.robot});
    // r1 is in whole only through the nested robot group, so membership is followed through
    // groups.
    EXPECT_EQ(cell.r1->groups(), (std::vector<Group*>{cell.robot, whole}));
    EXPECT_EQ(cell.rail->groups(), std::vector<Group*>{cell.railGroup});
    // Lying between two joints of whole does not make mount a part of it.
    EXPECT_TRUE(cell.mount->groups().empty());
    Joint loose("loose");
    EXPECT_TRUE(loose.groups().empty());
}

TEST(GroupState, valuesFollowJointReferences)
{
    testing::SmallArm arm;
    Group* g = add<Group>(&arm.world, "g");
    GroupState* state = add<GroupState>(g, "home");
    // A joint without a stored value reads as zero.
    EXPECT_EQ(state->value(arm.j1), 0.0);
    state->setValue(arm.j1, 0.5);
    // Setting the same joint again replaces its value, so one entry remains, with 0.25.
    state->setValue(arm.j1, 0.25);
    EXPECT_EQ(state->values().size(), 1u);
    EXPECT_EQ(state->value(arm.j1), 0.25);
    EXPECT_THROW(state->setValue(reinterpret_cast<const Joint*>(arm.upper), 1.0), std::bad_optional_access);

    rm::State robotState(&arm.world.robot());
    state->applyTo(robotState);
    // The value reaches the robot state through the model joint that belongs to j1.
    EXPECT_EQ(robotState.jointPositions(arm.j1->modelJoint())[0], 0.25);

    auto copy = state->clone();
    const auto references = static_cast<GroupState*>(copy.get())->references();
    ASSERT_EQ(references.size(), 1u);
    // The copy refers to its joint by name.
    EXPECT_TRUE(references[0].isName());

    // Clearing removes the entry rather than storing a zero.
    state->clearValue(arm.j1);
    EXPECT_TRUE(state->values().empty());
}

TEST(Body, recordsMoveBetweenLinkListsAndRenumber)
{
    testing::SmallArm arm;
    // The records need no shape, since only their place in the lists is checked.
    auto first = std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity());
    auto second = std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity());
    // Read before the record is handed over, because second is null after the move.
    const auto secondUuid = second->uuid;
    Body* a = add<Body>(arm.base, Body::Visual, std::move(first));
    Body* b = add<Body>(arm.base, Body::Visual, std::move(second));
    EXPECT_EQ(arm.base->modelLink()->visuals.size(), 2u);
    // The index is the position within the list of the body's own kind: a has 0 and b has 1.
    EXPECT_EQ(b->index(), 1);

    ASSERT_TRUE(arm.upper->moveChild(arm.upper->childCount(), a));
    // With a gone, the record of b slides from 1 to 0. An index left at 1 would point past the end
    // of a list of one.
    EXPECT_EQ(b->index(), 0);
    EXPECT_EQ(b->record()->uuid, secondUuid);
    EXPECT_EQ(arm.upper->modelLink()->visuals.size(), 1u);

    // The record changes lists within the same link, so the visuals lose it and the collisions
    // gain it.
    b->setKind(Body::Collision);
    EXPECT_TRUE(arm.base->modelLink()->visuals.empty());
    EXPECT_EQ(arm.base->modelLink()->collisions.size(), 1u);
    EXPECT_FALSE(b->setName("x"));

    std::unique_ptr<Element> taken = arm.base->takeChild(static_cast<std::size_t>(b->indexInParent()));
    EXPECT_TRUE(arm.base->modelLink()->collisions.empty());
    // A body taken from the tree carries its record along, so it can still be read without a link.
    EXPECT_EQ(static_cast<Body*>(taken.get())->record()->uuid, secondUuid);
}

TEST(Body, anIndexOutsideItsListIsReportedNotFollowed)
{
    testing::SmallArm arm;
    // As loading appends it: without hooks, for an entry the list lacks.
    auto* stray = new Body(Body::Collision, 3);
    // The qualified call runs the base class's version, so no hook adds a record for index 3 and
    // the list stays empty. The link owns the body from here on, and stray merely watches it.
    arm.base->tamsor::ProjectItem::addChild(std::unique_ptr<tamsor::ProjectItem>(stray));
    EXPECT_THROW(stray->record(), std::out_of_range);
    EXPECT_THROW(stray->setKind(Body::Visual), std::out_of_range);
    // The refused change must leave the old kind in place.
    EXPECT_EQ(stray->kind(), Body::Collision);
}

} // namespace
} // namespace editor::urdf
